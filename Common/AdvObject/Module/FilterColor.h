// "Filter-Color" (type 102): fills the object's picture with one colour
// (0x00BBGGRR) at full alpha when the picture is rebuilt; the background
// colour planes are made of it. Opacity and blend are kept, saved and
// described but do not change the fill.
#pragma once

#include "Common/AdvObject/Module/FilterModule.h"

namespace AdvObject {

struct SFilterColorParams {
  WORD opacity;
  BYTE blend;
  DWORD colour;
};

class CModule_Filter_Color : public CModule_FilterBase<SFilterColorParams> {
 public:
  static constexpr BYTE kType = 102;
  static constexpr DWORD kStateSize = 7;

  DWORD GetStateSize() override { return kStateSize; }
  HRESULT LoadState(CSaveReadCursor& in) override;
  HRESULT SaveState(CSaveWriteBuffer& out) override;
  bool Describe(char* text, size_t size) override;
  BYTE GetTypeId() override { return kType; }
  const char* GetTypeName() override { return "Filter-Color"; }
  bool ApplyFilter(CTexture* picture, CTexture* spare, const RECT* rect,
                   const SDirtyRects* dirty) override;
};

}  // namespace AdvObject
