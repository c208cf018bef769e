// "Filter-Brightness" (type 101): a filter with a signed brightness besides
// opacity and blend, kept, saved and described; its filter pass leaves the
// picture as it is. The registry has no row for it, so the manager never
// creates one.
#pragma once

#include "Common/AdvObject/Module/FilterModule.h"

namespace AdvObject {

struct SFilterBrightnessParams {
  WORD opacity;
  BYTE blend;
  SHORT brightness;
};

class CModule_Filter_Brightness : public CModule_FilterBase<SFilterBrightnessParams> {
 public:
  static constexpr BYTE kType = 101;

  DWORD GetStateSize() override { return 5; }
  HRESULT LoadState(CSaveReadCursor& in) override;
  HRESULT SaveState(CSaveWriteBuffer& out) override;
  bool Describe(char* text, size_t size) override;
  BYTE GetTypeId() override { return kType; }
  const char* GetTypeName() override { return "Filter-Brightness"; }
};

}  // namespace AdvObject
