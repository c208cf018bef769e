// The widget system's root control as start-up and the task controller use
// it: InitRootControl creates the global control's root item; the task
// controller drives the control through IUiRootControl (the frame's input
// with the global input object and wheel accumulator, and the input layers
// of interrupting screens).
#pragma once

#include "Common/TaskSystem/TaskControllerServices.h"

// Creates the root item of the global control; false ("error") on failure.
bool InitRootControl();
// Deletes the global control's item tree.
void RootControlRelease();
// The global control for CTaskController::Init.
IUiRootControl* GetUiRootControl();
