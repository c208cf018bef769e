#include "Common/SystemOption/GameSystemInf.h"

#include <new>

#include "Common/GameRes/ApplicationConfig.h"
#include "Lib/app/Log.h"

CGameSystemInf g_GameSystemInf;

CGameSystemInf::CGameSystemInf()
    : m_voiceBits(nullptr), m_voiceVolumes(nullptr), m_textColors(nullptr) {}

CGameSystemInf::~CGameSystemInf() { ReleaseCharacterArrays(); }

HRESULT CGameSystemInf::AllocateCharacterArrays() {
  ReleaseCharacterArrays();
  const size_t count = GetApplicationConfig().characterCount;
  m_voiceBits = new (std::nothrow) DWORD[(count + 31) / 32];
  int failed = m_voiceBits == nullptr ? 1 : 0;
  if (failed == 0) {
    m_voiceVolumes = new (std::nothrow) SHORT[count];
    if (m_voiceVolumes == nullptr) failed = 2;
  }
  if (failed == 0) {
    m_textColors = new (std::nothrow) DWORD[count];
    if (m_textColors == nullptr) failed = 3;
  }
  if (failed != 0) {
    ReleaseCharacterArrays();
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)",
              static_cast<unsigned>(E_OUTOFMEMORY), failed);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CGameSystemInf::ReleaseCharacterArrays() {
  delete[] m_voiceBits;
  m_voiceBits = nullptr;
  delete[] m_voiceVolumes;
  m_voiceVolumes = nullptr;
  delete[] m_textColors;
  m_textColors = nullptr;
}
