/*
 * Keeps a stack of sound manager states, so the live sounds can be set aside and brought back
 * later. Push transfers the live manager's state into the next slot; Pop transfers the top slot
 * back, with SoundPopMerge choosing per sound between the current and the stored object, and then
 * resumes playback. Initialize must come first, because Push and Pop fail without a live manager.
 * The used slots can also be written to a file and read back.
 */
#include "Common/SoundControl/SoundStack.h"

#include <cstring>

#include "Common/SoundControl/SoundRequest.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvSound {

CSoundStack g_SoundStack;

namespace {
constexpr char kStackTag[4] = {'A', 'S', 'S', 'k'};
}  // namespace

CSndObject* ChooseMergedSound(CSndManager* manager, CSndObject* current, CSndObject* loaded,
                              bool keep, DWORD fadeTime) {
  // When both exist the current sound goes on untouched and the stored one is not chosen.
  if (current != nullptr && loaded != nullptr) return current;
  if (current != nullptr) {
    // The object is still returned, so it can live on while it fades out.
    if (!keep) FadeOutSound(manager, current, fadeTime);
    return current;
  }
  if (loaded != nullptr) {
    FadeInSound(manager, loaded, fadeTime);
    return loaded;
  }
  return nullptr;
}

// The flags select which types take part and, separately, which current sounds are spared the
// fade-out. With SOUND_POP_BGM alone, a BGM that exists only in the live manager fades out; adding
// SOUND_POP_KEEP_BGM leaves it playing.
CSndObject* SoundPopMerge(CSndManager* manager, DWORD kind, CSndObject* current, CSndObject* loaded,
                          void* user) {
  KP_FAIL_IF(current == nullptr && loaded == nullptr, nullptr);
  if (kind == 0 || user == nullptr) return nullptr;
  const SSoundPopData* data = static_cast<const SSoundPopData*>(user);
  const BYTE type = (current != nullptr ? current : loaded)->GetType();
  DWORD keepMask = 0;
  if (type == SOUND_TYPE_BGM && (data->flags & (SOUND_POP_BGM | SOUND_POP_BOTH)) != 0) {
    keepMask = SOUND_POP_KEEP_BGM | SOUND_POP_KEEP_BOTH;
  } else if (type == SOUND_TYPE_SE && (data->flags & (SOUND_POP_SE | SOUND_POP_BOTH)) != 0) {
    keepMask = SOUND_POP_KEEP_SE | SOUND_POP_KEEP_BOTH;
  } else {
    if (data->flags & SOUND_POP_BOTH) LOG_ERROR_HERE();
    return nullptr;
  }
  return ChooseMergedSound(manager, current, loaded, (data->flags & keepMask) != 0, data->fadeTime);
}

HRESULT CSoundStack::Initialize(CSndManager* live) {
  KP_FAIL_IF(live == nullptr, E_INVALIDARG);
  for (CSndManager& slot : m_slots) {
    KP_RETURN_IF_FAILED(slot.Initialize(nullptr, false));
  }
  m_depth = 0;
  // Set last, so a slot that fails to initialize does not change which manager is live.
  m_live = live;
  return S_OK;
}

HRESULT CSoundStack::Push() {
  KP_FAIL_IF(m_live == nullptr, 0x80040203);
  KP_FAIL_IF(IsFull(), E_FAIL);
  KP_RETURN_IF_FAILED(m_slots[m_depth].TransferState(m_live, nullptr, nullptr));
  // Counted only after the transfer succeeded, so a failed push leaves the depth unchanged.
  ++m_depth;
  return S_OK;
}

HRESULT CSoundStack::Pop(DWORD flags, DWORD fadeTime) {
  KP_FAIL_IF(m_live == nullptr, 0x80040203);
  KP_FAIL_IF(IsEmpty(), 0x80070103);
  SSoundPopData data{flags, fadeTime};
  KP_RETURN_IF_FAILED(m_live->TransferState(&m_slots[m_depth - 1], &SoundPopMerge, &data));
  // The entry is gone before playback resumes, so an error from ResumeAll does not mean the pop
  // can be repeated.
  --m_depth;
  if (m_live->IsInitialized()) {
    KP_RETURN_IF_FAILED(m_live->ResumeAll());
  }
  return S_OK;
}

// Keeps the live manager, so pushing can go on at once; after ReleaseAll, Initialize is needed
// again.
void CSoundStack::ClearAll() {
  for (CSndManager& slot : m_slots) slot.Clear();
  m_depth = 0;
}

void CSoundStack::ReleaseAll() {
  for (CSndManager& slot : m_slots) slot.ReleaseAll();
  m_depth = 0;
  m_live = nullptr;
}

HRESULT CSoundStack::SaveToFile(HANDLE file) {
  CRWFile out;
  KP_RETURN_IF_FAILED(out.Attach(file));
  WORD crc = 0;
  HRESULT hr = out.WriteCrc(kStackTag, 4, &crc);
  if (SUCCEEDED(hr)) hr = out.WriteCrc(&m_depth, 4, &crc);
  // The checksum covers the tag and the depth, not the slots that follow. It is stored high byte
  // first because loading runs these bytes through the same CRC and expects 0.
  const BYTE stored[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
  if (SUCCEEDED(hr)) hr = out.Write(stored, 2);
  if (FAILED(hr)) return LOG_HR(hr);
  for (DWORD i = 0; i < m_depth; ++i) {
    KP_RETURN_IF_FAILED(m_slots[i].SaveToFile(file));
  }
  return S_OK;
}

HRESULT CSoundStack::LoadFromFile(HANDLE file) {
  CRWFile in;
  KP_RETURN_IF_FAILED(in.Attach(file));
  WORD crc = 0;
  char tag[4];
  KP_RETURN_IF_FAILED(in.ReadCrc(tag, 4, &crc));
  KP_FAIL_IF(std::memcmp(tag, kStackTag, 4) != 0, 0x8007049C);
  DWORD depth = 0;
  KP_RETURN_IF_FAILED(in.ReadCrc(&depth, 4, &crc));
  // Checked before the depth is used to index the slots.
  KP_FAIL_IF(depth > kSlots, 0x8007049C);
  BYTE stored[2];
  KP_RETURN_IF_FAILED(in.ReadCrc(stored, 2, &crc));
  KP_FAIL_IF(crc != 0, 0x8007049C);
  for (DWORD i = 0; i < depth; ++i) {
    KP_RETURN_IF_FAILED(m_slots[i].LoadFromFile(file, nullptr, nullptr));
  }
  // Set only when all slots are read. A failure part way keeps the old depth, though the slots
  // read so far were already loaded into.
  m_depth = depth;
  return S_OK;
}

}  // namespace AdvSound
