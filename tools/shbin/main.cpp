// shbin: writes and lists the pixel-shader archive "sh.bin", and writes and
// reads "MOZ0" mosaic records.
//
//   shbin create ARCHIVE [MEMBER=PROGRAM]...
//   shbin list ARCHIVE
//   shbin moz0 OUTFILE [KIND,A,B,C,D]...
//   shbin moz0-list FILE
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Lib/app/Log.h"
#include "Lib/app/Vpak.h"
#include "Lib/app/VpakWriter.h"
#include "Lib/user/gaf004/Gaf004Writer.h"
#include "Lib/user/gaf004/MosaicArea.h"
#include "d3d9/D3D9.h"
#include "tools/common/EngineTool.h"
#include "win32/Win32.h"

namespace {

// Four commands work on two unrelated formats. create and list deal with an archive whose shader
// members do not hold shader code but a short blob with the name of a built-in device program,
// which AddShader stores and ProgramOf reads back. moz0 and moz0-list write and read mosaic
// records, with ParseArea turning each argument into one area. Handlers receive only the arguments
// after their command, so argv[0] is the file they work on.
const char kUsage[] =
    "usage: shbin create ARCHIVE [MEMBER=PROGRAM]...\n"
    "       shbin list ARCHIVE\n"
    "       shbin moz0 OUTFILE [KIND,A,B,C,D]...\n"
    "       shbin moz0-list FILE\n"
    "\n"
    "create    writes the shader archive ARCHIVE (a Vpak archive, normally\n"
    "          \"sh.bin\"). Each MEMBER=PROGRAM stores a shader member that\n"
    "          names a built-in program of the device: texture, grayscale,\n"
    "          sepia, chroma, negpos, chromaNA, textureConst. Without pairs the\n"
    "          game's seven members are written:\n"
    "            TextureStd_2_0.pso=texture  grayscale.pso=grayscale\n"
    "            sepia_1_1.pso=sepia  ChromaStd_2_0.pso=chroma\n"
    "            negpos_1_1.pso=negpos  texture_2_0.pso=textureConst\n"
    "            chromaNA_2_0.pso=chromaNA\n"
    "list      prints one line per member: NUMBER SIZE NAME PROGRAM (\"?\" for\n"
    "          a member that is not a shader of a known program).\n"
    "moz0      writes a \"MOZ0\" mosaic record with one area per argument:\n"
    "          KIND 0 centre x, centre y, half width, half height; KIND 1\n"
    "          left, top, width, height; C and D above 0, every edge of the\n"
    "          area within the 32-bit range; at most 1024 areas.\n"
    "moz0-list reads a mosaic record as the engine does and prints one line\n"
    "          per area (KIND,A,B,C,D), or the reader's result code.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

// Each pair is the member name, then its program. Similar names do not always belong together:
// "texture_2_0.pso" gets textureConst, while the program texture goes to "TextureStd_2_0.pso".
const char* const kStandardMembers[][2] = {
    {"TextureStd_2_0.pso", "texture"}, {"grayscale.pso", "grayscale"},
    {"sepia_1_1.pso", "sepia"},        {"ChromaStd_2_0.pso", "chroma"},
    {"negpos_1_1.pso", "negpos"},      {"texture_2_0.pso", "textureConst"},
    {"chromaNA_2_0.pso", "chromaNA"},
};

constexpr kptool::EngineTool kTool("shbin", kUsage);

// Prints its own message on each failure, so Create only has to return 1.
bool AddShader(CVpakWriter* writer, const std::string& member, const std::string& program) {
  std::vector<BYTE> blob;
  if (!KpMakePixelShaderBlob(program.c_str(), &blob)) {
    fprintf(stderr, "shbin: %s: unknown program \"%s\"\n", member.c_str(), program.c_str());
    return false;
  }
  std::string name = kp::text::Utf8ToCp932(member);
  // Replacing bytes after the conversion is sound because '/' (0x2F) is never the second byte of a
  // CP932 character. The name check comes after this step so that it sees the name exactly as it
  // will be stored.
  for (char& c : name)
    if (c == '/') c = '\\';
  if (!VpakIsSafeMemberName(name.c_str())) {
    fprintf(stderr, "shbin: %s: member name refused\n", member.c_str());
    return false;
  }
  if (FAILED(writer->AddBytes(name.c_str(), blob.data(), blob.size()))) {
    kTool.FailWithLog(member + ": cannot add the member");
    return false;
  }
  return true;
}

int Create(int argc, char** argv) {
  if (argc < 1) return kTool.Usage();
  std::string archivePath;
  if (!kTool.EnginePath(argv[0], &archivePath)) return 1;
  CVpakWriter writer;
  // Here argc counts the archive and the pairs. Pairs given on the command line replace the
  // standard set; they are not added to it.
  if (argc == 1) {
    for (const auto& member : kStandardMembers)
      if (!AddShader(&writer, member[0], member[1])) return 1;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    // The split is at the first '=', so a member name cannot contain one. An empty member name is
    // refused here, while an empty program name is left for AddShader to judge.
    if (eq == std::string::npos || eq == 0) {
      fprintf(stderr, "shbin: %s: expected MEMBER=PROGRAM\n", arg.c_str());
      return 2;
    }
    if (!AddShader(&writer, arg.substr(0, eq), arg.substr(eq + 1))) return 1;
  }
  if (HRESULT hr = writer.Write(archivePath.c_str()); FAILED(hr))
    return kTool.FailWithLog(std::string(argv[0]) + ": writing failed (" + kptool::HrText(hr) +
                             ")");
  return 0;
}

// The program a shader member names, or "?".
std::string ProgramOf(const std::vector<BYTE>& bytes) {
  // The blob starts with a 4-byte tag and a 4-byte version, and the NUL-terminated program name
  // follows at offset 8. Nine bytes is the least that leaves room for a terminator.
  if (bytes.size() < 9 || std::memcmp(bytes.data(), "KPPS", 4) != 0) return "?";
  DWORD version = 0;
  std::memcpy(&version, bytes.data() + 4, 4);
  if (version != 1) return "?";
  const char* name = reinterpret_cast<const char*>(bytes.data() + 8);
  const size_t length = strnlen(name, bytes.size() - 8);
  // strnlen returns the full remaining size when it finds no NUL. With 12 bytes in all, 4 are left
  // for the name, so a length of 4 means it is not terminated.
  if (length == bytes.size() - 8) return "?";
  std::string program(name, length);
  std::vector<BYTE> expected;
  // Building the blob again is the test that the name is a known program. A member shorter than
  // that blob is refused, but extra bytes after it are accepted and the rest of the content is not
  // compared.
  if (!KpMakePixelShaderBlob(program.c_str(), &expected) || expected.size() > bytes.size())
    return "?";
  return program;
}

int List(int argc, char** argv) {
  if (argc != 1) return kTool.Usage();
  std::string archivePath;
  if (!kTool.EnginePath(argv[0], &archivePath)) return 1;
  SVpakArchiveRecord record;
  if (DWORD r = VpakGetInfo(archivePath.c_str(), nullptr, &record)) {
    fprintf(stderr, "shbin: %s: not a readable archive (xr=%u)\n", argv[0], r);
    return 1;
  }
  for (DWORD n = 0; n < record.memberCount; ++n) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    SVpakMemberInfo info;
    if (DWORD r = VpakOpenMemberByIndex(&handle, archivePath.c_str(), n, nullptr, &info)) {
      fprintf(stderr, "shbin: %s: member %u cannot be opened (xr=%u)\n", argv[0], n, r);
      return 1;
    }
    CAutoHandle member(handle);
    // Only the start of the member is read, as ProgramOf needs no more than the blob. If a blob
    // ever grew past 72 bytes, its size test would fail and the member would be listed as "?".
    std::vector<BYTE> head(info.size < 72 ? info.size : 72);
    DWORD got = 0;
    // An empty member skips the read and is still listed, with "?" as its program.
    if (!head.empty() &&
        (!ReadFile(member.Get(), head.data(), static_cast<DWORD>(head.size()), &got, nullptr) ||
         got != head.size())) {
      fprintf(stderr, "shbin: %s: member %u cut short\n", argv[0], n);
      return 1;
    }
    printf("%u %u %s %s\n", n, info.size, kp::text::Cp932ToUtf8(info.name).c_str(),
           ProgramOf(head).c_str());
  }
  // stdout is buffered, so a write error such as a full disk may show only at this flush; it must
  // turn into a failing exit status.
  return fflush(stdout) == 0 ? 0 : 1;
}

bool ParseArea(const char* text, SMosaicAreaSource* area) {
  long values[5];
  const char* p = text;
  for (int i = 0; i < 5; ++i) {
    char* end = nullptr;
    errno = 0;
    values[i] = strtol(p, &end, 10);
    // long can be wider than 32 bits, so the range is tested by hand as well as through errno. The
    // minimum is written as a subtraction because 2147483648 does not fit a 32-bit long. end == p
    // catches an empty field, as in "0,,1,2,3".
    if (errno || end == p || values[i] < -2147483647L - 1 || values[i] > 2147483647L) return false;
    // The first four numbers must stop at a comma and the fifth at the end of the text, so both
    // "1,2,3,4" and a sixth field fail.
    if (i < 4 ? *end != ',' : *end != '\0') return false;
    p = end + 1;
  }
  if (values[0] < 0 || values[0] > 1) return false;
  area->kind = static_cast<BYTE>(values[0]);
  for (int i = 0; i < 4; ++i) area->values[i] = static_cast<LONG>(values[i + 1]);
  return true;
}

int WriteMosaic(int argc, char** argv) {
  if (argc < 1) return kTool.Usage();
  const char* outPath = argv[0];
  std::vector<SMosaicAreaSource> areas;
  for (int i = 1; i < argc; ++i) {
    SMosaicAreaSource area;
    if (!ParseArea(argv[i], &area)) {
      fprintf(stderr, "shbin: %s: expected KIND,A,B,C,D with KIND 0 or 1\n", argv[i]);
      return 2;
    }
    areas.push_back(area);
  }
  std::vector<BYTE> record;
  if (MakeMosaicRecord(areas, &record) != IMAGE_OK) {
    fprintf(stderr,
            "shbin: the areas do not make a mosaic record (at most 1024, sizes above 0,\n"
            "       edges within the 32-bit range)\n");
    return 1;
  }
  if (!kptool::WriteWholeFile(outPath, record.data(), record.size())) {
    fprintf(stderr, "shbin: %s: %s\n", outPath, strerror(errno));
    return 1;
  }
  return 0;
}

int ListMosaic(int argc, char** argv) {
  if (argc != 1) return kTool.Usage();
  FILE* in = fopen(argv[0], "rb");
  if (!in) {
    fprintf(stderr, "shbin: %s: %s\n", argv[0], strerror(errno));
    return 1;
  }
  std::vector<BYTE> bytes;
  BYTE buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
    // The limit is 16 MiB and is tested after each block, so at most one block too many is held.
    // The same test is repeated after fclose, which lets the error path return with the file
    // already closed.
    if (bytes.size() > 0x1000000) break;
  }
  fclose(in);
  if (bytes.size() > 0x1000000) {
    fprintf(stderr, "shbin: %s: too large for a mosaic record\n", argv[0]);
    return 1;
  }
  CMosaicArea mosaic;
  static const BYTE kNothing = 0;
  // data() of an empty vector may be null, so an empty file is passed as a valid pointer with
  // length 0 and the reader decides the result code.
  const int code = mosaic.ReadFromMemory(bytes.empty() ? &kNothing : bytes.data(),
                                         static_cast<UINT>(bytes.size()));
  if (code != MOSAIC_OK) {
    fprintf(stderr, "shbin: %s: not a valid mosaic record (code %d)\n", argv[0], code);
    return 1;
  }
  for (UINT i = 0; i < mosaic.GetCount(); ++i) {
    SMosaicAreaShape area;
    mosaic.GetEntry(i, &area);
    printf("%u,%d,%d,%d,%d\n", area.kind, area.values[0], area.values[1], area.values[2],
           area.values[3]);
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The hook is set before the command is dispatched, so that lines logged while it runs reach
  // CollectLogLine.
  SetLogLineHook(kptool::CollectLogLine);
  return kTool.RunCommand(
      argc, argv,
      {{"create", Create}, {"list", List}, {"moz0", WriteMosaic}, {"moz0-list", ListMosaic}});
}
