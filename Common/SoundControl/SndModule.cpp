/*
 * Implements the record format shared by the sound modules and the behaviour of the fade and
 * preset modules. Write and Read frame a module with tag, key, order and CRC, and leave the middle
 * to the virtual WriteState and ReadState, which continue the same CRC. The owning sound object
 * drives a module: Restart applies its state from the start, Update advances it, and a raised
 * finished flag makes the owner remove it. Restart and Update of the fade and preset modules need
 * an owner, so a module must be attached before either is called.
 */
#include "Common/SoundControl/SndModule.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SndObject.h"
#include "Lib/app/BufferCursor.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvSound {

namespace {

constexpr char kModlTag[4] = {'M', 'o', 'd', 'l'};

HRESULT ReadStateFields(const SBufferField* fields, DWORD count, const BYTE** cursor,
                        DWORD* remaining, WORD* crc) {
  KP_FAIL_IF(!ReadFieldsFromBuffer(fields, count, cursor, remaining, crc), E_FAIL);
  return S_OK;
}

HRESULT WriteStateFields(const SBufferField* fields, DWORD count, BYTE** cursor, DWORD* remaining,
                         WORD* crc) {
  KP_FAIL_IF(!WriteFieldsToBuffer(fields, count, cursor, remaining, crc), E_FAIL);
  return S_OK;
}

// One function both makes and deletes a kind, so a module is released by the same code that
// allocated it.
template <class T>
CSndModule* ModuleFactory(CSndModule* module) {
  if (module == nullptr) return new (std::nothrow) T();
  delete module;
  return nullptr;
}

}  // namespace

bool CSndModule::Update(DWORD) { return true; }

void CSndModule::Destroy() {
  SoundModuleFactory factory = m_factory;
  if (factory == nullptr) return;
  // Cleared before the call because the factory deletes this module; no member may be touched
  // afterwards.
  m_factory = nullptr;
  factory(this);
}

HRESULT CSndModule::Write(BYTE** cursor, DWORD* remaining) {
  WORD crc = 0;
  // The field table type is also used for reading and takes plain pointers, hence the cast on the
  // constant tag.
  const SBufferField header[] = {{const_cast<char*>(kModlTag), 4}, {&m_key, 4}, {&m_order, 4}};
  KP_FAIL_IF(!WriteFieldsToBuffer(header, 3, cursor, remaining, &crc), E_FAIL);
  KP_RETURN_IF_FAILED(WriteState(cursor, remaining, &crc));
  const BYTE stored[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
  KP_FAIL_IF(!WriteToBuffer(cursor, remaining, stored, 2, nullptr), E_FAIL);
  return S_OK;
}

HRESULT CSndModule::Read(const BYTE** cursor, DWORD* remaining) {
  WORD crc = 0;
  char tag[4];
  KP_FAIL_IF(!ReadFromBuffer(cursor, remaining, tag, 4, &crc), E_FAIL);
  KP_FAIL_IF(std::memcmp(tag, kModlTag, 4) != 0, 0x8007049C);
  // Key and order must be in place before the module is attached, as ReadModules passes the key on
  // and AttachModule sorts by the order.
  const SBufferField fields[] = {{&m_key, 4}, {&m_order, 4}};
  KP_FAIL_IF(!ReadFieldsFromBuffer(fields, 2, cursor, remaining, &crc), E_FAIL);
  KP_RETURN_IF_FAILED(ReadState(cursor, remaining, &crc));
  BYTE stored[2];
  KP_FAIL_IF(!ReadFromBuffer(cursor, remaining, stored, 2, &crc), E_FAIL);
  // The CRC ran from the tag through the state and the stored CRC bytes, so an intact record ends
  // at zero.
  KP_FAIL_IF(crc != 0, 0x8007049C);
  return S_OK;
}

// --- fade ---

HRESULT CSndModule_FX_Fade::ReadState(const BYTE** cursor, DWORD* remaining, WORD* crc) {
  // The fields must match WriteState in order and size. Progress is not among them, so a fade read
  // from an image begins anew.
  const SBufferField fields[] = {{&m_begin, 4}, {&m_end, 4}, {&m_time, 4}, {&m_fadeFlags, 4}};
  return ReadStateFields(fields, 4, cursor, remaining, crc);
}

HRESULT CSndModule_FX_Fade::WriteState(BYTE** cursor, DWORD* remaining, WORD* crc) {
  const SBufferField fields[] = {{&m_begin, 4}, {&m_end, 4}, {&m_time, 4}, {&m_fadeFlags, 4}};
  return WriteStateFields(fields, 4, cursor, remaining, crc);
}

HRESULT CSndModule_FX_Fade::Restart() {
  KP_FAIL_IF(m_owner == nullptr, 0x80040203);
  m_progress = 0;
  m_flags = 0;
  m_owner->SetVolume(m_begin);
  return S_OK;
}

bool CSndModule_FX_Fade::Describe(char* text, DWORD size) {
  KP_FAIL_IF(text == nullptr, false);
  std::snprintf(text, size, "Begin=%d, End=%d, Time=%u, Progress=%u", m_begin, m_end, m_time,
                m_progress);
  return true;
}

bool CSndModule_FX_Fade::Update(DWORD elapsed) {
  KP_FAIL_IF(m_owner == nullptr, false);
  const DWORD t = m_progress + elapsed;
  // This branch also takes a time of zero, which keeps the division below from ever seeing it.
  if (t >= m_time) {
    m_owner->SetVolume(m_end);
    m_flags |= SND_MODULE_FINISHED;
    // Stops without waiting for the playback thread, so the frame update is not held up.
    if (m_fadeFlags & 1) m_owner->Stop(false);
    return true;
  }
  m_progress = t;
  // The elapsed share as a fraction of 256. Fading from 256 to 0 over 1000 with t at 500 gives
  // step 128, product -32768 and, after the shift, -128, so the volume is 128.
  const DWORD step = (t << 8) / m_time;
  const INT32 product = static_cast<INT32>(step * static_cast<DWORD>(m_end - m_begin));
  m_owner->SetVolume(m_begin + (product >> 8));
  return true;
}

// --- preset ---

HRESULT CSndModule_Preset::ReadState(const BYTE** cursor, DWORD* remaining, WORD* crc) {
  const SBufferField fields[] = {{&m_presetId, 4}};
  return ReadStateFields(fields, 1, cursor, remaining, crc);
}

HRESULT CSndModule_Preset::WriteState(BYTE** cursor, DWORD* remaining, WORD* crc) {
  const SBufferField fields[] = {{&m_presetId, 4}};
  return WriteStateFields(fields, 1, cursor, remaining, crc);
}

HRESULT CSndModule_Preset::Restart() {
  KP_FAIL_IF(m_owner == nullptr || m_owner->GetManager() == nullptr, 0x80040203);
  // A missing set is no error: the pointer stays null and Describe reports it as not found.
  m_preset = m_owner->GetManager()->FindPresetSet(m_presetId);
  return S_OK;
}

bool CSndModule_Preset::Describe(char* text, DWORD size) {
  KP_FAIL_IF(text == nullptr, false);
  std::snprintf(text, size, "Preset=%u(%s)", m_presetId, m_preset ? "exist" : "not found");
  return true;
}

bool CSndModule_Preset::Update(DWORD) {
  KP_FAIL_IF(m_owner == nullptr || m_owner->GetManager() == nullptr, false);
  // Looked up again on each update, since the set may have been deleted or replaced in the manager
  // and an old pointer would dangle.
  m_preset = m_owner->GetManager()->FindPresetSet(m_presetId);
  return true;
}

CSndModule* CreateNullModule(CSndModule* module) { return ModuleFactory<CSndModule_Null>(module); }
CSndModule* CreateFadeModule(CSndModule* module) {
  return ModuleFactory<CSndModule_FX_Fade>(module);
}

}  // namespace AdvSound
