/*
 * Plays a movie into a texture that a task draws as a 1024 by 576 picture, with fades, a still
 * picture for captures and a save section. Creating the task queues work on its media node, which
 * opens the player, later starts it and then uploads new frames; a second node, the fade, ramps
 * the level that the draw hands to the pixel shader. Both nodes share the flags of the work, which
 * also tell the script-side calls what is possible. The player's streaming thread fills a system
 * texture, and the task copies it to the video texture under a lock. After a load the order is
 * section, create, wait for opening, resume, with a global work record carrying the saved entries
 * through these steps.
 */
#include "Common/DirectGraphics/MovieTextureTask.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/MovieRender.h"
#include "Common/DirectGraphics/ObjectLock.h"
#include "Common/DirectGraphics/PixelShader.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Lib/app/AttachFileCRC.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/Log.h"
#include "win32/Win32Text.h"
#include "window/MessageBox.h"

namespace {

constexpr DWORD kMovieTextureMovePriority = 11;
// Width and height of both the system and the video texture. The picture fills just the top 576
// rows, which is the part the draw cuts out, so a change here must be matched by the source
// rectangle in MovieTextureDraw.
constexpr UINT kMovieTextureEdge = 1024;
constexpr DWORD kCaptureDrawMode = 2;
const char kShaderName[] = "texture_2_0.pso";

HRESULT LogSectionFailure(HRESULT hr, DWORD pieces) {
  return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", pieces,
                    static_cast<int>(pieces));
}

// The start of a fade and its later steps both read this clock, so elapsed time is a plain
// difference of two readings.
DWORD NowMs() { return g_GameClock.GetClampedTotal(); }

// A helper task in the root's move ring that draws its movie texture task
// there (the separate-priority node).
class CMovieTextureSeparateTask : public CTaskInfo {
 public:
  // Not owned. It is set to null when the movie task detaches the helper or is destroyed, because
  // the helper sits in another ring and can outlive it; with null the helper draws nothing.
  CMovieTextureTask* owner = nullptr;
};

TaskResult MovieTextureOpenProc(CTaskInfo* task);
TaskResult MovieTextureStartPlayer(CTaskInfo* task);
TaskResult MovieTextureUpdate(CTaskInfo* task);
TaskResult MovieTextureFinish(CTaskInfo* task);
TaskResult MovieTextureShowProc(CTaskInfo* task);
TaskResult MovieTextureFadeIn(CTaskInfo* task);
TaskResult MovieTextureFadeStep(CTaskInfo* task);
TaskResult MovieTextureFadeDone(CTaskInfo* task);
TaskResult MovieTextureStopAfterFade(CTaskInfo* task);
TaskResult MovieTextureStopNow(CTaskInfo* task);
TaskResult MovieTextureDrawAtSeparatePriority(CTaskInfo* task);

// Unchecked cast, for the node procedures: the constructor gave these nodes the movie texture task
// as their object. Functions that take a task from a script slot use AsMovieTextureTask instead.
CMovieTextureTask* Self(CTaskInfo* task) { return static_cast<CMovieTextureTask*>(task); }

// Gives a node one procedure with none to follow it. This also drops a follow-up set earlier, so a
// fade that is replaced this way does not go on to its old ending.
void SetNode(CTaskNode* node, TaskResult (*procedure)(CTaskInfo*)) {
  node->SetProcedure(procedure, nullptr);
}

// --- media node ---------------------------------------------------------------------------

TaskResult MovieTextureOpenProc(CTaskInfo* task) {
  // The system texture is made first because the player is opened onto it. Success sets the opened
  // flag and takes the node out of its ring, where it stays until MovieTextureStart links it
  // again. Failure leaves the opened flag clear and moves on to the finish, so that a wait for
  // opening ends as well.
  CMovieTextureTask* self = Self(task);
  TWork_CMovieTexture& w = self->Work();
  char path[260];
  HRESULT hr = StringCchPrintfA(path, sizeof path, "%s%s", GetHdDataFolder(), w.m_name);
  if (SUCCEEDED(hr)) {
    w.m_systemTexture = new (std::nothrow) CSTexture();
    hr = w.m_systemTexture != nullptr
             ? w.m_systemTexture->Create(w.m_graphics, kMovieTextureEdge, D3DFMT_A8R8G8B8)
             : E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) {
    w.m_player = new (std::nothrow) CMovieRender();
    hr = w.m_player != nullptr ? w.m_player->Open(w.m_systemTexture, path, IsSoundStarted())
                               : E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : movie \"%s\"", DisplayPath(path).c_str());
    // The player goes before the texture it was opened on.
    DeleteObjectAndClear(&w.m_player);
    DeleteObjectAndClear(&w.m_systemTexture);
    SetNode(self->MediaNode(), &MovieTextureFinish);
    return TaskResult::Continue;
  }
  w.SetFlags(MOVIE_TEXTURE_OPENED);
  self->MediaNode()->Unlink();
  return TaskResult::Continue;
}

// Runs once, on the first move after MovieTextureStart. A missing player or video texture ends the
// movie through the finish procedure, while a failed seek or run is logged and the update still
// takes over.
TaskResult MovieTextureStartPlayer(CTaskInfo* task) {
  CMovieTextureTask* self = Self(task);
  TWork_CMovieTexture& w = self->Work();
  HRESULT hr = w.m_graphics != nullptr
                   ? w.m_graphics->CreateTexture(&w.m_videoTexture, kMovieTextureEdge, 0,
                                                 D3DFMT_A8R8G8B8, false, "")
                   : E_FAIL;
  if (FAILED(hr) || w.m_player == nullptr) {
    LogHResultError(KP_HERE, FAILED(hr) ? hr : E_FAIL);
    SetNode(self->MediaNode(), &MovieTextureFinish);
    return TaskResult::Continue;
  }
  w.SetFlags(MOVIE_TEXTURE_PLAYING);
  // The seek comes before Run so that playback begins at the end. ResumeMovieTexturesFromSave asks
  // for this for movies that do not loop, which then show their closing picture instead of playing
  // again.
  if (w.HasFlags(MOVIE_TEXTURE_START_AT_END)) {
    hr = w.m_player->SeekToEnd();
    if (FAILED(hr)) LogHResultError(KP_HERE, hr);
  }
  hr = w.m_player->Run();
  if (FAILED(hr)) LogHResultError(KP_HERE, hr);
  SetNode(self->MediaNode(), &MovieTextureUpdate);
  return TaskResult::Continue;
}

TaskResult MovieTextureUpdate(CTaskInfo* task) {
  CMovieTextureTask* self = Self(task);
  TWork_CMovieTexture& w = self->Work();
  // Events first: the end of the stream is posted only after its last frame
  // was handed over, so the upload below still shows that frame before the
  // movie finishes.
  bool ended = false;
  // PollEvents changes the loop count when it rewinds the movie, so a count that differs
  // afterwards without an end is taken as a rewind, and the last frame is forgotten to force the
  // next upload.
  const DWORD loopsBefore = w.m_loopsLeft;
  HRESULT hr = w.m_player->PollEvents(&ended, &w.m_loopsLeft);
  if (FAILED(hr)) LogHResultError(KP_HERE, hr);
  if (!ended && loopsBefore != w.m_loopsLeft) w.m_lastFrame = -1;
  // A new frame copied by the renderer is the advance (the position reads
  // as the seek target before that frame has arrived); after a rewind
  // (last frame -1) the next frame is uploaded whatever its position. The
  // count is read before the position, which the renderer moves first.
  const LONGLONG rendered = w.m_player->GetFramesRendered();
  LONGLONG frame = 0;
  hr = w.m_player->GetCurrentFrame(&frame);
  // With m_lastRendered at 7 and m_lastFrame at 40, a rendered count still at 7 uploads nothing,
  // and a count of 8 uploads. With m_lastFrame at -1 even an unchanged count of 7 uploads.
  if (SUCCEEDED(hr) && (rendered != w.m_lastRendered || w.m_lastFrame < 0)) {
    w.m_lastFrame = frame;
    w.m_lastRendered = rendered;
    // Under the system texture's lock: the streaming thread copies the next
    // frame only after the upload.
    kp::graphics::CScopedObjectLock hold(w.m_systemTexture->GetObjectLock(), KP_HERE);
    hr = w.m_videoTexture->UpdateFrom(w.m_systemTexture);
    if (hr == S_OK) ++w.m_uploads;
  }
  // By now hr holds the result of the position query or of the upload; either failure ends the
  // movie. A failed event poll was logged above and does not.
  if (FAILED(hr)) {
    LogHResultError(KP_HERE, hr);
    SetNode(self->MediaNode(), &MovieTextureFinish);
    return TaskResult::Continue;
  }
  // The finish runs on the next move, since the node stays linked with its new procedure.
  if (ended) SetNode(self->MediaNode(), &MovieTextureFinish);
  return TaskResult::Continue;
}

// Marks the movie as finished and takes the media node out. Player and textures are kept, so a
// movie that reached its end goes on showing its last picture until it is hidden or released.
TaskResult MovieTextureFinish(CTaskInfo* task) {
  CMovieTextureTask* self = Self(task);
  self->Work().m_finished = true;
  self->MediaNode()->Unlink();
  return TaskResult::Continue;
}

// --- fade node ------------------------------------------------------------------------------

void ShowAndPlace(CMovieTextureTask* self) {
  // The helper for a separate priority is made here, when the movie is first shown, and not at
  // creation, where just the flag and the priority are stored.
  self->Show();
  if (self->Work().HasFlags(MOVIE_TEXTURE_SEPARATE))
    AttachMovieTextureSeparatePriority(self, static_cast<INT>(self->GetSeparatePriority()));
}

TaskResult MovieTextureShowProc(CTaskInfo* task) {
  CMovieTextureTask* self = Self(task);
  // Without a fade the movie starts at the full level, and the fade node has nothing more to do.
  self->Work().m_level = 255;
  ShowAndPlace(self);
  self->FadeNode()->Unlink();
  return TaskResult::Continue;
}

// Fills the four fade values read by MovieTextureFadeStep: duration in milliseconds, start time,
// first level and last level. Both the fade in and the fade before a stop go through here.
void StartFade(TWork_CMovieTexture& w, INT from, INT to) {
  w.SetFlags(MOVIE_TEXTURE_FADING);
  w.m_fade[0] = static_cast<INT>(w.m_fadeDuration);
  w.m_fade[1] = static_cast<INT>(NowMs());
  w.m_fade[2] = from;
  w.m_fade[3] = to;
}

TaskResult MovieTextureFadeIn(CTaskInfo* task) {
  CMovieTextureTask* self = Self(task);
  TWork_CMovieTexture& w = self->Work();
  StartFade(w, 0, 255);
  // The level is set before the task is shown, so the first draw does not use a level left from
  // earlier.
  w.m_level = 0;
  ShowAndPlace(self);
  self->FadeNode()->SetProcedure(&MovieTextureFadeStep, &MovieTextureFadeDone);
  return TaskResult::Continue;
}

// Moves the level in a straight line between the two ends. A fade from 0 to 255 over 1000 ms gives
// 255 * 400 / 1000 = 102 after 400 ms. Stopped there with a 500 ms fade, it runs from 102 to 0 and
// stands at 102 - 102 * 250 / 500 = 51 after 250 ms.
TaskResult MovieTextureFadeStep(CTaskInfo* task) {
  CMovieTextureTask* self = Self(task);
  TWork_CMovieTexture& w = self->Work();
  // At least 1, because the duration is the divisor below.
  const INT duration = std::max(w.m_fade[0], 1);
  // Subtracted as unsigned values, so a clock that wraps past its top still gives the right
  // difference. A result that reads as negative counts as a fade that is over.
  INT elapsed = static_cast<INT>(NowMs() - static_cast<DWORD>(w.m_fade[1]));
  bool done = false;
  if (elapsed >= duration || elapsed < 0) {
    elapsed = duration;
    done = true;
  }
  w.m_level = w.m_fade[2] + (w.m_fade[3] - w.m_fade[2]) * elapsed / duration;
  if (done) {
    // The flag is cleared before the follow-up runs, and the follow-up runs in this same move: a
    // fading stop reaches level 0 and stops the player without waiting for another move.
    w.ClearFlags(MOVIE_TEXTURE_FADING);
    CTaskNode* node = self->FadeNode();
    node->SetProcedure(nullptr, nullptr);  // the procedure that follows
    return node->Run();
  }
  return TaskResult::Continue;
}

TaskResult MovieTextureFadeDone(CTaskInfo* task) {
  Self(task)->FadeNode()->Unlink();
  return TaskResult::Continue;
}

// Stops the player, hides the task when asked, hands the media node the
// finish and ends the fade node; Error when the player could not stop.
TaskResult StopPlayerAndFinish(CMovieTextureTask* self, bool hide) {
  TWork_CMovieTexture& w = self->Work();
  TaskResult result = TaskResult::Continue;
  if (w.m_player != nullptr) {
    const HRESULT hr = w.m_player->Stop();
    if (FAILED(hr)) {
      LogHResultError(KP_HERE, hr);
      result = TaskResult::Error;
    }
  }
  if (hide) self->Hide();
  // The media node may have left the rings already, when the movie played to its end, so it is
  // linked again. It waits in the pending ring and marks the movie finished on the next move. An
  // Error returned from here ends the current OnMove at once.
  SetNode(self->MediaNode(), &MovieTextureFinish);
  self->LinkNode(self->MediaNode());
  self->FadeNode()->Unlink();
  return result;
}

// The fade has already brought the level down to 0, so the task is not hidden here; the immediate
// stop does hide it.
TaskResult MovieTextureStopAfterFade(CTaskInfo* task) {
  return StopPlayerAndFinish(Self(task), false);
}

TaskResult MovieTextureStopNow(CTaskInfo* task) {
  CMovieTextureTask* self = Self(task);
  // A fade in may have been under way when the stop replaced its procedure, and its step can no
  // longer clear the flag.
  self->Work().ClearFlags(MOVIE_TEXTURE_FADING);
  self->Work().m_level = 0;
  return StopPlayerAndFinish(self, true);
}

// Run from the helper's place in the move ring, it calls the same draw as the movie task itself,
// so both paths set up the device alike.
TaskResult MovieTextureDrawAtSeparatePriority(CTaskInfo* task) {
  auto* helper = static_cast<CMovieTextureSeparateTask*>(task);
  if (helper->owner == nullptr) return TaskResult::Continue;
  return MovieTextureDraw(helper->owner);
}

}  // namespace

// --- the work and the task ---------------------------------------------------------------

TWork_CMovieTexture::~TWork_CMovieTexture() {
  if (m_shader != nullptr) m_shader->Release();
  m_shader = nullptr;
  // Textures made by the graphics object are handed back to it, while the player and the system
  // texture were made with new and are deleted directly.
  if (m_videoTexture != nullptr && m_graphics != nullptr) m_graphics->DeleteTexture(m_videoTexture);
  m_videoTexture = nullptr;
  delete m_player;  // stops and releases its graph
  m_player = nullptr;
  // Comes after the player, whose streaming thread copies frames into this texture for as long as
  // it runs.
  delete m_systemTexture;
  m_systemTexture = nullptr;
}

// Two rings and two nodes: pending takes newly linked nodes, active holds those run by OnMove. The
// media and fade nodes start unlinked with a procedure that does nothing, and are given real work
// by the create, start and stop functions.
CMovieTextureTask::CMovieTextureTask()
    : m_pending(CTaskNode::KIND_HEAD),
      m_active(CTaskNode::KIND_HEAD),
      m_media(CTaskNode::KIND_TASK),
      m_fade(CTaskNode::KIND_TASK),
      m_separateTask(nullptr),
      m_separatePriority(0),
      m_stillVideo(nullptr) {
  m_pending.SetObject(this);
  m_active.SetObject(this);
  m_media.SetObject(this);
  m_fade.SetObject(this);
  m_media.SetProcedure(&TaskNullMove, nullptr);
  m_fade.SetProcedure(&TaskNullMove, nullptr);
}

// The nodes are members and may still hang in the rings, so they are taken out before the members
// go. The helper is a task of its own and is told that its owner is gone.
CMovieTextureTask::~CMovieTextureTask() {
  m_media.Unlink();
  m_fade.Unlink();
  if (auto* helper = static_cast<CMovieTextureSeparateTask*>(m_separateTask))
    helper->owner = nullptr;
}

// Brings the task back to the state before opening, so that a slot can take a new movie without a
// new task. The nodes are unlinked first, so no queued step meets the deleted player. The shader
// stays loaded and is used again by the next movie; name and still number are overwritten by
// CreateMovieTextureTask.
void CMovieTextureTask::ReleaseMovie() {
  m_media.Unlink();
  m_fade.Unlink();
  m_media.SetProcedure(&TaskNullMove, nullptr);
  m_fade.SetProcedure(&TaskNullMove, nullptr);
  DetachMovieTextureSeparatePriority(this);
  TWork_CMovieTexture& w = m_work;
  DeleteObjectAndClear(&w.m_player);  // stops and releases its graph
  if (w.m_videoTexture != nullptr && w.m_graphics != nullptr)
    w.m_graphics->DeleteTexture(w.m_videoTexture);
  w.m_videoTexture = nullptr;
  DeleteObjectAndClear(&w.m_systemTexture);
  // The still's video texture has m_stillSystem as its source, so it is deleted before that is
  // released.
  if (m_stillVideo != nullptr && w.m_graphics != nullptr) w.m_graphics->DeleteTexture(m_stillVideo);
  m_stillVideo = nullptr;
  m_stillSystem.Release();
  m_stillMosaic.Destroy();
  w.m_flags = 0;
  w.m_lastFrame = -1;
  w.m_finished = false;
  w.m_loopsLeft = 0;
  w.m_fadeDuration = 0;
  std::fill(std::begin(w.m_fade), std::end(w.m_fade), 0);
  w.m_level = 0;
  w.m_alpha = 0;
  w.m_uploads = 0;
  w.m_lastRendered = 0;
  m_separatePriority = 0;
  if (IsVisible()) Hide();
}

// Goes to the pending ring, even for a node that is active now, so a node linked during a move
// waits for the next one.
void CMovieTextureTask::LinkNode(CTaskNode* node) { m_pending.InsertSorted(node); }

// Takes in the pending nodes, then runs the active ring once. Error and Repeat are returned at
// once and leave the remaining nodes for later; Exit is remembered and returned after the others
// have had their turn.
TaskResult CMovieTextureTask::OnMove() {
  while (m_pending.Next() != &m_pending) m_active.InsertSorted(m_pending.Next());
  // Nodes linked during this run wait in the pending ring for the next one.
  bool exit = false;
  for (CTaskNode* node = m_active.Next(); node != &m_active;) {
    // Read before Run, because the node may unlink itself or change rings while it runs.
    CTaskNode* next = node->Next();
    const TaskResult result = node->Run();
    if (result == TaskResult::Error || result == TaskResult::Repeat) return result;
    if (result == TaskResult::Exit) exit = true;
    // A node that unlinked itself (or moved to the pending ring) leaves next
    // in place; a node unlinked by another is not followed.
    if (next != &m_active && !next->IsLinked()) break;
    node = next;
  }
  return exit ? TaskResult::Exit : TaskResult::Continue;
}

// Gives null for null and for a task of another kind, so the callers can take whatever a script
// slot holds and need one test.
CMovieTextureTask* AsMovieTextureTask(CTaskInfo* task) {
  return dynamic_cast<CMovieTextureTask*>(task);
}

// Accepts a name relative to the HD data folder, to which the open procedure joins it. Refused are
// empty or overlong names, a leading separator, a colon anywhere and a component of exactly two
// dots. In "..\a.bin" the first separator is found 2 characters after the start and both are dots,
// so it is refused; "a..b.bin" is one longer component and passes. The loader applies the same
// test to saved names.
bool IsMovieTextureNameAllowed(const char* name) {
  if (name == nullptr || name[0] == 0 || std::strlen(name) > kMovieTextureNameMax) return false;
  if (name[0] == '\\' || name[0] == '/') return false;
  // Components are looked at character by character, so that the second
  // byte of a double-byte character is never taken for a separator.
  const char* start = name;
  for (const char* p = name;;) {
    const char c = *p;
    if (c == ':') return false;
    if (c == 0 || c == '\\' || c == '/') {
      if (p - start == 2 && start[0] == '.' && start[1] == '.') return false;
      if (c == 0) return true;
      start = p + 1;
      ++p;
      continue;
    }
    p = CharNextA(p);
  }
}

// --- script-side operations -------------------------------------------------------------------

HRESULT CreateMovieTextureTask(CTaskInfo** slot, CTaskInfo* anchor, const char* name,
                               INT drawPriority, bool separate, INT separatePriority,
                               INT stillNumber) {
  CMovieTextureTask* task = nullptr;
  HRESULT hr = CreateDerivedTask(&task, slot, 0, "");
  if (FAILED(hr) || task == nullptr) return LogHResultError(KP_HERE, FAILED(hr) ? hr : E_FAIL);
  // A task the slot held opens the new movie in place of its own.
  task->ReleaseMovie();
  task->SetReleaseProcedure(&MovieTextureReleaseProc);
  TWork_CMovieTexture& w = task->Work();
  w.m_graphics = &g_Graphics;
  w.m_stillNumber = stillNumber;
  if (!IsMovieTextureNameAllowed(name)) {
    LOG_ERROR_HERE();
    hr = E_INVALIDARG;
  } else {
    lstrcpynA(w.m_name, name, sizeof w.m_name);
    // A task taken over from the slot has kept its shader, so it is not loaded twice.
    if (w.m_shader == nullptr) {
      IDirect3DDevice9* device = w.m_graphics->GetDevice();
      hr = device != nullptr ? LoadPixelShader(device, &w.m_shader, kShaderName) : E_FAIL;
      if (FAILED(hr)) LogHResultError(KP_HERE, hr);
    }
  }
  // Name and shader are settled before any node is queued, so a failed creation can release the
  // task straight away.
  if (FAILED(hr)) {
    ReleaseTask(task, __FILE__, __LINE__);
    return hr;
  }
  if (slot != nullptr) *slot = task;
  task->SetNotifyHandler(&MovieTextureNotify);
  task->MediaNode()->SetPriority(0);
  // The movie is opened on the task's first move, not here. S_OK therefore means that opening is
  // queued; IsMovieTextureOpened tells when it has succeeded.
  SetNode(task->MediaNode(), &MovieTextureOpenProc);
  task->LinkNode(task->MediaNode());
  task->SetPriority(kMovieTextureMovePriority);
  SetTaskProcedure(task, &MovieTextureMove, nullptr);
  SetTaskDrawPriority(task, static_cast<DWORD>(drawPriority));
  SetTaskDrawProcedure(task, &MovieTextureDraw, nullptr);
  if (separate) {
    w.SetFlags(MOVIE_TEXTURE_SEPARATE);
    task->SetSeparatePriority(static_cast<DWORD>(separatePriority));
  }
  // The new task becomes a sibling of the anchor, under the anchor's parent. Without an anchor the
  // parent is null.
  LinkTask(anchor != nullptr ? anchor->GetParent() : nullptr, task, 1);
  return S_OK;
}

void MovieTextureStart(CMovieTextureTask* task, DWORD fadeMs, bool loop, bool startAtEnd,
                       DWORD alpha) {
  TWork_CMovieTexture& w = task->Work();
  // The count of plays left is 0 for a looping movie and 1 for one that plays once; PollEvents
  // works on it during the update.
  if (loop) {
    w.m_flags |= MOVIE_TEXTURE_LOOPING;
    w.m_loopsLeft = 0;
  } else {
    w.m_flags &= ~MOVIE_TEXTURE_LOOPING;
    w.m_loopsLeft = 1;
  }
  // Limited before the cast to a byte: 300 becomes 255, where a bare cast would give 44.
  w.m_alpha = static_cast<BYTE>(std::min<DWORD>(alpha, 255));
  w.SetFlags(MOVIE_TEXTURE_PLAY_REQUESTED);
  if (startAtEnd) w.SetFlags(MOVIE_TEXTURE_START_AT_END);
  task->MediaNode()->SetPriority(0);
  // Opening must be over by now. The media node has room for one procedure, so a start during
  // opening would replace the open step, find no player and finish the movie.
  SetNode(task->MediaNode(), &MovieTextureStartPlayer);
  task->LinkNode(task->MediaNode());
  task->FadeNode()->SetPriority(1);
  if (fadeMs > 0) {
    w.m_fadeDuration = fadeMs;
    SetNode(task->FadeNode(), &MovieTextureFadeIn);
  } else {
    SetNode(task->FadeNode(), &MovieTextureShowProc);
  }
  task->LinkNode(task->FadeNode());
}

// Returns -1 for a task that is no movie or is not opened, 0 when the play flags are already set
// and 1 when the start was queued. The flags outlast the end of the movie, so playing it again
// needs a new CreateMovieTextureTask on the slot.
INT PlayMovieTexture(CTaskInfo* task, DWORD fadeMs, bool loop, DWORD alpha) {
  CMovieTextureTask* self = AsMovieTextureTask(task);
  if (self == nullptr || !self->Work().HasFlags(MOVIE_TEXTURE_OPENED)) return -1;
  if (self->Work().HasFlags(MOVIE_TEXTURE_PLAY_REQUESTED | MOVIE_TEXTURE_PLAYING)) return 0;
  MovieTextureStart(self, fadeMs, loop, false, alpha);
  return 1;
}

// Returns -1 when the movie was not started, 0 when a stop is already under way and 1 when this
// call began one. The playing flag stays set at the end of a movie, so its last picture can still
// be faded out.
INT StopMovieTexture(CTaskInfo* task, DWORD fadeMs) {
  CMovieTextureTask* self = AsMovieTextureTask(task);
  if (self == nullptr || !self->Work().HasFlags(MOVIE_TEXTURE_PLAYING)) return -1;
  TWork_CMovieTexture& w = self->Work();
  if (w.HasFlags(MOVIE_TEXTURE_STOPPING)) return 0;
  w.SetFlags(MOVIE_TEXTURE_STOPPING);
  CTaskNode* fade = self->FadeNode();
  fade->SetPriority(1);
  if (fadeMs == 0) {
    SetNode(fade, &MovieTextureStopNow);
  } else {
    w.m_fadeDuration = fadeMs;
    // A stop during a fade goes down from the level reached.
    const INT from = w.HasFlags(MOVIE_TEXTURE_FADING) ? w.m_level : 255;
    StartFade(w, from, 0);
    w.m_level = from;
    fade->SetProcedure(&MovieTextureFadeStep, &MovieTextureStopAfterFade);
  }
  // The fade node unlinked itself after the start was shown or faded in, so it has to be linked
  // again for the stop.
  self->LinkNode(fade);
  return 1;
}

bool IsMovieTextureOpened(CTaskInfo* task) {
  CMovieTextureTask* self = AsMovieTextureTask(task);
  return self != nullptr && self->Work().HasFlags(MOVIE_TEXTURE_OPENED);
}

// A task that is no movie or was not asked to play counts as finished, so a script waiting on it
// does not hang. That includes a movie that failed to open.
bool IsMovieTextureFinished(CTaskInfo* task) {
  CMovieTextureTask* self = AsMovieTextureTask(task);
  if (self == nullptr || !self->Work().HasFlags(MOVIE_TEXTURE_PLAY_REQUESTED)) return true;
  return self->Work().m_finished;
}

// Meant to be called again until it returns true. The call that finds the movie finished also
// stops the task, and later calls then see an inactive task.
bool WaitMovieTextureFinished(CTaskInfo* task) {
  if (task == nullptr || !task->IsActive()) return true;
  if (!IsMovieTextureFinished(task)) return false;
  task->Stop();
  return true;
}

bool MovieTextureHasStill(CTaskInfo* task) {
  CMovieTextureTask* self = AsMovieTextureTask(task);
  return self != nullptr && self->Work().m_stillNumber > 0;
}

bool IsMovieTextureTaskActive(CTaskInfo* task) {
  CMovieTextureTask* self = AsMovieTextureTask(task);
  return self != nullptr && self->IsActive() &&
         self->Work().HasFlags(MOVIE_TEXTURE_PLAY_REQUESTED | MOVIE_TEXTURE_PLAYING) &&
         !self->Work().m_finished;
}

void AttachMovieTextureSeparatePriority(CTaskInfo* task, INT priority) {
  CMovieTextureTask* self = AsMovieTextureTask(task);
  if (self == nullptr) return;
  self->Work().SetFlags(MOVIE_TEXTURE_SEPARATE);
  self->m_separatePriority = static_cast<DWORD>(priority);
  // The helper is made once per attachment; a later call with a new priority just moves it.
  if (self->m_separateTask == nullptr) {
    auto* helper = new (std::nothrow) CMovieTextureSeparateTask();
    if (helper == nullptr) {
      LOG_ERROR_HERE();
      return;
    }
    helper->owner = self;
    PlaceNewTask(helper, &self->m_separateTask, 0, "");
    SetTaskProcedure(helper, &MovieTextureDrawAtSeparatePriority, nullptr);
    helper->SetPriority(static_cast<DWORD>(priority));
    helper->Start();
    LinkTask(nullptr, helper, 1);
  }
  MoveTaskToPriority(self->m_separateTask, static_cast<DWORD>(priority));
}

void DetachMovieTextureSeparatePriority(CTaskInfo* task) {
  CMovieTextureTask* self = AsMovieTextureTask(task);
  if (self == nullptr) return;
  self->Work().ClearFlags(MOVIE_TEXTURE_SEPARATE);
  if (auto* helper = static_cast<CMovieTextureSeparateTask*>(self->m_separateTask)) {
    // Cleared before the stop, so the helper no longer reaches this task even if it is run once
    // more before its release.
    helper->owner = nullptr;
    helper->ClearReleaseSlot();  // the controller releases the stopped helper
    helper->Stop();
  }
}

void ShowMovieTexture(CTaskInfo* task, DWORD drawPriority) {
  if (task == nullptr) return;
  task->Show();
  if (!MoveTaskToDrawPriority(task, drawPriority)) SetTaskDrawPriority(task, drawPriority);
}

void HideMovieTexture(CTaskInfo* task) {
  if (task != nullptr) task->Hide();
}

// --- hooks --------------------------------------------------------------------------------------

TaskResult MovieTextureMove(CTaskInfo* task) { return task->OnMove(); }

TaskResult MovieTextureDraw(CTaskInfo* task) {
  CMovieTextureTask* self = AsMovieTextureTask(task);
  if (self == nullptr) return TaskResult::Continue;
  TWork_CMovieTexture& w = self->Work();
  // In a capture the still picture stands in for the movie; without one
  // nothing is drawn.
  CTexture* texture = w.m_videoTexture;
  if (GetControllerDrawMode() == kCaptureDrawMode) texture = self->GetStillVideoTexture();
  // The video texture is null until the player has been started, so an opened movie that is not
  // playing yet draws nothing.
  if (texture == nullptr || w.m_graphics == nullptr) return TaskResult::Continue;
  SceneScope scene(w.m_graphics);
  if (FAILED(scene.Begin())) return TaskResult::Continue;
  IDirect3DDevice9* device = w.m_graphics->GetDevice();
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  const float level = static_cast<float>(w.m_level) / 255.0f;
  // The fade level goes into the first three components and the movie's alpha into the fourth.
  // Level 102 with alpha 255 gives 0.4, 0.4, 0.4, 1.0.
  const float constant[4] = {level, level, level, static_cast<float>(w.m_alpha) / 255.0f};
  device->SetPixelShaderConstantF(0, constant, 1);
  device->SetFVF(CTransformVertex::kFVF);
  device->SetPixelShader(w.m_shader);
  CVertex2D quad;
  // The picture part of the 1024 by 1024 texture; the 448 rows below it are left out.
  const SQuadRect source{0, 0, 1024, 576};
  quad.SetRect(kMovieTextureEdge, kMovieTextureEdge, &source, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
               1.0f, 0.0f);
  if (SUCCEEDED(quad.SetTexture(texture))) quad.DrawStrip();
  // Unbinds texture and shader, so that later draws do not pick them up by accident.
  device->SetTexture(0, nullptr);
  device->SetPixelShader(nullptr);
  return TaskResult::Continue;
}

INT_PTR MovieTextureNotify(CTaskInfo* task, DWORD code, INT_PTR argument) {
  CMovieTextureTask* self = AsMovieTextureTask(task);
  if (self == nullptr) return 0;
  TWork_CMovieTexture& w = self->Work();
  if (code == TASK_NOTIFY_BROADCAST_14 || code == TASK_NOTIFY_BROADCAST_15) {
    if (!w.HasFlags(MOVIE_TEXTURE_PLAYING) || w.m_player == nullptr) return 0;
    HRESULT hr = S_OK;
    // An odd argument runs the player again and an even one stops it. The stop also loads the
    // still, so that it is ready for a capture and for the query below.
    if ((argument & 1) != 0) {
      hr = w.m_player->Run();
    } else {
      hr = w.m_player->Stop();
      // Without its still the texture shows what it last played: the
      // failure (logged with the container) is let pass.
      const HRESULT still = MovieTextureLoadStill(self);
      if (FAILED(still)) {
        LogHResultError(KP_HERE, still);
        LetDataFileFailurePass();
      }
    }
    if (FAILED(hr)) LogHResultError(KP_HERE, hr);
    return 0;
  }
  if (code == TASK_NOTIFY_QUERY) {
    if (!self->StillMosaic().IsCreated() || self->StillMosaic().IsEmpty()) return 0;
    // Points at the task's own container. ReleaseMovie empties it, so the caller must not hold the
    // pointer beyond that or beyond the task.
    return reinterpret_cast<INT_PTR>(&self->StillMosaic());
  }
  return 0;
}

// Loads the still on first need. S_FALSE means that the movie has none, which is a success code
// and so is not logged as a failure by the caller. Once the video texture exists, further calls
// return at once.
HRESULT MovieTextureLoadStill(CMovieTextureTask* task) {
  TWork_CMovieTexture& w = task->Work();
  if (w.m_stillNumber <= 0) return S_FALSE;
  if (task->m_stillVideo != nullptr) return S_OK;
  // Returns 0 for success and an error number otherwise, so it is not tested as an HRESULT.
  const int created = task->m_stillMosaic.Create(1, 1024, 1024);
  if (created != 0) {
    LogHResult(E_FAIL, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", created, created);
    return E_FAIL;
  }
  UINT size[2] = {0, 0};  // width, height
  // Still numbers count from 1 and picture indexes from 0: number 5 loads picture 4. The same call
  // fills the system texture and the container.
  KP_RETURN_IF_FAILED(LoadBgTexture(&task->m_stillSystem, static_cast<UINT>(w.m_stillNumber - 1),
                                    true, size, &task->m_stillMosaic, nullptr));
  KP_FAIL_IF(w.m_graphics == nullptr, E_FAIL);
  // Made after the load, because its size is taken from the loaded system texture.
  KP_RETURN_IF_FAILED(w.m_graphics->CreateTexture(
      &task->m_stillVideo, task->m_stillSystem.GsGetWidth(), 0, D3DFMT_UNKNOWN, false, ""));
  KP_RETURN_IF_FAILED(task->m_stillVideo->SetSource(&task->m_stillSystem));
  KP_RETURN_IF_FAILED(task->m_stillVideo->Update(true));
  return S_OK;
}

TaskResult MovieTextureReleaseProc(CTaskInfo* task) {
  CMovieTextureTask* self = AsMovieTextureTask(task);
  if (self == nullptr) return TaskResult::Continue;
  DetachMovieTextureSeparatePriority(self);
  // The still's texture belongs to the task and not to the work, whose destructor frees the
  // movie's own textures, so it is handed back here.
  if (self->m_stillVideo != nullptr) {
    if (self->Work().m_graphics != nullptr)
      self->Work().m_graphics->DeleteTexture(self->m_stillVideo);
    self->m_stillVideo = nullptr;
  }
  return TaskResult::Continue;
}

// --- the slot save section ------------------------------------------------------------------------

HRESULT SaveMovieTextureSection(CTaskInfo* slots[], DWORD slotCount, HANDLE file) {
  // Writes a count, then, if it is not 0, one record for each slot, then the CRC. An empty slot is
  // the single byte 'M', which keeps the slot positions. A movie takes 21 bytes plus its name, so
  // a name of 9 characters gives 30. LoadMovieTextureSection reads the same fields in the same
  // order, and both must change together.
  KP_FAIL_IF(slots == nullptr && slotCount != 0, E_INVALIDARG);
  CAttachFileCRC section(file);
  try {
    DWORD count = 0;
    if (slotCount == kMovieTextureSlotCount) {
      for (DWORD i = 0; i < slotCount; ++i)
        if (AsMovieTextureTask(slots[i]) != nullptr) ++count;
    } else {
      // The count stays 0 in this case, so the section is still written in a form that the loader
      // accepts, just without movies.
      ShowMessageBox(
          GetMainWindow(), MB_OK | MB_ICONEXCLAMATION, nullptr, "%s",
          "ムービをセーブデータに含む事ができませんでした。\n理由: バッファの個数が一致していない。");
    }
    section.Write(&count, 4);
    if (count > 0) {
      for (DWORD i = 0; i < slotCount; ++i) {
        CMovieTextureTask* task = AsMovieTextureTask(slots[i]);
        if (task == nullptr) {
          const BYTE empty = 'M';
          section.Write(&empty, 1);
          continue;
        }
        const TWork_CMovieTexture& w = task->Work();
        const BYTE mark = 'm';
        const INT draw = static_cast<INT>(task->GetDrawPriority());
        const INT separate = static_cast<INT>(task->GetSeparatePriority());
        // A movie that has played to its end still counts as playing, and so shows its closing
        // picture after a load; one being stopped does not.
        const BYTE playing = w.HasFlags(MOVIE_TEXTURE_PLAY_REQUESTED | MOVIE_TEXTURE_PLAYING) &&
                                     !w.HasFlags(MOVIE_TEXTURE_STOPPING)
                                 ? 1
                                 : 0;
        const BYTE looping = (w.m_flags & MOVIE_TEXTURE_LOOPING) != 0 ? 1 : 0;
        const BYTE separateFlag = w.HasFlags(MOVIE_TEXTURE_SEPARATE) ? 1 : 0;
        const DWORD length = static_cast<DWORD>(std::strlen(w.m_name));
        section.Write(&mark, 1);
        section.Write(&draw, 4);
        section.Write(&separate, 4);
        section.Write(&playing, 1);
        section.Write(&looping, 1);
        section.Write(&separateFlag, 1);
        section.Write(&w.m_alpha, 1);
        section.Write(&length, 4);
        if (length > 0) section.Write(w.m_name, length);
        section.Write(&w.m_stillNumber, 4);
      }
    }
    section.WriteCrc();
  } catch (int32_t hr) {
    return LogSectionFailure(static_cast<HRESULT>(hr), section.GetCount());
  }
  return S_OK;
}

HRESULT LoadMovieTextureSection(DWORD slotCount, HANDLE file) {
  CAttachFileCRC section(file);
  // Collects the entries for the functions below. It belongs to this function until
  // InsertGlobalWork accepts it, and kept records which of the two holds, so that it is deleted
  // once on each path.
  auto* record = new (std::nothrow) CGW_MovieTexture();
  if (record == nullptr) return LogHResultError(KP_HERE, E_OUTOFMEMORY);
  bool kept = false;
  HRESULT result = S_OK;
  try {
    DWORD count = 0;
    section.Read(&count, 4);
    if (count > 0) {
      for (DWORD i = 0; i < slotCount && SUCCEEDED(result); ++i) {
        BYTE mark = 0;
        section.Read(&mark, 1);
        if (mark != 'm') continue;
        CGW_MovieTexture::Entry entry;
        DWORD length = 0;
        section.Read(&entry.drawPriority, 4);
        section.Read(&entry.separatePriority, 4);
        section.Read(&entry.playing, 1);
        section.Read(&entry.looping, 1);
        section.Read(&entry.separate, 1);
        section.Read(&entry.alpha, 1);
        section.Read(&length, 4);
        // A name the writer never stores is damage, not a file to open.
        if (length > kMovieTextureNameMax) {
          result = kSaveErrorBroken;
          break;
        }
        if (length > 0) section.Read(entry.name, length);
        entry.name[length] = 0;
        section.Read(&entry.stillNumber, 4);
        if (length > 0 && !IsMovieTextureNameAllowed(entry.name)) {
          result = kSaveErrorBroken;
          break;
        }
        // An entry beyond the known slots is read but not stored, which keeps the file position
        // right for what follows.
        if (i < kMovieTextureSlotCount) record->entries[i] = entry;
      }
      if (SUCCEEDED(result)) {
        kept = InsertGlobalWork(record);
        if (!kept) result = E_OUTOFMEMORY;
      }
    }
    // The CRC can be checked only after the last field, when the record may already be inserted; a
    // mismatch takes it out again below.
    if (SUCCEEDED(result) && !section.CheckCrc()) result = kSaveErrorBroken;
  } catch (int32_t hr) {
    result = static_cast<HRESULT>(hr);
  }
  if (!kept) delete record;
  if (FAILED(result)) {
    // A damaged section leaves nothing to restore.
    if (kept) delete EraseGlobalWork(CGW_MovieTexture::kKey);
    return LogSectionFailure(result, section.GetCount());
  }
  return S_OK;
}

// Queues the opening of the saved movies. An empty name marks a slot without a movie and leaves
// that slot as it is. The first failure ends the loop, with earlier slots already filled. The
// record stays in place for the two functions below.
HRESULT CreateMovieTexturesFromSave(CTaskInfo* slots[], CTaskInfo* anchor) {
  auto* record = dynamic_cast<CGW_MovieTexture*>(FindGlobalWork(CGW_MovieTexture::kKey));
  if (record == nullptr || slots == nullptr) return S_OK;
  for (DWORD i = 0; i < kMovieTextureSlotCount; ++i) {
    const CGW_MovieTexture::Entry& e = record->entries[i];
    if (e.name[0] == 0) continue;
    const HRESULT hr = CreateMovieTextureTask(&slots[i], anchor, e.name, e.drawPriority,
                                              e.separate != 0, e.separatePriority, e.stillNumber);
    if (FAILED(hr))
      return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", i,
                        static_cast<int>(i));
  }
  return S_OK;
}

// Polled between creating and resuming. Without a record there is no restore under way, so the
// answer is false whatever the slots hold.
bool AreRestoredMovieTexturesOpening(CTaskInfo* slots[], DWORD count) {
  if (FindGlobalWork(CGW_MovieTexture::kKey) == nullptr || slots == nullptr) return false;
  for (DWORD i = 0; i < count; ++i) {
    CMovieTextureTask* task = AsMovieTextureTask(slots[i]);
    // A movie that could not be opened is finished, not still opening.
    if (task != nullptr && !task->Work().HasFlags(MOVIE_TEXTURE_OPENED) && !task->Work().m_finished)
      return true;
  }
  return false;
}

void ResumeMovieTexturesFromSave(CTaskInfo* slots[], DWORD count) {
  auto* record = dynamic_cast<CGW_MovieTexture*>(FindGlobalWork(CGW_MovieTexture::kKey));
  if (record != nullptr && slots != nullptr) {
    for (DWORD i = 0; i < count && i < kMovieTextureSlotCount; ++i) {
      CMovieTextureTask* task = AsMovieTextureTask(slots[i]);
      if (task == nullptr) continue;
      const CGW_MovieTexture::Entry& e = record->entries[i];
      if (e.playing != 0) {
        // No fade. A looping movie starts over from its beginning, while one that plays once
        // starts at its end.
        MovieTextureStart(task, 0, e.looping != 0, e.looping == 0, e.alpha);
      } else {
        // A movie stopped before the save stays stopped; what it was asked
        // for is kept for the next save.
        TWork_CMovieTexture& w = task->Work();
        if (e.looping != 0)
          w.m_flags |= MOVIE_TEXTURE_LOOPING;
        else
          w.m_flags &= ~MOVIE_TEXTURE_LOOPING;
        w.m_alpha = e.alpha;
      }
    }
  }
  // The record has served its purpose and is deleted even when no slots were given, which also
  // makes AreRestoredMovieTexturesOpening return false from here on.
  delete EraseGlobalWork(CGW_MovieTexture::kKey);
}
