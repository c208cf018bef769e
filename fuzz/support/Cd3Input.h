// A ".cd3" table loaded from fuzz input, as the engine loads a member: from a
// file handle, the member size being the input's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Game/CdReader/CdReader3Factor.h"
#include "Game/CdReader/ParamAccess3.h"

namespace kpfuzz {

// Writes the bytes to the file name of the fuzz folder and loads the table
// from it; false when the table is refused.
bool LoadCd3(CCdReader3Factor* table, std::string_view bytes, const char* name = "t.cd3");

// A scenario reader over a table loaded from an input's bytes after the
// first (the targets' choice byte), with small variable arrays of its own.
struct SCd3Script {
  CCdReader3Factor table;
  LONG globals[4] = {};
  LONG locals[8] = {};
  CParamAccess3 access;
  // Loads the table and points the reader at it (as its second table too
  // when both); false when the input is empty or the table is refused.
  bool Load(const uint8_t* data, size_t size, bool both);
};

// The name of a name-table record (its bytes, which may hold zeros).
inline std::string NameOf(const SCd3NameRecord* record) {
  return std::string(record->GetName(), record->length);
}

}  // namespace kpfuzz
