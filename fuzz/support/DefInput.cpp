/*
 * Turns fuzz text into compiled definition bytes by way of a file, closing the handle before
 * judging the result so that refusals also release it.
 */
#include "support/DefInput.h"

#include "Lib/user/DefCompiler.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace kpfuzz {

void DropDefError(const SourceLocation*, const char*, void*) {}

bool CompileDefText(std::string_view text, std::vector<BYTE>* compiled) {
  HANDLE file = OpenRead(WriteFile("c.def", text));
  const HRESULT hr =
      CompileDefFile(file, static_cast<DWORD>(text.size()), compiled, DropDefError, nullptr);
  CloseHandle(file);
  return SUCCEEDED(hr);
}

}  // namespace kpfuzz
