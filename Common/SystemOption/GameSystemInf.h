// The settings record. So far it holds the per-character arrays, sized by the
// character count of the application configuration.
#pragma once

#include "win32/Win32Types.h"

class CGameSystemInf {
 public:
  CGameSystemInf();
  virtual ~CGameSystemInf();
  CGameSystemInf(const CGameSystemInf&) = delete;
  CGameSystemInf& operator=(const CGameSystemInf&) = delete;

  // Allocates the three per-character arrays for the configuration's N
  // characters: voice bits (ceil(N/32) words), volumes (N 16-bit values) and
  // text colours (N 32-bit values), contents unset; arrays held before are
  // freed first. On failure every array is freed, "error : param=0x%08X,
  // (0n%d)" is logged with the number (1..3) of the failed allocation and
  // E_OUTOFMEMORY returned.
  HRESULT AllocateCharacterArrays();
  // Frees the three arrays and sets them to null.
  void ReleaseCharacterArrays();

  const DWORD* GetCharacterVoiceBits() const { return m_voiceBits; }
  const SHORT* GetCharacterVolumes() const { return m_voiceVolumes; }
  const DWORD* GetCharacterTextColors() const { return m_textColors; }

 private:
  DWORD* m_voiceBits;
  SHORT* m_voiceVolumes;
  DWORD* m_textColors;
};

// The one settings record of the program.
extern CGameSystemInf g_GameSystemInf;
