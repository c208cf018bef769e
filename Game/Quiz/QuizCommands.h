// The quiz commands of the adventure part, entered in no command table: the
// quiz task (KymQuiz_CharaSelect), booted as a sub-part, which asks for the
// answering character and the question set, and the assort select
// (KymQuiz_AssortSelect), which sets "rv" to the chosen window + 1.
#pragma once

#include "Common/DirectGraphics/Texture.h"
#include "Common/ScenarioControl/ScenarioTask.h"
#include "Common/ScenarioControl/ScriptCommandWork.h"
#include "Common/TaskSystem/BootInter.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "Game/Quiz/AssortSelect.h"
#include "Game/Quiz/QuizSelect.h"

constexpr DWORD kQuizMovePriority = 10000;
constexpr DWORD kQuizDrawPriority = 0x30000000u;
constexpr DWORD kAssortMovePriority = 1010;
constexpr DWORD kAssortDrawPriority = 0x170003E8u;

// The quiz task's values.
struct TValue_SQuiz {
  LONG character = 0;    // 0: the player picks one; 1..6 given
  DWORD characters = 0;  // bit n - 1: the flag argument of character n was set
  LONG* characterResult = nullptr;
  LONG* questionResult = nullptr;
};

class TBoot_CQuiz : public IBootInter, public TValue_SQuiz {
 public:
  // Reads the character table, then makes the quiz task (the sub-part's
  // root). A character outside 0..6 is refused (E_INVALIDARG).
  HRESULT CreateTask(CTaskInfo** out) override;
};

class CTWork_Quiz : public ITaskWork {
 public:
  const char* GetName() const override { return "CTWork_Quiz"; }
  TValue_SQuiz values;
  SQuizSelectParam param;
  CTaskInfo* control = nullptr;
  DWORD starts = 0;  // selections started (a question cancel starts one again)
};

namespace QuizTaskSteps {
TaskResult Start(CTaskInfo* task);
TaskResult Poll(CTaskInfo* task);
}  // namespace QuizTaskSteps

// KymQuiz_CharaSelect: character (0..6), six flags (characters 1..6),
// character result (reference), question result (reference).
HRESULT KymQuiz_CharaSelect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT CreateQuizBooter(CTaskInfo* task, CParamCtrl3* params, DWORD operand,
                         const AdvPart::SAdvFaces* adventure);

// The command work of the assort select: the five textures it gives the
// screen (the background and the three windows it loads, and a spare texture
// of its own that shows the large picture while it is zoomed in), and the
// screen's task (its owner slot).
class CKymWork_AssortSelect : public IScriptCommandWork {
 public:
  ~CKymWork_AssortSelect() override;
  const char* GetName() const override { return "CKymWork_AssortSelect"; }
  // Makes the spare texture and starts loading the pictures.
  HRESULT Start();
  // The five textures once the pictures have loaded (false before).
  bool GetTextures(CVTexture* out[kAssortTexCount]);

  CVpakMulTextureLoader textures;
  CVTexture* spare = nullptr;
  CSTexture spareSource;
  CTaskInfo* task = nullptr;
};

// KymQuiz_AssortSelect: no parameters; "rv" = the chosen window + 1, or 0
// when the screen lost its work.
HRESULT KymQuiz_AssortSelect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
