// Definition texts from fuzz input: an error callback that drops the
// messages, and a text's compiled form as the engine's compiler makes it.
#pragma once

#include <string_view>
#include <vector>

#include "Lib/app/Log.h"
#include "win32/Win32Types.h"

namespace kpfuzz {

// A definition-file error callback that drops the message.
void DropDefError(const SourceLocation* where, const char* message, void* user);

// Compiles the text (written to a file of the fuzz folder) into *compiled;
// false when the compiler refuses it.
bool CompileDefText(std::string_view text, std::vector<BYTE>* compiled);

// Bytes seen as the text a reader takes.
inline std::string_view AsText(const std::vector<BYTE>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace kpfuzz
