// Definition files in both forms. The first byte picks the form of the rest:
// odd, the compiled form ("DTFA"); even, the text form, which is also
// compiled, and whose compiled form must then make exactly the handler calls
// (tokens, types, kinds, result) that the text made.
#include <string>
#include <vector>

#include "Lib/user/DefFile.h"
#include "support/DefInput.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

std::vector<std::string>* g_calls = nullptr;

HRESULT Record(const DefTokenList& tokens, INT kind, void*) {
  std::string call = std::to_string(kind);
  for (const SDefToken& token : tokens) {
    call += '|';
    call += std::to_string(token.type);
    call += token.text;
  }
  if (g_calls) g_calls->push_back(call);
  // A handler may refuse a statement: the parse ends with its result.
  return tokens.size() > 1 && std::string(tokens[1].text) == "refuse" ? E_ACCESSDENIED : S_OK;
}

const SDefKeyword kInner[] = {
    {"part", "in", Record, nullptr},      {"text", "s", Record, nullptr},
    {"any", "?*", Record, nullptr},       {"$EndBlock", "", Record, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const SDefKeyword kBlock[] = {
    {"frame", "nnnn", Record, kInner},
    {"name", "s", Record, nullptr},
    {"$EndBlock", "", Record, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const SDefKeyword kRoot[] = {
    {"window", "i", Record, kBlock}, {"set", "in", Record, nullptr},
    {"name", "s", Record, nullptr},  {"any", "?*", Record, nullptr},
    {"none", "", Record, nullptr},   {"star", "*", Record, nullptr},
    {"block", "*", Record, kInner},  {nullptr, nullptr, nullptr, nullptr},
};

// The handler calls and result of parsing bytes in one form.
HRESULT Parse(std::string_view bytes, bool compiled, std::vector<std::string>* calls) {
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile(compiled ? "d.bin" : "d.def", bytes));
  g_calls = calls;
  const HRESULT hr = ParseDefFile(file, static_cast<DWORD>(bytes.size()), compiled, kRoot,
                                  kpfuzz::DropDefError, nullptr);
  g_calls = nullptr;
  CloseHandle(file);
  return hr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    std::vector<std::string> calls;
    Parse(bytes, true, &calls);
    return 0;
  }
  std::vector<std::string> textCalls;
  const HRESULT textResult = Parse(bytes, false, &textCalls);

  std::vector<BYTE> compiled;
  if (!kpfuzz::CompileDefText(bytes, &compiled)) return 0;
  std::vector<std::string> compiledCalls;
  const HRESULT compiledResult = Parse(kpfuzz::AsText(compiled), true, &compiledCalls);
  if (compiledCalls != textCalls) kpfuzz::Fail("the compiled form makes other handler calls");
  if (compiledResult != textResult) kpfuzz::Fail("the compiled form parses with another result");
  return 0;
}
