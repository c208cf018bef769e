/*
 * Gives the targets one process-wide environment and the file, input, graphics and configuration
 * helpers that work on it. Begin has to run before the file helpers, because it makes the
 * temporary folder and stores its path twice: in host form for std::filesystem and in backslash
 * form for CreateFileA. The recording device and the configuration are made on demand and kept in
 * function statics, so later inputs reuse them. A broken check ends in Fail, which aborts the
 * process.
 */
#include "support/FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/GameRes/ApplicationConfig.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"
#include "window/MessageBox.h"

namespace kpfuzz {
namespace {

// Stays empty until mkdtemp has succeeded, so RemoveFolder has nothing to delete before that.
std::filesystem::path g_hostFolder;
std::string g_folder;

int DropLine(DWORD, const char*, uintptr_t) { return 0; }
int PrintLine(DWORD, const char* text, uintptr_t) {
  std::fprintf(stderr, "log: %s\n", text);
  return 0;
}

// Runs from atexit, so the folder stays on disk after Fail: abort skips exit handlers. The
// error_code overload keeps a failed removal from throwing during exit.
void RemoveFolder() {
  std::error_code ec;
  if (!g_hostFolder.empty()) std::filesystem::remove_all(g_hostFolder, ec);
}

void MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kpfuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) Fail("cannot make the fuzz folder");
  g_hostFolder = pattern;
  g_folder = pattern;
  // For example /tmp/kpfuzz-ab12cd becomes \tmp\kpfuzz-ab12cd\, and file names can then be
  // appended directly.
  for (char& c : g_folder)
    if (c == '/') c = '\\';
  g_folder += '\\';
  std::atexit(&RemoveFolder);
}

std::filesystem::path HostPath(const std::string& name) {
  std::string relative = name;
  for (char& c : relative)
    if (c == '\\') c = '/';
  return g_hostFolder / relative;
}

void PutLe32(std::vector<BYTE>& bytes, DWORD value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
}

void PutBytes(std::vector<BYTE>& bytes, std::string_view text) {
  for (char c : text) bytes.push_back(static_cast<BYTE>(c));
}

}  // namespace

void Begin() {
  static bool ready = false;
  if (!ready) {
    ready = true;
    // KP_FUZZ_LOG=1 shows the engine's log lines (to see why an input fails).
    const char* log = std::getenv("KP_FUZZ_LOG");
    SetLogLineHook(log && *log == '1' ? &PrintLine : &DropLine);
    SetLogMessageHook(&DropLine);
    kp::platform::UseScriptedMessageBoxes(IDOK);
    SetMainThreadId(GetCurrentThreadId());
    MakeFolder();
  }
  // Runs on every call, not just the first, so one input's message boxes are not seen by the next.
  kp::platform::TakeRecordedMessageBoxes();
}

const std::string& Folder() { return g_folder; }

// Removes the entries but keeps the folder itself, so both stored paths stay valid.
void ClearFolder() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(g_hostFolder, ec))
    std::filesystem::remove_all(entry.path(), ec);
}

// The stream is closed by its destructor on return, before the caller can open the returned path.
std::string WriteFile(const std::string& name, const void* bytes, size_t size) {
  const std::filesystem::path path = HostPath(name);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!out) Fail("cannot write a fuzz file");
  return g_folder + name;
}

HANDLE OpenRead(const std::string& enginePath) {
  return CreateFileA(enginePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE CreateScratch(const std::string& name) {
  return CreateFileA((g_folder + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadAll(HANDLE file) {
  std::string bytes;
  // Rewinds first, since a handle just written to stands at its end; a failed seek gives an empty
  // string.
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return bytes;
  char buffer[4096];
  DWORD done = 0;
  while (ReadFile(file, buffer, sizeof buffer, &done, nullptr) && done > 0)
    bytes.append(buffer, done);
  return bytes;
}

// The views point into data and are valid only as long as it is. N separators give N + 1 parts, so
// an empty input still gives one empty part.
std::vector<std::string_view> SplitParts(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const size_t at = rest.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kPartSeparator.size());
  }
  parts.push_back(rest);
  return parts;
}

BYTE CInput::Byte() {
  if (m_size == 0) return 0;
  --m_size;
  return *m_data++;
}

// Little-endian, with missing high bytes read as zero: if only 01 02 is left, the result is
// 0x0201.
DWORD CInput::Dword() {
  DWORD value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<DWORD>(Byte()) << (8 * i);
  return value;
}

bool UseRecordingDevice() {
  static IDirect3D9* d3d = nullptr;
  static bool made = false;
  if (!made) {
    // Set before the attempt, so a failed creation is not retried; later calls then return false
    // through the GetDevice check.
    made = true;
    static D3D9RecordingConfig config;
    d3d = KpDirect3DCreate9Recording(&config);
    if (!d3d) return false;
    static D3DPRESENT_PARAMETERS params;
    std::memset(&params, 0, sizeof params);
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    params.Windowed = TRUE;
    params.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
    if (FAILED(g_Graphics.CreateDevice(
            d3d, 0, D3DDEVTYPE_HAL, params.hDeviceWindow,
            D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, D3DFMT_X8R8G8B8,
            D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 720, 1024, 768, true))) {
      return false;
    }
  }
  if (!g_Graphics.GetDevice()) return false;
  if (D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice())) recorder->ClearCalls();
  return true;
}

bool UseApplicationConfig(DWORD characterCount) {
  // Changed only after a successful load, so a failed one is tried again on the next call.
  static DWORD loaded = 0xFFFFFFFFu;
  if (loaded == characterCount) return true;
  // Scenario name, channel values, fades, title music, N, voice rows; then the
  // default entry and N character entries of 38 bytes; then their names.
  kp::cd3::Table table;
  std::vector<BYTE>& d = table.data;
  PutBytes(d, "\x04main");
  for (int i = 0; i < 8; ++i) PutLe32(d, i == 0 ? 0x7F : 50);
  PutBytes(d, "\xE8\x03\xE8\x03");
  PutLe32(d, 1);
  PutLe32(d, characterCount);
  PutLe32(d, 4);
  // The records' operands: the first character entry, and the names.
  table.code.push_back({1, 0, static_cast<DWORD>(d.size()) + 38});
  // The data is 53 bytes long here, so the first character entry is at 53 + 38 = 91. With 3
  // characters, 4 * 38 = 152 bytes are added and the names start at 205.
  d.resize(d.size() + (characterCount + 1) * 38u, 1);
  table.code.push_back({1, 0, static_cast<DWORD>(d.size())});
  for (DWORD i = 0; i <= characterCount; ++i) {
    // The literal is split because "\x02c" would be read as one hex escape.
    PutBytes(d,
             "\x02"
             "c");
    d.push_back(static_cast<BYTE>('0' + i % 10));
  }
  std::vector<BYTE> bytes;
  std::string error;
  if (!kp::cd3::WriteTable(table, &bytes, &error)) return false;
  const std::string folder = "config";
  WriteFile(folder + "\\kp7340\\Application.Config.cd3", bytes.data(), bytes.size());
  if (!SetDataFolder((g_folder + folder + "\\").c_str())) return false;
  // The load runs again whenever the count changes, so the globals of the previous one are
  // released first.
  ReleaseGameGlobal();
  const bool ok = SUCCEEDED(LoadApplicationConfig());
  SetDataFolder("");
  if (ok) loaded = characterCount;
  return ok;
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz target check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace kpfuzz
