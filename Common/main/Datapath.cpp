/*
 * Binds the program to the product library at run time. BindProductLibrary sets the default texts,
 * has g_Datapath load the module and resolve its entry points, lets the library replace the texts
 * and passes three of them on to the window and save code. The query methods call through the
 * table that Load fills, and do nothing or give null while it is not complete. Texts travel as
 * bare pointers and are not copied here.
 */
#include "Common/main/Datapath.h"

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Lib/app/Log.h"
#include "window/MessageBox.h"

namespace {

constexpr char kDefaultFrameworkName[] = "クオルン・フレームワーク";
constexpr char kDefaultDocumentsSavePath[] = "\\Qorn\\kp7365-zidir\\Savedata\\";
constexpr char kDefaultSaveSubFolder[] = "Savedata\\";
constexpr char kDefaultSystemFileName[] = "kp7365-trial-Sys.bin";
constexpr char kDefaultGlobalSaveFileName[] = "kp7365-trial-0000.bin";

constexpr int kIconId = 1;
constexpr int kBootBitmapId = 101;

// The entry points as the program calls them; results are not used.
extern "C" {
typedef int (*NamesEntry)(const char** frameworkName, const char** instanceName,
                          const char** documentsSavePath, const char** saveSubFolder,
                          const char** systemFileName, const char** globalSaveFileName,
                          DWORD* unused);
typedef int (*ScreenEntry)(void* reserved, DWORD* unused1, DWORD* unused2, DWORD* unused3,
                           DWORD width, DWORD height);
typedef int (*FoldersEntry)(const char** installFolder, const char** hdDataFolder, DWORD* unused,
                            const char** cdDataFolder);
typedef int (*SlotNameEntry)(const char** slotBaseName);
typedef int (*DocumentsEntry)(const char** subFolder, DWORD zero);
typedef const char* (*VariableMemberEntry)(DWORD zero1, DWORD zero2);
}

// Through void (*)(), the type that converts to any function type.
template <class T>
T Entry(FARPROC entry) {
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(entry));
}

}  // namespace

CDatapath g_Datapath;

SProductNames DefaultProductNames() {
  return {kDefaultFrameworkName, kDefaultInstanceName,   kDefaultDocumentsSavePath,
          kDefaultSaveSubFolder, kDefaultSystemFileName, kDefaultGlobalSaveFileName};
}

CDatapath::CDatapath() : m_module(nullptr), m_entries{} {}

CDatapath::~CDatapath() { Unload(); }

// May be called repeatedly, since a null module is skipped. The entries are cleared with the
// module because their addresses point into it; this also turns IsLoaded false.
void CDatapath::Unload() {
  if (m_module) FreeLibrary(m_module);
  m_module = nullptr;
  for (FARPROC& entry : m_entries) entry = nullptr;
}

// Unloads any earlier library first, so a second call never mixes two modules. The two error
// outputs are written on failure alone, and a caller that prints them must initialise them.
bool CDatapath::Load(int* errorIndex, DWORD* systemError, const char* libraryName) {
  Unload();
  m_module = LoadLibraryA(libraryName ? libraryName : kProductLibraryName);
  if (!m_module) {
    *errorIndex = 1;
    *systemError = GetLastError();
    return false;
  }
  for (int i = 0; i < kEntryCount; ++i) {
    // Ordinals start at 1 and slots at 0: ordinal 5 lands in m_entries[4], which is the slot
    // QueryFolders calls.
    FARPROC entry = GetProcAddress(m_module, MAKEINTRESOURCEA(i + 1));
    if (!entry) {
      *errorIndex = 2;
      *systemError = GetLastError();
      // If ordinal 6 is missing, slots 0 to 4 are already filled, so they are emptied to leave no
      // partial table. The module stays loaded, which keeps the icon and bitmap available.
      for (FARPROC& resolved : m_entries) resolved = nullptr;
      return false;
    }
    m_entries[i] = entry;
  }
  return true;
}

HICON CDatapath::LoadIcon() const {
  // Needs the module but not the entry table, so it also works after a failed resolution.
  if (!m_module) return nullptr;
  return static_cast<HICON>(
      LoadImageA(m_module, MAKEINTRESOURCEA(kIconId), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
}

HBITMAP CDatapath::LoadBootBitmap() const {
  if (!m_module) return nullptr;
  return LoadBitmapA(m_module, MAKEINTRESOURCEA(kBootBitmapId));
}

void CDatapath::QueryNames(SProductNames* names) const {
  if (!IsLoaded() || !names) return;
  DWORD unused = 0;
  // The current pointers go in by address, so a text the library does not set keeps the caller's
  // value. Fill the structure beforehand.
  Entry<NamesEntry>(m_entries[1])(&names->frameworkName, &names->instanceName,
                                  &names->documentsSavePath, &names->saveSubFolder,
                                  &names->systemFileName, &names->globalSaveFileName, &unused);
}

void CDatapath::QueryFolders(SProductFolders* folders) const {
  if (!IsLoaded() || !folders) return;
  DWORD unused[4] = {};
  Entry<FoldersEntry>(m_entries[4])(&folders->installFolder, &folders->hdDataFolder, &unused[0],
                                    &folders->cdDataFolder);
  Entry<ScreenEntry>(m_entries[3])(nullptr, &unused[1], &unused[2], &unused[3], 1024, 576);
}

const char* CDatapath::QuerySlotBaseName() const {
  if (!IsLoaded()) return nullptr;
  // Starts as null, so a library that writes nothing yields null rather than an indeterminate
  // pointer.
  const char* name = nullptr;
  Entry<SlotNameEntry>(m_entries[6])(&name);
  return name;
}

const char* CDatapath::QueryDocumentsSubFolder() const {
  if (!IsLoaded()) return nullptr;
  const char* folder = nullptr;
  Entry<DocumentsEntry>(m_entries[7])(&folder, 0);
  return folder;
}

const char* CDatapath::QueryVariableDefinitionMember() const {
  if (!IsLoaded()) return nullptr;
  return Entry<VariableMemberEntry>(m_entries[8])(0, 0);
}

void ShowDatapathError(int errorIndex, DWORD systemError) {
  char text[256];
  // The system error appears twice, in decimal and in hexadecimal: code 126 reads "126 :
  // 0x0000007E".
  StringCchPrintfA(
      text, sizeof text,
      "kp7240.dll / kp7240d.dll が見つかりません。\nErrorIndex(%d), Error(%d : 0x%08X)", errorIndex,
      static_cast<int>(systemError), systemError);
  MessageBoxA(nullptr, text, kDefaultFrameworkName, MB_OK | MB_ICONERROR);
}

bool BindProductLibrary(SProductNames* names, const char* libraryName) {
  *names = DefaultProductNames();
  int errorIndex = 0;
  DWORD systemError = 0;
  if (!g_Datapath.Load(&errorIndex, &systemError, libraryName)) {
    ShowDatapathError(errorIndex, systemError);
    return false;
  }
  // Must precede the setters below, which would otherwise receive the defaults even when the
  // library supplies its own names.
  g_Datapath.QueryNames(names);
  SetFrameworkName(names->frameworkName);
  SetSystemFileName(names->systemFileName);
  SetGlobalSaveFileName(names->globalSaveFileName);
  return true;
}
