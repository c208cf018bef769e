/*
 * Resetting the handle after closing makes Close repeatable, so Attach and the destructor can both
 * call it.
 */
#include "Common/Tasks/UiFileRW.h"

#include "win32/Win32.h"

CUiFileRW::~CUiFileRW() { CUiFileRW::Close(); }

CUiFileRW* CUiFileRW::Close() {
  if (m_handle != INVALID_HANDLE_VALUE) {
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }
  return this;
}
