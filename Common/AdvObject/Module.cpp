#include "Common/AdvObject/Module.h"

#include <cstring>

#include "Common/AdvObject/Object.h"
#include "Lib/app/Log.h"

namespace AdvObject {

bool CopyModuleRecord(void* to, const void* from, DWORD size, DWORD expected) {
  if (to == nullptr || from == nullptr || size != expected) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : size=%u", size);
    return false;
  }
  std::memcpy(to, from, expected);
  return true;
}

bool CModule::ApplyFilter(CTexture*, CTexture*, const RECT*, const SDirtyRects*) { return true; }
bool CModule::Step(DWORD) { return true; }
bool CModule::IsRunning() { return false; }
bool CModule::Finish() { return true; }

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
  if (out.Bytes().size() - before != GetStateSize()) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : type=%u, size=%u", GetTypeId(), GetStateSize());
    return E_FAIL;
  }
  out.EndSection();
  return S_OK;
}

HRESULT CModule::ReadChunk(CSaveReadCursor& in) {
  in.BeginSection();
  DWORD tag = 0;
  if (!in.GetU32(&tag)) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  if (tag != kModuleChunkTag) {
    LOG_ERROR_HERE();
    return kSaveErrorBroken;
  }
  DWORD keys[3] = {0, 0, 0};
  for (DWORD& key : keys) {
    if (!in.GetU32(&key)) {
      LOG_ERROR_HERE();
      return E_FAIL;
    }
  }
  HRESULT hr = LoadState(in);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (in.Left() < 2) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  if (!in.CheckCrc()) {
    LOG_ERROR_HERE();
    return kSaveErrorBroken;
  }
  m_slotKey = keys[0];
  m_filterKey = keys[1];
  m_stepKey = keys[2];
  return S_OK;
}

}  // namespace AdvObject
