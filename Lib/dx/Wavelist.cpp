/*
 * Plays one sound on several buffers in turn, so that a new start can overlap the earlier ones.
 * Create makes the empty waves, Load opens the sound and duplicates it into them, and PlayNext
 * then walks the ring.
 */
#include "Lib/dx/Wavelist.h"

#include <new>

// --- CWavelist ------------------------------------------------------------------------

CWavelist::~CWavelist() { Clear(); }

bool CWavelist::Create(LONG count) {
  if (count <= 0) return false;
  // A refused count returns before this, so the old list survives it.
  Clear();
  m_waves = new (std::nothrow) CWave2[count];
  if (!m_waves) return false;
  m_count = count;
  return true;
}

bool CWavelist::PlayNext(LONG volume) {
  if (m_count == 0) return true;  // an effect that did not load stays silent
  if (m_count == 1 && m_waves[0].IsPlaying()) return true;
  // With three buffers the calls use 0, 1, 2 and then 0 again, the one started longest ago.
  if (m_next >= m_count) m_next = 0;
  CWave2& wave = m_waves[m_next++];
  if (wave.IsPlaying()) wave.StopAndRewind();
  wave.SetVolume(volume);
  wave.PlayOnce();
  return true;
}

void CWavelist::StopAll() {
  for (LONG i = 0; i < m_count; ++i) m_waves[i].StopAndRewind();
}

bool CWavelist::DuplicateAll() {
  for (LONG i = 1; i < m_count; ++i) {
    if (!m_waves[i].Duplicate(&m_waves[0])) {
      // Undoes duplicates 1 to i-1; buffer 0 keeps its sound.
      for (LONG j = i - 1; j >= 1; --j) m_waves[j].Release();
      return false;
    }
  }
  return true;
}

void CWavelist::Clear() {
  StopAll();
  for (LONG i = m_count - 1; i >= 0; --i) m_waves[i].Release();
  m_next = 0;
  delete[] m_waves;
  m_waves = nullptr;
  m_count = 0;
}

// --- CWavelistOV ------------------------------------------------------------------------

CWavelistOV::~CWavelistOV() { Unload(); }

bool CWavelistOV::Load(const char* bankPath, DWORD index) {
  if (!m_waves) return false;
  if (m_loaded) m_ov.Release();
  m_ov.Open(bankPath, index);  // a failure shows as a failed duplicate below
  m_loaded = true;
  m_waves[0].Duplicate(&m_ov);
  return DuplicateAll();
}

void CWavelistOV::Unload() {
  // The duplicates go before the sound they were made from.
  Clear();
  if (m_loaded) m_ov.Release();
}

bool CWavelistOV::IsPlaying() { return m_count > 0 && m_waves[0].IsPlaying(); }
