// "PresetModule" (type 1): borrows the filters of a preset module set of the
// owner's manager, named by id. The set is looked up again on most calls; it
// need not exist. A preset module inside a set (possible only from save data)
// is skipped, so a set never reaches itself.
#pragma once

#include "Common/AdvObject/Module.h"

namespace AdvObject {

class CPresetModuleSet;

class CModule_Preset : public CModule {
 public:
  static constexpr BYTE kType = 1;

  DWORD GetStateSize() override { return 4; }
  HRESULT LoadState(CSaveReadCursor& in) override;
  HRESULT SaveState(CSaveWriteBuffer& out) override;
  // No owner, or an owner without a manager: "error", 0x80040203.
  HRESULT Start() override;
  bool Describe(char* text, size_t size) override;
  BYTE GetTypeId() override { return kType; }
  const char* GetTypeName() override { return "PresetModule"; }
  // Filter while every module of the set is one, animation when any is.
  DWORD GetCategory() override;
  DWORD GetDirtyArea(RECT* out) override;
  bool SetParameters(const void* record, DWORD size) override;
  bool GetParameters(void* record, DWORD size) override;
  bool ApplyFilter(CTexture* picture, CTexture* spare, const RECT* rect,
                   const SDirtyRects* dirty) override;
  bool Step(DWORD elapsed) override;

  DWORD GetPresetId() const { return m_presetId; }

 private:
  CPresetModuleSet* Resolve();

  DWORD m_presetId = 0;
  CPresetModuleSet* m_set = nullptr;
};

}  // namespace AdvObject
