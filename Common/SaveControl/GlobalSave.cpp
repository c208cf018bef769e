#include "Common/SaveControl/GlobalSave.h"

#include <new>

#include "Common/GameRes/ApplicationConfig.h"
#include "Lib/app/Log.h"

namespace {

DWORD* g_voiceHeardBits = nullptr;
DWORD g_voiceHeardCount = 0;

}  // namespace

HRESULT AllocateVoiceHeardBits() {
  ReleaseVoiceHeardBits();
  const LONG count = static_cast<LONG>(GetApplicationConfig().characterCount);
  if (count < 0) {
    LOG_ERROR_HERE();
    return KP_E_NO_WORK;
  }
  g_voiceHeardBits = new (std::nothrow) DWORD[(static_cast<size_t>(count) + 31) / 32]();
  if (g_voiceHeardBits == nullptr) {
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  g_voiceHeardCount = static_cast<DWORD>(count);
  return S_OK;
}

void ReleaseVoiceHeardBits() {
  delete[] g_voiceHeardBits;
  g_voiceHeardBits = nullptr;
  g_voiceHeardCount = 0;
}

void SetCharacterVoiceHeard(DWORD character) {
  if (g_voiceHeardBits == nullptr || character >= g_voiceHeardCount) {
    LOG_ERROR_HERE();
    return;
  }
  g_voiceHeardBits[character / 32] |= 1u << (character % 32);
}

bool IsCharacterVoiceHeard(DWORD character) {
  if (g_voiceHeardBits == nullptr || character >= g_voiceHeardCount) {
    LOG_ERROR_HERE();
    return false;
  }
  return (g_voiceHeardBits[character / 32] >> (character % 32)) & 1u;
}
