// The quiz-mode selection: a control task that shows the background and a
// caption plate, runs the character select screen (which character answers)
// and then the question select screen (which question set), and ends with a
// fade. The three share one SQuizSelectParam record in the control's work.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/WindowControl/TimedRamp.h"
#include "Game/Quiz/QuizCharaTable.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "Game/hobotanutility/HobTextRender.h"
#include "Game/hobotanutility/MotionValue.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"

// The record the quiz task fills in and the screens write their results into.
struct SQuizSelectParam {
  enum : DWORD { kResultNone = 0, kResultChosen = 1, kResultOver = 2 };
  enum : DWORD { kScreenCharacter = 0x1, kScreenQuestion = 0x2 };
  DWORD result = kResultNone;
  LONG character = 0;  // 1..6, 0 none
  LONG question = 0;   // the question-set value, 0 none
  CVpakMulTextureLoader* textures = nullptr;
  DWORD screens = 0;
  DWORD movePriority = 0;
  DWORD drawPriority = 0;
  DWORD characters = 0;  // bit n - 1: character n marked
  const SGameCharacterEntry* progress = nullptr;
};

inline constexpr char kQuizCaptionCharacter[] = "誰を選択しますか？";
inline constexpr char kQuizCaptionQuestion[] = "回答方法を選択してください。";

class CCharaSelectCtrlWork : public ITaskWork {
 public:
  enum : LONG { kStateEnded = -1000 };
  const char* GetName() const override { return "CCharaSelectCtrlWork"; }
  ~CCharaSelectCtrlWork() override;

  CVpakMulTextureLoader textures;
  CHobTLSquareRender background;
  CTimedRamp backgroundRamp;
  SQuizSelectParam param;
  CTaskInfo* charaSelectTask = nullptr;
  CTaskInfo* questionSelectTask = nullptr;
  CTaskInfo* ownTask = nullptr;
  CTaskInfo* fadeTask = nullptr;
  LONG state = 0;
  SRenderPlacement plate;
  CHobTLSquareRender plateSquare;
  CHobTextRender caption;
  CTimedRamp captionAlpha;
  CTimedRamp slide;
  const char* captionText = nullptr;
};

// The screen creators below log "error" and still return S_OK, with *out
// null, when the screen cannot be made: the quiz then ends without a choice.
HRESULT CreateCharaSelectCtrlTask(CTaskInfo** out, CTaskInfo* parent,
                                  const SQuizSelectParam* param);
bool IsCharaSelectCtrlRunning(CTaskInfo* task);
HRESULT GetCharaSelectCtrlResult(CTaskInfo* task, LONG* character, LONG* question);

namespace QuizCtrlSteps {
TaskResult Load(CTaskInfo* task);
TaskResult LoadWait(CTaskInfo* task);
TaskResult Intro(CTaskInfo* task);
TaskResult Main(CTaskInfo* task);
TaskResult End(CTaskInfo* task);
TaskResult Draw(CTaskInfo* task);
}  // namespace QuizCtrlSteps

// --- the character select screen -----------------------------------------------------

struct SCharaPanel {
  enum : LONG { kStateNormal = 1, kStatePointed = 2, kStateChosen = 3 };
  SRenderPlacement header;
  CHobTLSquareRender plate, frame, face, badge, name;
  LONG state = 0;
  LONG character = 0;
};

class CCharaSelectWork : public ITaskWork {
 public:
  const char* GetName() const override { return "CCharaSelectWork"; }
  CVpakMulTextureLoader textures;  // stays empty
  SQuizSelectParam* param = nullptr;
  SCharaPanel panels[kGameCharacterCount];
  SMotionValue appear[kGameCharacterCount];
  SMotionValue gatherX[kGameCharacterCount];
  SMotionValue gatherY[kGameCharacterCount];
  LONG chosen = -1;
  CTimedRamp lastFade;
  SFocusSoundTracker tracker;
  bool decided = false;
};

HRESULT CreateCharaSelectTask(CTaskInfo** out, CTaskInfo* parent, SQuizSelectParam* param);

namespace CharaSelectSteps {
TaskResult Appear(CTaskInfo* task);
TaskResult Choice(CTaskInfo* task);
TaskResult Gather(CTaskInfo* task);
TaskResult Ending(CTaskInfo* task);
TaskResult BackOut(CTaskInfo* task);
TaskResult Draw(CTaskInfo* task);
}  // namespace CharaSelectSteps

// --- the question select screen ---------------------------------------------------------

constexpr DWORD kQuestionSlotCount = 5;

struct SQuestionSlot {
  enum : LONG { kStateGreyed = 0, kStateNormal = 1, kStatePointed = 2, kStateChosen = 3 };
  SRenderPlacement header;
  CHobTLSquareRender plate, label;
  LONG state = kStateNormal;
};

class CQuizSelectQuestionExButton : public CHobTLSquareRender {
 public:
  LONG state = 1;  // 0 greyed, 1 normal, 2 pointed, 3 chosen
  void SetState(LONG s);
};

// The information window of one question: a thumbnail, its title and up to
// two description pages that turn by sliding.
class CQuizExMainWindow {
 public:
  SRenderPlacement header;
  CHobTLSquareRender frame, thumbnail, title, pages[2];
  CTimedRamp pageWidth[2];
  CVpakMulTextureLoader textures;
  LONG question = 0;
  LONG pageCount = 1;
  LONG page = 1;
  bool loaded = false;
  bool closing = false;
  SMotionValue open;
  LONG pageTexture[2] = {1, 1};  // the page each square shows
};

class CQuestionSelectWork : public ITaskWork {
 public:
  enum : LONG {
    kModeInput = 0,
    kModeChosen = 1,
    kModeFinished = 2,
    kModeWait = 3,
    kModeOpenWindow = 4,
    kModeTurnPage = 5,
    kModeCloseWindow = 6,
    kModeCancelled = 7
  };
  const char* GetName() const override { return "CQuestionSelectWork"; }
  ~CQuestionSelectWork() override;
  CVpakMulTextureLoader textures;
  SQuizSelectParam* param = nullptr;
  SQuestionSlot slots[kQuestionSlotCount];
  LONG chosen = -1;
  LONG mode = kModeInput;
  SMotionValue drop[kQuestionSlotCount];
  SMotionValue fade, scale, moveX, moveY, lastFade;
  SPingPongMotion blinkMotion;
  INT decideStage = 0;
  CHobTLSquareRender bar;
  CTimedRamp barHeight, barAlpha, buttonAlpha;
  CQuizSelectQuestionExButton buttons[kQuestionSlotCount];
  CQuizExMainWindow* window = nullptr;
  bool windowOpen = false;
  bool blink = false;
  SFocusSoundTracker tracker;
  bool cancelForbidden = false;
  INT barFullHeight = 0;
};

HRESULT CreateQuestionSelectTask(CTaskInfo** out, CTaskInfo* parent, SQuizSelectParam* param,
                                 bool wait, bool cancelForbidden);
HRESULT SetQuestionSelectInputMode(CTaskInfo* task, bool wait);

// The question value of slot 0..4 and the page count of question 0..4.
constexpr LONG kQuestionValueOfSlot[kQuestionSlotCount] = {5, 4, 3, 2, 1};
constexpr LONG kQuestionPages[kQuestionSlotCount] = {2, 2, 1, 1, 1};

namespace QuestionSelectSteps {
TaskResult LoadWait(CTaskInfo* task);
TaskResult Intro(CTaskInfo* task);
TaskResult Dispatch(CTaskInfo* task);
TaskResult Draw(CTaskInfo* task);
}  // namespace QuestionSelectSteps
