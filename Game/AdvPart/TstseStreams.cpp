/*
 * Keeps sound streams in a table of slots and gives out 32-bit handles instead of pointers, so
 * that a handle kept after its stream was closed can be told from that of a newer stream in the
 * same slot. Close, StopAll and a failed Reopen empty a slot and advance its generation; Open
 * fills the first empty slot. A stream plays on its own thread, so ending one means Stop followed
 * by a wait for that thread.
 */
#include "Game/AdvPart/TstseStreams.h"

#include <cstdio>
#include <new>

#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/Log.h"
#include "win32/Win32Sync.h"

namespace {

// The slot position plus one must fit the low 16 bits of a handle.
constexpr DWORD kMaxSlots = 0xFFFF;

// out is set only on success, which Reopen relies on to end up with an empty slot when the sound
// does not open.
HRESULT OpenStream(LONG n, std::unique_ptr<COV>* out) {
  std::unique_ptr<COV> stream(new (std::nothrow) COV);
  KP_FAIL_IF(stream == nullptr, E_OUTOFMEMORY);
  KP_FAIL_IF(stream->Open(CTstseStreams::BankPath(n).c_str(), CTstseStreams::BankMember(n)) != 0,
             E_FAIL);
  *out = std::move(stream);
  return S_OK;
}

void EndStream(COV* stream) {
  bool playing = false;
  if (SUCCEEDED(TstseStreamState(stream, &playing)) && playing) {
    stream->Stop();
    stream->WaitThread(INFINITE);
  }
}

}  // namespace

std::string CTstseStreams::BankPath(LONG n) {
  char name[32];
  // Each bank file covers 256 sound numbers counted from 1: 1 to 256 give K0000.bin, 257 gives
  // K0001.bin.
  std::snprintf(name, sizeof name, "K%04u.bin", static_cast<unsigned>(n - 1) / 256);
  return std::string(GetHdDataFolder()) + name;
}

CTstseStreams::SSlot* CTstseStreams::SlotOf(DWORD handle) {
  const DWORD index = (handle & 0xFFFF);
  if (index == 0 || index > m_slots.size()) return nullptr;
  SSlot& slot = m_slots[index - 1];
  // An emptied slot, or one reused since the handle was given out, counts as not found.
  if (slot.stream == nullptr || slot.generation != (handle >> 16)) return nullptr;
  return &slot;
}

const CTstseStreams::SSlot* CTstseStreams::SlotOf(DWORD handle) const {
  return const_cast<CTstseStreams*>(this)->SlotOf(handle);
}

DWORD CTstseStreams::Open(LONG n, HRESULT* result) {
  std::unique_ptr<COV> stream;
  // The stream is opened before a slot is sought, so a failed open does not grow the table.
  HRESULT hr = OpenStream(n, &stream);
  if (SUCCEEDED(hr)) {
    size_t index = 0;
    while (index < m_slots.size() && m_slots[index].stream != nullptr) ++index;
    if (index == m_slots.size()) {
      if (m_slots.size() >= kMaxSlots) {
        hr = E_OUTOFMEMORY;
      } else {
        m_slots.emplace_back();
      }
    }
    if (SUCCEEDED(hr)) {
      SSlot& slot = m_slots[index];
      slot.stream = std::move(stream);
      slot.soundNumber = n;
      if (result != nullptr) *result = S_OK;
      // For example, position 2 with generation 5 gives 0x00050003; the low word is at least 1, so
      // 0 can mean failure.
      return (static_cast<DWORD>(slot.generation) << 16) | static_cast<DWORD>(index + 1);
    }
  }
  if (result != nullptr) *result = hr;
  return 0;
}

// The pointer is borrowed: it ends with the next Reopen or Close of this handle, or with StopAll.
COV* CTstseStreams::Find(DWORD handle) const {
  const SSlot* slot = SlotOf(handle);
  return slot != nullptr ? slot->stream.get() : nullptr;
}

LONG CTstseStreams::SoundNumber(DWORD handle) const {
  const SSlot* slot = SlotOf(handle);
  return slot != nullptr ? slot->soundNumber : 0;
}

HRESULT CTstseStreams::Reopen(DWORD handle) {
  SSlot* slot = SlotOf(handle);
  KP_FAIL_IF(slot == nullptr, E_INVALIDARG);
  EndStream(slot->stream.get());
  std::unique_ptr<COV> stream;
  const HRESULT hr = OpenStream(slot->soundNumber, &stream);
  // A sound that no longer opens leaves its variable holding nothing.
  slot->stream = std::move(stream);
  // On success the generation stays, so the caller's handle remains valid. On failure it advances,
  // running from 1 to 65535 and back to 1, never to 0.
  if (slot->stream == nullptr) slot->generation = static_cast<WORD>(slot->generation % 0xFFFF + 1);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

void CTstseStreams::Close(DWORD handle) {
  SSlot* slot = SlotOf(handle);
  if (slot == nullptr) return;
  EndStream(slot->stream.get());
  slot->stream.reset();
  slot->generation = static_cast<WORD>(slot->generation % 0xFFFF + 1);
}

void CTstseStreams::StopAll() {
  // All streams are told to stop before the first wait, so their threads can wind down together.
  // The slots themselves stay, since their generations are what rejects old handles.
  for (SSlot& slot : m_slots)
    if (slot.stream != nullptr) slot.stream->Stop();
  for (SSlot& slot : m_slots) {
    if (slot.stream == nullptr) continue;
    slot.stream->WaitThread(INFINITE);
    slot.stream.reset();
    slot.generation = static_cast<WORD>(slot.generation % 0xFFFF + 1);
  }
}

DWORD CTstseStreams::LiveCount() const {
  DWORD count = 0;
  for (const SSlot& slot : m_slots) count += slot.stream != nullptr ? 1 : 0;
  return count;
}

HRESULT TstseStreamState(COV* stream, bool* playing) {
  KP_FAIL_IF(stream == nullptr || playing == nullptr, E_INVALIDARG);
  // A wait of zero only polls: a timeout means the thread is still running, 0 that it has ended.
  const DWORD wait = stream->WaitThread(0);
  if (wait == WAIT_TIMEOUT) {
    *playing = true;
    return S_OK;
  }
  *playing = false;
  if (wait == 0) return S_OK;
  // Other wait results become a failure code with their low word, so 0x80 gives 0x80070080;
  // playing is already false then.
  return MAKE_HRESULT_VALUE(0x80070000u | (wait & 0xFFFF));
}
