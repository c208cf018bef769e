/*
 * Feeds fuzz bytes to the engine's table loader through a real file, then points a script reader
 * at the result.
 */
#include "support/Cd3Input.h"

#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace kpfuzz {

bool LoadCd3(CCdReader3Factor* table, std::string_view bytes, const char* name) {
  HANDLE file = OpenRead(WriteFile(name, bytes));
  if (file == INVALID_HANDLE_VALUE) return false;
  // The table closes the handle once it is loaded.
  if (SUCCEEDED(table->Load(file, static_cast<DWORD>(bytes.size())))) return true;
  // A refused load leaves the handle with this function.
  CloseHandle(file);
  return false;
}

bool SCd3Script::Load(const uint8_t* data, size_t size, bool both) {
  if (size < 1) return false;
  // A one-byte input passes the check above and gives an empty table file.
  if (!LoadCd3(&table, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)))
    return false;
  access.SetTables(&table, both ? &table : nullptr);
  access.SetVariables(globals, 4, 0x8000, locals, 8);
  return true;
}

}  // namespace kpfuzz
