// What the key assignment needs of the input object.
#pragma once

#include "win32/Win32Types.h"

// Remove every binding, and bind an action to a device (0 keyboard and mouse,
// 1..32 pads) and a key of that device (ApplyKeyAssignment).
class IKeyBindingTarget {
 public:
  virtual ~IKeyBindingTarget() {}
  virtual void ClearBindings() = 0;
  virtual bool Bind(DWORD action, DWORD device, DWORD key) = 0;
};
