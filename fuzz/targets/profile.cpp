// Ini profiles: the section and key lists, every value as text (through
// buffers of several sizes) and as an integer, and the CProfile reads.
#include <cstring>
#include <string>
#include <vector>

#include "Lib/app/Profile.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

// The names of a list (each terminated, the list ending in an extra terminator).
std::vector<std::string> Names(const char* list, DWORD length, size_t most) {
  std::vector<std::string> names;
  for (DWORD at = 0; at < length && list[at] && names.size() < most;) {
    names.emplace_back(list + at);
    at += static_cast<DWORD>(names.back().size()) + 1;
  }
  return names;
}

void CheckTerminated(const char* out, DWORD size, DWORD returned) {
  if (returned >= size || std::memchr(out, 0, size) == nullptr) kpfuzz::Fail("text not terminated");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const std::string path = kpfuzz::WriteFile("p.ini", data, size);
  char list[2048];
  const DWORD listLength =
      GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, path.c_str());
  CheckTerminated(list, sizeof list, listLength);
  char small[5];
  CheckTerminated(
      small, sizeof small,
      GetPrivateProfileStringA(nullptr, nullptr, "", small, sizeof small, path.c_str()));

  // Empty names cannot be listed: they are asked for as well.
  std::vector<std::string> sections = Names(list, listLength, 8);
  sections.push_back("");
  for (const std::string& section : sections) {
    char keys[2048];
    const DWORD keysLength =
        GetPrivateProfileStringA(section.c_str(), nullptr, "", keys, sizeof keys, path.c_str());
    CheckTerminated(keys, sizeof keys, keysLength);
    CProfile profile;
    profile.SetFileName(path.c_str());
    profile.m_section = section.c_str();
    std::vector<std::string> names = Names(keys, keysLength, 8);
    names.push_back("");
    for (const std::string& key : names) {
      char out[300];
      for (DWORD room : {1u, 2u, 7u, 300u}) {
        CheckTerminated(out, room,
                        GetPrivateProfileStringA(section.c_str(), key.c_str(), "default \t", out,
                                                 room, path.c_str()));
      }
      GetPrivateProfileIntA(section.c_str(), key.c_str(), -1, path.c_str());
      profile.GetInt(key.c_str(), 7);
      CheckTerminated(out, sizeof out, profile.GetString(key.c_str(), out, sizeof out));
    }
    profile.GetInt("no such key", 3);
  }
  return 0;
}
