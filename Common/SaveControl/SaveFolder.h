// The save folder and the names of the save files in it. The folder path is
// built once at start-up and ends with a backslash; file names are appended to
// it directly.
#pragma once

#include "win32/Win32Types.h"

// Paths of this many characters or more are refused.
constexpr size_t kSaveFolderPathLimit = 211;

// Builds the save folder: the install folder followed by the save sub-folder
// ("Savedata\" when null), or, with the multi-user flag set and a documents
// folder given, the documents folder followed by "\Qorn\kp7365-zidir\Savedata\".
// A path of 211 characters or more shows "セーブフォルダのパスが長すぎます。"
// (error icon, framework caption) and gives false with the folder unchanged.
bool InitSaveFolderPath(const char* installFolder, const char* saveSubFolder,
                        const char* documentsFolder = nullptr);

// The save folder (empty until set). Texts of 260 bytes or more are cut.
void SetSaveFolderPath(const char* folder);
const char* GetSaveFolderPath();

// The names of the system settings file and the global save file; the product
// library may replace them at start-up (null restores the default).
void SetSystemFileName(const char* name);
const char* GetSystemFileName();
void SetGlobalSaveFileName(const char* name);
const char* GetGlobalSaveFileName();

// Save folder + name into out (size bytes); false (logged) when it does not fit.
bool MakeSaveFolderFilePath(char* out, size_t size, const char* name);
