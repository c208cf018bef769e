/*
 * Gathers scenario names from loose files and archive members, and reads the label names out of
 * one scenario's table. Both sources of scenario names pass through AddName, which filters and
 * strips them into a set, so duplicates merge and the result comes out sorted. Names too long for
 * the jump record are left out, as a cut name would not match its scenario or label.
 */
#include "Common/DebugControl/ScenarioJumpNames.h"

#include <strings.h>
#include <cstring>
#include <set>

#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/File.h"
#include "Lib/app/Log.h"
#include "Lib/app/Vpak.h"
#include "win32/Win32.h"

namespace {

constexpr char kExtension[] = ".cd3";
// Less the terminator: 4.
constexpr size_t kExtensionLength = sizeof kExtension - 1;

// Adds the name without its ".cd3" (any case); other names are passed over.
void AddName(const char* fileName, std::set<std::string>* names) {
  const size_t length = strlen(fileName);
  // A bare ".cd3" is refused too, since it would leave an empty name; "op01.CD3" has 8 bytes and
  // gives "op01".
  if (length <= kExtensionLength ||
      strcasecmp(fileName + length - kExtensionLength, kExtension) != 0)
    return;
  const size_t nameLength = length - kExtensionLength;
  if (nameLength > kScenarioJumpMaxName) {
    LOG_WARNING("the scenario name \"%s\" is longer than %u bytes and is not offered", fileName,
                static_cast<unsigned>(kScenarioJumpMaxName));
    return;
  }
  names->emplace(fileName, nameLength);
}

}  // namespace

bool CollectScenarioJumpNames(const char* installFolder, std::vector<std::string>* names) {
  std::set<std::string> found;
  const std::string folder = installFolder ? installFolder : "";
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA((folder + "CDFiles\\*.cd3").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // AddName checks the extension again, as a three-letter wildcard can also match longer
      // extensions through short file names.
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) AddName(data.cFileName, &found);
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  bool ok = true;
  const std::string archive = folder + "CDFiles.arc";
  // A missing archive is no failure; the loose files alone then make up the list.
  if (GetFileAttributesA(archive.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // Starts at 1 so that the first open runs; that call is handed the count's address.
    DWORD count = 1;
    for (DWORD n = 0; n < count; ++n) {
      HANDLE member = INVALID_HANDLE_VALUE;
      SVpakMemberInfo info{};
      if (VpakOpenMemberByIndex(&member, archive.c_str(), n, &count, &info) != 0) {
        LOG_ERROR_HERE();
        ok = false;
        break;
      }
      // The name comes from info, so the member's handle is not needed.
      CloseHandle(member);
      AddName(info.name, &found);
    }
  }
  // Reached after an archive error as well, so the caller gets the names found up to then along
  // with false.
  names->assign(found.begin(), found.end());
  return ok;
}

bool LoadScenarioJumpLabels(const char* scenario, std::vector<std::string>* labels) {
  const std::string member = std::string(scenario ? scenario : "") + ".cd3";
  CArchiveReader reader;
  HRESULT hr = OpenArchiveContent(&reader, "CDFiles.arc", member.c_str(), nullptr);
  if (FAILED(hr)) return LOG_HR(hr), false;
  DWORD size = 0;
  hr = reader.GetSize(&size);
  if (FAILED(hr)) return LOG_HR(hr), false;
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  hr = reader.GetDuplicateHandle(&duplicate);
  if (FAILED(hr)) return LOG_HR(hr), false;
  CCdReader3Factor table;
  hr = table.Load(duplicate, size);
  // On failure the duplicate is closed here; after a successful load it is left to the table.
  if (FAILED(hr)) {
    CloseHandle(duplicate);
    return LOG_HR(hr), false;
  }
  // Cleared after the last failing exit, so on false the caller's list is unchanged.
  labels->clear();
  for (LONG i = 0; i < table.GetLabelCount(); ++i) {
    const SCd3NameRecord* record = table.GetLabelRecord(static_cast<DWORD>(i));
    if (!record) continue;
    std::string name(record->GetName(), record->length);
    // Drops padding after a terminator inside the recorded length: "main" in an 8-byte record
    // becomes 4 bytes.
    name.resize(strnlen(name.c_str(), name.size()));
    if (name.size() > kScenarioJumpMaxName) {
      LOG_WARNING("the label \"%s\" of \"%s\" is longer than %u bytes and is not offered",
                  name.c_str(), member.c_str(), static_cast<unsigned>(kScenarioJumpMaxName));
      continue;
    }
    labels->push_back(std::move(name));
  }
  return true;
}
