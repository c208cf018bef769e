// Small developer tasks of the scene layer that no game path creates; the demo
// program runs them:
// - the picture-load test (TWork_CBGPux): each space press loads the next of
//   pictures 80 and 81 of "bg0000.4ag" on the worker and draws it (the second
//   100 pixels lower); a third press routes the drawing through an off-screen
//   picture, copies it into system memory and from then on shows the
//   off-screen picture shifted by (100, 100);
// - the text-state animation (TWork_CTextPuxState): one cell of a texture at a
//   fixed position, stepping through source rectangles at a fixed frame length;
// - the white fade (TWork_CNativeFade): when asked, white over the whole screen
//   whose opacity runs linearly from a start value by a change over a time.
// Main thread only.
#pragma once

#include <vector>

#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/hobotanutility/Hob4agMTTextureLoader.h"
#include "win32/Win32Types.h"

// --- picture-load test ---------------------------------------------------------------------

constexpr char kLoadTestContainer[] = "bg0000.4ag";
constexpr INT kLoadTestFirstPicture = 80;
constexpr INT kLoadTestSecondPicture = 81;
constexpr DWORD kLoadTestMovePriority = 12;
// Between the off-screen children's 0x2000000 and 0x20186A0, so that they
// bracket this task's own drawing.
constexpr DWORD kLoadTestDrawPriority = 0x2010000;
constexpr DWORD kLoadTestBeginDrawPriority = 0x2000000;
constexpr DWORD kLoadTestEndDrawPriority = 0x20186A0;

class TWork_CBGPux : public ITaskWork {
 public:
  TWork_CBGPux() = default;
  ~TWork_CBGPux() override;
  const char* GetName() const override { return "TWork_CBGPux"; }

  CHob4agMTTextureLoader textures;
  STextureLoadEntry* first = nullptr;
  STextureLoadEntry* second = nullptr;
  DWORD firstStart = 0, firstTime = 0;
  DWORD secondStart = 0, secondTime = 0;
  CSSurface readBack;
  CVFS offScreen;
  CTaskInfo* beginChild = nullptr;
  CTaskInfo* endChild = nullptr;
};

// A child task that shares the parent's work (its release only forgets it),
// linked under parent but not shown. E_FAIL when the task cannot be made.
HRESULT CreateSharedWorkChildTask(CTaskInfo** slot, CTaskInfo* parent, ITaskWork* work,
                                  TaskProcedure draw, DWORD movePriority, DWORD drawPriority,
                                  const char* name);
// Creates the test under parent, hidden until its first picture is drawn, with
// its off-screen picture and read-back surface made on the current device.
// E_FAIL when the task cannot be made; the off-screen's failure otherwise.
HRESULT CreateLoadTestTask(CTaskInfo** slot, CTaskInfo* parent);
// The two pictures as 800x600 quads, the second 100 pixels lower.
HRESULT DrawLoadTestPictures(TWork_CBGPux* work);

// --- text-state animation ------------------------------------------------------------------

class TWork_CTextPuxState : public ITaskWork {
 public:
  using StateFunction = void (TWork_CTextPuxState::*)(DWORD now);
  const char* GetName() const override { return "TWork_CTextPuxState"; }

  void InitTextStateFrames(DWORD startTime);
  void AdvanceTextStateFrame(DWORD now);

  StateFunction state = nullptr;
  CTexture* texture = nullptr;
  INT32 edge = 0;
  const SQuadRect* frames = nullptr;
  INT32 frameCount = 0;
  INT32 current = 0;
  INT32 x = 0, y = 0;
  DWORD frameLength = 1;
  DWORD frameStart = 0;
  std::vector<SQuadRect> ownFrames;  // what frames points at, when the creator copied them
};

struct STextStateCreateInfo {
  CTexture* texture = nullptr;  // square; the caller's, kept alive while the task lives
  INT32 edge = 0;
  std::vector<SQuadRect> frames;
  DWORD frameLength = 0;
  INT32 x = 0, y = 0;
  DWORD movePriority = 12;
  DWORD drawPriority = 0x6000000;
};

// Creates and starts the task under parent. E_INVALIDARG without a texture, an
// edge below 1, no frames or a frame length of 0; E_FAIL when the task cannot
// be made.
HRESULT CreateTextStateTask(CTaskInfo** slot, CTaskInfo* parent, const STextStateCreateInfo& info);

// --- white fade -----------------------------------------------------------------------------

class TWork_CNativeFade : public ITaskWork {
 public:
  const char* GetName() const override { return "TWork_CNativeFade"; }
  // The opacity now: start + change x elapsed / duration, held in 0..255.
  DWORD Opacity() const;

  DWORD request = 0;
  DWORD hide = 0;
  DWORD duration = 1;
  DWORD startTime = 0;
  DWORD elapsed = 0;
  INT32 start = 0;
  INT32 change = 0;
};

constexpr DWORD kWhiteFadeMovePriority = 12;
constexpr DWORD kWhiteFadeDrawPriority = 0x7FFFFF0;

// Creates the resting task under parent (hidden until a fade is asked for).
HRESULT CreateWhiteFadeTask(CTaskInfo** slot, CTaskInfo* parent);
// Asks for a fade from start (0..255) by change over duration ms (0 runs 1 ms),
// hiding the task at its end when hide is set. E_INVALIDARG for a task of
// another kind or a start outside 0..255.
HRESULT RequestWhiteFade(CTaskInfo* task, INT32 start, INT32 change, DWORD duration, bool hide);
