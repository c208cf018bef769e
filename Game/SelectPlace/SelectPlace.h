// The place selection (command 402 SelectPlace): a sub-part booted from the
// adventure on which the player first picks one of two characters, then one
// of up to six places. The two choices are written into the scenario
// variables the command names. The screen is one task that carries its own
// data and runs four small procedure links every frame: input, the hopping
// text line, the pulsing row marker and the blinking highlight.
#pragma once

#include "Common/TaskSystem/BootInter.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/UserInterface/SelectTracker.h"
#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"
#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

constexpr DWORD kSelectPlaceCount = 6;

// The command's values.
struct TValue_SSelectPlace {
  LONG* characterResult = nullptr;  // receives 1 or 2
  LONG* placeResult = nullptr;      // receives 1..6
  INT32 spare = 0;                  // read from the command, not used
  INT32 placeMask = 0;              // bit i: place i + 1 is offered
};

class TBoot_CSelectPlace : public IBootInter, public TValue_SSelectPlace {
 public:
  HRESULT CreateTask(CTaskInfo** out) override;
};

// A procedure pair run with the task as argument, handed over as the task's
// own procedures are (SetTaskProcedure).
struct SSelectPlaceLink {
  TaskProcedure current = nullptr;
  TaskProcedure next = nullptr;
  void Set(TaskProcedure procedure, TaskProcedure saved) {
    current = procedure != nullptr ? procedure : next;
    next = saved;
  }
  TaskResult Run(CTaskInfo* task) { return current ? current(task) : TaskResult::Continue; }
};

// A linear ramp over the game clock: value from..to over duration ms.
struct SSelectPlaceRamp {
  DWORD start = 0;
  DWORD duration = 0;
  float from = 0.0f;
  float to = 0.0f;
  void Start(DWORD now, DWORD ms, float a, float b) {
    start = now, duration = ms, from = a, to = b;
  }
  bool Ended(DWORD now) const { return now - start >= duration; }
  float Value(DWORD now) const;
};

struct SSelectPlaceMotion {
  float velocity = 0.0f;
  float acceleration = 0.0f;
  float value = 0.0f;
  float At(float t) const { return velocity * t + acceleration * t * t / 2.0f; }
};

class CSelectPlaceTask : public CTaskInfo, public TValue_SSelectPlace {
 public:
  enum : LONG { kModeConstructed = 1, kModeCharacter = 2, kModePlace = 4 };
  // Selection-tracker item groups (item id = group << 16 | index).
  enum : LONG { kGroupToggle = 2, kGroupPanel = 3, kGroupRows = 4 };

  CSelectPlaceTask() = default;
  ~CSelectPlaceTask() override;

  // Builds the place list and the list top from the mask.
  void BuildPlaceList();
  // One frame of the four links; the first result other than Continue.
  TaskResult RunLinks();
  // The tracker's questions and notices (item ids as above).
  LONG Answer(DWORD code, LONG item);
  void SetTextLine(bool placeMode);

  SSelectPlaceLink input, textHop, pulse, blink;
  CVpakMulTextureLoader textures;
  CVTexture* screenTexture = nullptr;
  CVTexture* characterTexture = nullptr;
  LONG trackerState = 0;
  LONG mode = kModeConstructed;
  LONG shownCharacter = 1;
  LONG chosenCharacter = 0;
  LONG focusedPlace = 0;
  LONG chosenPlace = 0;
  LONG placeCount = 0;
  LONG placeList[kSelectPlaceCount] = {};
  LONG listTop = 0;
  // Step counter, first-row start step, first-row count, second-row start
  // step, second-row count, first glyph of the first row.
  LONG textLine[6] = {0, 0, 8, 8, 9, 11};
  DWORD hopStart = 0;
  DWORD hopDuration = 768;
  SSelectPlaceMotion hop;
  SSelectPlaceRamp pulseRamp;
  SSelectPlaceMotion pulseMotion;
  SSelectPlaceRamp blinkRamp;
  LONG blinkValue = 0;
  BYTE toggleHover = 0;
  BYTE panelHover = 0;
  IDirect3DPixelShader9* shader = nullptr;
  SSelectHandler handler;
  // A root task's own draw procedure is not drawn: a child draws the screen.
  CTaskInfo* drawTask = nullptr;
};

// The screen's procedures (tests step them by name).
namespace SelectPlaceSteps {
TaskResult Load(CTaskInfo* task);
TaskResult LoadWait(CTaskInfo* task);
TaskResult Setup(CTaskInfo* task);
TaskResult RunLinks(CTaskInfo* task);
TaskResult Draw(CTaskInfo* task);
TaskResult CharacterStart(CTaskInfo* task);
TaskResult Track(CTaskInfo* task);
TaskResult PlaceStart(CTaskInfo* task);
TaskResult Back(CTaskInfo* task);
TaskResult Finish(CTaskInfo* task);
}  // namespace SelectPlaceSteps

// 402 SelectPlace: character result (reference), place result (reference),
// spare value, place mask, mask override (non-zero replaces the mask).
HRESULT SelectPlace(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
HRESULT CreateSelectPlaceBooter(CTaskInfo* task, CParamCtrl3* params, DWORD operand,
                                const AdvPart::SAdvFaces* adventure);
