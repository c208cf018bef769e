/*
 * Runs optional development scenes inside the demo: screens, fades, models, quiz objects and a
 * dialog, chosen on the command line. ParseDevTestOption fills a DevTestOptions, StartDevTests
 * creates the chosen tasks under a parent task, and StepDevTests, meant to be called repeatedly,
 * reacts to the space key and prints progress lines on stdout. EndDevTests releases the one object
 * held outside the task system. The functions share file-level task pointers and once-only flags,
 * so one set of tests runs at a time and starting must come before stepping.
 */
#include "tools/demo/DevTests.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Tasks/TestTasks.h"
#include "Common/Tasks/WaitScreen.h"
#include "Game/Quiz/QuizCubeObject.h"
#include "Game/Quiz/QuizScaleObject.h"
#include "Game/Test/DlgFrame.h"
#include "Game/Test/TestTasks.h"
#include "Game/hobotanutility/SkinMeshTask.h"
#include "Lib/app/InputPlus.h"

namespace {

// These pointers stay null until StartDevTests creates the task, and StepDevTests takes null to
// mean that the test was not asked for.
CTaskInfo* g_waitScreen = nullptr;
CTaskInfo* g_loadTest = nullptr;
CTaskInfo* g_textState = nullptr;
CTaskInfo* g_whiteFade = nullptr;
CTaskInfo* g_meshTest = nullptr;
CTaskInfo* g_test3d = nullptr;
CTaskInfo* g_skinMesh = nullptr;
CTaskInfo* g_quizCube = nullptr;
CTaskInfo* g_quizScale = nullptr;
// The text-state test's texture: the wait screen's sheet.
CTaskWork_WaitScreen* g_sheet = nullptr;
// These flags go from false to true once and are not reset, so the dialog opens once and each
// progress line is printed once per process.
bool g_dialogShown = false;
bool g_waitReported = false;
bool g_skinReported = false;
bool g_meshReported = false;

// The flush makes the line visible at once to a program reading stdout through a pipe, where
// output is normally buffered in blocks.
void Print(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// The result is always false, so a starter can return it directly or write SUCCEEDED(hr) ||
// Failed(...), which prints only on failure.
bool Failed(const char* what, HRESULT hr) {
  std::fprintf(stderr, "demo: %s could not start (0x%08X)\n", what, static_cast<unsigned>(hr));
  return false;
}

// Gives null both for a null task and for a task whose work cannot be had, so callers need a
// single check.
CSkinMeshTaskWork* SkinWork(CTaskInfo* task) {
  CSkinMeshTaskWork* work = nullptr;
  return task != nullptr && SUCCEEDED(GetTaskWork(task, &work)) ? work : nullptr;
}

bool StartSkinMesh(const DevTestOptions& options, CTaskInfo* parent) {
  SSkinMeshCreateInfo info;
  // strcpy below does not check lengths. Refusing a length equal to kSkinMeshNameSize keeps room
  // for the terminating zero, so the longest name accepted is one character shorter.
  if (options.skinArchive.size() >= kSkinMeshNameSize ||
      options.skinMember.size() >= kSkinMeshNameSize)
    return Failed("the skinned model", E_INVALIDARG);
  std::strcpy(info.archive, options.skinArchive.c_str());
  std::strcpy(info.xfile, options.skinMember.c_str());
  // The model's textures are looked for in the archive that holds the model.
  std::strcpy(info.textureArchive, options.skinArchive.c_str());
  info.movePriority = 0x40;
  info.drawPriority = 0x4000000;
  info.meshOptions = 544;
  const HRESULT hr = CreateSkinMeshTask(&g_skinMesh, parent, info);
  return SUCCEEDED(hr) || Failed("the skinned model", hr);
}

bool StartQuizObjects(CTaskInfo* parent) {
  SQuiz3DObjectCreateInfo cube;
  cube.movePriority = 0x40;
  cube.drawPriority = 0x4000010;
  cube.shapeKind = 0;
  cube.textureKind = 1;
  cube.size[0] = cube.size[1] = cube.size[2] = 140.0f;
  cube.position[0] = -80.0f;
  cube.rotation[0] = 20.0f;
  cube.rotation[1] = 30.0f;
  cube.archive = "QG.vpak";
  cube.pictures = {"QuizThum00.png", "QuizThum01.png", "QuizThum02.png"};
  HRESULT hr = CreateQuiz3DObjectTask(&g_quizCube, parent, cube);
  // If the scale object fails after this point, the cube's task already exists and is not taken
  // down here.
  if (FAILED(hr)) return Failed("the quiz cube", hr);
  hr = CreateQuizScaleObjectTask(&g_quizScale, parent, 0x40, 0x4000020, "QG.vpak", "QuizThum03.png",
                                 RECT{600, 80, 664, 112}, RECT{560, 200, 960, 400}, 1000, 1000);
  return SUCCEEDED(hr) || Failed("the quiz scale object", hr);
}

bool StartTextState(CTaskInfo* parent) {
  // The wait screen's work object is made directly, without a task, just to load its sheet. It
  // stays in g_sheet because the task is handed its texture, and after a failed load it is still
  // there for EndDevTests to delete.
  g_sheet = new CTaskWork_WaitScreen();
  HRESULT hr = g_sheet->LoadPicture(kWaitScreenArchive, kWaitScreenContainer, 0);
  if (FAILED(hr)) return Failed("the text-state test", hr);
  STextStateCreateInfo info;
  info.texture = g_sheet->drawn;
  info.edge = static_cast<INT32>(g_sheet->drawn->GsGetWidth());
  // Each entry is left, top, width and height in the sheet. The last three lie side by side: 1 +
  // 402 = 403, 403 + 285 = 688, and 688 + 336 = 1024.
  info.frames = {{0, 0, 433, 41}, {403, 337, 285, 307}, {688, 0, 336, 597}, {1, 264, 402, 380}};
  info.frameLength = 500;
  info.x = 100;
  info.y = 40;
  hr = CreateTextStateTask(&g_textState, parent, info);
  return SUCCEEDED(hr) || Failed("the text-state test", hr);
}

}  // namespace

// Returns true when the argument at *i was a test option. For an option with values, *i is left on
// the last value used, so a caller's loop can step on as usual.
bool ParseDevTestOption(int argc, char** argv, int* i, DevTestOptions* options) {
  const std::string arg = argv[*i];
  const struct {
    const char* name;
    // A pointer to member lets one loop set whichever flag belongs to the name; a new plain option
    // needs only another row in this table.
    bool DevTestOptions::*flag;
  } flags[] = {{"--wait-screen", &DevTestOptions::waitScreen},
               {"--load-test", &DevTestOptions::loadTest},
               {"--text-state", &DevTestOptions::textState},
               {"--white-fade", &DevTestOptions::whiteFade},
               {"--mesh-test", &DevTestOptions::meshTest},
               {"--test3d", &DevTestOptions::test3d},
               {"--float-dialog", &DevTestOptions::floatDialog},
               {"--quiz-objects", &DevTestOptions::quizObjects}};
  for (const auto& f : flags)
    if (arg == f.name) {
      options->*(f.flag) = true;
      return true;
    }
  // Both values must be present: with argc 4 and *i 1, the last index needed is 3, which fits. If
  // one is missing, *i does not move and the result is false.
  if (arg == "--skin-mesh" && *i + 2 < argc) {
    options->skinArchive = argv[++*i];
    options->skinMember = argv[++*i];
    // An empty archive name would later read as "not asked for" in StartDevTests, so empty names
    // are refused here.
    return !options->skinArchive.empty() && !options->skinMember.empty();
  }
  return false;
}

// Tests start in a fixed order, whatever the order on the command line, and the first failure ends
// the function. Tasks created before it are left in place under the parent.
bool StartDevTests(const DevTestOptions& options, CTaskInfo* parent) {
  HRESULT hr = S_OK;
  if (options.waitScreen) {
    hr = CreateWaitScreenTask(&g_waitScreen, parent);
    if (SUCCEEDED(hr)) hr = StartWaitScreen(g_waitScreen);
    if (FAILED(hr)) return Failed("the wait screen", hr);
  }
  // hr is assigned inside the condition, after the option is tested, so the task is created only
  // when asked for and Failed still gets the code.
  if (options.loadTest && FAILED(hr = CreateLoadTestTask(&g_loadTest, parent)))
    return Failed("the picture-load test", hr);
  if (options.textState && !StartTextState(parent)) return false;
  if (options.whiteFade) {
    hr = CreateWhiteFadeTask(&g_whiteFade, parent);
    if (SUCCEEDED(hr)) hr = RequestWhiteFade(g_whiteFade, 0, 255, 1000, false);
    if (FAILED(hr)) return Failed("the white fade", hr);
  }
  if (options.meshTest && FAILED(hr = CreateHobotanTestTask(&g_meshTest, parent)))
    return Failed("the model test", hr);
  if (options.test3d) {
    hr = CreateTest3DTask(&g_test3d, parent, kWaitScreenArchive, kWaitScreenContainer, 0);
    if (FAILED(hr)) return Failed("the 3D fade test", hr);
    // The fade is requested by setting a flag in the task's work, so the task must exist first.
    // StepDevTests sets the same flag again when space is pressed.
    if (TWork_CTest3D* work = nullptr; SUCCEEDED(GetTaskWork(g_test3d, &work)))
      work->flags |= kTest3DFadeFlag;
  }
  // The skinned model has no flag of its own; a non-empty archive name is what asks for it.
  if (!options.skinArchive.empty() && !StartSkinMesh(options, parent)) return false;
  if (options.quizObjects && !StartQuizObjects(parent)) return false;
  return true;
}

void StepDevTests(const DevTestOptions& options) {
  // The key is read once per step, so one press reaches the wait screen, the white fade and the 3D
  // test alike.
  const bool space = g_InputPlus.GetKeyByte(VK_SPACE) != 0;
  if (g_waitScreen != nullptr) {
    CTaskWork_WaitScreen* work = nullptr;
    if (SUCCEEDED(GetTaskWork(g_waitScreen, &work))) {
      if (space) RequestWaitScreenEnd(g_waitScreen);
      // The end is reported only once the work is idle and the task is no longer visible, which
      // may be several steps after the request.
      if (!g_waitReported && work->state == CTaskWork_WaitScreen::kIdle &&
          !g_waitScreen->IsVisible()) {
        Print("wait-screen: ended");
        g_waitReported = true;
      }
    }
  }
  // These values mirror the opening request: 255 and -255 here against 0 and 255 in StartDevTests.
  if (g_whiteFade != nullptr && space) RequestWhiteFade(g_whiteFade, 255, -255, 1000, true);
  if (g_test3d != nullptr && space) {
    if (TWork_CTest3D* work = nullptr; SUCCEEDED(GetTaskWork(g_test3d, &work)))
      work->flags |= kTest3DFadeFlag;
  }
  if (options.floatDialog && !g_dialogShown) {
    // Set before the dialog runs, so a step entered while the dialog is still open would not open
    // a second one.
    g_dialogShown = true;
    INT_PTR result = -1;
    const float value = RunInputFloatDialog(GetMainWindow(), &result);
    std::printf("float-dialog: %f result %ld\n", static_cast<double>(value),
                static_cast<long>(result));
    std::fflush(stdout);
  }
  if (!g_skinReported && g_skinMesh != nullptr) {
    CSkinMeshTaskWork* work = SkinWork(g_skinMesh);
    // The start is tried on each step until the model is ready and has a camera animation; the
    // first in the list is used. Once playing has been reported this block is skipped, so an
    // animation that stops later is not started again.
    if (work != nullptr && work->ready && !work->playing && !work->cameraAnimations.empty()) {
      const SCameraAnimationRef& first = work->cameraAnimations.front();
      StartSkinMeshAnimation(g_skinMesh, SSkinMeshMessage{1, first.set, first.animation, 0});
    }
    if (work != nullptr && work->playing) {
      Print("skin-mesh: playing");
      g_skinReported = true;
    }
  }
  if (!g_meshReported && g_meshTest != nullptr) {
    CHobotanTestWork* work = nullptr;
    if (SUCCEEDED(GetTaskWork(g_meshTest, &work))) {
      // The test's mesh pointer may still be null or its work not available; SkinWork turns both
      // into null, and the check is repeated on the next step.
      CSkinMeshTaskWork* mesh = SkinWork(work->mesh);
      if (mesh != nullptr && mesh->playing) {
        std::printf("mesh-test: playing set %u\n", static_cast<unsigned>(mesh->animationSet));
        std::fflush(stdout);
        g_meshReported = true;
      }
    }
  }
}

// Call this when the text-state task no longer draws, since it was handed the sheet's texture.
// Deleting null does nothing, so the call is also fine when that test did not run, or a second
// time.
void EndDevTests() {
  delete g_sheet;
  g_sheet = nullptr;
}
