/*
 * Keeps owned objects in a list keyed by id, deleting an object when it is replaced, removed or
 * the cache ends.
 */
#include "Lib/user/DataCache.h"

#include "Lib/app/Log.h"

CDataCache::~CDataCache() {
  for (EntryList::Node* n = m_entries.GetFirst(); n != m_entries.End(); n = n->GetNext()) {
    SData& entry = n->GetValue();
    delete entry.pData;
    entry.pData = nullptr;
  }
  m_entries.Clear();
}

HRESULT CDataCache::Add(DWORD id, IData* data) {
  if (EntryList::Node* n = m_entries.FindNode(id)) {
    IData* old = n->GetValue().pData;
    n->GetValue().pData = data;
    // Adding the held pointer again must not delete it.
    if (old != data) delete old;
    return S_OK;
  }
  if (!m_entries.Insert(id, SData{data})) return LOG_HR(E_OUTOFMEMORY);
  return S_OK;
}

CDataCache::IData* CDataCache::Find(DWORD id) {
  EntryList::Node* n = m_entries.FindNode(id);
  return n ? n->GetValue().pData : nullptr;
}

bool CDataCache::Remove(DWORD id) {
  EntryList::Node* n = m_entries.FindNode(id);
  if (!n) return false;
  IData* data = n->GetValue().pData;
  // The entry goes first, so the object's destructor cannot find itself through the cache.
  m_entries.RecycleNode(n);
  delete data;
  return true;
}
