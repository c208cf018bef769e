/*
 * Lends the filters of a module set to the owner by resolving an id through the owner's manager.
 * Resolve stores its answer in m_set, and Step compares the pointer from before its own lookup
 * with the new one to notice that a set has gone. A set that cannot be found is a normal state:
 * filtering then succeeds and leaves the picture as it was.
 */
#include "Common/AdvObject/Module/ModulePreset.h"

#include <cstdio>

#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/PresetModuleSet.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace AdvObject {

// Null comes back without an owner, without a manager or with an unknown id. The answer overwrites
// m_set in each of these cases, so no stale pointer outlives a lookup.
CPresetModuleSet* CModule_Preset::Resolve() {
  CObject* owner = GetOwner();
  CManager* manager = owner ? owner->GetManager() : nullptr;
  m_set = manager ? manager->FindPresetModuleSet(m_presetId) : nullptr;
  return m_set;
}

HRESULT CModule_Preset::LoadState(CSaveReadCursor& in) {
  KP_FAIL_IF(!in.GetU32(&m_presetId), E_FAIL);
  return S_OK;
}

HRESULT CModule_Preset::SaveState(CSaveWriteBuffer& out) {
  out.PutU32(m_presetId);
  return S_OK;
}

HRESULT CModule_Preset::Start() {
  CObject* owner = GetOwner();
  KP_FAIL_IF(owner == nullptr || owner->GetManager() == nullptr, KP_E_NO_WORK);
  Resolve();
  owner->MarkDirty(nullptr);
  return S_OK;
}

bool CModule_Preset::Describe(char* text, size_t size) {
  if (text == nullptr || size == 0) return false;
  std::snprintf(text, size, "Preset=%u(%s)", m_presetId, Resolve() ? "exist" : "not found");
  return true;
}

DWORD CModule_Preset::GetCategory() {
  CPresetModuleSet* set = Resolve();
  if (set == nullptr) return MODULE_CATEGORY_FILTER;
  // Starts as a filter and loses that bit at the first module that is none, so an empty set stays
  // a filter. One pure filter plus one pure animation gives animation alone.
  DWORD category = MODULE_CATEGORY_FILTER;
  set->ForEachModuleInFilterOrder([&](CModule* module) {
    // The empty return argument leaves the lambda, not GetCategory, so the walk goes on with the
    // next module.
    KP_FAIL_IF_MSG(module->GetTypeId() == kType, , "error : preset %u inside preset set %u",
                   static_cast<CModule_Preset*>(module)->GetPresetId(), set->GetId());
    const DWORD own = module->GetCategory();
    if ((own & MODULE_CATEGORY_FILTER) == 0) category &= ~DWORD{MODULE_CATEGORY_FILTER};
    category |= own & MODULE_CATEGORY_ANIMATION;
  });
  return category;
}

DWORD CModule_Preset::GetDirtyArea(RECT*) {
  return Resolve() ? MODULE_DIRTY_WHOLE : MODULE_DIRTY_NONE;
}

bool CModule_Preset::SetParameters(const void* record, DWORD size) {
  return CopyModuleRecord(&m_presetId, record, size, sizeof m_presetId);
}

bool CModule_Preset::GetParameters(void* record, DWORD size) {
  return CopyModuleRecord(record, &m_presetId, size, sizeof m_presetId);
}

bool CModule_Preset::ApplyFilter(CTexture* picture, CTexture*, const RECT* rect,
                                 const SDirtyRects* dirty) {
  KP_FAIL_IF(GetOwner() == nullptr, false);
  CPresetModuleSet* set = Resolve();
  if (set == nullptr) return true;
  return set->ApplyModules(picture, rect, dirty);
}

bool CModule_Preset::Step(DWORD) {
  CObject* owner = GetOwner();
  KP_FAIL_IF(owner == nullptr, false);
  const bool before = m_set != nullptr;
  CPresetModuleSet* set = Resolve();
  // The owner's picture was rendered with the set's filters, so a changed set, or one that has
  // just vanished, makes the whole picture due again.
  if ((set != nullptr && set->IsDirty()) || (set == nullptr && before)) owner->MarkDirty(nullptr);
  return true;
}

}  // namespace AdvObject
