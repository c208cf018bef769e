// What the filter modules share: a parameter record copied whole (another
// size is refused), category "filter", the whole object as dirty area, and
// nothing to start or step. Record is the type's parameter record.
#pragma once

#include "Common/AdvObject/Module.h"
#include "Common/DirectGraphics/PixelFormat.h"
#include "Lib/app/Log.h"

namespace AdvObject {

template <class Record>
class CModule_FilterBase : public CModule {
 public:
  DWORD GetCategory() override { return MODULE_CATEGORY_FILTER; }
  DWORD GetDirtyArea(RECT*) override { return MODULE_DIRTY_WHOLE; }
  HRESULT Start() override { return S_OK; }
  bool Step(DWORD) override { return true; }
  bool SetParameters(const void* record, DWORD size) override {
    return CopyModuleRecord(&m_params, record, size, sizeof(Record));
  }
  bool GetParameters(void* record, DWORD size) override {
    return CopyModuleRecord(record, &m_params, size, sizeof(Record));
  }
  const Record& GetRecord() const { return m_params; }

 protected:
  // The blend number's name (pixel-blend names; "unknown" above 19).
  static const char* BlendName(BYTE blend) {
    return blend <= 19 ? GetPixelBlendName(blend) : "unknown";
  }
  // Opacity (16-bit) and blend (8-bit): the first three bytes of every state.
  bool ReadCommon(CSaveReadCursor& in) {
    return in.GetU16(&m_params.opacity) && in.GetU8(&m_params.blend);
  }
  void WriteCommon(CSaveWriteBuffer& out) const {
    out.PutU16(m_params.opacity);
    out.PutU8(m_params.blend);
  }

  Record m_params{};
};

}  // namespace AdvObject
