// Named sounds of the sound-manager channels: a channel's file name (as a
// script gives it) and the debug settings file ("SoundMG\configDebug.ini")
// that may move the folders and give loop starts. Parts: the name, then the
// settings. A name holding a path separator or ".." must find nothing; a
// found file must be an ".ogg" whose name begins with the sound's name
// (unless the name holds a wildcard).
#include <algorithm>
#include <cstring>
#include <string>

#include "Common/SoundControl/SoundMg.h"
#include "Lib/app/HdDataFolder.h"
#include "support/FuzzSupport.h"
#include "win32/Win32Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::ClearFolder();
  const auto parts = kpfuzz::SplitParts(data, size);
  if (parts.empty()) return 0;
  const std::string name(parts[0].substr(0, SOUND_MG_NAME_BYTES - 1));
  if (parts.size() > 1) kpfuzz::WriteFile("SoundMG\\configDebug.ini", parts[1]);
  for (const char* file : {"SoundMg\\BGM\\bgm_a.ogg", "SoundMg\\SE\\deep\\s_b.ogg",
                           "SoundMg\\VOICE\\0001.ogg", "other\\s_c.ogg"})
    kpfuzz::WriteFile(file, "", 0);
  SetHdDataFolder(kpfuzz::Folder().c_str());
  SetCdDataFolder(kpfuzz::Folder().c_str());

  SSoundMgOpenRecord record;
  record.isFile = 1;
  std::memcpy(record.fileName, name.c_str(), name.size() + 1);
  char path[264];
  DWORD entry = 0, loop = 0;
  bool bank = false;
  const HRESULT hr = ResolveChannelSound(record, path, sizeof path, &entry, &loop, &bank);
  const std::string cut = record.fileName;  // up to the first zero byte
  const bool unsafe =
      cut.find_first_of("\\/") != std::string::npos || cut.find("..") != std::string::npos;
  if (SUCCEEDED(hr)) {
    if (unsafe) kpfuzz::Fail("a name with a separator or .. found a file");
    if (std::memchr(path, 0, sizeof path) == nullptr) kpfuzz::Fail("path not terminated");
    const std::string found = path;
    const std::string file = found.substr(found.rfind('\\') + 1);
    // Names match as the file system does, ASCII letters in either case; "*"
    // and "?" in a name match as in any file pattern.
    const bool pattern = cut.find_first_of("*?") != std::string::npos;
    if (file.size() < 4 ||
        kp::text::CompareNoCaseAscii(file.c_str() + file.size() - 4, ".ogg") != 0 ||
        (!pattern && kp::text::CompareNoCaseAsciiN(file.c_str(), cut.c_str(), cut.size()) != 0))
      kpfuzz::Fail("found a file of another name");
  }

  // The same bytes as a voice number.
  record = SSoundMgOpenRecord{};
  record.kind = SOUND_MG_KIND_VOICE;
  std::memcpy(&record.number, parts[0].data(),
              std::min<size_t>(parts[0].size(), sizeof record.number));
  if (FAILED(ResolveChannelSound(record, path, sizeof path, &entry, &loop, &bank)) || !bank ||
      entry != (record.number - 1) % 256)
    kpfuzz::Fail("a voice number without its bank entry");
  return 0;
}
