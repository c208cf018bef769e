// File mappings: the bytes of a file opened with CreateFileA seen as memory.
// A mapping is a handle, closed by CloseHandle; a view maps a part of it into
// the address space and stays valid after the mapping's handle (and the
// file's) are closed, until UnmapViewOfFile.
#pragma once

#include "win32/Win32Types.h"

// Protections of a mapping.
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u

// Access of a view; a writable view can also be read.
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u

// A mapping of a file handle: PAGE_READONLY needs a handle open for reading,
// PAGE_READWRITE one open for reading and writing (else ERROR_ACCESS_DENIED).
// A size of 0 maps the whole file, which must not be empty
// (ERROR_FILE_INVALID); a larger size than the file's grows the file of a
// read-write mapping and fails a read-only one (ERROR_NOT_ENOUGH_MEMORY).
// Named mappings, mappings backed by the page file (INVALID_HANDLE_VALUE) and
// other protections are refused with ERROR_NOT_SUPPORTED. NULL with the last
// error set on failure.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);
// A view of bytes bytes (0: up to the mapping's end) from the offset, which
// must be a multiple of the allocation granularity, 65536
// (ERROR_MAPPED_ALIGNMENT), and lie with the view inside the mapping
// (ERROR_ACCESS_DENIED). A writable
// view needs a read-write mapping (ERROR_ACCESS_DENIED); what it writes
// reaches the file. NULL with the last error set on failure.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes);
// Unmaps the view that starts at base; FALSE with ERROR_INVALID_ADDRESS when
// no view starts there.
BOOL UnmapViewOfFile(LPCVOID base);
