// The product library: the separate module that gives the program its
// product names, folders, window icon and start-up bitmap. CDatapath loads it
// by name, resolves its nine entry points by ordinal and calls them with the
// arguments the product library expects. The library's texts must stay valid
// for the whole run; folders are engine paths ending with a backslash, so a
// product library may point them at any data folder.
#pragma once

#include "win32/Win32.h"

// The product library's file, as the program names it.
inline constexpr char kProductLibraryName[] = "kp7365.zidir.dll";

// The six name texts the product library may replace (entry 2), with the
// program's defaults.
struct SProductNames {
  const char* frameworkName;      // caption of boxes and title of the main window
  const char* instanceName;       // single-instance mutex and main window class
  const char* documentsSavePath;  // not used by start-up
  const char* saveSubFolder;      // below the install folder
  const char* systemFileName;
  const char* globalSaveFileName;
};
SProductNames DefaultProductNames();

// The three folders of entry 5.
struct SProductFolders {
  const char* installFolder;
  const char* hdDataFolder;
  const char* cdDataFolder;
};

class CDatapath {
 public:
  static constexpr int kEntryCount = 9;

  CDatapath();
  virtual ~CDatapath();
  CDatapath(const CDatapath&) = delete;
  CDatapath& operator=(const CDatapath&) = delete;

  // Loads the library (libraryName null: kProductLibraryName) and resolves
  // ordinals 1 to 9. On failure *errorIndex is 1 (not loaded) or 2 (an
  // entry point missing; the library stays loaded) and *systemError the
  // system's error code of that step.
  bool Load(int* errorIndex, DWORD* systemError, const char* libraryName = nullptr);
  // Frees the library (also after a failed resolution) and clears the entries.
  void Unload();
  bool IsLoaded() const { return m_entries[kEntryCount - 1] != nullptr; }
  HMODULE GetModule() const { return m_module; }

  // Icon 1 of the library at 32 x 32 (null when missing).
  HICON LoadIcon() const;
  // Bitmap 101 of the library (null when missing); the caller deletes it.
  HBITMAP LoadBootBitmap() const;

  // Entry 2: the library may replace any of the six texts.
  void QueryNames(SProductNames* names) const;
  // Entry 5, then entry 4 (null, three ignored values, 1024, 576). Texts the
  // library leaves alone stay as they are.
  void QueryFolders(SProductFolders* folders) const;
  // Entry 7: the base name of the slot files (null when the library gives none).
  const char* QuerySlotBaseName() const;
  // Entry 8: a sub-folder of the documents folder (null when it gives none).
  const char* QueryDocumentsSubFolder() const;
  // Entry 9: the member of "CDFiles.arc" holding the scenario variable definitions.
  const char* QueryVariableDefinitionMember() const;

 private:
  HMODULE m_module;
  FARPROC m_entries[kEntryCount];
};

// The program's binding (constructed before the program starts, destroyed after).
extern CDatapath g_Datapath;

// The box shown when binding fails: "kp7240.dll / kp7240d.dll が見つかりません。
// \nErrorIndex(%d), Error(%d : 0x%08X)", error icon, no owner, the default
// framework name as caption.
void ShowDatapathError(int errorIndex, DWORD systemError);

// The first start-up steps: binds g_Datapath (showing the box on failure) and
// lets the library replace the default names (*names, defaults otherwise).
// False when the program must end.
bool BindProductLibrary(SProductNames* names, const char* libraryName = nullptr);
