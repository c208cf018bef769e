// Vpak archives of every layout, by number and by name: the input is an
// archive, or a layout-1 index file followed by its part files (named as the
// index names them), each piece a file of its own. Every member the archive
// lists is opened by number and by name and through the data-file openers;
// the same member must read the same bytes every way.
#include <cstring>
#include <string>
#include <vector>

#include "Lib/app/DataFile.h"
#include "Lib/app/File.h"
#include "Lib/app/Vpak.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

constexpr DWORD kMostMembers = 8;
constexpr DWORD kMostBytes = 1 << 16;

// Up to kMostBytes of the member at the handle's position.
std::string ReadMember(HANDLE file, DWORD size) {
  std::string bytes(size < kMostBytes ? size : kMostBytes, '\0');
  DWORD done = 0;
  if (!bytes.empty() &&
      !ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) {
    done = 0;
  }
  bytes.resize(done);
  return bytes;
}

std::string ReadMember(CArchiveReader* reader) {
  DWORD size = 0;
  if (FAILED(reader->GetSize(&size))) return std::string();
  std::string bytes(size < kMostBytes ? size : kMostBytes, '\0');
  if (!bytes.empty() && FAILED(reader->Read(bytes.data(), static_cast<DWORD>(bytes.size()))))
    return std::string();
  return bytes;
}

// A part-file name of the index that stays a plain file of the fuzz folder.
bool IsPlainName(const std::string& path) {
  const std::string& folder = kpfuzz::Folder();
  if (path.compare(0, folder.size(), folder) != 0) return false;
  const std::string name = path.substr(folder.size());
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos && name != "a.arc";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::ClearFolder();
  const std::vector<std::string_view> parts = kpfuzz::SplitParts(data, size);
  const std::string path = kpfuzz::WriteFile("a.arc", parts[0]);

  DWORD version = 0;
  SVpakArchiveRecord record;
  std::memset(&record, 0, sizeof record);
  if (VpakGetInfo(path.c_str(), &version, &record) == VPAK_OK && record.Layout() == 1) {
    for (size_t i = 1; i < parts.size(); ++i) {
      char name[kVpakMaxName + 1];
      if (!VpakMakePartFileName(name, record.partBaseName, record.partExtension,
                                record.partDigitCount, static_cast<DWORD>(i - 1), path.c_str()) ||
          !IsPlainName(name)) {
        break;
      }
      kpfuzz::WriteFile(std::string(name).substr(kpfuzz::Folder().size()), parts[i]);
    }
  }
  SetDataFolder(kpfuzz::Folder().c_str());

  DWORD count = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  SVpakMemberInfo info;
  DWORD result = VpakOpenMemberByIndex(&file, path.c_str(), 0, &count, &info);
  if (result == VPAK_OK) CloseHandle(file);
  for (DWORD n = 0; n < count && n < kMostMembers; ++n) {
    std::memset(&info, 0, sizeof info);
    if (VpakOpenMemberByIndex(&file, path.c_str(), n, nullptr, &info) != VPAK_OK) continue;
    const std::string byNumber = ReadMember(file, info.size);
    CloseHandle(file);

    SVpakMemberInfo named;
    std::memset(&named, 0, sizeof named);
    if (VpakOpenMemberByName(&file, path.c_str(), info.name, nullptr, &named, n & 1) == VPAK_OK) {
      const std::string byName = ReadMember(file, named.size);
      CloseHandle(file);
      // (A damaged archive may hold a name twice: the name then finds another member.)
      if ((n & 1) && named.memberNumber == static_cast<INT>(n) && byName != byNumber)
        kpfuzz::Fail("a member reads differently by name");
    }
    VpakFindMember(path.c_str(), info.name);

    CArchiveReader reader;
    if (SUCCEEDED(OpenArchiveContentByIndexInMode(0, &reader, "a.arc", n, nullptr))) {
      if (ReadMember(&reader) != byNumber) kpfuzz::Fail("the data-file opener reads other bytes");
      reader.Close();
    }
    if (SUCCEEDED(OpenArchiveContentInMode(0, &reader, "a.arc", info.name, nullptr)))
      reader.Close();
  }
  // Numbers and names the archive may not hold.
  if (VpakOpenMemberByIndex(&file, path.c_str(), count, nullptr, nullptr) == VPAK_OK) {
    CloseHandle(file);
    kpfuzz::Fail("a member number beyond the count opens");
  }
  if (VpakOpenMemberByName(&file, path.c_str(), "M", nullptr, &info, true) == VPAK_OK)
    CloseHandle(file);
  // A part file is not an archive of its own.
  if (parts.size() > 1 && record.Layout() == 1) {
    char name[kVpakMaxName + 1];
    if (VpakMakePartFileName(name, record.partBaseName, record.partExtension, record.partDigitCount,
                             0, path.c_str()) &&
        IsPlainName(name) && VpakOpenMemberByIndex(&file, name, 0, nullptr, nullptr) == VPAK_OK) {
      CloseHandle(file);
    }
  }
  SetDataFolder("");
  return 0;
}
