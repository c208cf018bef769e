// The adventure's table of live sound-effect streams that scenario variables
// hold (the TSTSE commands). A variable holds a handle, never a pointer: the
// slot index plus one in the low 16 bits and the slot's generation in the
// high 16 bits, so that 0 is none and a handle of a closed stream, or any
// value the table did not give out, finds nothing.
//
// Sound number n is member (n - 1) mod 256 of the bank "K%04d.bin" numbered
// (n - 1) / 256 in the HD data folder.
//
// Main thread only (each stream's own thread touches only its stream).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Lib/dx/OV.h"
#include "win32/Win32Types.h"

class CTstseStreams {
 public:
  CTstseStreams() = default;
  ~CTstseStreams() { StopAll(); }
  CTstseStreams(const CTstseStreams&) = delete;
  CTstseStreams& operator=(const CTstseStreams&) = delete;

  // The bank file and member of sound number n (n >= 1).
  static std::string BankPath(LONG n);
  static DWORD BankMember(LONG n) { return static_cast<DWORD>(n - 1) % 256; }

  // Opens sound n (nothing plays); its handle, or 0 with the failure in *result.
  DWORD Open(LONG n, HRESULT* result);
  // The stream of a handle, or null for 0, a closed stream or a forged value.
  COV* Find(DWORD handle) const;
  LONG SoundNumber(DWORD handle) const;
  // Opens the handle's sound again in place (the old stream, stopped and its
  // thread waited for, is deleted first); the handle stays valid.
  HRESULT Reopen(DWORD handle);
  // Deletes the handle's stream (a playing one is stopped and waited for).
  void Close(DWORD handle);
  // Asks every stream to stop, then waits for each and deletes it.
  void StopAll();
  DWORD LiveCount() const;

 private:
  struct SSlot {
    std::unique_ptr<COV> stream;
    WORD generation = 1;
    LONG soundNumber = 0;
  };
  SSlot* SlotOf(DWORD handle);
  const SSlot* SlotOf(DWORD handle) const;

  std::vector<SSlot> m_slots;
};

// State of a stream's playback thread: S_OK with *playing; a failed test as
// its HRESULT (0x80070000 OR the low 16 bits of the wait result).
HRESULT TstseStreamState(COV* stream, bool* playing);
