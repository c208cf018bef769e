// A ".cd3" table loaded from fuzz input, as the engine loads a member: from a
// file handle, the member size being the input's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Game/CdReader/CdReader3Factor.h"

namespace kpfuzz {

// Writes the bytes to the file name of the fuzz folder and loads the table
// from it; false when the table is refused.
bool LoadCd3(CCdReader3Factor* table, std::string_view bytes, const char* name = "t.cd3");

// The name of a name-table record (its bytes, which may hold zeros).
inline std::string NameOf(const SCd3NameRecord* record) {
  return std::string(record->GetName(), record->length);
}

}  // namespace kpfuzz
