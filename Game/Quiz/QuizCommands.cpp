/*
 * Runs two quiz commands of an adventure script. KymQuiz_CharaSelect goes through
 * CreateQuizBooter, which turns the script's parameters into a TBoot_CQuiz; its CreateTask copies
 * them into a quiz task, where QuizTaskSteps::Start opens a selection and Poll waits for it and
 * writes the results back. KymQuiz_AssortSelect stays inside the scenario task: it starts loading
 * pictures, then AssortLoadStep makes the screen and AssortWaitStep collects the choice, both
 * working on the CKymWork_AssortSelect held as the command work.
 */
#include "Game/Quiz/QuizCommands.h"

#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AdvPart/AdvFaces.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/Quiz/AssortSelect.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// One character, six character flags and two result references: 1 + 6 + 2.
constexpr LONG kQuizParamCount = 9;

constexpr UINT kAssortSpareEdge = 1024;  // holds a 1024 x 576 large picture

CTWork_Quiz* QuizWork(CTaskInfo* task) { return GetTaskWorkOrReport<CTWork_Quiz>(task); }

HRESULT AssortWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  auto* command = dynamic_cast<CKymWork_AssortSelect*>(work->GetCommandWork());
  KP_FAIL_IF(command == nullptr, KP_E_BAD_CAST);
  // -1 means no result yet, so the step stays set and asks again. A choice moves up by one, window
  // 0 giving rv = 1 and window 2 giving rv = 3, which keeps 0 free for the lost screen.
  const INT result = GetAssortSelectResult(command->task);
  if (result == -1) return S_OK;
  INT32* rv = FindScenarioVariable("rv");
  if (result < 0) {
    LOG_ERROR("error : the assort select lost its work (%d)", result);
    if (rv != nullptr) *rv = 0;
  } else if (rv != nullptr) {
    *rv = result + 1;
  }
  work->SetCommandWork(nullptr);  // the screen, ended by the result, goes with it
  const HRESULT hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// The screen made once the command's pictures have loaded.
HRESULT AssortLoadStep(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  auto* command = dynamic_cast<CKymWork_AssortSelect*>(work->GetCommandWork());
  KP_FAIL_IF(command == nullptr, KP_E_BAD_CAST);
  CVTexture* given[kAssortTexCount] = {};
  // Returning without changing the step makes this a wait: the same step is run again until the
  // pictures are there.
  if (!command->GetTextures(given)) return S_OK;
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  KP_RETURN_IF_FAILED(CreateAssortSelectTask(&command->task, context.faces.stage.Parent(),
                                             kAssortMovePriority, kAssortDrawPriority, given));
  work->SetStep(&AssortWaitStep, nullptr);
  return S_OK;
}

}  // namespace

CKymWork_AssortSelect::~CKymWork_AssortSelect() {
  // The screen's release gives the spare texture its own source back: it
  // runs now, while the textures it uses are still there.
  if (task != nullptr) ReleaseTaskWorkNow(task);
  EndTask(task);
  textures.Release();
  // The spare texture goes before spareSource because Start made that source its own through
  // SetSource.
  if (spare != nullptr) g_Graphics.DeleteTexture(spare);
  spareSource.Release();
}

HRESULT CKymWork_AssortSelect::Start() {
  KP_RETURN_IF_FAILED(g_Graphics.CreateTexture(&spare, kAssortSpareEdge, 1,
                                               static_cast<D3DFORMAT>(0), false, "UnKnown"));
  KP_RETURN_IF_FAILED(spareSource.Create(&g_Graphics, kAssortSpareEdge, static_cast<D3DFORMAT>(0)));
  KP_RETURN_IF_FAILED(spare->SetSource(&spareSource));
  textures.Init();
  KP_RETURN_IF_FAILED(AddAssortPictures(&textures));
  KP_RETURN_IF_FAILED(textures.StartLoading());
  return S_OK;
}

bool CKymWork_AssortSelect::GetTextures(CVTexture* out[kAssortTexCount]) {
  if (!textures.IsLoadingFinished()) return false;
  FindAssortPictures(&textures, out);
  out[kAssortTexSpare] = spare;
  return true;
}

HRESULT TBoot_CQuiz::CreateTask(CTaskInfo** out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  *out = nullptr;
  KP_FAIL_IF_MSG(character < 0 || character > static_cast<LONG>(kGameCharacterCount), E_INVALIDARG,
                 "error : quiz character %d", static_cast<int>(character));
  KP_RETURN_IF_FAILED(LoadGameCharacterTable());
  CTaskInfo* task = ::CreateTask(KP_HERE, nullptr, "");
  KP_FAIL_IF(task == nullptr, E_OUTOFMEMORY);
  CTWork_Quiz* work = AttachTaskWork<CTWork_Quiz>(task, "CTWork_Quiz", &StopTaskAndDeleteWork);
  if (work == nullptr) {
    ReleaseTask(task, __FILE__, __LINE__);
    return LOG_HR(E_FAIL);
  }
  // Copies the TValue_SQuiz part of the booter, so the task's steps work from their own values and
  // don't reach back into the booter.
  work->values = *this;
  task->SetPriority(0);
  SetTaskDrawPriority(task, 0);
  SetTaskProcedure(task, &QuizTaskSteps::Start, nullptr);
  *out = task;
  return S_OK;
}

namespace QuizTaskSteps {

// Also entered again from Poll after a cancelled question, so the parameters are rebuilt from the
// values each time. Character 0 opens the character screen with no progress entry, since
// GameCharacterEntry(0) is null; character 3 opens the question screen with the entry at index 2.
TaskResult Start(CTaskInfo* task) {
  CTWork_Quiz* w = QuizWork(task);
  if (w == nullptr) return TaskResult::Error;
  SQuizSelectParam& p = w->param;
  p = SQuizSelectParam{};
  p.character = w->values.character;
  p.screens = w->values.character == 0 ? SQuizSelectParam::kScreenCharacter
                                       : SQuizSelectParam::kScreenQuestion;
  p.movePriority = kQuizMovePriority;
  p.drawPriority = kQuizDrawPriority;
  p.characters = w->values.characters;
  p.progress = GameCharacterEntry(w->values.character);
  // The parameters are passed by address; they live in the quiz work rather than on this stack
  // frame.
  const HRESULT hr = CreateCharaSelectCtrlTask(&w->control, task, &p);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  ++w->starts;
  SetTaskProcedure(task, &Poll, nullptr);
  return TaskResult::Continue;
}

TaskResult Poll(CTaskInfo* task) {
  CTWork_Quiz* w = QuizWork(task);
  if (w == nullptr) return TaskResult::Error;
  if (IsCharaSelectCtrlRunning(w->control)) return TaskResult::Continue;
  LONG character = 0, question = 0;
  // The result is read before EndTask, while the control task still exists. Both values stay 0 if
  // there is no control task.
  if (w->control != nullptr) GetCharaSelectCtrlResult(w->control, &character, &question);
  EndTask(w->control);
  w->control = nullptr;
  // A cancel on the question select after a character choice: ask again.
  if (w->values.character == 0 && character != 0 && question == 0) {
    SetTaskProcedure(task, &Start, nullptr);
    return TaskResult::Continue;
  }
  if (w->values.characterResult != nullptr) *w->values.characterResult = character;
  if (w->values.questionResult != nullptr) *w->values.questionResult = question;
  task->Stop();
  return TaskResult::Continue;
}

}  // namespace QuizTaskSteps

// Parameter 0 is the character, 1 to 6 are the flags, and 7 and 8 are the references that receive
// the results.
HRESULT CreateQuizBooter(CTaskInfo*, CParamCtrl3* params, DWORD,
                         const AdvPart::SAdvFaces* adventure) {
  KP_FAIL_IF(adventure == nullptr, E_INVALIDARG);
  KP_FAIL_IF_MSG(params == nullptr || params->GetParamCount() < kQuizParamCount, E_INVALIDARG,
                 "error : the quiz command takes %d parameters", static_cast<int>(kQuizParamCount));
  const LONG character = params->GetInt(0);
  KP_FAIL_IF_MSG(character < 0 || character > static_cast<LONG>(kGameCharacterCount), E_INVALIDARG,
                 "error : quiz character %d", static_cast<int>(character));
  TBoot_CQuiz* booter = new (std::nothrow) TBoot_CQuiz;
  KP_FAIL_IF(booter == nullptr, E_OUTOFMEMORY);
  booter->character = character;
  // Flags set for characters 1 and 4 give 1 | 8 = 9.
  for (LONG i = 0; i < static_cast<LONG>(kGameCharacterCount); ++i)
    if (params->GetInt(1 + i) != 0) booter->characters |= 1u << i;
  // Poll writes through these two pointers when the selection is over, long after this call has
  // returned, so the variables behind them must live until then.
  booter->characterResult = params->GetIntPtr(7);
  booter->questionResult = params->GetIntPtr(8);
  adventure->part.SetBootedSubPart(booter);
  const HRESULT hr = adventure->part.BootSubPart();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT KymQuiz_CharaSelect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag) {
  return RunBootCommand(task, work, continueFlag, &CreateQuizBooter);
}

HRESULT KymQuiz_AssortSelect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag) {
  UpdateSkipState();
  KP_FAIL_IF(work == nullptr || continueFlag == nullptr, E_INVALIDARG);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  CKymWork_AssortSelect* command = new (std::nothrow) CKymWork_AssortSelect;
  KP_FAIL_IF(command == nullptr, E_OUTOFMEMORY);
  // Stored in the work before Start runs, so if Start fails the half-made command is still held
  // there, and its destructor copes with whatever was not made yet.
  work->SetCommandWork(command);
  KP_RETURN_IF_FAILED(command->Start());
  *continueFlag = 0;
  // Reached only when loading has begun; after an earlier failure the continue flag and the step
  // are left as they were.
  work->SetStep(&AssortLoadStep, nullptr);
  return S_OK;
}
