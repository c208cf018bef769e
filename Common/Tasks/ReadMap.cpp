/*
 * Lets go of the view before the mapping handle and nulls each one afterwards, so a second
 * release, or that of an empty holder, does nothing.
 */
#include "Common/Tasks/ReadMap.h"

#include "Lib/app/LastError.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

CReadMap::~CReadMap() { Release(); }

void CReadMap::Attach(HANDLE mapping, LPVOID view, SIZE_T size) {
  Release();
  m_mapping = mapping;
  m_view = view;
  m_size = size;
}

void CReadMap::Release() {
  if (m_view) {
    if (!UnmapViewOfFile(m_view)) LOG_HR(HResultFromLastError());
    m_view = nullptr;
    m_size = 0;
  }
  if (m_mapping) {
    if (!CloseHandle(m_mapping)) LOG_HR(HResultFromLastError());
    m_mapping = nullptr;
  }
}
