// The developer test screens the demo program runs (no game path creates
// them): the wait screen, the picture-load, text-state and white-fade test
// tasks, the model test, the 3D fade test, the float-entry dialog, a skinned
// model of an archive and the quiz's scale and cube objects.
#pragma once

#include <string>

#include "Common/TaskSystem/TaskInfo.h"
#include "win32/Win32Types.h"

struct DevTestOptions {
  bool waitScreen = false;
  bool loadTest = false;
  bool textState = false;
  bool whiteFade = false;
  bool meshTest = false;
  bool test3d = false;
  bool floatDialog = false;
  bool quizObjects = false;
  std::string skinArchive;  // --skin-mesh ARCHIVE MEMBER
  std::string skinMember;

  bool Any() const {
    return waitScreen || loadTest || textState || whiteFade || meshTest || test3d || floatDialog ||
           quizObjects || !skinArchive.empty();
  }
};

// Takes the option at argv[*i] (and its arguments) when it is one of these;
// false when it is not (or lacks its arguments).
bool ParseDevTestOption(int argc, char** argv, int* i, DevTestOptions* options);
// Creates the chosen tests under parent (the data folder is set); false when
// one cannot start (its reason printed).
bool StartDevTests(const DevTestOptions& options, CTaskInfo* parent);
// Each frame's move: space presses, and the lines the tests print once.
void StepDevTests(const DevTestOptions& options);
// Forgets the tasks (the controller releases them).
void EndDevTests();
