// The holder of a file mapping and one view of it: destroying the holder
// unmaps the view and then closes the mapping's handle.
#pragma once

#include "win32/Win32Types.h"

class CReadMap {
 public:
  CReadMap() = default;
  CReadMap(HANDLE mapping, LPVOID view, SIZE_T size)
      : m_mapping(mapping), m_view(view), m_size(size) {}
  virtual ~CReadMap();
  CReadMap(const CReadMap&) = delete;
  CReadMap& operator=(const CReadMap&) = delete;

  HANDLE GetMapping() const { return m_mapping; }
  LPVOID GetView() const { return m_view; }
  SIZE_T GetSize() const { return m_size; }
  // Lets go of what the holder has, as the destructor does, and holds these.
  void Attach(HANDLE mapping, LPVOID view, SIZE_T size);

 private:
  void Release();

  HANDLE m_mapping = nullptr;  // null when none
  LPVOID m_view = nullptr;
  SIZE_T m_size = 0;
};
