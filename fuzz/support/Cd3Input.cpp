#include "support/Cd3Input.h"

#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace kpfuzz {

bool LoadCd3(CCdReader3Factor* table, std::string_view bytes, const char* name) {
  HANDLE file = OpenRead(WriteFile(name, bytes));
  if (file == INVALID_HANDLE_VALUE) return false;
  // The table closes the handle once it is loaded.
  if (SUCCEEDED(table->Load(file, static_cast<DWORD>(bytes.size())))) return true;
  CloseHandle(file);
  return false;
}

}  // namespace kpfuzz
