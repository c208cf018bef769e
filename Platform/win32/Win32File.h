// Files and folders. Paths are CP932 text with backslashes, as the engine
// writes them; they are converted to UTF-8 with slashes at this boundary, and
// a path component that does not exist as written is looked up in its folder
// without regard to ASCII case.
#pragma once

#include "win32/Win32Types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

// Sharing is enforced between the handles of this process and, through
// advisory locks, between processes: a handle opened without read sharing
// makes a second open fail with ERROR_SHARING_VIOLATION.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, void* security, DWORD creation,
                   DWORD flags, HANDLE templateFile);
// A new open of the file an open handle refers to, without looking the path
// up again: its own file position (starting at 0), the access (no more than
// the original's) and sharing given here, checked against the file's other
// opens as CreateFileA checks them. INVALID_HANDLE_VALUE with the last error
// set on failure.
HANDLE ReOpenFile(HANDLE original, DWORD access, DWORD shareMode, DWORD flags);
// Bounds one handle to the bytes before position end: a read through it stops
// there as at the end of the file (it comes up short), and its size (for
// GetFileSize and seeks from FILE_END) is at most end. Handles duplicated or
// reopened from it later keep the bound; other handles of the file are not
// bounded. False with the last error set for a handle that is no file.
BOOL SetFileReadEnd(HANDLE file, ULONGLONG end);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
BOOL FlushFileBuffers(HANDLE file);
BOOL SetEndOfFile(HANDLE file);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);

BOOL DeleteFileA(LPCSTR path);
BOOL MoveFileA(LPCSTR from, LPCSTR to);
// MoveFileExA flags.
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u
// Renames a file. With MOVEFILE_REPLACE_EXISTING an existing target file is
// replaced in one step (a folder target, or a target held open without delete
// sharing, is refused); without it the call behaves as MoveFileA.
// MOVEFILE_WRITE_THROUGH returns only once the rename is on disk (the target's
// folder is synced). MOVEFILE_COPY_ALLOWED lets a move to another file system
// copy and delete.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
DWORD GetFileAttributesA(LPCSTR path);
BOOL CreateDirectoryA(LPCSTR path, void* security);
BOOL RemoveDirectoryA(LPCSTR path);

// Folder search.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
// The pattern's last component may hold '*' and '?'; matching ignores ASCII case.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// The C runtime's file search, as the engine's folder walker uses it.
struct _finddata64i32_t {
  unsigned attrib;
  int64_t time_create;
  int64_t time_access;
  int64_t time_write;
  uint32_t size;
  char name[260];
};
#define _A_SUBDIR 0x10
// Returns a search handle (or -1 with errno set) and fills the first item.
intptr_t _findfirst64i32(const char* pattern, _finddata64i32_t* data);
int _findnext64i32(intptr_t handle, _finddata64i32_t* data);
int _findclose(intptr_t handle);

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);

// Platform path helpers used at the boundary and by tests.
namespace kp::platform {
// CP932 engine path (backslashes) -> UTF-8 host path with case-insensitive
// lookup of components that do not exist as written.
bool HostPathFromEnginePath(const char* enginePath, char* out, size_t outSize);
// UTF-8 host path -> CP932 engine path with backslashes.
bool EnginePathFromHostPath(const char* hostPath, char* out, size_t outSize);
// A new descriptor (close-on-exec) of the file a handle has open, for reading,
// or for reading and writing when write is set: an open of its own, so that
// it outlives the handle without keeping the handle's sharing. -1 with the
// last error set when the handle is no file (ERROR_INVALID_HANDLE) or lacks
// the access (ERROR_ACCESS_DENIED).
int ReopenFileDescriptor(HANDLE file, bool write);
}  // namespace kp::platform
