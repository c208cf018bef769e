/*
 * Expands a play script's steps into small actions and carries them out on presented frames,
 * feeding input to SDL and writing screenshots. The first call of a hook reads the environment,
 * builds one session for the process and starts a watchdog thread; without a script the hooks do
 * nothing. OnFrame, CheckDeadline and AnswerDialog share the position in the action list, the step
 * clock and the failure flag under one mutex. Dialog steps are only queued while frames run, and
 * are carried out once a modal dialog shows.
 */
#include "autoplay/Autoplay.h"

#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "autoplay/ReadRecord.h"
#include "dialogs/DialogDriver.h"
#include "dialogs/DialogDriverLists.h"
#include "win32/Win32Text.h"
#include "win32/Win32Time.h"

namespace kp::autoplay {

namespace {

constexpr uint32_t kHoldFrames = 2;  // a click or key is held this many frames

// The tree item whose text is the CP932 text, under parent (null: the roots).
HTREEITEM FindTreeItem(HWND tree, HTREEITEM parent, const std::string& text) {
  // Searches depth first: an item's own text is compared, then its children, then its next
  // sibling. When several items bear the same text, the first in that order is returned.
  HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(
      tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(parent)));
  for (; item; item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                               reinterpret_cast<LPARAM>(item)))) {
    char buffer[256] = "";
    TVITEMA read{};
    read.mask = TVIF_HANDLE | TVIF_TEXT;
    read.hItem = item;
    read.pszText = buffer;
    read.cchTextMax = sizeof buffer;
    if (SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&read)) && text == buffer)
      return item;
    if (HTREEITEM found = FindTreeItem(tree, item, text)) return found;
  }
  return nullptr;
}

// A dialog step on the dialog's control, as the player makes it.
bool RunDialogStep(HWND dialog, const PlayStep& s) {
  const HWND control = GetDlgItem(dialog, s.control);
  // False here, or on an unknown name below, makes AnswerDialog fail the run.
  if (!control) return false;
  if (s.kind == PlayStep::kDialogChoose) {
    int index = s.index;
    // A negative index means the entry is picked by its text. Script names are UTF-8 while the
    // control's texts are compared as CP932, so the name is converted first; of equal texts the
    // first is taken.
    if (index < 0) {
      const std::vector<std::string> texts = kp::platform::ComboItemTexts(control);
      const auto found = std::find(texts.begin(), texts.end(), kp::text::Utf8ToCp932(s.name));
      if (found == texts.end()) return false;
      index = static_cast<int>(found - texts.begin());
    }
    return kp::platform::ChooseComboItem(control, index);
  }
  // Reached for dialog-check steps: AnswerDialog handles dialog-click itself and never passes it
  // here.
  const HTREEITEM item = FindTreeItem(control, nullptr, kp::text::Utf8ToCp932(s.name));
  return item && kp::platform::ToggleTreeCheck(control, item);
}
constexpr WORD kHasDefaultId = 0x534B;  // DM_GETDEFID's mark of a default button

// Keeps a record entry on one line with its tab-separated fields intact. Doubling the backslash
// keeps a real line break distinct from a backslash followed by the letter n. Callers convert to
// UTF-8 first, because in CP932 the second byte of a character can equal the backslash, and this
// loop works byte by byte.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\\')
      out += "\\\\";
    else
      out.push_back(c);
  }
  return out;
}

// Why a headless play refuses a wait for the window's mode.
constexpr const char* kNoWindowManager =
    "wait-window is a step of windowed plays: a headless play has no window manager to "
    "show the window full screen or framed";

// Names used in failure messages. A new step kind needs a case here, or it is reported as a
// question mark.
const char* StepName(PlayStep::Kind kind) {
  switch (kind) {
    case PlayStep::kWait: return "wait";
    case PlayStep::kWaitPixel: return "wait-pixel";
    case PlayStep::kMove: return "move";
    case PlayStep::kClick: return "click";
    case PlayStep::kPress: return "press";
    case PlayStep::kRelease: return "release";
    case PlayStep::kKey: return "key";
    case PlayStep::kKeyDown: return "keydown";
    case PlayStep::kKeyUp: return "keyup";
    case PlayStep::kWheel: return "wheel";
    case PlayStep::kScreenshot: return "screenshot";
    case PlayStep::kQuit: return "quit";
    case PlayStep::kDialogChoose: return "dialog-choose";
    case PlayStep::kDialogCheck: return "dialog-check";
    case PlayStep::kDialogClick: return "dialog-click";
    case PlayStep::kStage: return "stage";
    case PlayStep::kWaitWindow: return "wait-window";
  }
  return "?";
}

// May run on the watchdog thread while other threads are still working, so it ends the process
// without running destructors or exit handlers. The explicit flush is needed because _Exit need
// not write out buffered output.
void DefaultFailure(const std::string& message) {
  std::fprintf(stderr, "autoplay: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(3);
}

// Bilinear scaling of 8-bit blue, green, red, x rows, sampled at pixel
// centres: what the device's present does when it stretches the back buffer
// over the window.
std::vector<uint8_t> ScaleFrame(const std::vector<uint8_t>& from, int fromWidth, int fromHeight,
                                int toWidth, int toHeight) {
  std::vector<uint8_t> to(static_cast<size_t>(toWidth) * toHeight * 4);
  const auto source = [](int at, int count, int fromCount, int* low, float* weight) {
    // Maps the centre of a target pixel to a source position. Stretching 2 pixels to 4 gives
    // -0.25, 0.25, 0.75 and 1.25; the first is raised to 0, so source values 0 and 100 become 0,
    // 25, 75 and 100.
    float position = (static_cast<float>(at) + 0.5f) * fromCount / count - 0.5f;
    if (position < 0) position = 0;
    *low = std::min(static_cast<int>(position), fromCount - 1);
    *weight = std::min(position - static_cast<float>(*low), 1.0f);
  };
  for (int y = 0; y < toHeight; ++y) {
    int y0 = 0;
    float wy = 0;
    source(y, toHeight, fromHeight, &y0, &wy);
    // On the last row, and likewise the last column, the neighbour is the pixel itself, so the
    // edge repeats and nothing is read past the buffer.
    const int y1 = std::min(y0 + 1, fromHeight - 1);
    for (int x = 0; x < toWidth; ++x) {
      int x0 = 0;
      float wx = 0;
      source(x, toWidth, fromWidth, &x0, &wx);
      const int x1 = std::min(x0 + 1, fromWidth - 1);
      const auto at = [&](int px, int py, int k) {
        return static_cast<float>(from[(static_cast<size_t>(py) * fromWidth + px) * 4 + k]);
      };
      for (int k = 0; k < 4; ++k) {
        const float top = at(x0, y0, k) * (1 - wx) + at(x1, y0, k) * wx;
        const float bottom = at(x0, y1, k) * (1 - wx) + at(x1, y1, k) * wx;
        // Adding 0.5 rounds to nearest, as the cast truncates. A blend of bytes stays within
        // 0..255, so the sum still fits a byte.
        to[(static_cast<size_t>(y) * toWidth + x) * 4 + k] =
            static_cast<uint8_t>(top * (1 - wy) + bottom * wy + 0.5f);
      }
    }
  }
  return to;
}

}  // namespace

bool WriteFramePng(const std::string& path, int width, int height, const uint8_t* bgrx) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  // Turns blue, green, red, x into red, green, blue and drops the fourth byte, so the PNG has no
  // alpha.
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    rgb[i * 3] = bgrx[i * 4 + 2];
    rgb[i * 3 + 1] = bgrx[i * 4 + 1];
    rgb[i * 3 + 2] = bgrx[i * 4];
  }
  png_image image{};
  // libpng's simplified API needs the structure zeroed and its version set before the write call.
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // The row stride is width * 3 because the rows in rgb are packed without padding.
  const bool ok =
      png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

Runner::Runner(const PlayScript& script, RunnerOptions options)
    : m_script(script), m_options(std::move(options)) {
  // Fail calls onFailure without testing it, so an empty one is replaced here.
  if (!m_options.onFailure) m_options.onFailure = DefaultFailure;
  Expand();
  // The first step's clock starts at construction, not at the first frame, so time spent before
  // any frame counts towards its limit.
  m_stepStart = GetTickCount();
}

// Flattens the script into m_actions. Each action keeps the index of its step, through which the
// runner finds the step's data, line number and time limit.
void Runner::Expand() {
  for (size_t i = 0; i < m_script.steps.size(); ++i) {
    const PlayStep& s = m_script.steps[i];
    auto add = [&](Action::Kind kind, uint32_t frames = 0, bool down = false) {
      m_actions.push_back(Action{kind, i, frames, down});
    };
    switch (s.kind) {
      case PlayStep::kWait: add(Action::kWaitFrames, s.frames); break;
      case PlayStep::kWaitPixel: add(Action::kWaitPixel); break;
      case PlayStep::kMove: add(Action::kMove); break;
      // With the button down on frame N, the release goes out on frame N + 2 and the next step
      // starts on frame N + 3. The last wait keeps the following step's input out of the frame
      // that carries the release.
      case PlayStep::kClick:
        add(Action::kMove);
        add(Action::kButton, 0, true);
        add(Action::kWaitFrames, kHoldFrames);
        add(Action::kButton, 0, false);
        add(Action::kWaitFrames, 1);
        break;
      case PlayStep::kPress:
        add(Action::kMove);
        add(Action::kButton, 0, true);
        add(Action::kWaitFrames, 1);
        break;
      case PlayStep::kRelease:
        add(Action::kButton, 0, false);
        add(Action::kWaitFrames, 1);
        break;
      case PlayStep::kKey:
        add(Action::kKey, 0, true);
        add(Action::kWaitFrames, kHoldFrames);
        add(Action::kKey, 0, false);
        add(Action::kWaitFrames, 1);
        break;
      case PlayStep::kKeyDown:
        add(Action::kKey, 0, true);
        add(Action::kWaitFrames, 1);
        break;
      case PlayStep::kKeyUp:
        add(Action::kKey, 0, false);
        add(Action::kWaitFrames, 1);
        break;
      // No wait follows, so the next step can run in the same frame.
      case PlayStep::kWheel:
        add(Action::kMove);
        add(Action::kWheel);
        break;
      case PlayStep::kScreenshot: add(Action::kScreenshot); break;
      case PlayStep::kQuit: add(Action::kQuit); break;
      case PlayStep::kStage: add(Action::kStage); break;
      case PlayStep::kDialogChoose:
      case PlayStep::kDialogCheck:
      case PlayStep::kDialogClick: add(Action::kDialog); break;
      case PlayStep::kWaitWindow: add(Action::kWindowWait); break;
    }
  }
}

bool Runner::Finished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_at >= m_actions.size();
}

int Runner::CurrentLine() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_at < m_actions.size() ? m_script.steps[m_actions[m_at].step].line : 0;
}

// Runs the queued steps in script order, settles which button to click, writes the record and
// clicks last. If a step fails and onFailure returns, the dialog is left without a click or a
// record line.
void Runner::AnswerDialog(HWND dialog, int templateId) {
  char caption[512] = "";
  GetWindowTextA(dialog, caption, sizeof caption);
  const LRESULT defaultId = SendMessageA(dialog, DM_GETDEFID, 0, 0);
  // The high word tells whether the dialog has a default button at all; only then is the low word
  // its identifier.
  int button = HIWORD(defaultId) == kHasDefaultId ? LOWORD(defaultId) : IDOK;
  std::vector<size_t> steps;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Takes the queue and releases the lock before any message is sent to the dialog. The mutex is
    // not recursive, so a frame presented from a dialog handler on this thread would otherwise
    // block in OnFrame.
    steps.swap(m_dialogSteps);
  }
  for (size_t index : steps) {
    const PlayStep& s = m_script.steps[index];
    const std::string where = "line " + std::to_string(s.line) + ": ";
    // Only notes the button, so steps after it still act on the open dialog. With several
    // dialog-click steps the last one decides.
    if (s.kind == PlayStep::kDialogClick) {
      button = s.control;
    } else if (!RunDialogStep(dialog, s)) {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The watchdog may have failed the run in the meantime; the test keeps onFailure from being
      // called twice.
      if (!m_failed)
        Fail(where + StepName(s.kind) + " found nothing to act on in dialog " +
             std::to_string(templateId));
      return;
    }
  }
  // Written before the click, so the line exists even when the click fails. For template 101
  // captioned Setup and answered with button 1 it reads template=101, Setup, answer=1, with tabs
  // between.
  const std::string line = "template=" + std::to_string(templateId) + "\t" +
                           Escaped(kp::text::Cp932ToUtf8(caption)) +
                           "\tanswer=" + std::to_string(button) + "\n";
  {
    // A mutex of its own, so file writing does not hold up frames or the watchdog. The temporary
    // stream closes at the end of the statement, so the line reaches the file even if _Exit
    // follows.
    std::lock_guard<std::mutex> lock(m_recordMutex);
    if (!m_options.dialogRecord.empty())
      std::ofstream(m_options.dialogRecord, std::ios::app) << line;
  }
  std::fprintf(stderr, "autoplay: dialog answered: %s", line.c_str());
  if (kp::platform::ClickDlgItem(dialog, button)) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_failed) return;
  Fail("dialog " + std::to_string(templateId) + " has no button " + std::to_string(button) +
       " to click");
}

// The caller must hold m_mutex. The callback runs under that lock, so an onFailure that calls
// Finished or CurrentLine would block. The flag is set first: when the callback returns, OnFrame
// and CheckDeadline do nothing more.
void Runner::Fail(const std::string& message) {
  m_failed = true;
  m_options.onFailure(message);
}

// The caller holds m_mutex and m_at must be inside the list. The clock, frame count and last
// colour restart only when the next action belongs to another step, so all five actions of a click
// share one time limit.
void Runner::Advance(DWORD nowMs) {
  const size_t step = m_actions[m_at].step;
  ++m_at;
  if (m_at < m_actions.size() && m_actions[m_at].step != step) {
    m_stepStart = nowMs;
    m_stepFrames = 0;
    m_lastPixel = -1;
  }
}

void Runner::CheckDeadline(DWORD nowMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // After the last action there is no step to time, so a finished run cannot time out.
  if (m_failed || m_at >= m_actions.size()) return;
  const PlayStep& s = m_script.steps[m_actions[m_at].step];
  // Signed: the watchdog may read the clock just before a step begins.
  const auto elapsed = static_cast<int32_t>(nowMs - m_stepStart);
  // With the clock at 1000 and a start of 1005 the difference is -5, which is within the limit;
  // unsigned it would be 4294967291 and fail the step at once.
  if (elapsed <= static_cast<int64_t>(StepTimeLimitMs(s))) return;
  std::string what =
      std::string(s.unlike ? "wait-pixel-not" : StepName(s.kind)) + " did not finish";
  // A quit action never advances, so its time limit is the time the program has to end.
  if (s.kind == PlayStep::kQuit) what = "the program did not end after quit";
  std::string seen = " (" + std::to_string(m_stepFrames) + " frames";
  if (s.kind == PlayStep::kWaitPixel && m_lastPixel >= 0) {
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%06X", static_cast<unsigned>(m_lastPixel));
    seen += std::string(", last read ") + colour;
  }
  Fail("line " + std::to_string(s.line) + ": " + what + " within " +
       std::to_string(StepTimeLimitMs(s)) + " ms" + seen + ")");
}

// Holds the lock for the whole frame. A running wait is counted down first; then actions run one
// after another, possibly from several steps, until one has to wait for a later frame.
void Runner::OnFrame(SDL_Window* window, FrameSource& frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_failed) return;
  ++m_stepFrames;
  if (m_waiting) {
    if (--m_waitLeft > 0) return;
    m_waiting = false;
    // A frame wait is advanced here and not in the loop, since running its action again would
    // start the count anew.
    Advance(GetTickCount());
  }
  while (m_at < m_actions.size() && !m_failed) {
    bool stop = false;
    if (!Run(m_actions[m_at], window, frame, &stop)) return;
    // The position stays put: a pixel wait or quit runs again on the next frame, while a frame
    // wait goes on through m_waiting.
    if (stop) return;
    Advance(GetTickCount());
  }
}

// Carries out one action. False when the run failed; *stop when the action
// continues in later frames.
bool Runner::Run(const Action& action, SDL_Window* window, FrameSource& frame, bool* stop) {
  const PlayStep& s = m_script.steps[action.step];
  const std::string where = "line " + std::to_string(s.line) + ": ";
  // Script coordinates cover the screen size, stretched over the frame and
  // over the window's client area.
  const int screenWidth = m_script.screenWidth > 0 ? m_script.screenWidth : frame.Width();
  const int screenHeight = m_script.screenHeight > 0 ? m_script.screenHeight : frame.Height();
  int windowWidth = frame.Width(), windowHeight = frame.Height();
  if (window) SDL_GetWindowSize(window, &windowWidth, &windowHeight);
  const auto scale = [](int value, int to, int from) {
    // Widened to 64 bits so the product cannot overflow. On a 640-wide script screen over a
    // 1280-wide window, 100 becomes 200. A source size of zero or less leaves the value as it is,
    // avoiding a division by zero.
    return from > 0 ? static_cast<int>(static_cast<int64_t>(value) * to / from) : value;
  };
  SDL_Event event{};
  switch (action.kind) {
    case Action::kWaitFrames:
      m_waitLeft = action.frames;
      m_waiting = true;
      *stop = true;
      return true;
    case Action::kWaitPixel: {
      // Tested in script coordinates, before scaling: on a 640-wide screen x = 639 is the last
      // column, and 640 fails the run at once instead of waiting for the time limit.
      if (s.x >= screenWidth || s.y >= screenHeight) {
        Fail(where + "the pixel lies outside the " + std::to_string(screenWidth) + "x" +
             std::to_string(screenHeight) + " screen");
        return false;
      }
      uint8_t pixel[4];
      if (!frame.Read(scale(s.x, frame.Width(), screenWidth),
                      scale(s.y, frame.Height(), screenHeight), 1, 1, pixel)) {
        Fail(where + "the presented frame cannot be read");
        return false;
      }
      // Packs the bytes as 0xRRGGBB for the time-out message: blue 0x00, green 0x80, red 0xFF give
      // 0xFF8000.
      m_lastPixel = pixel[2] << 16 | pixel[1] << 8 | pixel[0];
      if (!PixelWaitDone(s, pixel[2], pixel[1], pixel[0])) *stop = true;
      return true;
    }
    case Action::kMove:
      // Remembered because button events take their position from here; a release step has no move
      // of its own and uses the last one. Stored even without a window, where the input itself is
      // dropped and the action counts as done.
      m_mouseX = scale(s.x, windowWidth, screenWidth);
      m_mouseY = scale(s.y, windowHeight, screenHeight);
      if (!window) return true;
      event.type = SDL_MOUSEMOTION;
      event.motion.windowID = SDL_GetWindowID(window);
      event.motion.x = m_mouseX;
      event.motion.y = m_mouseY;
      // SDL copies the event into its queue, so the local variable may go out of scope.
      SDL_PushEvent(&event);
      return true;
    case Action::kButton:
      if (!window) return true;
      event.type = action.down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      event.button.windowID = SDL_GetWindowID(window);
      event.button.button = static_cast<Uint8>(s.button);
      event.button.state = action.down ? SDL_PRESSED : SDL_RELEASED;
      event.button.clicks = 1;
      event.button.x = m_mouseX;
      event.button.y = m_mouseY;
      SDL_PushEvent(&event);
      return true;
    case Action::kWheel:
      if (!window) return true;
      event.type = SDL_MOUSEWHEEL;
      event.wheel.windowID = SDL_GetWindowID(window);
      event.wheel.y = s.wheel;
      event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
      SDL_PushEvent(&event);
      return true;
    case Action::kKey:
      if (!window) return true;
      event.type = action.down ? SDL_KEYDOWN : SDL_KEYUP;
      event.key.windowID = SDL_GetWindowID(window);
      event.key.state = action.down ? SDL_PRESSED : SDL_RELEASED;
      event.key.keysym.scancode = static_cast<SDL_Scancode>(s.scancode);
      // The key symbol follows from the scancode under the current keyboard layout; the script
      // gives only the scancode.
      event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
      SDL_PushEvent(&event);
      return true;
    case Action::kScreenshot: {
      const int w = frame.Width(), h = frame.Height();
      std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
      const std::string path =
          (std::filesystem::path(m_options.screenshotDir) / (s.name + ".png")).string();
      // The sizes are tested before reading, so an empty frame is reported by the same failure as
      // a failed read or write.
      bool written = w > 0 && h > 0 && frame.Read(0, 0, w, h, pixels.data());
      // The picture the window shows: the frame presented over its client area.
      if (written && window && windowWidth > 0 && windowHeight > 0 &&
          (windowWidth != w || windowHeight != h)) {
        pixels = ScaleFrame(pixels, w, h, windowWidth, windowHeight);
        written = WriteFramePng(path, windowWidth, windowHeight, pixels.data());
      } else if (written) {
        written = WriteFramePng(path, w, h, pixels.data());
      }
      if (!written) {
        Fail(where + "cannot write the screenshot " + path);
        return false;
      }
      return true;
    }
    // Done at once as far as the script goes: the step waits in the queue for AnswerDialog, and
    // its own time limit does not cover that wait.
    case Action::kDialog: m_dialogSteps.push_back(action.step); return true;
    case Action::kStage: SetCurrentStage(s.name); return true;
    // Start refuses scripts with this step, so this is reached only by a Runner built directly
    // from such a script.
    case Action::kWindowWait: Fail(where + kNoWindowManager); return false;
    case Action::kQuit:
      // The action runs again on each later frame, but the quit event is sent once.
      if (!m_quitSent) {
        m_quitSent = true;
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
      }
      *stop = true;
      return true;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The process's run, set up from the environment
// ---------------------------------------------------------------------------
namespace {

// The process's single run. boxMutex keeps message-box lines from different threads apart; the
// dialog record has its own lock in the Runner.
struct Session {
  std::unique_ptr<Runner> runner;
  std::mutex boxMutex;
  std::string boxesPath;
};

[[noreturn]] void RefuseScript(const std::string& message) {
  std::fprintf(stderr, "autoplay: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

// Returns null when KP_AUTOPLAY is unset or empty. Any fault in the set-up ends the process before
// the first step can run.
Session* Start() {
  const char* path = std::getenv("KP_AUTOPLAY");
  if (!path || !*path) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) RefuseScript(std::string("cannot read the play script ") + path);
  std::ostringstream text;
  text << in.rdbuf();
  // KP_AUTOPLAY_DAMAGED_DATA=1: the play runs on a damaged copy of the data;
  // KP_AUTOPLAY_TIME_SCALE=N gives each step N times its written limit.
  PlayScriptOptions kind;
  const char* damaged = std::getenv("KP_AUTOPLAY_DAMAGED_DATA");
  // Anything but an empty value or exactly 0 switches this on, so the word no does too.
  kind.damagedData = damaged && *damaged && std::strcmp(damaged, "0") != 0;
  if (const char* scale = std::getenv("KP_AUTOPLAY_TIME_SCALE"); scale && *scale) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(scale, &end, 10);
    // The whole value must be a number: 3x stops at the x and is refused, as is 0. The range is
    // tested before the value is narrowed to 32 bits.
    if (*end != '\0' || n < 1 || n > kMaxTimeScale)
      RefuseScript("KP_AUTOPLAY_TIME_SCALE is a whole number 1.." + std::to_string(kMaxTimeScale));
    kind.timeScale = static_cast<uint32_t>(n);
  }
  PlayScript script;
  std::string error;
  if (!ReadPlayScript(text.str(), &script, &error, kind))
    RefuseScript(std::string(path) + ":" + error);
  for (const PlayStep& s : script.steps)
    if (s.kind == PlayStep::kWaitWindow)
      RefuseScript(std::string(path) + ":" + std::to_string(s.line) + ": " + kNoWindowManager);

  RunnerOptions options;
  // A folder from the environment is used as given, relative to the working directory. One from
  // the script is relative to the script's own folder: plays/a.txt with shots gives plays/shots.
  const char* folder = std::getenv("KP_AUTOPLAY_SCREENSHOTS");
  if (folder && *folder) {
    options.screenshotDir = folder;
  } else if (!script.screenshotDir.empty()) {
    options.screenshotDir =
        (std::filesystem::path(path).parent_path() / script.screenshotDir).string();
  } else {
    options.screenshotDir = "screenshots";
  }
  std::error_code ec;
  // The error code is not looked at; the test below decides, so a folder that already exists is
  // accepted.
  std::filesystem::create_directories(options.screenshotDir, ec);
  if (!std::filesystem::is_directory(options.screenshotDir))
    RefuseScript("cannot make the screenshot folder " + options.screenshotDir);

  auto* session = new Session;  // lives to the end of the process
  // A record goes where its variable says, else beside the screenshots; it
  // starts empty: a run without boxes or dialogs leaves an empty file.
  auto record = [&](const char* variable, const char* name, const char* what) {
    const char* value = std::getenv(variable);
    const std::string path = value && *value
                                 ? std::string(value)
                                 : (std::filesystem::path(options.screenshotDir) / name).string();
    // Opening the file empties it and also shows at the start, not in mid-play, that it can be
    // written.
    if (!std::ofstream(path, std::ios::trunc))
      RefuseScript(std::string("cannot write the ") + what + " record " + path);
    return path;
  };
  session->boxesPath = record("KP_AUTOPLAY_BOXES", "message-boxes.txt", "message-box");
  options.dialogRecord = record("KP_AUTOPLAY_DIALOGS", "dialogs.txt", "dialog");
  // Both record paths must be settled before this, because options is moved into the Runner and
  // the record helper reads its screenshot folder.
  session->runner = std::make_unique<Runner>(script, std::move(options));
  // The watchdog: a step that hangs (also when no frame comes) fails the run.
  std::thread([runner = session->runner.get()] {
    // The thread is detached and uses a plain pointer, which holds because the session is never
    // deleted. An overrun is noticed within about 100 ms, and after the last step the check
    // returns at once.
    while (true) {
      Sleep(100);
      runner->CheckDeadline(GetTickCount());
    }
  }).detach();
  return session;
}

Session* TheSession() {
  // The static's initialisation runs Start once, even when threads arrive together, and a null
  // result is remembered too. Start must not call a hook itself, as that would re-enter this
  // initialisation.
  static Session* session = Start();
  return session;
}

}  // namespace

bool Active() { return TheSession() != nullptr; }

void OnFramePresented(SDL_Window* window, FrameSource& frame) {
  if (Session* s = TheSession()) s->runner->OnFrame(window, frame);
}

void OnModalDialogShown(HWND dialog, int templateId) {
  if (Session* s = TheSession()) s->runner->AnswerDialog(dialog, templateId);
}

void RecordMessageBox(const std::string& textCp932, const std::string& captionCp932, UINT type,
                      int answer) {
  Session* s = TheSession();
  if (!s) return;
  // The fields are caption, text, type and answer in that order, the reverse of the first two
  // parameters.
  const std::string line = Escaped(kp::text::Cp932ToUtf8(captionCp932)) + "\t" +
                           Escaped(kp::text::Cp932ToUtf8(textCp932)) +
                           "\ttype=" + std::to_string(type) + "\tanswer=" + std::to_string(answer) +
                           "\n";
  std::lock_guard<std::mutex> lock(s->boxMutex);
  std::ofstream(s->boxesPath, std::ios::app) << line;
  std::fprintf(stderr, "autoplay: message box answered %d: %s", answer, line.c_str());
}

}  // namespace kp::autoplay
