// vpak: writes, lists and extracts Vpak archives.
//
//   vpak create [--layout 0|1] [--part-size BYTES] ARCHIVE [NAME=]FILE...
//   vpak list ARCHIVE
//   vpak extract ARCHIVE NAME|#NUMBER OUTFILE
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Lib/app/Log.h"
#include "Lib/app/Vpak.h"
#include "Lib/app/VpakWriter.h"
#include "tools/common/EngineTool.h"
#include "win32/Win32.h"

namespace {

// Command-line front end that packs host files into a Vpak archive, lists its members or copies
// one member out. A command handler gets the arguments after its own name and returns the exit
// status: 0, 1 for a failure, 2 for wrong arguments. Archive paths first go through
// kTool.EnginePath, and member names cross between UTF-8 on the command line and CP932 with
// backslashes in the archive. Creating queues the files in a CVpakWriter and then writes once,
// while listing and extracting open members through the Vpak functions, whose nonzero result codes
// become messages.
const char kUsage[] =
    "usage: vpak create [--layout 0|1] [--part-size BYTES] ARCHIVE [NAME=]FILE...\n"
    "       vpak list ARCHIVE\n"
    "       vpak extract ARCHIVE NAME|#NUMBER OUTFILE\n"
    "\n"
    "create   writes ARCHIVE with one member per FILE, numbered in the order\n"
    "         given. NAME is the member name (default: the file's name without\n"
    "         its folders); '/' in NAME becomes the engine's '\\'. Names are\n"
    "         stored in CP932 and must be relative: no leading separator, no\n"
    "         drive, no empty, \".\" or \"..\" segments, at most 260 bytes, and\n"
    "         unique ignoring the case of single-byte ASCII letters (a double-\n"
    "         byte character compares as it stands). A FILE whose path holds\n"
    "         '=' must be given as NAME=FILE.\n"
    "         --layout 0 (default) writes one file. --layout 1 writes ARCHIVE as\n"
    "         an index file plus part files BASE000.EXT, BASE001.EXT ... beside\n"
    "         it (BASE and EXT from ARCHIVE's name; more digits past 999 parts)\n"
    "         and prints their paths. A new part file is started when the\n"
    "         current one would grow past --part-size bytes (default 1 GiB);\n"
    "         a larger member gets a part file of its own.\n"
    "list     prints one line per member in member-number order:\n"
    "         NUMBER SIZE NAME (names in UTF-8).\n"
    "extract  writes the member named NAME (case of single-byte ASCII\n"
    "         letters ignored), or member number NUMBER with #NUMBER, to\n"
    "         OUTFILE.\n"
    "\n"
    "Members hold at most 0x80000000 bytes; an archive at most 65536 members.\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

constexpr kptool::EngineTool kTool("vpak", kUsage);

const char* ResultText(DWORD code) {
  switch (code) {
    case VPAK_E_READ: return "read failed or file too short";
    case VPAK_E_OPEN: return "cannot open the file";
    case VPAK_E_INDEX: return "member number too large";
    case VPAK_E_FORMAT: return "not a Vpak archive (or a part file)";
    case VPAK_E_CRC: return "CRC mismatch";
    case VPAK_E_NO_MEMBER: return "no such member";
    case VPAK_E_SEEK: return "seek failed";
    case VPAK_E_VERSION: return "unsupported version";
    case VPAK_E_MALFORMED: return "malformed record";
    case VPAK_E_ACCESS_DENIED: return "access denied";
    case VPAK_E_SHARING: return "file in use";
    case VPAK_E_FILE_NOT_FOUND: return "file not found";
    case VPAK_E_PATH_NOT_FOUND: return "folder not found";
    default: return "failed";
  }
}

// The numeric code is appended because ResultText gives the same "failed" for codes it doesn't
// list. The return value is the command's exit status.
int ArchiveFailure(const char* archive, DWORD code) {
  return kTool.FailWithLog(std::string(archive) + ": " + ResultText(code) +
                           " (xr=" + std::to_string(code) + ")");
}

// UTF-8 member name from the command line -> CP932 with backslashes.
bool ToMemberName(const std::string& utf8, std::string* out) {
  // CP932 holds far fewer characters than UTF-8, so the name is converted there and back and
  // refused if it changed. This must come before the slash replacement below, which would itself
  // make the two differ.
  std::string cp932 = kp::text::Utf8ToCp932(utf8);
  if (kp::text::Cp932ToUtf8(cp932) != utf8) {
    fprintf(stderr, "vpak: %s: member name has characters that CP932 cannot hold\n", utf8.c_str());
    return false;
  }
  for (char& c : cp932)
    if (c == '/') c = '\\';  // '/' is never a CP932 trail byte
  // Checked on the converted bytes, since the 260-byte limit and the separators concern the stored
  // form, not the UTF-8 text.
  if (!VpakIsSafeMemberName(cp932.c_str())) {
    fprintf(stderr,
            "vpak: %s: member name refused (must be a relative name of at most "
            "260 bytes without empty, \".\" or \"..\" segments)\n",
            utf8.c_str());
    return false;
  }
  *out = cp932;
  return true;
}

// Accepts a whole decimal number above zero; *out is left alone on failure.
bool ParseSize(const char* text, ULONGLONG* out) {
  if (!text || !*text) return false;
  // strtoull reports overflow through errno and doesn't clear it on success, so an old value has
  // to be reset first.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text, &end, 10);
  // A nonzero *end means trailing text, as in "12k". The '-' test is needed because strtoull
  // accepts a minus sign and wraps the value to a huge positive one.
  if (errno || *end || text[0] == '-' || v == 0) return false;
  *out = v;
  return true;
}

int Create(int argc, char** argv) {
  CVpakWriter writer;
  int i = 0;
  // Options are read up to the first argument without "--", so they must precede ARCHIVE. An
  // option that lacks its value falls through to the usage text.
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    if (strcmp(argv[i], "--layout") == 0 && i + 1 < argc) {
      const char* v = argv[++i];
      if (strcmp(v, "0") != 0 && strcmp(v, "1") != 0) {
        fprintf(stderr, "vpak: --layout takes 0 or 1\n");
        return 2;
      }
      // The check above leaves just "0" or "1", so the digit difference is the layout number.
      writer.SetLayout(static_cast<DWORD>(v[0] - '0'));
    } else if (strcmp(argv[i], "--part-size") == 0 && i + 1 < argc) {
      ULONGLONG size = 0;
      if (!ParseSize(argv[++i], &size)) {
        fprintf(stderr, "vpak: --part-size takes a positive number of bytes\n");
        return 2;
      }
      writer.SetPartSize(size);
    } else {
      return kTool.Usage();
    }
  }
  // ARCHIVE and at least one FILE must remain; an empty archive cannot be requested.
  if (argc - i < 2) return kTool.Usage();
  const char* archive = argv[i++];
  std::string archivePath;
  if (!kTool.EnginePath(archive, &archivePath)) return 1;

  for (; i < argc; ++i) {
    std::string arg = argv[i];
    std::string nameUtf8, file;
    // The first '=' splits the argument: "a=b=c" stores file "b=c" as member "a".
    size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      nameUtf8 = arg.substr(0, eq);
      file = arg.substr(eq + 1);
    } else {
      file = arg;
      size_t slash = file.find_last_of('/');
      nameUtf8 = slash == std::string::npos ? file : file.substr(slash + 1);
    }
    std::string name, filePath;
    if (!ToMemberName(nameUtf8, &name)) return 1;
    if (!kTool.EnginePath(file.c_str(), &filePath)) return 1;
    if (FAILED(writer.AddFile(name.c_str(), filePath.c_str())))
      return kTool.FailWithLog(file + ": cannot add as \"" + nameUtf8 + "\"");
  }
  // Runs after the whole list has been accepted, so a refused name or file ends the command before
  // Write is called.
  if (HRESULT hr = writer.Write(archivePath.c_str()); FAILED(hr))
    return kTool.FailWithLog(std::string(archive) + ": writing failed (" + kptool::HrText(hr) +
                             ")");
  // Part paths come back in engine form; they are printed as host paths where that conversion
  // works, otherwise as the engine path in UTF-8.
  for (const std::string& part : writer.GetPartPaths()) {
    char host[4096];
    if (kp::platform::HostPathFromEnginePath(part.c_str(), host, sizeof host))
      printf("%s\n", host);
    else
      printf("%s\n", kp::text::Cp932ToUtf8(part).c_str());
  }
  return 0;
}

int List(int argc, char** argv) {
  if (argc != 1) return kTool.Usage();
  std::string archivePath;
  if (!kTool.EnginePath(argv[0], &archivePath)) return 1;
  SVpakArchiveRecord record;
  if (DWORD r = VpakGetInfo(archivePath.c_str(), nullptr, &record))
    return ArchiveFailure(argv[0], r);
  // Member numbers run from 0 to memberCount - 1. Each member is opened just to fill info and
  // closed at once. An error midway ends the listing with status 1, after the lines already
  // printed.
  for (DWORD n = 0; n < record.memberCount; ++n) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    SVpakMemberInfo info;
    if (DWORD r = VpakOpenMemberByIndex(&handle, archivePath.c_str(), n, nullptr, &info))
      return ArchiveFailure(argv[0], r);
    CloseHandle(handle);
    printf("%u %u %s\n", n, info.size, kp::text::Cp932ToUtf8(info.name).c_str());
  }
  // Output is buffered, so a full disk or closed pipe may show up only at this flush.
  return fflush(stdout) == 0 ? 0 : 1;
}

int Extract(int argc, char** argv) {
  if (argc != 3) return kTool.Usage();
  std::string archivePath;
  if (!kTool.EnginePath(argv[0], &archivePath)) return 1;
  const char* which = argv[1];
  const char* outPath = argv[2];

  HANDLE handle = INVALID_HANDLE_VALUE;
  SVpakMemberInfo info;
  DWORD r;
  // "#12" selects by number, while "#" and "#12a" are taken as names. A member actually named
  // "#12" therefore has to be extracted by its number.
  if (which[0] == '#' && which[1] && strspn(which + 1, "0123456789") == strlen(which + 1)) {
    errno = 0;
    unsigned long long n = strtoull(which + 1, nullptr, 10);
    // Tested before the cast to 32 bits, which would turn #4294967296 into member 0.
    if (errno || n > 0xFFFFFFFFull) return ArchiveFailure(argv[0], VPAK_E_INDEX);
    r = VpakOpenMemberByIndex(&handle, archivePath.c_str(), static_cast<DWORD>(n), nullptr, &info);
  } else {
    std::string name = kp::text::Utf8ToCp932(which);
    for (char& c : name)
      if (c == '/') c = '\\';
    r = VpakOpenMemberByName(&handle, archivePath.c_str(), name.c_str(), nullptr, &info, false);
  }
  if (r) return ArchiveFailure(argv[0], r);
  CAutoHandle member(handle);

  // Opened after the member was found, because "wb" empties an existing file: a mistyped name
  // leaves OUTFILE untouched.
  FILE* out = fopen(outPath, "wb");
  if (!out) {
    fprintf(stderr, "vpak: %s: %s\n", outPath, strerror(errno));
    return 1;
  }
  constexpr DWORD kChunk = 1u << 20;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  DWORD left = info.size;
  bool ok = true;
  // Copies in pieces of at most 1 MiB, so memory use doesn't grow with the member: 2.5 MiB takes
  // reads of 1, 1 and 0.5 MiB. A short read counts as failure, and a member of size 0 skips the
  // loop and yields an empty file.
  while (ok && left > 0) {
    DWORD want = left < kChunk ? left : kChunk;
    DWORD got = 0;
    if (!ReadFile(member.Get(), buffer.get(), want, &got, nullptr) || got != want) {
      fprintf(stderr, "vpak: %s: member data cut short\n", argv[0]);
      ok = false;
    } else if (fwrite(buffer.get(), 1, got, out) != got) {
      fprintf(stderr, "vpak: %s: %s\n", outPath, strerror(errno));
      ok = false;
    }
    left -= got;
  }
  // fclose writes out what is still buffered, so it can be the first call to fail. The test of ok
  // avoids a second message after an earlier error.
  if (fclose(out) != 0 && ok) {
    fprintf(stderr, "vpak: %s: %s\n", outPath, strerror(errno));
    ok = false;
  }
  // A partial file is removed so that it can't be mistaken for the full member.
  if (!ok) remove(outPath);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before the command runs, so that lines logged during it reach CollectLogLine.
  SetLogLineHook(kptool::CollectLogLine);
  return kTool.RunCommand(argc, argv, {{"create", Create}, {"list", List}, {"extract", Extract}});
}
