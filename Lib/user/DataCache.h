// Loaded data objects held by a 32-bit id. The cache owns what it holds and
// deletes it, the smallest id first, when it is destroyed.
#pragma once

#include <functional>

#include "Lib/app/LinkList.h"
#include "win32/Win32Types.h"

class CDataCache {
 public:
  // Base of the objects a cache holds.
  class IData {
   public:
    virtual ~IData() {}
  };

  struct SData {
    IData* pData;  // owned; null when the entry holds nothing
  };

  typedef CLinkList<DWORD, SData, std::less<DWORD>> EntryList;

  CDataCache() {}
  virtual ~CDataCache();

  CDataCache(const CDataCache&) = delete;
  CDataCache& operator=(const CDataCache&) = delete;

  // Takes ownership of data (which may be null) under id; an object held
  // under the same id before is deleted. E_OUTOFMEMORY when no entry could be
  // made; data then stays the caller's.
  HRESULT Add(DWORD id, IData* data);
  // The object held under id, or null.
  IData* Find(DWORD id);
  // Deletes the entry of id and its object; false when there is none.
  bool Remove(DWORD id);

 private:
  EntryList m_entries;
};
