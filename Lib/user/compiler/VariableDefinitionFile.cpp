/*
 * Checks sets of scenario variable definitions and encodes them as the bytes of a "VAR" file. The
 * two public functions share no state and do not call each other, so a caller that wants a file
 * within the limits runs the check first and encodes only on S_OK. The encoder builds the header,
 * appends the entries in the caller's order and carries one CRC through all of it. The check stops
 * at the first problem and reports just that one.
 */
#include "Lib/user/compiler/VariableDefinitionFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "Lib/app/Crc16.h"

namespace {

constexpr DWORD kGlobalSlots = 20;
constexpr DWORD kLocalSlots = 300;

void PutLe32(std::vector<BYTE>* out, DWORD value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The text is cut at 511 characters, which matters because an overlong name is quoted in full by
// the caller. A null outMessage drops the text but still gives the error code.
HRESULT Refuse(std::string* outMessage, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (outMessage != nullptr) *outMessage = text;
  return E_INVALIDARG;
}

}  // namespace

HRESULT CheckVariableDefinitions(const std::vector<SVariableDefinition>& definitions,
                                 std::string* outMessage) {
  if (definitions.size() > kScenarioVariableDefinitionMax)
    return Refuse(outMessage, "%zu variables: at most %u may be defined", definitions.size(),
                  kScenarioVariableDefinitionMax);
  DWORD globals = 0;
  DWORD locals = 0;
  // One set serves both kinds, so a local and a global cannot share a name either.
  std::set<std::string> names;
  for (const SVariableDefinition& definition : definitions) {
    const char* kind = definition.local ? "local" : "global";
    const DWORD slots = definition.local ? kLocalSlots : kGlobalSlots;
    if (definition.name.empty())
      return Refuse(outMessage, "%s variable %u has no name", kind, definition.index);
    if (definition.name.size() > kScenarioVariableNameMax)
      return Refuse(outMessage, "name \"%s\" is %zu bytes long: at most %u",
                    definition.name.c_str(), definition.name.size(), kScenarioVariableNameMax);
    if (definition.name.find('\0') != std::string::npos)
      return Refuse(outMessage, "name \"%s\" holds a zero byte", definition.name.c_str());
    if (definition.index >= slots)
      return Refuse(outMessage, "%s variable \"%s\": slot %u is not below %u", kind,
                    definition.name.c_str(), definition.index, slots);
    if (!names.insert(definition.name).second)
      return Refuse(outMessage, "name \"%s\" is defined twice", definition.name.c_str());
    ++(definition.local ? locals : globals);
  }
  // Slots may repeat under different names, so 21 globals with slots below 20 get through the loop
  // and are stopped by this count.
  if (globals > kGlobalSlots)
    return Refuse(outMessage, "%u global variables: at most %u", globals, kGlobalSlots);
  if (locals > kLocalSlots)
    return Refuse(outMessage, "%u local variables: at most %u", locals, kLocalSlots);
  return S_OK;
}

std::vector<BYTE> EncodeVariableDefinitions(const std::vector<SVariableDefinition>& definitions) {
  BYTE header[32] = {'V', 'A', 'R', 0};
  const DWORD count = static_cast<DWORD>(definitions.size());
  for (int i = 0; i < 4; ++i) {
    header[4 + i] = static_cast<BYTE>(kScenarioVariableDefinitionVersion >> (8 * i));
    header[16 + i] = static_cast<BYTE>(count >> (8 * i));
  }
  std::vector<BYTE> out(header, header + sizeof header);
  WORD crc = 0;
  Crc16Update(out.data(), out.size(), &crc);

  for (const SVariableDefinition& definition : definitions) {
    std::vector<BYTE> plain;
    // Local slot 5 becomes id 0x8005, laid out as 05 80 00 00 before scrambling.
    PutLe32(&plain,
            (definition.index & 0x7FFFu) | (definition.local ? kScenarioVariableLocalBit : 0u));
    PutLe32(&plain, static_cast<DWORD>(definition.name.size()));
    plain.insert(plain.end(), definition.name.begin(), definition.name.end());
    // The CRC takes the plain bytes, so this has to come before the scrambling.
    Crc16Update(plain.data(), plain.size(), &crc);
    for (BYTE b : plain) out.push_back(ScrambleVariableDefinitionByte(b));
  }
  out.push_back(static_cast<BYTE>(crc >> 8));
  out.push_back(static_cast<BYTE>(crc));
  return out;
}
