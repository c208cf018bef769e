// The system settings file (kind "SYSM") in the save folder: the whole
// settings record and the key assignment.
//
// Layout: a header section ("QORN", the product id, "SYSM", u32 version 1)
// closed by its CRC; the body section (every setting, the per-character arrays
// sized by the configuration's character count) closed by its CRC; the
// "KyAI" key-assignment chunk. Version 0 files lack the body's last byte.
#pragma once

#include "win32/Win32Types.h"

class CGameSystemInf;
class CKeyAssignInfo;

constexpr DWORD kSystemFileVersion = 1;

// Bytes of the body section without its CRC, for a version and a character
// count.
size_t GetSystemFileBodySize(DWORD version, DWORD characterCount);

// Writes the global record and key assignment to the save folder's system
// file. Refused with 0x80040202 (and the file untouched) while the
// configuration mode is active.
HRESULT SaveSystemFile();
// Reads the save folder's system file into the global record and key
// assignment.
HRESULT LoadSystemFile();
// The defaults of the global record, then of the global key assignment;
// returns the second step's result.
bool SetDefaultSystemSettings();

// Replaces the file at path: the new file is written beside it and renamed
// over it only once it is complete and on disk.
HRESULT WriteSystemFile(const char* path, const CGameSystemInf* record, const CKeyAssignInfo* keys);
// Opens path for reading (shared reading, must exist) and reads it.
HRESULT ReadSystemFile(const char* path, CGameSystemInf* record, CKeyAssignInfo* keys);

// The whole layout at the file's position. A null record or key assignment
// gives E_INVALIDARG. Reading checks the header, the version (0 or 1), both
// CRCs and the key chunk before anything is stored: on any failure the record
// and the key assignment stay exactly as they were. Wrong magic, product,
// kind or version, or a bad CRC: 0x8007049C. The record's character arrays
// must exist.
HRESULT WriteSystemData(HANDLE file, const CGameSystemInf* record, const CKeyAssignInfo* keys);
HRESULT ReadSystemData(HANDLE file, CGameSystemInf* record, CKeyAssignInfo* keys);
