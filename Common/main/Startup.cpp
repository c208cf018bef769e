#include "Common/main/Startup.h"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Common/BackLogControl/BackLogLists.h"
#include "Common/DebugControl/DebugOverlay.h"
#include "Common/DirectGraphics/MovieTask.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ErrorReport/ExitErrorShown.h"
#include "Common/GameRes/ApplicationConfig.h"
#include "Common/Initial/Initial.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/MainWindow/TerminationSignal.h"
#include "Common/Menu/MenuLayout.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SaveTemporaries.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Common/SystemOption/ConfigMode/ConfigModeLayout.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/WindowsHelpers.h"
#include "Common/WindowControl/ChoiceWindowLayout.h"
#include "Common/WindowControl/SystemTrayLayout.h"
#include "Common/main/Boot.h"
#include "Common/main/MainLoop.h"
#include "Common/main/Shutdown.h"
#include "Game/DebugTools/DeveloperTools.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "Lib/app/Vpak.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "d3d9/D3D9.h"
#include "dialogs/CommonControls.h"
#include "gdi/FontCheck.h"
#include "win32/Win32.h"
#include "win32/Win32Com.h"
#include "win32/Win32Instance.h"
#include "win32/Win32System.h"
#include "window/MessageBox.h"
#include "window/Window.h"

namespace {

SStartupState g_state;
const char* g_productLibraryName = nullptr;
constexpr DWORD kInstanceAnswerFloor = 250;
DWORD g_retryWait = 500;
DWORD g_retryTotal = 3000;

const StartupHook kStartupHooks[kStartupHookCount] = {
    LoadApplicationConfig,  MenuStartup,    ConfigModeStartup, LoadSystemTrayLayout,
    LoadChoiceWindowLayout, BackLogStartup,
};
const ShutdownHook kShutdownHooks[kShutdownHookCount] = {
    BackLogShutdown,
    ConfigModeShutdown,
    MenuShutdown,
    ReleaseGameGlobal,
};
const StartupHook* g_startupHooks = kStartupHooks;
const ShutdownHook* g_shutdownHooks = kShutdownHooks;

// What the frame needs of sound, save data, the full-screen movie and the
// debug overlay.
class CProgramFrameServices : public IFrameServices {
 public:
  void DrawDebugOverlay() override { ShowDebugOverlayMessage(); }
  void AddPlayTime(DWORD milliseconds) override { ::AddPlayTime(milliseconds); }
  void StepVoicePlaybackFade(DWORD step) override { AdvSound::StepVoicePlaybackFade(step); }
  void PlayRequestedSystemSe() override { ::PlayRequestedSystemSe(); }
  bool IsMoviePlaying() override { return IsMoviePlayerRunning(); }
  void MovieStop() override { DestroyMoviePlayer(); }
  void MoviePause() override { PauseMoviePlayer(); }
  void MovieResume() override { ResumeMoviePlayer(); }
  void MovieBeginModeSwitch() override { SaveMoviePlayerState(); }
  void MovieSetView(const SLetterboxView& view) override {
    const LONG rect[4] = {view.x, view.y, static_cast<LONG>(view.width),
                          static_cast<LONG>(view.height)};
    RestoreMoviePlayer(rect);
  }
  bool PresentMovieFrame() override { return PresentMoviePlayerFrame(); }
};
CProgramFrameServices g_frameServices;

void ApplyProductNames(const SProductNames& names) {
  SetFrameworkName(names.frameworkName);
  SetSystemFileName(names.systemFileName);
  SetGlobalSaveFileName(names.globalSaveFileName);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether the text has a separator, walking multi-byte characters whole.
bool HasSeparator(const char* text) {
  for (const char* p = text; *p; p = CharNextA(p))
    if (IsSeparator(*p)) return true;
  return false;
}

// A relative folder path: no leading separator or drive, no ".." part.
bool IsRelativeFolder(const char* text) {
  if (!*text || IsSeparator(text[0]) || (text[0] && text[1] == ':')) return false;
  const char* part = text;
  for (const char* p = text;; p = CharNextA(p)) {
    if (!*p || IsSeparator(*p)) {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
      if (!*p) return true;
      part = p + 1;
    }
  }
}

bool IsBareFileName(const char* text) {
  return *text && !HasSeparator(text) && strcmp(text, ".") != 0 && strcmp(text, "..") != 0 &&
         text[1] != ':';
}

void KeepName(const char** name, const char* fallback, bool usable, const char* what) {
  if (*name && usable) return;
  LOG_ERROR("error : the product library's %s \"%s\" is not usable; the default is kept", what,
            *name ? *name : "(null)");
  *name = fallback;
}

// The part of a path up to and with its last separator (multi-byte aware).
size_t FolderLength(const char* path) {
  size_t length = 0;
  for (const char* p = path; *p; p = CharNextA(p))
    if (IsSeparator(*p)) length = static_cast<size_t>(p - path) + 1;
  return length;
}

// The first command-line word (quotes removed).
std::string FirstArgument(const char* commandLine) {
  if (!commandLine) return {};
  const char* p = commandLine;
  while (*p == ' ' || *p == '\t') ++p;
  std::string word;
  bool quoted = false;
  for (; *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (*p == ' ' || *p == '\t')) break;
    word += *p;
  }
  return word;
}

bool IsDirectory(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int ErrorBox(UINT icon, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Set when a start-up step told the player of its failure in a box of its
// own: the start then ends with a failure status and no second box.
bool g_startErrorShown = false;

int ErrorBox(UINT icon, const char* format, ...) {
  if (icon == MB_ICONERROR) g_startErrorShown = true;
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return ShowMessageBox(nullptr, MB_OK | icon, GetFrameworkName(), "%s", text);
}

}  // namespace

SStartupState& GetStartupState() { return g_state; }
bool IsCheatMode() { return g_state.cheat; }
void SetProductLibraryName(const char* name) { g_productLibraryName = name; }
void SetInstanceRetryWait(DWORD wait, DWORD total) {
  g_retryWait = wait;
  g_retryTotal = total;
}
void SetStartupHooks(const StartupHook* hooks) { g_startupHooks = hooks ? hooks : kStartupHooks; }
void SetShutdownHooks(const ShutdownHook* hooks) {
  g_shutdownHooks = hooks ? hooks : kShutdownHooks;
}
const ShutdownHook* GetShutdownHooks() { return g_shutdownHooks; }

// --- product names --------------------------------------------------------------------------

void CheckProductNames(SProductNames* names, const SProductNames& defaults) {
  KeepName(&names->frameworkName, defaults.frameworkName,
           names->frameworkName && *names->frameworkName, "framework name");
  KeepName(&names->instanceName, defaults.instanceName, names->instanceName && *names->instanceName,
           "instance name");
  KeepName(&names->saveSubFolder, defaults.saveSubFolder,
           names->saveSubFolder && IsRelativeFolder(names->saveSubFolder), "save sub-folder");
  KeepName(&names->systemFileName, defaults.systemFileName,
           names->systemFileName && IsBareFileName(names->systemFileName), "system file name");
  KeepName(&names->globalSaveFileName, defaults.globalSaveFileName,
           names->globalSaveFileName && IsBareFileName(names->globalSaveFileName),
           "global save file name");
}

bool IsUsableSlotBaseName(const char* name) { return name && *name && !HasSeparator(name); }

// Without the installed faces that stand for the game's Japanese faces every
// character is drawn as an empty box: the player is told which are missing.
static void WarnOfMissingFontFaces(const std::string& missing) {
  if (missing.empty()) return;
  LOG_WARNING("font faces missing : %s", missing.c_str());
  ErrorBox(MB_ICONWARNING,
           "フォント「%s」が見つかりません。\n文字が表示されない可能性があります。\n"
           "IPA フォント（fonts-ipafont-gothic）をインストールしてください。",
           missing.c_str());
}

// --- single instance ------------------------------------------------------------------------

INT32 CreateInstanceMutex(HANDLE* handle, const char* name) {
  *handle = CreateMutexA(nullptr, TRUE, name);
  const DWORD error = GetLastError();
  if (error == 0 && *handle) return 0;
  if (error == ERROR_ALREADY_EXISTS && *handle) CloseHandle(*handle);
  *handle = nullptr;
  return -1;
}

bool ActivateExistingWindow(const char* className, const char* title, DWORD timeout) {
  // The running instance holds the mutex of the instance name and brings
  // its window forward on its own thread.
  return kp::platform::ActivateInstanceWindow(g_state.names.instanceName, className, title,
                                              static_cast<int>(timeout));
}

bool FindRunningInstance(const char* className, const char* frameworkName) {
  char sheetTitle[128];
  snprintf(sheetTitle, sizeof sheetTitle, "環境設定／%s", frameworkName);
  // The whole search, answers awaited included, ends when the total has
  // passed: a holder that does not answer never keeps a start waiting longer.
  const DWORD start = GetTickCount();
  const auto remaining = [start] {
    const DWORD waited = GetTickCount() - start;
    return waited >= g_retryTotal ? 0 : g_retryTotal - waited;
  };
  // An answer is awaited for at most one wait, never less than a busy
  // machine needs for it.
  const auto answerWait = [&remaining] {
    return std::max<DWORD>(std::min(remaining(), g_retryWait), kInstanceAnswerFloor);
  };
  for (;;) {
    if (ActivateExistingWindow("#32770", sheetTitle, answerWait())) return true;
    if (ActivateExistingWindow(className, nullptr, answerWait())) return true;
    if (remaining() == 0) return false;
    Sleep(std::min(remaining(), g_retryWait));
  }
}

// --- folders --------------------------------------------------------------------------------

bool InitModuleFolder() {
  char module[261];
  const DWORD n = GetModuleFileNameA(nullptr, module, sizeof module);
  if (n == 0 || n >= sizeof module) return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
  const size_t length = FolderLength(module);
  if (length >= kStartupPathLimit) {
    ErrorBox(MB_ICONERROR, "実行ファイルのパスが長すぎます。");
    return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  memcpy(g_state.moduleFolder, module, length);
  g_state.moduleFolder[length] = '\0';
  return true;
}

bool InitDataFolders() {
  SProductFolders folders{g_state.installFolder, g_state.hdDataFolder, g_state.cdDataFolder};
  g_Datapath.QueryFolders(&folders);
  g_state.installFolder = folders.installFolder;
  g_state.hdDataFolder = folders.hdDataFolder;
  g_state.cdDataFolder = folders.cdDataFolder;
  const struct {
    const char* folder;
    const char* text;
  } checks[] = {
      {g_state.installFolder, "インストール先のパスが長すぎます。(Install)"},
      {g_state.cdDataFolder, "インストール先のパスが長すぎます。(CD)"},
      {g_state.hdDataFolder, "インストール先のパスが長すぎます。(HD)"},
  };
  for (const auto& check : checks) {
    if (!check.folder || strlen(check.folder) >= kStartupPathLimit) {
      ErrorBox(MB_ICONERROR, "%s", check.text);
      return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
    }
  }
  SetHdDataFolder(g_state.hdDataFolder);
  SetCdDataFolder(g_state.cdDataFolder);
  SetDataFolder(g_state.hdDataFolder);
  g_state.multiUser = false;
  return true;
}

bool CreateFolderPath(const char* path) {
  std::string prefix;
  for (const char* p = path;; p = CharNextA(p)) {
    if ((!*p || IsSeparator(*p)) && !prefix.empty() && !(prefix.size() == 2 && prefix[1] == ':')) {
      if (prefix.size() > 260) return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
      const DWORD attributes = GetFileAttributesA(prefix.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!CreateDirectoryA(prefix.c_str(), nullptr)) {
          const unsigned error =
              static_cast<unsigned>(GetLastError());  // before the path's conversion
          ErrorBox(MB_ICONERROR, "フォルダの作成に失敗しました。\n\ncode=%u\npath=\"%s\"", error,
                   DisplayPath(prefix.c_str()).c_str());
          return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
        }
      } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ErrorBox(MB_ICONERROR,
                 "フォルダの作成に失敗しました。\nフォルダと同名のファイルが既に存在しています。\n"
                 "ファイルの名前を変更するか、他のフォルダへ移動、または削除してください。\n\n"
                 "path=\"%s\"",
                 DisplayPath(prefix.c_str()).c_str());
        return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
      }
    }
    if (!*p) return true;
    const char* next = CharNextA(p);
    prefix.append(p, static_cast<size_t>(next - p));
  }
}

bool CheckFolders() {
  if (!IsDirectory(g_state.installFolder)) {
    ErrorBox(MB_ICONERROR,
             "インストール先のフォルダ \"%s\" が存在していません。\n"
             "正しくインストールされていないか、構成が破壊されている可能性があります。\n",
             DisplayPath(g_state.installFolder).c_str());
    return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  std::string save = GetSaveFolderPath();
  if (!save.empty()) save.pop_back();  // the trailing backslash
  const DWORD attributes = GetFileAttributesA(save.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      LOG_INFO("セーブフォルダは存在。\n");
      return true;
    }
    ErrorBox(
        MB_ICONERROR,
        "セーブフォルダの作成に失敗しました。\nセーブフォルダと同名のファイルが既に存在しています。\n"
        "ファイルの名前を変更するか、他のフォルダへ移動、または削除してください。\n\npath=\"%s\"",
        DisplayPath(save.c_str()).c_str());
    return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  LOG_INFO("セーブフォルダを作成。\n");
  if (!CreateFolderPath(save.c_str())) {
    const HRESULT hr = HResultFromLastError();
    ErrorBox(MB_ICONERROR, "セーブフォルダの作成に失敗しました。\n\npath=\"%s\"\ncode=0x%08x",
             DisplayPath(save.c_str()).c_str(), static_cast<unsigned>(hr));
    LOG_HR(hr);
    return false;
  }
  LOG_INFO("セーブフォルダ作成完了。\n");
  return true;
}

// --- hooks -----------------------------------------------------------------------------------

bool RunStartupHooks() {
  for (int i = 0; i < kStartupHookCount; ++i) {
    const HRESULT hr = g_startupHooks[i] ? g_startupHooks[i]() : E_FAIL;
    if (FAILED(hr)) {
      LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)",
                 static_cast<unsigned>(i), i);
      // An archive that is missing or damaged is reported as such, named;
      // any other failure as the general error, with the hook's own code.
      if (!DataFileFailurePath(hr).empty())
        ReportError(KP_HERE, hr);
      else
        ExitErrorReprot(KP_HERE, EXIT_ERROR_GENERAL, EXIT_ERROR_TYPE_HR, static_cast<DWORD>(hr));
      return false;
    }
  }
  return true;
}

// --- the steps ---------------------------------------------------------------------------------

void LogSystemInfo(const char* moduleFile) {
  LOG_INFO("exe : \"%s\"", DisplayPath(moduleFile).c_str());
  LOG_INFO("\"%s\" boot.", "kp7365-trial");
  LOG_INFO("%s : release build", GetFrameworkName());
  LOG_INFO("ExeEdition:Zidir:NCD");
  const DWORD v = g_state.programVersion;
  LOG_INFO("exe ver. %u.%u.%u.%u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  LOG_INFO("Main Thread ID : 0x%x", static_cast<unsigned>(GetMainThreadId()));
  // "video spec." follows once the device has named the adapters from its
  // own context (LogVideoSpec): naming them here would bring a GL context up
  // for this line alone.
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  LOG_INFO(
      "pc spec.\n  active processor mask = 0x%08x \n  number of processer = %u \n"
      "  processer architecture = %u \n  processer type = %u \n"
      "  processer level = 0x%08x \n  processer revision = 0x%08x \n",
      static_cast<unsigned>(info.dwActiveProcessorMask), info.dwNumberOfProcessors,
      info.wProcessorArchitecture, info.dwProcessorType, info.wProcessorLevel,
      info.wProcessorRevision);
}

void LogVideoSpec() {
  char video[1024];
  DescribeDisplayDevices(video, sizeof video);
  LOG_INFO("video spec.\n%s", video);
}

void LogFolders() {
  LOG_INFO(
      "マルチユーザー環境 : %s\r\nインストール先 : %s\r\nCD データフォルダ : %s\r\n"
      "HD データフォルダ: %s\r\nセーブデータフォルダ: %s\r\n",
      g_state.multiUser ? "有効" : "無効", DisplayPath(g_state.installFolder).c_str(),
      DisplayPath(g_state.cdDataFolder).c_str(), DisplayPath(g_state.hdDataFolder).c_str(),
      DisplayPath(GetSaveFolderPath()).c_str());
}

namespace {
int IgnoreLogLine(DWORD, const char*, uintptr_t) { return 0; }

// Pictures, decoded sound and archive indexes are large blocks that come and
// go with the scenes: each is mapped from the system and given back when
// freed. A fixed threshold keeps the C library from raising it after the
// first large free, which would keep every later picture's memory in the heap
// after the picture is gone.
constexpr int kLargeBlockBytes = 128 * 1024;
void ReturnLargeBlocksToTheSystem() {
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  mallopt(M_TRIM_THRESHOLD, kLargeBlockBytes);
}

// The display mode of adapter 0 as read at start-up: on the early video
// thread as soon as video runs, else when InitEnvironment asks for it.
struct SDesktopModeRead {
  std::mutex mutex;
  std::condition_variable done;
  bool pending = false;  // the early video thread will read it
  bool read = false;
  bool created = false;  // a Direct3D object could be made
  HRESULT hr = E_FAIL;
  D3DDISPLAYMODE mode{};
};
SDesktopModeRead g_desktopMode;

void ReadDesktopModeNow(bool* created, HRESULT* hr, D3DDISPLAYMODE* mode) {
  IDirect3D9* d3d = CreateDirect3D();
  *created = d3d != nullptr;
  if (!d3d) return;
  *hr = d3d->GetAdapterDisplayMode(0, mode);
  d3d->Release();
}

// On the early video thread: read, kept for InitEnvironment (which logs).
void ReadDesktopModeEarly() {
  bool created = false;
  HRESULT hr = E_FAIL;
  D3DDISPLAYMODE mode{};
  ReadDesktopModeNow(&created, &hr, &mode);
  std::lock_guard<std::mutex> lock(g_desktopMode.mutex);
  g_desktopMode.created = created;
  g_desktopMode.hr = hr;
  g_desktopMode.mode = mode;
  g_desktopMode.read = true;
  g_desktopMode.done.notify_all();
}

// Starts SDL's video and the GL driver's load beside the main thread's
// start-up; the desktop mode is read on that thread as soon as video runs.
void BeginVideoStart() {
  std::lock_guard<std::mutex> lock(g_desktopMode.mutex);
  g_desktopMode.read = false;
  g_desktopMode.pending = kp::platform::BeginEarlyVideoStart(ReadDesktopModeEarly);
}

// The current display mode of adapter 0 (1024 x 576 at 60 before the query).
bool ReadDesktopDisplayMode() {
  SetFirstAdapterDisplayMode({1024, 576, 60, 0});
  bool created = false;
  HRESULT hr = E_FAIL;
  D3DDISPLAYMODE mode{};
  {
    std::unique_lock<std::mutex> lock(g_desktopMode.mutex);
    if (g_desktopMode.pending) {
      g_desktopMode.done.wait(lock, [] { return g_desktopMode.read; });
      g_desktopMode.pending = false;
      created = g_desktopMode.created;
      hr = g_desktopMode.hr;
      mode = g_desktopMode.mode;
    } else {
      lock.unlock();
      ReadDesktopModeNow(&created, &hr, &mode);
    }
  }
  if (!created) return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error : hr=0x%08X", E_FAIL);
  KP_FAIL_IF_FAILED(hr, false);
  SetFirstAdapterDisplayMode(
      {mode.Width, mode.Height, mode.RefreshRate, static_cast<DWORD>(mode.Format)});
  return true;
}
}  // namespace

bool InitEnvironment() {
  char moduleFile[261];
  const DWORD n = GetModuleFileNameA(nullptr, moduleFile, sizeof moduleFile);
  KP_FAIL_IF(n == 0 || n >= sizeof moduleFile, false);
  std::string logPath(moduleFile, FolderLength(moduleFile));
  logPath += g_state.logFileName;
  LogFileCreate(logPath.c_str());
  if (!InitModuleFolder()) return false;
  g_state.programVersion = GetFileVersionNumber(moduleFile);
  LogSystemInfo(moduleFile);
  SetLogLineHook(IgnoreLogLine);
  SetLogMessageHook(IgnoreLogLine);
  if (!InitDataFolders()) {
    LOG_INFO("read registry failed.");
    return false;
  }
  if (!ReadDesktopDisplayMode()) return false;
  if (!InitSaveFolderPath(g_state.installFolder, g_state.names.saveSubFolder))
    return LogReturn(false, KP_HERE, LOG_LEVEL_ERROR, "error");
  if (!CheckFolders()) return false;
  RemoveStaleSaveTemporaries();  // left by a save the last run did not finish
  if (!RunStartupHooks()) return false;
  LogFolders();
  return true;
}

bool RunSettingsMode() {
  if (FAILED(LoadSystemFile())) {
    MessageBoxA(nullptr, "システム設定が見つかりませんでした。\n新規に作成します。",
                GetFrameworkName(), MB_OK | MB_ICONINFORMATION);
    LOG_INFO("system setting is newly created.\n");
    SetDefaultSystemSettings();
    StoreCentredWindowPosition();
  }
  OpenSettingsSheetWithoutOwner();
  SaveSystemFile();
  return true;
}

bool ApplyCommandLine(const char* commandLine) {
  const std::string word = FirstArgument(commandLine);
  if (word.empty()) return false;
  if (word == "setting") {
    LOG_INFO("command line option : setting");
    if (RunSettingsMode()) return true;
  }
  if (word == "boot") {
    LOG_INFO("command line option : boot");
    g_state.forceBootDialog = true;
  }
  if (word == "cheat") {
    LOG_INFO("command line option : cheat");
    g_state.cheat = true;
  }
  return false;
}

bool AppInit(HINSTANCE instance, const char* commandLine, int showCommand) {
  const char* base = g_Datapath.QuerySlotBaseName();
  if (!IsUsableSlotBaseName(base)) {
    LOG_ERROR(
        "error : the product library's slot base name \"%s\" is not usable; the default is kept",
        base ? base : "(null)");
    base = "kp7365-trial";
  }
  char pattern[260];
  snprintf(pattern, sizeof pattern, "%s-a-%%04u.bin", base);
  snprintf(g_state.slotPatternA, sizeof g_state.slotPatternA, "%s", pattern);
  snprintf(pattern, sizeof pattern, "%s-q-%%04u.bin", base);
  snprintf(g_state.slotPatternQ, sizeof g_state.slotPatternQ, "%s", pattern);
  SetSlotFileBaseName(base);

  LogInit();
  g_state.instance = instance;
  SetMainThreadId(GetCurrentThreadId());

  SBootSetting boot{};
  D3DFORMAT fullScreenFormat = D3DFMT_UNKNOWN;
  HRESULT hr = S_OK;
  std::string missingFaces;
  g_startErrorShown = false;
  if (!InitEnvironment()) {
    // A step that failed with a code has recorded it, one that showed its
    // own box has told the player; any other ends with a general failure,
    // never with code 0.
    if (!g_startErrorShown)
      ExitErrorReprot(KP_HERE, EXIT_ERROR_GENERAL, EXIT_ERROR_TYPE_HR, static_cast<DWORD>(E_FAIL));
    goto cleanup;
  }
  if (ApplyCommandLine(commandLine)) goto cleanup;
  // The fonts are looked at while the display and its driver are still being
  // brought up beside this thread: the boot step waits for them before its
  // window, and the font table and the check of the faces then find the font
  // configuration read.
  missingFaces = kp::platform::MissingJapaneseFontFaces();
  kp::platform::PrepareFontSystem();
  hr = InitBoot(instance, showCommand, &boot, g_state.forceBootDialog, &fullScreenFormat);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    LOG_TRACE("cancel");
    goto cleanup;
  }
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    goto cleanup;
  }
  LogBootRecord(boot);
  WarnOfMissingFontFaces(missingFaces);
  g_InputPlus.SetScreenSize(static_cast<LONG>(boot.width), static_cast<LONG>(boot.height));
  SetCursor(LoadCursorA(nullptr, IDC_APPSTARTING));
  hr = InitDevice(&boot, fullScreenFormat);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    goto cleanup;
  }
  return true;

cleanup:
  ShowExitErrorBox(GetMainWindow());
  if (GetMainWindow()) {
    DestroyMainWindowAfterFailedStart();
  } else {
    ClearAllReadTextFlags();
    ShutdownImageUtility();
    ReleaseScenarioVariables();
  }
  return false;
}

int WinMain(HINSTANCE instance, HINSTANCE /*previous*/, char* commandLine, int showCommand) {
  ReturnLargeBlocksToTheSystem();
  // Before video starts, so that its own handlers leave these in place.
  InstallTerminationSignals();
  TakeExitErrorShown();  // a run in this process before: its mark is not ours
  kp::platform::SetRuntimeLocale(LC_ALL, "Japanese");
  const SProductNames defaults = DefaultProductNames();
  if (!BindProductLibrary(&g_state.names, g_productLibraryName)) {
    RestoreTerminationSignals();
    return 0;
  }
  CheckProductNames(&g_state.names, defaults);
  ApplyProductNames(g_state.names);
  SetMainWindowClassName(g_state.names.instanceName);
  SetMainWindowDestroyHandler(OnDestroy);
  SetFrameServices(&g_frameServices);

  if (CreateInstanceMutex(&g_state.instanceMutex, g_state.names.instanceName) != 0) {
    FindRunningInstance(g_state.names.instanceName, g_state.names.frameworkName);
    RestoreTerminationSignals();
    return 0;
  }
  BeginVideoStart();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  // The game's archives do not change while it runs: each is opened and
  // indexed once and kept until shut-down.
  VpakKeepArchives(true);
  int exitCode = 0;
  if (AppInit(instance, commandLine, showCommand)) {
    CTaskController* controller = GetTaskController();
    RegisterPartEntries();
    if (IsCheatMode()) InstallDeveloperTools();
    if (controller && controller->GetRoot())
      SetTaskProcedure(controller->GetRoot(), InitialStart, nullptr);
    SetRunFlags(RUN_FLAG_RUNNING | RUN_FLAG_SCREEN_READY);
    LOG_INFO("main massage loop - enter");
    timeBeginPeriod(1);
    // From here a termination signal waits for the shut-down to run (a
    // second one during the shut-down changes nothing).
    AcceptTerminationRequests(true);
    exitCode = RunMessageLoop();
    timeEndPeriod(1);
    LOG_INFO("main massage loop - leave");
    if (IsCheatMode()) ReleaseDeveloperTools();
  }
  kp::platform::AwaitEarlyVideoStart();  // a start that ended before its window
  RunShutdownHooks();
  ReleaseProcessState();
  VpakKeepArchives(false);
  CoUninitialize();
  if (g_state.instanceMutex) CloseHandle(g_state.instanceMutex);
  g_state.instanceMutex = nullptr;
  LogShutdown();
  RestoreTerminationSignals();
  // A run that ended on an error reports it to whoever started the program.
  if ((TakeExitErrorShown() || g_startErrorShown) && exitCode == 0) exitCode = 1;
  return exitCode;
}
