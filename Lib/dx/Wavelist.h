// Round-robin lists of duplicated buffers: the static system sound effects
// keep each effect decoded once and play it on up to three buffers at once.
#pragma once

#include "Lib/dx/OV.h"
#include "Lib/dx/Wave2.h"

// A round-robin list of buffers that play one sound (each a duplicate of the first).
class CWavelist {
 public:
  CWavelist() = default;
  virtual ~CWavelist();
  CWavelist(const CWavelist&) = delete;
  CWavelist& operator=(const CWavelist&) = delete;

  bool Create(LONG count);
  // Plays the next buffer once at the volume (hundredths of a decibel),
  // restarting it when it still plays; a single playing buffer is left alone.
  bool PlayNext(LONG volume);
  void StopAll();
  // Buffers 1..n-1 become duplicates of buffer 0.
  bool DuplicateAll();
  void Clear();

  LONG GetCount() const { return m_count; }
  CWave2* GetWave(LONG index) { return index >= 0 && index < m_count ? &m_waves[index] : nullptr; }
  LONG GetNextIndex() const { return m_next; }

 protected:
  CWave2* m_waves = nullptr;
  LONG m_next = 0;
  LONG m_count = 0;
};

// A list whose buffers duplicate one sound of a bank.
class CWavelistOV : public CWavelist {
 public:
  CWavelistOV() = default;
  ~CWavelistOV() override;

  // Opens the bank entry whole into the list's sound (nothing plays) and
  // duplicates it into every buffer; false when the list has no buffers or
  // a duplicate fails.
  bool Load(const char* bankPath, DWORD index);
  void Unload();
  // Whether buffer 0 plays.
  bool IsPlaying();
  COV& GetSound() { return m_ov; }
  bool IsLoaded() const { return m_loaded; }

 private:
  COV m_ov;
  bool m_loaded = false;
};
