// "null" (type 0): a placeholder module without parameters or state that
// does nothing.
#pragma once

#include "Common/AdvObject/Module.h"

namespace AdvObject {

class CModule_Null : public CModule {
 public:
  static constexpr BYTE kType = 0;

  DWORD GetStateSize() override { return 0; }
  HRESULT LoadState(CSaveReadCursor&) override { return S_OK; }
  HRESULT SaveState(CSaveWriteBuffer&) override { return S_OK; }
  HRESULT Start() override { return S_OK; }
  bool Describe(char*, size_t) override { return true; }
  BYTE GetTypeId() override { return kType; }
  const char* GetTypeName() override { return "null"; }
  DWORD GetCategory() override { return 0; }
  DWORD GetDirtyArea(RECT*) override { return MODULE_DIRTY_NONE; }
  // Any record is accepted; nothing is copied.
  bool SetParameters(const void*, DWORD) override { return true; }
  bool GetParameters(void*, DWORD) override { return true; }
};

}  // namespace AdvObject
