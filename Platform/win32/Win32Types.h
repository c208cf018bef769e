// Basic types, result codes and constants of the engine's Win32-shaped platform layer.
// Sizes follow the engine's data: DWORD and LONG are 32 bits wide on every machine.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
// Kept at 32 bits because unsigned long is 64 bits wide on LP64 systems, which would change
// structure layouts and the wrap of the millisecond clocks.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int32_t INT;
// An integer, not a C++ bool: any nonzero value means true, so test it against zero rather than
// comparing it with TRUE.
typedef int32_t BOOL;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef size_t SIZE_T;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef uint64_t DWORD64;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef float FLOAT;
typedef void* PVOID;
// Signed on purpose: the top bit marks failure, and SUCCEEDED and FAILED test it as the sign.
typedef int32_t HRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
// Message parameters and results are pointer-sized, so a pointer can travel through them; storing
// one in a DWORD or LONG would cut it on a 64-bit machine.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
// Declared but not defined here: the distinct tag types make the compiler reject an HWND passed as
// an HINSTANCE, although either converts silently to the untyped HANDLE.
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260

// All bits set, not null, so a null test does not detect this value. The casts also keep it from
// being a constant expression.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// The halves overlay QuadPart and rely on little-endian order: a QuadPart of 0x100000002 reads as
// LowPart 2 and HighPart 1. The high half is signed, so negative offsets keep their sign.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
typedef LARGE_INTEGER* PLARGE_INTEGER;

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

// Eight 16-bit fields without padding. FillSystemTime stores months as 1 to 12 and weekdays as 0
// to 6 from Sunday.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is stored in files");

// Two 32-bit halves need only 4-byte alignment, unlike a 64-bit integer, so join them by shifting
// instead of casting the pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct POINT {
  LONG x;
  LONG y;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT tagRECT;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// --- HRESULT helpers -------------------------------------------------------

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
// Only the sign counts, so S_FALSE (1) is a success; comparing a result with S_OK alone would
// treat it as a failure.
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// A literal such as 0x80004005 does not fit a signed 32-bit integer; going through DWORD fixes the
// width before the bits are taken as signed.
#define MAKE_HRESULT_VALUE(v) (static_cast<HRESULT>(static_cast<DWORD>(v)))

// Zero stays S_OK and a code with the top bit set is taken as a finished HRESULT, so converting
// twice is harmless. Other codes keep their low 16 bits under 0x8007: 5 becomes 0x80070005, which
// is E_ACCESSDENIED.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD code) {
  return static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code)
                                         : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}

#define S_OK MAKE_HRESULT_VALUE(0x00000000)
#define S_FALSE MAKE_HRESULT_VALUE(0x00000001)
#define E_FAIL MAKE_HRESULT_VALUE(0x80004005)
#define E_NOTIMPL MAKE_HRESULT_VALUE(0x80004001)
#define E_NOINTERFACE MAKE_HRESULT_VALUE(0x80004002)
#define E_POINTER MAKE_HRESULT_VALUE(0x80004003)
#define E_ABORT MAKE_HRESULT_VALUE(0x80004004)
#define E_UNEXPECTED MAKE_HRESULT_VALUE(0x8000FFFF)
#define E_INVALIDARG MAKE_HRESULT_VALUE(0x80070057)
#define E_HANDLE MAKE_HRESULT_VALUE(0x80070006)
#define E_OUTOFMEMORY MAKE_HRESULT_VALUE(0x8007000E)
#define E_ACCESSDENIED MAKE_HRESULT_VALUE(0x80070005)

// Program-defined results shared by every subsystem.
#define KP_E_BUSY MAKE_HRESULT_VALUE(0x80040200)
#define KP_E_NO_TASK MAKE_HRESULT_VALUE(0x80040201)
#define KP_E_NOT_READY_THREAD MAKE_HRESULT_VALUE(0x80040202)
#define KP_E_NO_WORK MAKE_HRESULT_VALUE(0x80040203)
#define KP_E_BAD_CAST MAKE_HRESULT_VALUE(0x80040204)
#define KP_E_SAVE_DAMAGED MAKE_HRESULT_VALUE(0x80040205)
#define KP_E_FILE_ACCESS_1 MAKE_HRESULT_VALUE(0x80040206)
#define KP_E_FILE_ACCESS_2 MAKE_HRESULT_VALUE(0x80040207)
#define KP_E_FILE_ACCESS_3 MAKE_HRESULT_VALUE(0x80040208)
#define KP_E_FILE_ACCESS_4 MAKE_HRESULT_VALUE(0x80040209)
// Broken or unrecognised data: bad magic, version, checksum or layout.
#define KP_E_BROKEN_DATA MAKE_HRESULT_VALUE(0x8007049C)
#define KP_E_CANCELLED MAKE_HRESULT_VALUE(0x800704C7)
// The same value as HRESULT_FROM_WIN32(ERROR_NOT_FOUND), since 1168 is 0x490; KP_E_CANCELLED pairs
// with ERROR_CANCELLED (1223, 0x4C7) in the same way. Change neither side alone.
#define KP_E_NOT_FOUND MAKE_HRESULT_VALUE(0x80070490)

// --- Win32 error codes the engine tests -------------------------------------

#define ERROR_SUCCESS 0u
#define NO_ERROR 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_DATA 13u
// E_OUTOFMEMORY is built from this code (0x0E); converting ERROR_NOT_ENOUGH_MEMORY gives
// 0x80070008, which does not compare equal to it.
#define ERROR_OUTOFMEMORY 14u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_NOT_READY 21u
#define ERROR_SEEK 25u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_LOCK_VIOLATION 33u
#define ERROR_HANDLE_EOF 38u
#define ERROR_HANDLE_DISK_FULL 39u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_CANNOT_MAKE 82u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_OPEN_FAILED 110u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_BAD_PATHNAME 161u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_MORE_DATA 234u
#define ERROR_DIRECTORY 267u
#define ERROR_NOT_FOUND 1168u
#define ERROR_FILE_INVALID 1006u
#define ERROR_INVALID_ADDRESS 487u
#define ERROR_MAPPED_ALIGNMENT 1132u
#define ERROR_CANCELLED 1223u
#define ERROR_NO_UNICODE_TRANSLATION 1113u
// HRESULT_FROM_WIN32 turns this into KP_E_BROKEN_DATA, so both forms of the error must keep the
// same low 16 bits.
#define ERROR_KP_BROKEN_DATA 1180u  // 0x49C: the engine's "broken data"
#define ERROR_TIMEOUT 1460u
