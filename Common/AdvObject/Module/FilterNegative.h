// "Filter-Negative" (type 100): a filter that keeps its opacity and blend
// parameters (saved and described); its filter pass leaves the picture as it is.
#pragma once

#include "Common/AdvObject/Module/FilterModule.h"

namespace AdvObject {

struct SFilterNegativeParams {
  WORD opacity;
  BYTE blend;
};

class CModule_Filter_Negative : public CModule_FilterBase<SFilterNegativeParams> {
 public:
  static constexpr BYTE kType = 100;

  DWORD GetStateSize() override { return 3; }
  HRESULT LoadState(CSaveReadCursor& in) override;
  HRESULT SaveState(CSaveWriteBuffer& out) override;
  bool Describe(char* text, size_t size) override;
  BYTE GetTypeId() override { return kType; }
  const char* GetTypeName() override { return "Filter-Negative"; }
};

}  // namespace AdvObject
