// Per-thread message queues: posted and sent messages, WM_QUIT, timers,
// accelerators and the character translation of key messages.
#include <algorithm>
#include <map>
#include <set>

#include "win32/Win32Error.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Time.h"
#include "window/WindowInternal.h"

namespace kp::window {
namespace {

// Finds a thread's queue by its id. The mutex guards both the map and the timer counter. SetTimer
// takes it while holding a queue's mutex, so code holding this one must not lock a queue, or the
// two orders could deadlock.
struct QueueRegistry {
  std::mutex mutex;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  UINT_PTR nextThreadTimer = 0x7F00;
};

// The registry is not deleted, because QueueOwner destructors of ending threads still need it,
// possibly late in the program's exit.
QueueRegistry& Registry() {
  static QueueRegistry* registry = new QueueRegistry;
  return *registry;
}

// Hands the result to the thread waiting in SendMessageA. That thread tests done under the same
// mutex, so the notification cannot fall between its test and its sleep.
void Complete(const std::shared_ptr<SentRecord>& record, LRESULT result) {
  ThreadQueue* sender = record->sender.get();
  {
    std::lock_guard<std::mutex> lock(sender->mutex);
    record->result = result;
    record->done = true;
  }
  sender->condition.notify_all();
}

// Unregisters the thread's queue when the thread ends and answers every
// message still waiting for it with 0.
struct QueueOwner {
  // Empty until the thread first calls CurrentQueue; a thread that never did has nothing to clean
  // up.
  std::shared_ptr<ThreadQueue> queue;
  ~QueueOwner() {
    if (!queue) return;
    // The windows of an ending thread end with it.
    for (HWND window : WindowsOfThread(queue->threadId)) DestroyWindow(window);
    std::deque<std::shared_ptr<SentRecord>> pending;
    {
      std::lock_guard<std::mutex> lock(queue->mutex);
      // alive is cleared under the same lock that empties sent. SendMessageA tests alive under
      // this lock before it adds a record, so no record can arrive after the swap and leave its
      // sender waiting for ever.
      queue->alive = false;
      pending.swap(queue->sent);
    }
    // Done without the queue's lock, since Complete locks the sender's queue.
    for (auto& record : pending) Complete(record, 0);
    std::lock_guard<std::mutex> lock(Registry().mutex);
    auto it = Registry().queues.find(queue->threadId);
    // The entry is erased only if it is still this queue; one registered since under the same id
    // stays.
    if (it != Registry().queues.end() && it->second == queue) Registry().queues.erase(it);
  }
};

thread_local QueueOwner t_owner;
// The sent message this thread is handling now, or null. It points to a local of ServeSent and is
// valid only during that call of the procedure.
thread_local const MSG* t_currentSent = nullptr;

// A window of -1 accepts only messages without a window, null accepts all, and another value must
// be equal. A range of 0 to 0 means no range, not just message 0.
bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
  if (window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
    if (msg.hwnd != nullptr) return false;
  } else if (window != nullptr && msg.hwnd != window) {
    return false;
  }
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

bool FilterAllows(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

// Handles every message other threads sent to this one.
void ServeSent(ThreadQueue* queue) {
  // Records are taken one at a time and the lock is released before the procedure runs, since the
  // procedure may post, send or come back into this function.
  for (;;) {
    std::shared_ptr<SentRecord> record;
    {
      std::lock_guard<std::mutex> lock(queue->mutex);
      if (queue->sent.empty()) return;
      record = queue->sent.front();
      queue->sent.pop_front();
    }
    // Stays 0 when the window has gone or belongs to another thread; the sender still gets an
    // answer.
    LRESULT result = 0;
    DWORD owner = 0;
    if (GetWindowOwner(record->window, &owner) && owner == queue->threadId) {
      MSG msg{record->window, record->message, record->wParam, record->lParam, timeGetTime(), {}};
      // Calls can nest: a procedure that sends to another thread serves further messages while it
      // waits. The outer message is put back afterwards so that InSendMessage stays right for it.
      const MSG* outer = t_currentSent;
      t_currentSent = &msg;
      ++queue->servingSends;
      result = CallProcedure(record->window, record->message, record->wParam, record->lParam);
      --queue->servingSends;
      t_currentSent = outer;
    }
    Complete(record, result);
  }
}

// Milliseconds until the first timer of the queue is due; INFINITE without one.
DWORD NextTimerDelay(ThreadQueue* queue) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  if (queue->timers.empty()) return INFINITE;
  const DWORD now = timeGetTime();
  DWORD best = INFINITE;
  for (const Timer& t : queue->timers) {
    // The signed difference survives the clock's wrap: due 0x00000005 with now 0xFFFFFFFB leaves
    // 10 ms. An overdue timer gives a negative value and a delay of 0.
    const LONG left = static_cast<LONG>(t.due - now);
    const DWORD delay = left <= 0 ? 0 : static_cast<DWORD>(left);
    best = std::min(best, delay);
  }
  return best;
}

// The caller must hold the queue's mutex. Timers are not counted here, because the wait is already
// cut short at the first one due.
bool HasWork(ThreadQueue* queue) {
  return !queue->posted.empty() || !queue->sent.empty() || queue->quit;
}

// Blocks until something may have arrived: a posted or sent message, an SDL
// event, WM_QUIT, or the timeout (milliseconds, INFINITE: none).
void WaitForInput(ThreadQueue* queue, DWORD timeout) {
  const DWORD timerDelay = NextTimerDelay(queue);
  timeout = std::min(timeout, timerDelay);
  // A timer is already due, so the caller can fetch it without sleeping.
  if (timeout == 0) return;
  if (VideoStarted() && queue->threadId == WindowThreadId()) {
    // Cleared before the queue is looked at. A message posted earlier is found by HasWork, and one
    // posted later finds the flag down and pushes a new SDL event. In the reverse order a wake-up
    // could be lost.
    queue->wakePending.store(false);
    {
      std::lock_guard<std::mutex> lock(queue->mutex);
      if (HasWork(queue)) return;
    }
    SDL_Event event;
    // SDL takes -1 as waiting without limit, so INFINITE is mapped to it and other values are
    // capped to fit an int.
    int wait = timeout == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeout, 0x7FFFFFFF));
    // A window manager's frame brings no event of its own: a window waiting
    // for one is looked at now and then.
    if (WindowsAwaitFrames()) wait = wait < 0 ? kFrameLookMs : std::min(wait, kFrameLookMs);
    // The event may produce no message at all, or one that the filter rejects; callers therefore
    // peek again in a loop.
    if (SDL_WaitEventTimeout(&event, wait)) HandleSdlEvent(event);
    PlaceWindowsAwaitingFrames();
    return;
  }
  std::unique_lock<std::mutex> lock(queue->mutex);
  // INFINITE needs its own branch: given to wait_for it would be an ordinary, if long, number of
  // milliseconds.
  if (timeout == INFINITE)
    queue->condition.wait(lock, [queue] { return HasWork(queue); });
  else
    queue->condition.wait_for(lock, std::chrono::milliseconds(timeout),
                              [queue] { return HasWork(queue); });
}

// Takes the first matching posted message.
bool TakePosted(ThreadQueue* queue, MSG* msg, HWND window, UINT filterMin, UINT filterMax,
                bool remove) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  // Searches in queue order. Messages the filter rejects keep their place for a later call.
  for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
    if (!Matches(*it, window, filterMin, filterMax)) continue;
    *msg = *it;
    // Without remove the message stays and the next matching call returns it again.
    if (remove) queue->posted.erase(it);
    queue->lastMessageTime = msg->time;
    return true;
  }
  return false;
}

// Takes WM_QUIT, else a due timer.
bool TakeQuitOrTimer(ThreadQueue* queue, MSG* msg, HWND window, UINT filterMin, UINT filterMax,
                     bool remove) {
  std::lock_guard<std::mutex> lock(queue->mutex);
  // WM_QUIT belongs to the thread, so a call that asks for one window, or for -1, does not see it.
  const bool threadFilter = window == nullptr;
  if (queue->quit && threadFilter && FilterAllows(WM_QUIT, filterMin, filterMax)) {
    *msg = MSG{nullptr, WM_QUIT,       static_cast<WPARAM>(queue->quitCode),
               0,       timeGetTime(), LastCursorPos()};
    // A peek without removal leaves the flag set, so WM_QUIT is reported again.
    if (remove) queue->quit = false;
    return true;
  }
  if (!FilterAllows(WM_TIMER, filterMin, filterMax)) return false;
  const DWORD now = timeGetTime();
  // WM_TIMER is not stored in the queue but made here when a timer is due. The first due timer in
  // list order wins, not the one longest overdue.
  for (Timer& t : queue->timers) {
    if (static_cast<LONG>(t.due - now) > 0) continue;
    if (window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && t.window) continue;
    if (window && window != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && t.window != window)
      continue;
    *msg =
        MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.procedure), now, LastCursorPos()};
    // Counts from now, not from the old due time, so missed periods merge. A 100 ms timer due at
    // 1000 and taken at 1350 gives one message and is next due at 1450. Without remove the timer
    // stays due.
    if (remove) t.due = now + t.elapse;
    queue->lastMessageTime = now;
    return true;
  }
  return false;
}

bool IsWindowThread(ThreadQueue* queue) {
  return VideoStarted() && queue->threadId == WindowThreadId();
}

struct AcceleratorTable {
  std::vector<ACCEL> entries;
};

// Guards the set and the tables in it. A handle is valid only while its pointer is in the set,
// which is how stale handles are told apart without reading through them.
std::mutex g_accelMutex;
std::set<AcceleratorTable*> g_accelTables;

// The character of a key with the current Shift and Caps Lock state (US layout).
int CharacterOfKey(WPARAM key) {
  // Bit 0x80 means the key is held; for Caps Lock, bit 0x01 is the toggled state.
  const bool shift = (GetKeyStateByte(VK_SHIFT) & 0x80) != 0;
  const bool ctrl = (GetKeyStateByte(VK_CONTROL) & 0x80) != 0;
  const bool alt = (GetKeyStateByte(VK_MENU) & 0x80) != 0;
  const bool caps = (GetKeyStateByte(VK_CAPITAL) & 0x01) != 0;
  if (key >= 'A' && key <= 'Z') {
    // Ctrl with a letter gives its control code, so Ctrl+C is 3. With Alt held as well, the key is
    // treated as if Ctrl were up.
    if (ctrl && !alt) return static_cast<int>(key - 'A' + 1);
    // Shift and Caps Lock cancel each other: both together give a lower-case letter.
    return (shift != caps) ? static_cast<int>(key) : static_cast<int>(key - 'A' + 'a');
  }
  if (ctrl && !alt) return key == VK_RETURN ? '\n' : -1;
  if (key >= '0' && key <= '9') {
    // Indexed by the digit, so Shift+0 is the first character and Shift+7 is "&".
    static const char shifted[] = ")!@#$%^&*(";
    return shift ? shifted[key - '0'] : static_cast<int>(key);
  }
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) return static_cast<int>('0' + (key - VK_NUMPAD0));
  switch (key) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    case VK_OEM_1: return shift ? ':' : ';';
    case VK_OEM_PLUS: return shift ? '+' : '=';
    case VK_OEM_COMMA: return shift ? '<' : ',';
    case VK_OEM_MINUS: return shift ? '_' : '-';
    case VK_OEM_PERIOD: return shift ? '>' : '.';
    case VK_OEM_2: return shift ? '?' : '/';
    case VK_OEM_3: return shift ? '~' : '`';
    case VK_OEM_4: return shift ? '{' : '[';
    case VK_OEM_5:
    case VK_OEM_102: return shift ? '|' : '\\';
    case VK_OEM_6: return shift ? '}' : ']';
    case VK_OEM_7: return shift ? '"' : '\'';
    default: return -1;
  }
}

}  // namespace

// Makes the thread's queue on first use and registers it, so other threads can post to this one
// from then on. Later calls return the copy held by t_owner without taking the registry's lock.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (t_owner.queue) return t_owner.queue;
  auto queue = std::make_shared<ThreadQueue>();
  queue->threadId = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(Registry().mutex);
    Registry().queues[queue->threadId] = queue;
  }
  t_owner.queue = queue;
  return queue;
}

// Null for another thread that has not yet used its queue, or has ended; only the calling thread's
// own queue is made on demand. The shared pointer keeps the queue's memory valid even if its
// thread ends meanwhile.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId) {
  if (threadId == GetCurrentThreadId()) return CurrentQueue();
  std::lock_guard<std::mutex> lock(Registry().mutex);
  auto it = Registry().queues.find(threadId);
  return it == Registry().queues.end() ? nullptr : it->second;
}

std::atomic<void (*)()> g_wakeHook{nullptr};

void CallWakeHook() {
  if (void (*hook)() = g_wakeHook.load()) hook();
}

// Call it after the change is in the queue and the queue's mutex is released. The condition wakes
// a thread blocked on it, but the window thread sleeps inside SDL and needs an event. The exchange
// on wakePending lets a burst of posts push just one event until the flag is cleared.
void WakeQueue(ThreadQueue* queue) {
  queue->condition.notify_all();
  CallWakeHook();
  if (IsWindowThread(queue) && WakeEventType() != 0 && !queue->wakePending.exchange(true)) {
    SDL_Event event{};
    event.type = WakeEventType();
    SDL_PushEvent(&event);
  }
}

void PostToQueue(ThreadQueue* queue, const MSG& msg) {
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->posted.push_back(msg);
  }
  // A thread posting to itself is running, not waiting, and needs no wake-up.
  if (queue->threadId != GetCurrentThreadId()) WakeQueue(queue);
}

// Must run while the window is still known, since its owner leads to the queue. Messages sent by
// other threads are left in place: ServeSent answers them with 0 once the window is gone.
void ForgetWindowMessages(HWND window) {
  DWORD owner = 0;
  if (!GetWindowOwner(window, &owner)) return;
  std::shared_ptr<ThreadQueue> queue = QueueOfThread(owner);
  if (!queue) return;
  std::lock_guard<std::mutex> lock(queue->mutex);
  queue->posted.erase(std::remove_if(queue->posted.begin(), queue->posted.end(),
                                     [window](const MSG& m) { return m.hwnd == window; }),
                      queue->posted.end());
  queue->timers.erase(std::remove_if(queue->timers.begin(), queue->timers.end(),
                                     [window](const Timer& t) { return t.window == window; }),
                      queue->timers.end());
}

}  // namespace kp::window

using namespace kp::window;

// --- posting and sending -------------------------------------------------------------

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without a window the message goes to the calling thread itself, whose queue is made if needed.
  if (window == nullptr) return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
  DWORD owner = 0;
  if (!GetWindowOwner(window, &owner)) return FALSE;
  std::shared_ptr<ThreadQueue> queue = QueueOfThread(owner);
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  PostToQueue(queue.get(), MSG{window, message, wParam, lParam, timeGetTime(), LastCursorPos()});
  return TRUE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> queue = QueueOfThread(threadId);
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  PostToQueue(queue.get(), MSG{nullptr, message, wParam, lParam, timeGetTime(), LastCursorPos()});
  return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD owner = 0;
  if (!GetWindowOwner(window, &owner)) return 0;
  // Within one thread the procedure runs at once, ahead of everything posted. This path does not
  // set t_currentSent.
  if (owner == GetCurrentThreadId()) return CallProcedure(window, message, wParam, lParam);
  std::shared_ptr<ThreadQueue> target = QueueOfThread(owner);
  if (!target) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return 0;
  }
  std::shared_ptr<ThreadQueue> self = CurrentQueue();
  auto record = std::make_shared<SentRecord>();
  record->window = window;
  record->message = message;
  record->wParam = wParam;
  record->lParam = lParam;
  // The record shares ownership of this queue, so Complete can still lock and notify it.
  record->sender = self;
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    // The thread may have ended between the lookup and this lock; its queue is then no longer
    // served.
    if (!target->alive) return 0;
    target->sent.push_back(record);
  }
  WakeQueue(target.get());
  for (;;) {
    // Serve what others send to this thread meanwhile, so that two threads
    // sending to each other cannot block for ever.
    ServeSent(self.get());
    std::unique_lock<std::mutex> lock(self->mutex);
    // Wakes for the reply or for a message sent to this thread, which the next round serves. If
    // the target thread ends first, its QueueOwner completes the record with 0, so the wait still
    // ends.
    self->condition.wait(lock, [&] { return record->done || !self->sent.empty(); });
    if (record->done) return record->result;
  }
}

BOOL InSendMessage() { return t_currentSent != nullptr ? TRUE : FALSE; }

// --- retrieving -------------------------------------------------------------------------

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  // Sent messages are handled on each call, whatever the filter, and even when msg is null.
  ServeSent(queue.get());
  if ((remove & PM_QS_SENDMESSAGE) || !msg) return FALSE;
  const bool take = (remove & PM_REMOVE) != 0;
  // The order sets the priority: posted messages, then SDL input, then WM_QUIT, then timers. A
  // quit request therefore does not overtake matching messages already posted.
  if (TakePosted(queue.get(), msg, window, filterMin, filterMax, take)) return TRUE;
  if (IsWindowThread(queue.get())) {
    // SDL events become messages one at a time, so that the key table moves
    // with the messages the program has taken.
    // Without anything to read, only the events already queued (another
    // thread's wake-up, SDL's own) are taken.
    SDL_Event event;
    const bool pump = WindowSystemMayHaveInput();
    while (pump ? SDL_PollEvent(&event) != 0
                : SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      HandleSdlEvent(event);
      // Other threads blocked in SendMessageA are answered between events, not after the whole run
      // of input.
      ServeSent(queue.get());
      if (TakePosted(queue.get(), msg, window, filterMin, filterMax, take)) return TRUE;
    }
    UpdateScreenSaver();
    PlaceWindowsAwaitingFrames();
  }
  return TakeQuitOrTimer(queue.get(), msg, window, filterMin, filterMax, take) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // -1 is neither TRUE nor FALSE, so a loop that tests only for nonzero would keep going.
    return -1;
  }
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  for (;;) {
    if (PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE))
      return msg->message == WM_QUIT ? FALSE : TRUE;
    // A wake-up promises nothing that passes the filter, hence the loop.
    WaitForInput(queue.get(), INFINITE);
  }
}

BOOL WaitMessage() {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  MSG msg;
  for (;;) {
    // Nothing is removed, so the caller's next peek finds the same message; a due timer also ends
    // the wait.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return TRUE;
    WaitForInput(queue.get(), INFINITE);
  }
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  // TakeQuitOrTimer puts the timer's procedure in lParam. It is called directly, which is how a
  // timer without a window reaches its code.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    TIMERPROC procedure = reinterpret_cast<TIMERPROC>(msg->lParam);
    procedure(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  DWORD owner = 0;
  if (!GetWindowOwner(msg->hwnd, &owner)) return 0;
  // A procedure must run on the thread that owns its window, so the message is refused here.
  if (owner != GetCurrentThreadId()) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return 0;
  }
  return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const int character = CharacterOfKey(msg->wParam);
  // Keys without a character, such as the function keys, add no message.
  if (character < 0) return FALSE;
  const UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  // The character comes before anything posted after the key.
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    // The character carries the key's own lParam, time and position.
    queue->posted.push_front(MSG{msg->hwnd, charMessage, static_cast<WPARAM>(character),
                                 msg->lParam, msg->time, msg->pt});
  }
  return TRUE;
}

// Only a flag is set; PeekMessageA turns it into WM_QUIT when no posted message matches. A second
// call before that replaces the exit code.
void PostQuitMessage(int exitCode) {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> lock(queue->mutex);
  queue->quit = true;
  queue->quitCode = exitCode;
}

DWORD GetMessageTime() {
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  std::lock_guard<std::mutex> lock(queue->mutex);
  return queue->lastMessageTime;
}

// --- timers ----------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  std::shared_ptr<ThreadQueue> queue;
  if (window) {
    DWORD owner = 0;
    if (!GetWindowOwner(window, &owner)) return 0;
    queue = QueueOfThread(owner);
    if (!queue) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return 0;
    }
  } else {
    queue = CurrentQueue();
  }
  // The upper limit keeps the signed difference of due and now positive for a new timer; a larger
  // value would look overdue at once. An elapse of 0 becomes 10 ms.
  elapse = std::clamp<UINT>(elapse, 10u, 0x7FFFFFFFu);
  UINT_PTR result = id;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    const DWORD due = timeGetTime() + elapse;
    auto existing = queue->timers.end();
    if (window) {
      existing = std::find_if(queue->timers.begin(), queue->timers.end(),
                              [&](const Timer& t) { return t.window == window && t.id == id; });
    } else {
      std::lock_guard<std::mutex> registry(Registry().mutex);
      // Without a window the given id is ignored and a new one is made, the first being 0x7F01.
      // The caller must pass the returned value to KillTimer.
      result = ++Registry().nextThreadTimer;
    }
    // Setting a window's timer again under the same id restarts it with the new period and
    // procedure instead of adding a second.
    if (existing != queue->timers.end()) {
      existing->elapse = elapse;
      existing->procedure = procedure;
      existing->due = due;
    } else {
      queue->timers.push_back(Timer{window, result, elapse, procedure, due});
    }
  }
  // Another thread may be asleep with a timeout worked out before this timer existed; waking it
  // makes it work out a new one.
  if (queue->threadId != GetCurrentThreadId())
    WakeQueue(queue.get());
  else
    CallWakeHook();
  // 0 means failure, so a window timer with id 0 returns 1. It is stored under 0, and KillTimer
  // finds it under 0.
  return window ? (result ? result : 1) : result;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  std::shared_ptr<ThreadQueue> queue;
  if (window) {
    DWORD owner = 0;
    if (!GetWindowOwner(window, &owner)) return FALSE;
    queue = QueueOfThread(owner);
  } else {
    queue = CurrentQueue();
  }
  if (!queue) return FALSE;
  std::lock_guard<std::mutex> lock(queue->mutex);
  const auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                               [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == queue->timers.end()) return FALSE;
  // WM_TIMER is made on demand, so no waiting message of this timer has to be removed from the
  // queue.
  queue->timers.erase(it);
  return TRUE;
}

// --- accelerators ----------------------------------------------------------------------------

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
  if (!entries || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The entries are copied, so the caller's array need not outlive the call.
  auto* table = new AcceleratorTable{std::vector<ACCEL>(entries, entries + count)};
  std::lock_guard<std::mutex> lock(g_accelMutex);
  g_accelTables.insert(table);
  return reinterpret_cast<HACCEL>(table);
}

BOOL DestroyAcceleratorTable(HACCEL handle) {
  auto* table = reinterpret_cast<AcceleratorTable*>(handle);
  std::lock_guard<std::mutex> lock(g_accelMutex);
  // Erasing by pointer value rejects an unknown or already destroyed handle before anything is
  // deleted.
  if (!g_accelTables.erase(table)) {
    SetLastError(ERROR_INVALID_ACCEL_HANDLE);
    return FALSE;
  }
  delete table;
  return TRUE;
}

int TranslateAcceleratorA(HWND window, HACCEL handle, MSG* msg) {
  if (!msg || !window) return 0;
  const bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  const bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!keyDown && !character) return 0;
  WORD command = 0;
  {
    // Held during the whole search, so another thread cannot destroy the table meanwhile. It is
    // released before WM_COMMAND is sent, because the handler may call the accelerator functions
    // and this mutex cannot be locked twice.
    std::lock_guard<std::mutex> lock(g_accelMutex);
    auto* table = reinterpret_cast<AcceleratorTable*>(handle);
    if (!g_accelTables.count(table)) {
      SetLastError(ERROR_INVALID_ACCEL_HANDLE);
      return 0;
    }
    const bool shift = (GetKeyStateByte(VK_SHIFT) & 0x80) != 0;
    const bool ctrl = (GetKeyStateByte(VK_CONTROL) & 0x80) != 0;
    // Bit 29 of lParam is the message's own record that Alt was down.
    const bool alt = (GetKeyStateByte(VK_MENU) & 0x80) != 0 || (msg->lParam & (1 << 29));
    bool found = false;
    for (const ACCEL& a : table->entries) {
      if (a.fVirt & FVIRTKEY) {
        if (!keyDown || a.key != msg->wParam) continue;
        // The modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
        if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl ||
            ((a.fVirt & FALT) != 0) != alt)
          continue;
      } else {
        if (!character || a.key != msg->wParam) continue;
        // Shift and Ctrl have already shaped the character, so Alt alone is compared.
        if (((a.fVirt & FALT) != 0) != alt) continue;
      }
      command = a.cmd;
      found = true;
      break;
    }
    if (!found) return 0;
  }
  // The 1 in the high word tells the handler that the command came from an accelerator. The
  // handler's result is ignored: the key counts as used.
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(command, 1), 0);
  return 1;
}

namespace kp::platform {

// A null hook turns the call off. The hook runs on whichever thread posts, sends or sets a timer,
// with no queue lock held.
void SetMessageWakeHook(void (*hook)()) { kp::window::g_wakeHook.store(hook); }

// For the calling thread: 0 when a timer is already due, INFINITE when it has none. Posted
// messages are not considered.
DWORD NextTimerTimeout() { return kp::window::NextTimerDelay(kp::window::CurrentQueue().get()); }

}  // namespace kp::platform
