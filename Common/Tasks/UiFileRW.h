// The holder of one file handle: closing it (or destroying the holder) closes a
// valid handle once and marks the holder closed.
#pragma once

#include "win32/Win32Types.h"

class CUiFileRW {
 public:
  CUiFileRW() = default;
  explicit CUiFileRW(HANDLE handle) : m_handle(handle) {}
  virtual ~CUiFileRW();
  CUiFileRW(const CUiFileRW&) = delete;
  CUiFileRW& operator=(const CUiFileRW&) = delete;

  // Closes a valid handle and sets it to INVALID_HANDLE_VALUE; the holder.
  virtual CUiFileRW* Close();

  HANDLE GetHandle() const { return m_handle; }
  void Attach(HANDLE handle) {
    Close();
    m_handle = handle;
  }

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};
