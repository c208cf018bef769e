// Data-file openers and path utilities. Game data lives in Vpak archives in
// the data folder; every member may also exist as a loose file in a folder
// named after its archive (data folder + "CDFiles\" + member for the archive
// "CDFiles.arc"). The openers choose between the two by the data-source mode
// and open a CArchiveReader on a window of the chosen file.
//
// Names that come from data, scripts or saves (archive paths and member names)
// must stay inside the data folder: rooted names, drive or network prefixes
// and ".." that climbs out of the data folder are refused (E_ACCESSDENIED) and
// logged. Climbing out of the archive's folder into the data folder is fine.
#pragma once

#include <cstddef>

#include "Lib/app/File.h"
#include "win32/Win32Types.h"

// The data folder: a path ending with a backslash, set at start-up. A folder
// given without the final backslash gets one. False when it is missing or
// longer than 259 characters (the folder is then left unchanged).
bool SetDataFolder(const char* folder);
// The data folder ("" until set).
const char* GetDataFolder();

// The data-source mode: 2, the loose file of a member when it exists and the
// archive member otherwise. The openers also understand 0 (archives only) and
// 1 (loose files only).
DWORD GetDataSourceMode();

// Opens a member of the archive at archivePath (relative to the data folder),
// or its loose file, by the data-source mode. outFromArchive (optional) gets 1
// for an archive member and 0 for a loose file, on success only.
HRESULT OpenArchiveContent(CArchiveReader* reader, const char* archivePath, const char* memberName,
                           DWORD* outFromArchive = nullptr);
HRESULT OpenArchiveContentByIndex(CArchiveReader* reader, const char* archivePath,
                                  DWORD memberIndex, DWORD* outFromArchive = nullptr);
// 0 when the member or its loose file exists, 0x80070490 when neither does,
// another failure otherwise.
HRESULT ArchiveContentExists(const char* archivePath, const char* memberName,
                             DWORD* outFromArchive = nullptr);

// The same three with an explicit data-source mode (the public ones pass
// GetDataSourceMode()).
HRESULT OpenArchiveContentInMode(DWORD mode, CArchiveReader* reader, const char* archivePath,
                                 const char* memberName, DWORD* outFromArchive);
HRESULT OpenArchiveContentByIndexInMode(DWORD mode, CArchiveReader* reader, const char* archivePath,
                                        DWORD memberIndex, DWORD* outFromArchive);
HRESULT ArchiveContentExistsInMode(DWORD mode, const char* archivePath, const char* memberName,
                                   DWORD* outFromArchive);

// The loose file of a member: folder + archive path with its extension
// replaced by a backslash, combined with the member name.
HRESULT ResolveLoosePath(char* out, size_t size, const char* dataFolder, const char* archivePath,
                         const char* memberName);
// The same for a member given by number (its name is read from the archive).
HRESULT ResolveLoosePathByIndex(char* out, size_t size, const char* dataFolder,
                                const char* archivePath, DWORD memberIndex);

// Open the archive member itself (dataFolder + archivePath).
HRESULT OpenArchiveMemberByName(CArchiveReader* reader, const char* dataFolder,
                                const char* archivePath, const char* memberName);
HRESULT OpenArchiveMemberByIndex(CArchiveReader* reader, const char* dataFolder,
                                 const char* archivePath, DWORD memberIndex);
// 0 when the archive holds the member, 0x80070490 when it (or the archive) does not.
HRESULT ArchiveHasMember(const char* dataFolder, const char* archivePath, const char* memberName);

// Opens a whole file (smaller than 0x10000000 bytes) as the reader's window.
HRESULT OpenLooseFile(CArchiveReader* reader, const char* path);

// Archive result code (Lib/app/Vpak.h) -> HRESULT.
HRESULT ArchiveResultToHResult(DWORD code);

// basePath + ".def" when that file exists (isBinary 0), else basePath + ".bin"
// (isBinary 1), else 0x80070002.
HRESULT ResolveDefinitionFile(char* out, size_t size, const char* basePath, DWORD* outIsBinary);

// True when the path names an existing file that is not a directory.
bool FileExists(const char* path);

// CombinePath results.
enum : int {
  COMBINE_PATH_OK = 0,
  COMBINE_PATH_MALFORMED = 1,
  COMBINE_PATH_TOO_LONG = 2,
};
// Joins base and relative and normalises the result: "." segments dropped,
// ".." removing the previous segment. Roots are a UNC prefix ("\\server"), a
// drive ("C:\") and, for the base, a leading single backslash (a host-absolute
// path); a rooted relative path replaces the base, a relative path starting with
// one backslash is appended to the base. Only the backslash separates segments.
int CombinePath(char* out, size_t size, const char* base, const char* relative);

// The position of the last '.', '\\' or '/' (double-byte aware), or the end of
// the text when there is none after the first character; null for no text.
const char* FindExtension(const char* text);
char* FindExtension(char* text);
// The position after the last '\\' or '/', or the start; null for no text.
const char* FindFileNamePart(const char* text);
char* FindFileNamePart(char* text);
