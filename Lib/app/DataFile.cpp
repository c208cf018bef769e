/*
 * Opens archive members, or the separate files that stand in for them, below one data folder, and
 * builds the paths for both. A request gives an archive and a member by name or index; the mode
 * picks the source, and a CArchiveReader is opened on it. Archive paths, and member names that
 * become file paths, are refused when they leave the data folder. Failures return as HRESULTs, and
 * the failing thread also keeps a note of the file concerned until it is taken, replaced or
 * cleared. Until SetDataFolder is called the folder is empty, so paths are relative to the current
 * directory.
 */
#include "Lib/app/DataFile.h"

#include "Lib/app/DataFileFailure.h"
#include "Lib/app/DataReadRecord.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Vpak.h"
#include "win32/Win32.h"

namespace {

// Counts the terminator, so the longest path that fits has MAX_PATH characters.
constexpr size_t kPathBuffer = MAX_PATH + 1;

std::mutex g_dataFolderLock;
char g_dataFolder[kPathBuffer] = "";

// Steps over one character (a double-byte character as a unit).
inline const char* NextChar(const char* p) {
  // The test of p[1] keeps a lead byte at the very end of the text from carrying the step past the
  // terminator.
  return (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) ? p + 2 : p + 1;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A name that starts at a root of its own: a separator, a drive or a UNC prefix.
bool IsRootedName(const char* s) {
  // A UNC prefix begins with a separator, so the first tests cover it. s[1] is read only when s[0]
  // is not the terminator.
  return s[0] == '\\' || s[0] == '/' || (s[0] != '\0' && s[1] == ':');
}

// True when the relative path, read from the data folder, never climbs above
// it. Both separators count, as they do for the file system.
bool StaysBelowFolder(const char* relative) {
  // The number of folders below the data folder so far. "a\..\b" runs 1, 0, 1 and passes;
  // "a\..\..\b" runs 1, 0, -1 and is refused at once, even if later parts would lead down again.
  long depth = 0;
  const char* p = relative;
  while (*p) {
    const char* start = p;
    while (*p && *p != '\\' && *p != '/') p = NextChar(p);
    size_t n = static_cast<size_t>(p - start);
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      if (--depth < 0) return false;
    } else if (n > 0 && !(n == 1 && start[0] == '.')) {
      // Empty parts and "." do not count as a level; otherwise "a\.\..\..\b" would seem to stay
      // inside.
      ++depth;
    }
    if (*p) ++p;
  }
  return true;
}

// The check of names from data, scripts and saves; logs a refusal.
HRESULT CheckDataName(const char* archivePath, const char* memberName, const char* archiveFolder) {
  bool ok = !IsRootedName(archivePath) && StaysBelowFolder(archivePath);
  if (ok && memberName) {
    // The member is judged from the folder it is joined to, not on its own. With the archive
    // "d\x.bin", the member "..\y" gives "d\x\..\y", depths 1, 2, 1, 2, and passes; it may leave
    // its own folder but not the data folder.
    std::string joined = std::string(archiveFolder) + memberName;
    ok = !IsRootedName(memberName) && StaysBelowFolder(joined.c_str());
  }
  KP_FAIL_IF_MSG(!ok, E_ACCESSDENIED,
                 "error : refused a path outside the data folder : file=\"%s\", content=\"%s\"",
                 DisplayPath(archivePath).c_str(), memberName ? memberName : "");
  return S_OK;
}

// dataFolder + archivePath into a path buffer.
HRESULT JoinArchivePath(char* out, const char* dataFolder, const char* archivePath) {
  if (HRESULT hr = CheckDataName(archivePath, nullptr, nullptr); FAILED(hr)) return hr;
  int n = std::snprintf(out, kPathBuffer, "%s%s", dataFolder, archivePath);
  // snprintf returns the length the whole text needs, so a value of kPathBuffer or more means that
  // the path was cut off.
  KP_FAIL_IF_MSG(n < 0 || static_cast<size_t>(n) >= kPathBuffer,
                 HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), "error : path too long : \"%s\"",
                 DisplayPath((std::string(dataFolder) + archivePath).c_str()).c_str());
  return S_OK;
}

// The archive path with its extension replaced by a backslash: the folder of
// its loose files, relative to the data folder.
std::string LooseFolderOf(const char* archivePath) {
  // "d\x.bin" becomes "d\x\". FindExtension returns a position inside the text or its end, so the
  // range is valid without an extension too.
  const char* ext = FindExtension(archivePath);
  return std::string(archivePath, ext) + "\\";
}

HRESULT LoosePathFromName(char* out, size_t size, const char* dataFolder, const char* archivePath,
                          const char* memberName) {
  std::string folder = LooseFolderOf(archivePath);
  // This has to come before CombinePath, which resolves ".." against the data folder's own
  // segments as well and would accept a name that climbs out of it.
  if (HRESULT hr = CheckDataName(archivePath, memberName, folder.c_str()); FAILED(hr)) return hr;
  std::string base = std::string(dataFolder) + folder;
  KP_FAIL_IF_MSG(CombinePath(out, size, base.c_str(), memberName) != COMBINE_PATH_OK, E_FAIL,
                 "error : file=\"%s\", content=\"%s\"", DisplayPath(archivePath).c_str(),
                 memberName);
  return S_OK;
}

// The reader over a handle positioned at a member's data; the handle is closed.
HRESULT OpenReaderOnHandle(CArchiveReader* reader, HANDLE handle, DWORD size) {
  CAutoHandle file(handle);
  KP_RETURN_IF_FAILED(reader->Open(file.Get(), size));
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

bool SetDataFolder(const char* folder) {
  KP_FAIL_IF(!folder, false);
  size_t n = std::strlen(folder);
  // An empty folder gets no backslash: adding one would turn relative paths into paths from the
  // root of the drive.
  bool needsSeparator = n > 0 && folder[n - 1] != '\\';
  // The last byte may be the trail byte of a double-byte character.
  if (n > 0 && !needsSeparator) {
    // Walks by characters to find where the last one starts. In code page 932 the bytes 0x95 0x5C
    // are one character whose second byte looks like a backslash; the walk stops on 0x95, and the
    // separator is still added.
    const char* last = folder;
    for (const char* p = folder; *p; p = NextChar(p)) last = p;
    needsSeparator = *last != '\\';
  }
  KP_FAIL_IF_MSG(n + (needsSeparator ? 1 : 0) >= kPathBuffer, false,
                 "error : data folder too long : \"%s\"", DisplayPath(folder).c_str());
  std::lock_guard<std::mutex> lock(g_dataFolderLock);
  std::snprintf(g_dataFolder, kPathBuffer, "%s%s", folder, needsSeparator ? "\\" : "");
  return true;
}

const char* GetDataFolder() { return g_dataFolder; }

// The openers that take no mode therefore try the loose file first and then the archive.
DWORD GetDataSourceMode() { return 2; }

// ---------------------------------------------------------------------------
// Result codes

HRESULT ArchiveResultToHResult(DWORD code) {
  // Only code 0 becomes a success, and an unknown code becomes E_FAIL. Several codes share one
  // HRESULT, so the way back is not unique; code that must tell a missing member from other
  // failures tests the archive code before converting it.
  switch (code) {
    case 0: return S_OK;
    case 2: return KP_E_CANCELLED;
    case 4: return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    case 5: return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    case 6: return HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
    case 7: return E_OUTOFMEMORY;
    case 8: return E_INVALIDARG;
    case 10:
    case 11:
    case 12:
    case 18: return KP_E_BROKEN_DATA;
    case 16: return HRESULT_FROM_WIN32(ERROR_SEEK);
    case 19: return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    case 20: return E_ACCESSDENIED;
    case 21: return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    case 22: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case 23: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    default: return E_FAIL;  // 1, 3, 9, 13, 14, 15, 17 and anything else
  }
}

namespace {
// Each thread's own note: a failure noted on one thread is never taken by
// another thread's report.
thread_local SDataFileFailure t_failure;
// Raised by each noted failure and not lowered when a note is taken or cleared, so two equal
// readings mean that this thread noted no failure in between.
thread_local unsigned t_failureCount = 0;
}  // namespace

void NoteDataFileFailure(const char* path, HRESULT hr, const char* memberName) {
  // Without a path or with a success code, the call clears the note and leaves the count alone.
  if (!path || *path == '\0' || SUCCEEDED(hr)) {
    t_failure = SDataFileFailure{};
    return;
  }
  t_failure.path = path;
  t_failure.member = memberName ? memberName : "";
  t_failure.hr = hr;
  ++t_failureCount;
}

void NoteDataContentFailure(const char* archivePath, const char* memberName, HRESULT hr) {
  char path[kPathBuffer];
  // If the full path is refused or too long, the archive path is noted as it was given. A null
  // archive path ends in clearing the note.
  if (!archivePath || FAILED(JoinArchivePath(path, GetDataFolder(), archivePath))) {
    NoteDataFileFailure(archivePath, hr, memberName);
    return;
  }
  NoteDataFileFailure(path, hr, memberName);
}

void NoteDataMemberFailure(const char* archivePath, const char* memberName, DWORD fromArchive,
                           HRESULT hr) {
  char loose[kPathBuffer];
  // For a loose file the path already identifies the member, so the note carries no member name.
  // If that path cannot be built, the note falls back to the archive and the member name.
  if (fromArchive == 0 && archivePath && memberName &&
      SUCCEEDED(LoosePathFromName(loose, sizeof loose, GetDataFolder(), archivePath, memberName))) {
    NoteDataFileFailure(loose, hr);
    return;
  }
  NoteDataContentFailure(archivePath, memberName, hr);
}

void CarryDataFileFailure(HRESULT hr) {
  // For a caller that replaces one failure code by another: TakeDataFileFailure hands a note out
  // only for an equal code, so the note has to follow the change.
  if (!t_failure.path.empty()) t_failure.hr = hr;
}

void LetDataFileFailurePass() { t_failure = SDataFileFailure{}; }

SDataFileFailure TakeDataFileFailure(HRESULT hr) {
  // The note is removed even when its code does not match, so an old note cannot turn up with a
  // later failure that happens to have the same code.
  SDataFileFailure taken = TakeAnyDataFileFailure();
  if (FAILED(hr) && taken.hr == hr) return taken;
  return SDataFileFailure{};
}

SDataFileFailure TakeAnyDataFileFailure() {
  SDataFileFailure taken = std::move(t_failure);
  // Moving leaves the strings unspecified and the code in place, so the note is emptied
  // explicitly.
  t_failure = SDataFileFailure{};
  return taken;
}

void RestoreDataFileFailure(const SDataFileFailure& failure) {
  // Passing an empty note on to NoteDataFileFailure would clear the one now held. A note that is
  // restored raises the failure count again.
  if (failure.path.empty() || SUCCEEDED(failure.hr)) return;
  NoteDataFileFailure(failure.path.c_str(), failure.hr,
                      failure.member.empty() ? nullptr : failure.member.c_str());
}

unsigned DataFileFailureCount() { return t_failureCount; }

std::string DataFileFailurePath(HRESULT hr) {
  // Only looks at the note; it stays in place for a later take.
  return FAILED(hr) && hr == t_failure.hr ? t_failure.path : std::string();
}

std::string DataFileFailureMember(HRESULT hr) {
  return FAILED(hr) && hr == t_failure.hr ? t_failure.member : std::string();
}

std::string DisplayPath(const char* enginePath) {
  if (!enginePath) return std::string();
  char host[kPathBuffer * 3];
  std::string shown;
  if (kp::platform::HostPathFromEnginePath(enginePath, host, sizeof host) &&
      kp::text::ConvertUtf8ToCp932(host, shown, true))
    return shown;
  // Separators swapped by hand, stepping over double-byte characters (whose
  // second byte may be a backslash).
  shown.clear();
  for (const char* p = enginePath; *p != '\0';) {
    const char* next = CharNextA(p);
    if (next == p + 1 && *p == '\\')
      shown.push_back('/');
    else
      shown.append(p, next);
    p = next;
  }
  return shown;
}

// ---------------------------------------------------------------------------
// Archive members and loose files

namespace {

// Opens a member of the archive in the data folder, by name or (name null) by
// index: its own handle and its record.
HRESULT OpenMemberHandle(const char* dataFolder, const char* archivePath, const char* memberName,
                         DWORD memberIndex, HANDLE* handle, SVpakMemberInfo* info) {
  // On S_OK the handle belongs to the caller, who has to close it. On a refused path it is not
  // even set, so callers must not touch it after a failure.
  char path[kPathBuffer];
  if (HRESULT hr = JoinArchivePath(path, dataFolder, archivePath); FAILED(hr)) return hr;
  *handle = INVALID_HANDLE_VALUE;
  const DWORD code = memberName
                         ? VpakOpenMemberByName(handle, path, memberName, nullptr, info, false)
                         : VpakOpenMemberByIndex(handle, path, memberIndex, nullptr, info);
  if (code != VPAK_OK) {
    const HRESULT hr = ArchiveResultToHResult(code);
    // A member the archive lacks (VPAK_E_NO_MEMBER, VPAK_E_INDEX) is not
    // the file's failure; a missing, unreadable or damaged archive is.
    if (code != VPAK_E_NO_MEMBER && code != VPAK_E_INDEX) NoteDataFileFailure(path, hr, memberName);
    // The condition is constantly true: the macro serves to log and return hr, so control does not
    // go on to the S_OK below.
    KP_FAIL_IF_MSG(true, hr, "error : \"%s\" (%s)", DisplayPath(path).c_str(),
                   memberName ? memberName : "-");
  }
  return S_OK;
}

}  // namespace

HRESULT OpenArchiveMemberByName(CArchiveReader* reader, const char* dataFolder,
                                const char* archivePath, const char* memberName) {
  KP_FAIL_IF(!reader || !dataFolder || !archivePath || !memberName, E_INVALIDARG);
  HANDLE handle;
  SVpakMemberInfo info;
  HRESULT hr = OpenMemberHandle(dataFolder, archivePath, memberName, 0, &handle, &info);
  if (FAILED(hr)) return hr;
  return OpenReaderOnHandle(reader, handle, info.size);
}

HRESULT OpenArchiveMemberByIndex(CArchiveReader* reader, const char* dataFolder,
                                 const char* archivePath, DWORD memberIndex) {
  KP_FAIL_IF(!reader || !dataFolder || !archivePath, E_INVALIDARG);
  HANDLE handle;
  SVpakMemberInfo info;
  HRESULT hr = OpenMemberHandle(dataFolder, archivePath, nullptr, memberIndex, &handle, &info);
  if (FAILED(hr)) return hr;
  return OpenReaderOnHandle(reader, handle, info.size);
}

HRESULT ArchiveHasMember(const char* dataFolder, const char* archivePath, const char* memberName) {
  KP_FAIL_IF(!dataFolder || !archivePath || !memberName, E_INVALIDARG);
  char path[kPathBuffer];
  if (HRESULT hr = JoinArchivePath(path, dataFolder, archivePath); FAILED(hr)) return hr;
  // A missing archive, or a folder in its place, counts as "member not found" here, while opening
  // a member of a missing archive is noted as a failure of that file.
  if (!FileExists(path)) return KP_E_NOT_FOUND;
  DWORD code = VpakFindMember(path, memberName);
  if (code == VPAK_OK) return S_OK;
  if (code == VPAK_E_NO_MEMBER) return KP_E_NOT_FOUND;
  LOG_ERROR("error");
  return ArchiveResultToHResult(code);
}

HRESULT OpenLooseFile(CArchiveReader* reader, const char* path) {
  KP_FAIL_IF(!reader || !path, E_INVALIDARG);
  CAutoHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    // The error is fetched before the logging, which could replace the thread's last error.
    HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    LOG_ERROR("error : hr=0x%08x, file=\"%s\"", static_cast<unsigned>(hr),
              DisplayPath(path).c_str());
    return hr;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size)) return LOG_HR(HRESULT_FROM_WIN32(GetLastError()));
  // The limit of 0x10000000 bytes (256 MiB) also keeps the cast to DWORD below from cutting off
  // high bits.
  KP_FAIL_IF_MSG(size.QuadPart < 0 || size.QuadPart >= 0x10000000, KP_E_BROKEN_DATA,
                 "error : file of 0x10000000 bytes or more : \"%s\"", DisplayPath(path).c_str());
  KP_RETURN_IF_FAILED(reader->Open(file.Get(), static_cast<DWORD>(size.QuadPart)));
  return S_OK;
}

HRESULT ResolveLoosePath(char* out, size_t size, const char* dataFolder, const char* archivePath,
                         const char* memberName) {
  KP_FAIL_IF(!out || !dataFolder || !archivePath || !memberName, E_INVALIDARG);
  return LoosePathFromName(out, size, dataFolder, archivePath, memberName);
}

HRESULT ResolveLoosePathByIndex(char* out, size_t size, const char* dataFolder,
                                const char* archivePath, DWORD memberIndex) {
  KP_FAIL_IF(!out || !dataFolder || !archivePath, E_INVALIDARG);
  HANDLE handle;
  SVpakMemberInfo info;
  // The index means something only inside the archive, so the archive has to be opened for the
  // member's name, even when the data then comes from a loose file. The handle itself is not
  // needed and is closed at once.
  HRESULT hr = OpenMemberHandle(dataFolder, archivePath, nullptr, memberIndex, &handle, &info);
  if (FAILED(hr)) return hr;
  CloseHandle(handle);
  return LoosePathFromName(out, size, dataFolder, archivePath, info.name);
}

// ---------------------------------------------------------------------------
// The openers

namespace {

// An archive member given by name, or by index when the name is null.
struct SMemberRef {
  const char* name;
  DWORD index;
};

// Opens the member in the data source mode: 0 from its archive, 1 from the
// loose file of the same name, 2 from the loose file unless its path is a
// folder or missing (then from the archive).
HRESULT OpenMemberInMode(DWORD mode, CArchiveReader* reader, const char* archivePath,
                         const SMemberRef& member, DWORD* outFromArchive) {
  // Closed before anything can fail, so after an error the reader does not still hold the previous
  // member.
  reader->Close();
  RecordDataRead(archivePath, member.name, member.index);
  const char* folder = GetDataFolder();
  char loose[kPathBuffer];
  bool useArchive = mode == 0;
  if (mode == 1 || mode == 2) {
    KP_RETURN_IF_FAILED(
        member.name
            ? ResolveLoosePath(loose, sizeof loose, folder, archivePath, member.name)
            : ResolveLoosePathByIndex(loose, sizeof loose, folder, archivePath, member.index));
    // For a missing path GetFileAttributesA returns INVALID_FILE_ATTRIBUTES, which has every bit
    // set, the directory bit included. One test thus catches both the folder and the missing file.
    if (mode == 2) useArchive = (GetFileAttributesA(loose) & FILE_ATTRIBUTE_DIRECTORY) != 0;
  } else if (mode != 0) {
    LOG_ERROR("error : data source mode %u", mode);
    return E_FAIL;
  }
  if (useArchive) {
    // OpenMemberHandle may already note the archive under its full path. Comparing the counts
    // shows whether it did, so the more general note below does not replace it.
    const unsigned notes = DataFileFailureCount();
    HRESULT hr = member.name ? OpenArchiveMemberByName(reader, folder, archivePath, member.name)
                             : OpenArchiveMemberByIndex(reader, folder, archivePath, member.index);
    if (FAILED(hr)) {
      // A member the archive lacks is the caller's to judge; a member that
      // cannot be opened names itself, unless the archive's open named it.
      if (hr != KP_E_NOT_FOUND && DataFileFailureCount() == notes)
        NoteDataContentFailure(archivePath, member.name, hr);
      if (member.name) {
        LOG_ERROR("file=\"%s\", content=\"%s\"", DisplayPath(archivePath).c_str(), member.name);
      } else {
        LOG_ERROR("file=\"%s\", content=%u", DisplayPath(archivePath).c_str(), member.index);
      }
      return LOG_HR(hr);
    }
    // Set only on success: 1 for the archive, 0 for the loose file. NoteDataMemberFailure takes
    // the same value to decide which file to name.
    if (outFromArchive) *outFromArchive = 1;
    return S_OK;
  }
  // In mode 2 a loose file that exists but cannot be opened is an error; the archive is not tried
  // after it.
  HRESULT hr = OpenLooseFile(reader, loose);
  if (FAILED(hr)) {
    if (hr != KP_E_NOT_FOUND) NoteDataFileFailure(loose, hr);
    if (!member.name) {
      LOG_ERROR("file=\"%s\"", DisplayPath(loose).c_str());
    } else if (mode == 1) {
      LOG_ERROR("file=\"%s\"", DisplayPath(archivePath).c_str());
    } else {
      LOG_ERROR("file=\"%s\". content=\"%s\"", DisplayPath(loose).c_str(), member.name);
    }
    return LOG_HR(hr);
  }
  if (outFromArchive) *outFromArchive = 0;
  return S_OK;
}

}  // namespace

HRESULT OpenArchiveContentInMode(DWORD mode, CArchiveReader* reader, const char* archivePath,
                                 const char* memberName, DWORD* outFromArchive) {
  KP_FAIL_IF(!reader || !archivePath || !memberName, E_INVALIDARG);
  return OpenMemberInMode(mode, reader, archivePath, SMemberRef{memberName, 0}, outFromArchive);
}

HRESULT OpenArchiveContentByIndexInMode(DWORD mode, CArchiveReader* reader, const char* archivePath,
                                        DWORD memberIndex, DWORD* outFromArchive) {
  KP_FAIL_IF(!reader || !archivePath, E_INVALIDARG);
  return OpenMemberInMode(mode, reader, archivePath, SMemberRef{nullptr, memberIndex},
                          outFromArchive);
}

HRESULT ArchiveContentExistsInMode(DWORD mode, const char* archivePath, const char* memberName,
                                   DWORD* outFromArchive) {
  KP_FAIL_IF(!archivePath || !memberName, E_INVALIDARG);
  const char* folder = GetDataFolder();
  if (mode == 1 || mode == 2) {
    char loose[kPathBuffer];
    KP_RETURN_IF_FAILED(ResolveLoosePath(loose, sizeof loose, folder, archivePath, memberName));
    // A missing path has the directory bit set in the returned value too, so it counts as not
    // existing.
    bool exists = (GetFileAttributesA(loose) & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (mode == 1) {
      if (!exists) return KP_E_NOT_FOUND;
      if (outFromArchive) *outFromArchive = 0;
      return S_OK;
    }
    // Without a loose file, mode 2 goes on to the archive check below, which mode 0 reaches
    // directly.
    if (exists) {
      if (outFromArchive) *outFromArchive = 0;
      return S_OK;
    }
  } else if (mode != 0) {
    LOG_ERROR("error : data source mode %u", mode);
    return E_FAIL;
  }
  HRESULT hr = ArchiveHasMember(folder, archivePath, memberName);
  // The source is reported as the archive even when the member is not found there. Mode 1 leaves
  // outFromArchive untouched in that case.
  if (hr == S_OK || hr == KP_E_NOT_FOUND) {
    if (outFromArchive) *outFromArchive = 1;
    return hr;
  }
  LOG_ERROR("file=\"%s\", content=\"%s\"", DisplayPath(archivePath).c_str(), memberName);
  return LOG_HR(hr);
}

HRESULT OpenArchiveContent(CArchiveReader* reader, const char* archivePath, const char* memberName,
                           DWORD* outFromArchive) {
  return OpenArchiveContentInMode(GetDataSourceMode(), reader, archivePath, memberName,
                                  outFromArchive);
}

HRESULT OpenArchiveContentByIndex(CArchiveReader* reader, const char* archivePath,
                                  DWORD memberIndex, DWORD* outFromArchive) {
  return OpenArchiveContentByIndexInMode(GetDataSourceMode(), reader, archivePath, memberIndex,
                                         outFromArchive);
}

HRESULT ArchiveContentExists(const char* archivePath, const char* memberName,
                             DWORD* outFromArchive) {
  return ArchiveContentExistsInMode(GetDataSourceMode(), archivePath, memberName, outFromArchive);
}

// ---------------------------------------------------------------------------
// Files and paths

bool FileExists(const char* path) {
  if (!path) return false;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HRESULT ResolveDefinitionFile(char* out, size_t size, const char* basePath, DWORD* outIsBinary) {
  KP_FAIL_IF(!out || !basePath || !outIsBinary, E_INVALIDARG);
  KP_FAIL_IF_MSG(std::strlen(basePath) > MAX_PATH, E_INVALIDARG,
                 "error : definition file name longer than %u characters", MAX_PATH);
  static const char* const kExtensions[] = {".def", ".bin"};
  // The index serves as the result as well: ".def" is tried first and gives 0, ".bin" gives 1.
  // With both files present, ".def" wins.
  for (DWORD binary = 0; binary < 2; ++binary) {
    std::string path = std::string(basePath) + kExtensions[binary];
    if (!FileExists(path.c_str())) continue;
    // The extra 1 is the terminator. A buffer too small for the first file found ends the search;
    // the other extension is not tried.
    KP_FAIL_IF_MSG(path.size() + 1 > size, STRSAFE_E_INSUFFICIENT_BUFFER,
                   "error : buffer too small for \"%s\"", DisplayPath(path.c_str()).c_str());
    std::memcpy(out, path.c_str(), path.size() + 1);
    *outIsBinary = binary;
    return S_OK;
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

namespace {

// A path taken apart: "C:\a\b" gives the root "C:" and the segments "a" and "b".
struct SPathParts {
  std::string root;  // "\\server", "C:", or "" for a leading single backslash
  // Needed beside root because "\a" has an empty root but is still absolute, unlike "a".
  bool hasRoot = false;
  std::vector<std::string> segments;
};

// Splits one path into parts, applying it to what was split before.
int SplitPathInto(SPathParts* parts, const char* path, bool isRelative) {
  const char* p = path;
  size_t length = std::strlen(path);
  bool rooted = false;
  if (length >= 3 && !IsDBCSLeadByte(static_cast<BYTE>(path[0]))) {
    if (path[0] == '\\' && path[1] == '\\') {
      const char* server = path + 2;
      const char* end = server;
      while (*end && *end != '\\') end = NextChar(end);
      // "\\" followed directly by another backslash names no server.
      if (end == server) return COMBINE_PATH_MALFORMED;
      parts->root.assign(path, end);
      p = *end ? end + 1 : end;
      rooted = true;
    } else if (IsAsciiLetter(path[0]) && path[1] == ':' && path[2] == '\\') {
      parts->root.assign(path, 2);
      p = path + 3;
      rooted = true;
    }
  }
  if (!rooted && path[0] == '\\') {
    // A single leading backslash means the root only in the base. In the relative part it is
    // dropped, so "C:\a" with "\b" gives "C:\a\b".
    if (isRelative) {
      p = path + 1;  // appended to the base
    } else {
      parts->root.clear();  // a host-absolute path
      p = path + 1;
      rooted = true;
    }
  }
  // A relative part with a drive or server of its own replaces the base: "C:\a" with "D:\b" gives
  // "D:\b".
  if (rooted) {
    parts->hasRoot = true;
    parts->segments.clear();
  }
  // Only the backslash separates here; "a/b" stays one segment and keeps its slash.
  while (*p) {
    const char* start = p;
    while (*p && *p != '\\') p = NextChar(p);
    std::string segment(start, p);
    if (segment.empty()) return COMBINE_PATH_MALFORMED;  // two backslashes in a row
    if (segment == ".") {
    } else if (segment == "..") {
      // Going above the first segment is an error rather than being ignored. The segments may come
      // from the base, so "C:\a" with "..\b" gives "C:\b".
      if (parts->segments.empty()) return COMBINE_PATH_MALFORMED;
      parts->segments.pop_back();
    } else if (segment.find_first_not_of('.') == std::string::npos) {
      return COMBINE_PATH_MALFORMED;  // three or more dots
    } else {
      parts->segments.push_back(std::move(segment));
    }
    if (*p) ++p;  // the separator; a trailing one ends the path
  }
  return COMBINE_PATH_OK;
}

// True when the text's last character is a backslash (not a trail byte).
bool EndsWithSeparator(const char* text) {
  const char* last = nullptr;
  for (const char* p = text; *p; p = NextChar(p)) last = p;
  return last && *last == '\\';
}

}  // namespace

int CombinePath(char* out, size_t size, const char* base, const char* relative) {
  KP_FAIL_IF(!out || !base || !relative, COMBINE_PATH_MALFORMED);
  SPathParts parts;
  // The short form relies on COMBINE_PATH_OK being 0; any other result is returned as it is. The
  // base has to be split first, since the second call works on its segments.
  if (int r = SplitPathInto(&parts, base, false)) return r;
  if (int r = SplitPathInto(&parts, relative, true)) return r;

  std::string result;
  if (parts.hasRoot) result = parts.root + "\\";
  const size_t rootLength = result.size();
  for (const std::string& segment : parts.segments) result += segment + "\\";
  // Each segment was added with a backslash, and the last one stays only if the relative part
  // ended in one. The length test protects the root: "C:\a" with ".." leaves "C:\", which must not
  // shrink to "C:".
  if (!EndsWithSeparator(relative) && result.size() > rootLength) result.pop_back();
  // Checked before the copy, so out is unchanged when the path does not fit.
  if (result.size() + 1 > size) return COMBINE_PATH_TOO_LONG;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return COMBINE_PATH_OK;
}

const char* FindExtension(const char* text) {
  KP_FAIL_IF(!text, nullptr);
  const char* found = nullptr;
  const char* p = text;
  for (; *p; p = NextChar(p)) {
    // The first character does not count, so ".def" alone has no extension and the result is the
    // end of the text. Later dots replace earlier ones: "a.b.def" gives ".def".
    if (p != text && (*p == '.' || *p == '\\' || *p == '/')) found = p;
  }
  return found ? found : p;
}

char* FindExtension(char* text) {
  // The result points into the caller's own writable text, so dropping const gives no access the
  // caller did not have.
  return const_cast<char*>(FindExtension(static_cast<const char*>(text)));
}

const char* FindFileNamePart(const char* text) {
  KP_FAIL_IF(!text, nullptr);
  const char* name = text;
  for (const char* p = text; *p; p = NextChar(p)) {
    // Text that ends in a separator gives an empty name, a pointer to the terminator; text without
    // a separator is returned whole.
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

char* FindFileNamePart(char* text) {
  return const_cast<char*>(FindFileNamePart(static_cast<const char*>(text)));
}
