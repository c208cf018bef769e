// Writing ".cd3" data tables, and their readable text form (tools/README.md):
// compiling the text into a table and printing a table back as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Game/CdReader/CdReader3Factor.h"
#include "win32/Win32Types.h"

namespace kp::cd3 {

enum NameTableIndex : int { kLabelTable = 0, kCallTable = 1, kReturnTable = 2 };

struct Record {
  WORD code = 0;
  WORD shortOperand = 0;
  DWORD operand = 0;
};

struct Name {
  std::string name;  // CP932 bytes
  DWORD value = 0;   // byte offset of the target record in the code block
};

// A table as plain values: names in any order (the writer sorts them).
struct Table {
  std::vector<Name> names[3];  // label, call and return tables
  std::vector<Record> code;
  std::vector<BYTE> data;
};

// The file image of a table: header, the label, call and return tables
// (sorted by name, scrambled), the code and the data block, each section
// followed by its CRC-16. False with a message for a duplicate name in one
// table or a section too large for the format.
bool WriteTable(const Table& table, std::vector<BYTE>* out, std::string* error);

// A copy of a loaded table (names in table order).
void TableFromLoaded(const CCdReader3Factor& loaded, Table* out);

// Compiles the text form into a table. False with "line N: message".
bool CompileText(std::string_view source, Table* out, std::string* error);

enum class DumpStyle {
  kAuto,     // commands with parameters when the code reads as a scenario, else records
  kScript,   // commands with parameters when possible
  kRecords,  // one raw record per line
};

// Prints a table in the text form. The text is checked by compiling it back:
// the result writes exactly the bytes of the table (a scenario rendering that
// would not is replaced by the record rendering). False with a message when
// no rendering reproduces the table (a name bound to an offset that is not a
// record boundary of the code).
bool DumpText(const Table& table, DumpStyle style, std::string* out, std::string* error);

}  // namespace kp::cd3
