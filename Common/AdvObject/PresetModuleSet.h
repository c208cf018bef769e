// An object that only holds modules: no task, no picture. The manager keeps
// the sets in its preset list, keyed by id, and saves them like objects; the
// preset module borrows the filters of a set.
#pragma once

#include "Common/AdvObject/Object.h"

namespace AdvObject {

class CPresetModuleSet : public CObject {
 public:
  CPresetModuleSet() = default;
  ~CPresetModuleSet() override = default;

  // ApplyFilter of every module in filter order, then clears the dirty flag.
  // False when a filter failed.
  bool ApplyModules(CTexture* picture, const RECT* rect, const SDirtyRects* dirty);
};

}  // namespace AdvObject
