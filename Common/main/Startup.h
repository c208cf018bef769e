// Program entry and the first half of start-up: the product library's names,
// the single instance, the log, the folders, the start-up hooks and the
// command-line words; then the boot step and the device step (Boot.h), the
// first task and the message loop. Main thread only.
#pragma once

#include <cstddef>

#include "Common/MainWindow/RunState.h"
#include "Common/main/Datapath.h"
#include "win32/Win32Types.h"

// Folders and paths are refused at this many characters or more.
constexpr size_t kStartupPathLimit = 211;

// --- the start-up state ---------------------------------------------------------------

struct SStartupState {
  HINSTANCE instance = nullptr;
  SProductNames names{};  // after the product library's replacements
  const char* logFileName = "kp7365-zidir.log";
  char slotPatternA[260] = "";  // "<base>-a-%04u.bin"
  char slotPatternQ[260] = "";  // "<base>-q-%04u.bin"
  char moduleFolder[261] = "";  // with its trailing backslash
  const char* installFolder = nullptr;
  const char* hdDataFolder = nullptr;
  const char* cdDataFolder = nullptr;
  bool multiUser = false;
  DWORD programVersion = 0xFFFFFFFFu;
  bool forceBootDialog = false;
  bool cheat = false;
  HANDLE instanceMutex = nullptr;
};
SStartupState& GetStartupState();

// --- product names ---------------------------------------------------------------------

// Keeps the product library's names only where they are usable: the system
// and global file names bare (no folder part), the save sub-folder relative
// without "..", each not empty; any other is logged and the default kept.
void CheckProductNames(SProductNames* names, const SProductNames& defaults);
// The slot base name is usable when it is not empty and has no separator.
bool IsUsableSlotBaseName(const char* name);

// --- single instance ----------------------------------------------------------------------

// 0 when this is the only instance (*handle keeps the claim), -1 otherwise.
INT32 CreateInstanceMutex(HANDLE* handle, const char* name);
// Brings the running instance forward: its settings sheet ("環境設定／"
// + framework name) when open, else its main window; tries every 500 ms and
// gives up when 3000 ms have passed, waits for answers included.
bool FindRunningInstance(const char* className, const char* frameworkName);
// One try for a window of the class and title (null: any) of the running
// instance, its answer awaited for at most timeout ms; true when it was found
// and brought forward.
bool ActivateExistingWindow(const char* className, const char* title, DWORD timeout = 1000);
// The waits of FindRunningInstance (tests make them short).
void SetInstanceRetryWait(DWORD wait, DWORD total);

// --- folders ----------------------------------------------------------------------------------

bool InitModuleFolder();
bool InitDataFolders();
bool CheckFolders();
bool CreateFolderPath(const char* path);

// --- start-up and shut-down hooks ------------------------------------------------------------

typedef HRESULT (*StartupHook)();
typedef void (*ShutdownHook)();
constexpr int kStartupHookCount = 6;
constexpr int kShutdownHookCount = 4;
// The tables (tests may put hooks of their own; null restores the program's).
void SetStartupHooks(const StartupHook* hooks);
void SetShutdownHooks(const ShutdownHook* hooks);
// Runs the six start-up hooks in order; the first failure logs
// "error : param=0x%08X, (0n%d)" with its index and gives false.
bool RunStartupHooks();

// --- the steps ----------------------------------------------------------------------------------

void LogSystemInfo(const char* moduleFile);
void LogFolders();
// The "video spec." line: the adapters as the device's own context names them
// (logged once the device exists).
void LogVideoSpec();
bool InitEnvironment();
// The command-line mode "setting": the settings sheet alone; true when it ran.
bool RunSettingsMode();
// The first command-line word: "setting" runs the settings mode (true: the
// program ends), "boot" forces the boot dialog, "cheat" sets the cheat flag;
// any other word, and every word after the first, is ignored.
bool ApplyCommandLine(const char* commandLine);
bool AppInit(HINSTANCE instance, const char* commandLine, int showCommand);
int WinMain(HINSTANCE instance, HINSTANCE previous, char* commandLine, int showCommand);

// The product library's name (tests load theirs); null: kProductLibraryName.
void SetProductLibraryName(const char* name);
