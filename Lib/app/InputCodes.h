// The virtual-key codes and mouse-button messages that the input object
// reads: those of the window layer.
#pragma once

#include "window/WindowTypes.h"
