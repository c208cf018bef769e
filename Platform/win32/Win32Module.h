// Modules (shared objects), their resources and their version records.
//
// A library the engine names "X.dll" is the shared object "X.so"; a name
// without a folder is looked up beside the program, never along the system's
// library search path. An exported function of ordinal N is the exported
// symbol "Ordinal_N".
//
// Resources: a module exports one table, the C symbol "KpResourceTable" (an
// array of KP_RESOURCE_ENTRY ending with an entry of type 0); the program's
// table may also be linked in without being exported (the programs link with
// -Wl,--undefined=KpResourceTable). Icons (RT_GROUP_ICON) and bitmaps
// (RT_BITMAP) are stored as BMP files.
//
// Version records: a module file carries its version record in the ELF
// section ".kp_version" (KP_DEFINE_VERSION_RECORD) as text lines:
//   Translation=<language hex>,<code page hex>   (one line per translation)
//   <Name>=<value>                               (the strings of every translation)
// GetFileVersionInfoA turns it into a block that VerQueryValueA answers:
// "\VarFileInfo\Translation" gives the translations as pairs of 16-bit words
// (language first), "\StringFileInfo\<llllcccc>\<Name>" the string.
#pragma once

#include "win32/Win32Types.h"

#define ERROR_BAD_FORMAT 11u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812u
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u

typedef INT_PTR (*FARPROC)();

// Integer resource names and ordinals travel in the low word of a text pointer.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// Loads the module (reference counted: the same file gives the same handle).
// Fails with ERROR_MOD_NOT_FOUND when the file (or a library it needs) is
// missing, ERROR_BAD_EXE_FORMAT when it is no loadable shared object.
HMODULE LoadLibraryA(LPCSTR name);
// Drops one reference; the module is unloaded with the last one.
BOOL FreeLibrary(HMODULE module);
// By name, or by ordinal (MAKEINTRESOURCEA(n)): the symbol "Ordinal_n".
// Null with ERROR_PROC_NOT_FOUND when the module has no such export. A null
// module is the program.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Null: the program. Otherwise a loaded module of that name (ASCII case
// ignored; ".dll" read as ".so"), without taking a reference.
HMODULE GetModuleHandleA(LPCSTR name);

// --- Resources ----------------------------------------------------------------

struct KP_RESOURCE_ENTRY {
  DWORD type;        // RT_* number; 0 ends the table
  DWORD id;          // resource number
  const void* data;  // the bytes (a BMP file for icons and bitmaps)
  DWORD size;
};
#define KP_RESOURCE_TABLE_SYMBOL "KpResourceTable"

#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_DIALOG MAKEINTRESOURCEA(5)  // data: a KP_DLGTEMPLATE (dialogs/DialogTemplate.h)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)
#define RT_VERSION MAKEINTRESOURCEA(16)

struct HRSRC__;
typedef HRSRC__* HRSRC;
typedef HANDLE HGLOBAL;

// Integer names and types only; ERROR_RESOURCE_TYPE_NOT_FOUND or
// ERROR_RESOURCE_NAME_NOT_FOUND when absent. A null module is the program.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);

// --- Icons and bitmaps from resources -------------------------------------------

struct HICON__;
typedef HICON__* HICON;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;
typedef void* HGDIOBJ;

#define IMAGE_BITMAP 0u
#define IMAGE_ICON 1u
#define LR_DEFAULTCOLOR 0x00000000u
#define LR_DEFAULTSIZE 0x00000040u

// An icon (IMAGE_ICON, from RT_GROUP_ICON) or bitmap (IMAGE_BITMAP, from
// RT_BITMAP) resource. An icon is scaled to width × height when they are not
// 0; a bitmap keeps its size. Null when the resource is missing or unreadable.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags);
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
BOOL DestroyIcon(HICON icon);
// Bitmaps are freed with DeleteObject (gdi/Gdi.h).

namespace kp::platform {
// The pixels of an icon or bitmap made by LoadImageA / LoadBitmapA: rows top
// down, each pixel a 32-bit 0xAARRGGBB value. False for other handles.
struct ImagePixels {
  int width;
  int height;
  const DWORD* pixels;  // width * height values, valid while the image lives
};
bool GetImagePixels(HANDLE image, ImagePixels* out);
// Frees a bitmap made by LoadImageA / LoadBitmapA; false for other handles.
bool DeleteBitmapImage(HGDIOBJ object);

// The host path (UTF-8, slashes) of a module handle; false with the last
// error set for a handle that is not a loaded module. A null module is the
// program. GetModuleFileNameA answers with it.
bool GetModuleHostPath(HMODULE module, char* out, size_t outSize);
}  // namespace kp::platform

// --- Version records --------------------------------------------------------------

#define KP_VERSION_SECTION ".kp_version"
// Defines the version record of the module being built, e.g.
//   KP_DEFINE_VERSION_RECORD(kVersion, "Translation=0411,04b0\nFileVersion=1, 0, 0, 0\n");
// The object that holds it must be linked into the module.
#define KP_DEFINE_VERSION_RECORD(variable, text)                                      \
  extern "C" __attribute__((section(KP_VERSION_SECTION), used, visibility("hidden"))) \
  const char variable[] = text

// The size of the block GetFileVersionInfoA fills (0 with the last error set
// when the file has no version record: ERROR_RESOURCE_TYPE_NOT_FOUND; not an
// ELF file: ERROR_BAD_EXE_FORMAT). *handle is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
// Fills data (size bytes) with the block; FALSE with ERROR_INSUFFICIENT_BUFFER
// when it does not fit.
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
// Points *value into the block; *length is the byte count of the
// translations, or the characters of a string with its terminator.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length);
