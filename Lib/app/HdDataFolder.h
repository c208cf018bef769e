// The HD data folder: where the picture containers (".4ag") and other loose
// data files live, given by the product library at start-up. Names of data
// files are appended to it ("%s%s").
#pragma once

// Sets the folder; one without the final backslash gets one. False when it is
// missing or longer than 259 characters (the folder is then left unchanged).
bool SetHdDataFolder(const char* folder);
// The HD data folder, ending in a backslash ("" until set).
const char* GetHdDataFolder();

// The CD data folder (voice banks), set and kept the same way.
bool SetCdDataFolder(const char* folder);
const char* GetCdDataFolder();
