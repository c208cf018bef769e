/*
 * Runs the script commands that play a full-screen movie and drive two movie texture slots of the
 * stage. A handler reads its parameters, finds the stage through the script context and acts on
 * the slot's task. Handlers with nothing to wait for finish through EndFrame. The others set a
 * step on the work, and that step runs again for as long as it returns S_OK without calling
 * EndFrame or StepOn. The mosaic task shares the slots' movies as its source, so the stop, wait
 * and start paths keep it attached or detached to match.
 */
#include "Game/AdvPart/AdvMovieCommands.h"

#include <new>

#include "Common/DirectGraphics/MovieMosaicTask.h"
#include "Common/DirectGraphics/MovieTask.h"
#include "Common/DirectGraphics/MovieTextureTask.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Game/AdvPart/AdvCommandSteps.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/AdvPart/KymWorks.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"

namespace {

using AdvPart::ADV_SLOT_MOVIE_MOSAIC;
using AdvPart::ADV_SLOT_MOVIE_TEXTURE_1;
using AdvPart::ADV_SLOT_MOVIE_TEXTURE_2;

// Upper limit for the script's volume, compared unsigned in KymMovie.
constexpr LONG kMovieVolumeMost = 256;
// The second screen layer's byte of a draw priority.
constexpr DWORD kSecondLayerBase = 0x08000000u;
// Keeps the low 24 bits of a draw priority and drops the layer byte above them.
constexpr DWORD kLayerOffsetMask = 0x00FFFFFFu;

// The movie texture slot a script value names: slot 1 for non-zero.
CTaskInfo*& MovieSlot(const AdvPart::SAdvFaces& faces, LONG slot) {
  // The result is a reference to the slot's own pointer, so KymMovieTextureOpen can pass its
  // address to the create call. Other callers only read it and have to expect null.
  return faces.stage.Slot(slot != 0 ? ADV_SLOT_MOVIE_TEXTURE_2 : ADV_SLOT_MOVIE_TEXTURE_1);
}

CTaskInfo* Mosaic(const AdvPart::SAdvFaces& faces) {
  return faces.stage.Slot(ADV_SLOT_MOVIE_MOSAIC);
}

// The commands that read their parameters through a parameter control: as
// many as the record says, none read when it says none.
class CRecordParams {
 public:
  // The count is fixed here, while the reader still stands on the command's record. Setup must
  // succeed before Int or String is used.
  explicit CRecordParams(CTWork_Scenario* work)
      : m_params(work->GetReader()), m_count(AdvCommand::RecordParamCount(work)) {}
  HRESULT Setup() {
    // A record without parameters never sets up the control. Int and String then answer from the
    // count check alone, giving 0 and a null pointer.
    if (m_count <= 0) return S_OK;
    KP_RETURN_IF_FAILED(m_params.Setup(m_count));
    return S_OK;
  }
  // A parameter the record leaves out reads as 0, so a script may omit trailing values: with two
  // parameters, Int(2) and Int(3) are both 0.
  LONG Int(LONG i) { return i < m_count ? m_params.GetInt(i) : 0; }
  const char* String(LONG i) { return i < m_count ? m_params.GetString(i) : nullptr; }

 private:
  CParamCtrl3 m_params;
  LONG m_count;
};

// The commands that keep the scenario work's parameter stack for their steps.
HRESULT SetupStack(CTWork_Scenario* work) {
  // A stack already kept by the work is reused, so the parameters are set up once however often
  // this is called.
  if (work->GetParamStack() != nullptr) return S_OK;
  const LONG count = AdvCommand::RecordParamCount(work);
  // A record without parameters leaves the work with no stack, and StackValue then gives 0 for
  // each index.
  if (count <= 0) return S_OK;
  SParamStackFactor* stack = nullptr;
  const HRESULT hr = work->SetupParams(&stack, count);
  if (FAILED(hr)) {
    LOG_ERROR_HERE();
    return LOG_HR(hr);
  }
  return S_OK;
}

// A value of the kept stack; 0 past its end (a step runs with the cursor
// past the command record, so the stack alone tells its count).
LONG StackValue(CTWork_Scenario* work, LONG i) {
  SParamStackFactor* stack = work->GetParamStack();
  if (stack == nullptr || i >= stack->count) return 0;
  return work->GetReader()->GetParamValue(i, stack);
}

HRESULT Context(CTaskInfo* task, SAdvScriptContext* context) {
  const HRESULT hr = GetAdvScriptContext(task, context);
  if (FAILED(hr)) {
    LOG_ERROR_HERE();
    return LOG_HR(hr);
  }
  return S_OK;
}

// --- the full-screen movie ------------------------------------------------------------------

HRESULT MovieStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  // The command work was stored by KymMovie. The typed lookup fails the step if the work holds
  // something else.
  AdvPart::CKymWork_Movie* movie = nullptr;
  KP_RETURN_IF_FAILED(AdvPart::GetCommandWorkAs(work->GetCommandWork(), &movie));
  // Returning without EndFrame keeps this step in place, so the script stands still until the
  // movie task is no longer active.
  if (IsTaskActive(movie->movieTask)) return S_OK;
  return AdvCommand::EndFrame(task);
}

// --- movie textures ---------------------------------------------------------------------------

// Waits until the slot's movie has finished; the finished task is stopped,
// and let go by the mosaic first.
HRESULT MovieTextureWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Context(task, &context));
  // The slot is looked up afresh on each run from the kept stack, because the task in it can
  // change or go away between frames.
  CTaskInfo* movie = MovieSlot(context.faces, StackValue(work, 0));
  if (movie != nullptr && movie->IsActive() && IsMovieTextureFinished(movie))
    DetachMovieMosaicSource(Mosaic(context.faces), movie);
  if (!WaitMovieTextureFinished(movie)) return S_OK;
  return AdvCommand::EndFrame(task);
}

// Once the movie is started (or cannot be) the next command runs in the same
// frame.
HRESULT MovieTextureStartStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Context(task, &context));
  CTaskInfo* movie = MovieSlot(context.faces, StackValue(work, 0));
  // An empty slot, or a movie that could not be opened (it has finished
  // without ever opening): nothing will become ready.
  CMovieTextureTask* texture = AsMovieTextureTask(movie);
  // Three cases give up waiting: no movie texture in the slot, one that is no longer active, and
  // one that finished without opening. Without this test the script would wait forever on a movie
  // that never becomes ready.
  if (texture == nullptr || !texture->IsActive() ||
      (!IsMovieTextureOpened(texture) && texture->Work().m_finished))
    return AdvCommand::StepOn(task, flag);
  const INT started =
      PlayMovieTexture(movie, static_cast<DWORD>(StackValue(work, 1)), StackValue(work, 2) != 0,
                       static_cast<DWORD>(StackValue(work, 3)));
  // A negative result means the movie did not start yet. The step stays set and tries again on its
  // next run.
  if (started < 0) return S_OK;
  auto* screens = dynamic_cast<CMultiScreenTask*>(context.faces.stage.MultiScreen());
  const DWORD priority = movie->GetDrawPriority();
  // The mosaic takes the movie only if it is really playing and its priority lies on the screen
  // layer now active. A movie on the other layer is picked up by
  // TakeSwitchedLayerMovieAsMosaicSource instead.
  if (IsMovieTextureTaskActive(movie) && IsMultiScreenPriority(priority) &&
      IsPriorityOnActiveScreen(screens, priority))
    AttachMovieMosaicSource(Mosaic(context.faces), movie);
  return AdvCommand::StepOn(task, flag);
}

}  // namespace

HRESULT KymMovie(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  AdvCommand::SInts<3> values;
  KP_RETURN_IF_FAILED(AdvCommand::ReadInts(work, 3, &values));
  const LONG number = values.v[0];
  const bool skippable = values.v[1] != 0;
  // The unsigned compare caps both ends at once: 300 becomes 256, and a negative value such as -1
  // turns into a huge unsigned number and also becomes 256. Values from 0 to 256 pass unchanged.
  const LONG volume =
      static_cast<DWORD>(values.v[2]) > kMovieVolumeMost ? kMovieVolumeMost : values.v[2];
  // Skip and auto modes are dropped before the context lookup and the window hiding, so they are
  // off even if one of those fails.
  SetSkipWaitFlag(0);
  ClearSkipAndAutoModes();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Context(task, &context));
  KP_RETURN_IF_FAILED(context.faces.windows.Hide(false));
  auto* movie = new (std::nothrow) AdvPart::CKymWork_Movie;
  if (movie == nullptr) {
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  // The work gets the object before the movie task is created. If the creation fails, the object
  // is still reachable through the work, and MovieStep later reads the task pointer from it.
  work->SetCommandWork(movie);
  KP_RETURN_IF_FAILED(CreateMovieTask(&movie->movieTask, task, static_cast<DWORD>(number),
                                      static_cast<DWORD>(volume), skippable));
  work->SetStep(&MovieStep, nullptr);
  return S_OK;
}

HRESULT KymMovieTextureOpen(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  CRecordParams params(work);
  KP_RETURN_IF_FAILED(params.Setup());
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Context(task, &context));
  // The script's priority carries no screen layer of its own; the active screen's part is added in
  // place before the task is created with it.
  DWORD priority = static_cast<DWORD>(params.Int(2));
  AddActiveScreenPriority(dynamic_cast<CMultiScreenTask*>(context.faces.stage.MultiScreen()),
                          &priority);
  // Linked beside the adventure, where the pause broadcasts reach it.
  const HRESULT hr =
      CreateMovieTextureTask(&MovieSlot(context.faces, params.Int(0)), context.faces.stage.Parent(),
                             params.String(1), static_cast<INT>(priority), false, 0, params.Int(3));
  if (FAILED(hr)) {
    LOG_ERROR_HERE();
    return LOG_HR(hr);
  }
  return AdvCommand::EndFrame(task);
}

HRESULT KymMovieTextureIsReady(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  CRecordParams params(work);
  KP_RETURN_IF_FAILED(params.Setup());
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Context(task, &context));
  // The answer goes to the script through its variable "rv", as 1 or 0. The command does not wait,
  // so a script that needs the movie ready has to ask again itself.
  INT32* rv = FindScenarioVariable("rv");
  KP_FAIL_IF_MSG(rv == nullptr, E_FAIL, "error : no variable rv");
  *rv = IsMovieTextureOpened(MovieSlot(context.faces, params.Int(0))) ? 1 : 0;
  return AdvCommand::EndFrame(task);
}

HRESULT KymMovieTextureStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  KP_RETURN_IF_FAILED(SetupStack(work));
  // The step is set before it is called directly. A movie that is ready starts in this same run,
  // and one that is not leaves the step in place for the next.
  work->SetStep(&MovieTextureStartStep, nullptr);
  return MovieTextureStartStep(task, work, flag);
}

// Despite its name, this command stops the slot's movie. Parameter 0 picks the slot, 1 is passed
// to the stop call and 2 asks to wait for the end. The parameters go on the kept stack because
// MovieTextureWaitStep reads the slot again later.
HRESULT KymMovieTexturePlay(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  KP_RETURN_IF_FAILED(SetupStack(work));
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Context(task, &context));
  CTaskInfo* movie = MovieSlot(context.faces, StackValue(work, 0));
  bool wait = StackValue(work, 2) != 0;
  // A stop already asked for is not waited for again.
  if (StopMovieTexture(movie, static_cast<DWORD>(StackValue(work, 1))) == 0) wait = false;
  // The mosaic lets go of the movie at once, whether or not the script waits for the stop.
  DetachMovieMosaicSource(Mosaic(context.faces), movie);
  if (!wait) return AdvCommand::EndFrame(task);
  work->SetStep(&MovieTextureWaitStep, nullptr);
  return S_OK;
}

HRESULT KymMovieTextureWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  KP_RETURN_IF_FAILED(SetupStack(work));
  work->SetStep(&MovieTextureWaitStep, nullptr);
  return MovieTextureWaitStep(task, work, flag);
}

HRESULT KymMovieTextureShow(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  CRecordParams params(work);
  KP_RETURN_IF_FAILED(params.Setup());
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Context(task, &context));
  CTaskInfo* movie = MovieSlot(context.faces, params.Int(0));
  // An empty slot is not an error; the command simply ends the frame.
  if (movie != nullptr) {
    // Showing moves the movie to the second screen layer and keeps its place within the layer:
    // priority 0x04001234 becomes 0x08001234.
    if (params.Int(1) != 0)
      ShowMovieTexture(movie, (movie->GetDrawPriority() & kLayerOffsetMask) | kSecondLayerBase);
    else
      HideMovieTexture(movie);
  }
  return AdvCommand::EndFrame(task);
}

void TakeSwitchedLayerMovieAsMosaicSource(const AdvPart::SAdvFaces& faces) {
  CTaskInfo* mosaic = Mosaic(faces);
  // The old source goes first, so the mosaic is left without one when neither slot qualifies.
  ClearMovieMosaicSource(mosaic);
  auto* screens = dynamic_cast<CMultiScreenTask*>(faces.stage.MultiScreen());
  for (LONG slot : {0, 1}) {
    CTaskInfo* movie = MovieSlot(faces, slot);
    if (!IsMovieTextureTaskActive(movie)) continue;
    const DWORD priority = movie->GetDrawPriority();
    // The test looks for a layer that is not the active one, so this has to run before the active
    // screen is changed. Slot 0 wins if both movies qualify.
    if (IsMultiScreenPriority(priority) && !IsPriorityOnActiveScreen(screens, priority)) {
      AttachMovieMosaicSource(mosaic, movie);
      return;
    }
  }
}

namespace {

// Binds each command number to its handler. The numbers are what scripts call by and have to agree
// with those noted beside the declarations in the header.
constexpr SAdvCommandBinding kRows[] = {
    {172, &KymMovie, "Movie"},
    {392, &KymMovieTextureOpen, "MovieTextureOpen"},
    {393, &KymMovieTextureIsReady, "MovieTextureIsReady"},
    {394, &KymMovieTextureStart, "MovieTextureStart"},
    {395, &KymMovieTexturePlay, "MovieTexturePlay"},
    {396, &KymMovieTextureWait, "MovieTextureWait"},
    {397, &KymMovieTextureShow, "MovieTextureShow"},
};

}  // namespace

AdvCommandRows AdvMovieCommandRows() { return kRows; }
