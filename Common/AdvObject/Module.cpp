/*
 * Gives the scene-object modules their common part: default answers for the optional calls,
 * destruction through the factory, and the chunk around a module's saved state. WriteChunk and
 * ReadChunk handle the tag and the three keys themselves and leave the bytes between keys and CRC
 * to the type's SaveState and LoadState.
 */
#include "Common/AdvObject/Module.h"

#include <cstring>

#include "Common/AdvObject/Object.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvObject {

bool CopyModuleRecord(void* to, const void* from, DWORD size, DWORD expected) {
  KP_FAIL_IF_MSG(to == nullptr || from == nullptr || size != expected, false, "error : size=%u",
                 size);
  std::memcpy(to, from, expected);
  return true;
}

bool CModule::ApplyFilter(CTexture*, CTexture*, const RECT*, const SDirtyRects*) { return true; }
bool CModule::Step(DWORD) { return true; }
bool CModule::IsRunning() { return false; }
bool CModule::Finish() { return true; }

// The factory destroys this object, so the pointer is copied and cleared first and no member is
// touched after the call.
void CModule::Release() {
  CModuleFactory factory = m_factory;
  if (factory == nullptr) return;
  m_factory = nullptr;
  factory(this);
}

bool CModule::StopOwner() {
  if (m_owner == nullptr || m_owner->GetTask() == nullptr) return false;
  m_owner->StopTask();
  return true;
}

HRESULT CModule::WriteChunk(CSaveWriteBuffer& out) {
  out.BeginSection();
  out.PutU32(kModuleChunkTag);
  out.PutU32(m_slotKey);
  out.PutU32(m_filterKey);
  out.PutU32(m_stepKey);
  const size_t before = out.Bytes().size();
  const HRESULT hr = SaveState(out);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // The chunk's size was announced by GetStateSize; a module that writes
  // another amount would break the scene block.
  KP_FAIL_IF_MSG(out.Bytes().size() - before != GetStateSize(), E_FAIL, "error : type=%u, size=%u",
                 GetTypeId(), GetStateSize());
  out.EndSection();
  return S_OK;
}

HRESULT CModule::ReadChunk(CSaveReadCursor& in) {
  in.BeginSection();
  DWORD tag = 0;
  KP_FAIL_IF(!in.GetU32(&tag), E_FAIL);
  KP_FAIL_IF(tag != kModuleChunkTag, kSaveErrorBroken);
  DWORD keys[3] = {0, 0, 0};
  for (DWORD& key : keys) {
    KP_FAIL_IF(!in.GetU32(&key), E_FAIL);
  }
  // The state is loaded before the CRC can be checked. After a CRC failure the three keys are
  // still the old ones, but the state may already be replaced.
  HRESULT hr = LoadState(in);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  KP_FAIL_IF(in.Left() < 2, E_FAIL);
  KP_FAIL_IF(!in.CheckCrc(), kSaveErrorBroken);
  m_slotKey = keys[0];
  m_filterKey = keys[1];
  m_stepKey = keys[2];
  return S_OK;
}

}  // namespace AdvObject
