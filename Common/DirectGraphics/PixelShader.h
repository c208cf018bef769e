// Pixel shaders of the sprite blend modes and the movie renderers, loaded from
// the shader archive "sh.bin", and the file tests that start-up uses for the
// marker files in the install folder.
//
// A shader member holds the shader exactly as IDirect3DDevice9::CreatePixelShader
// takes it (on this platform the device's own small container naming one of its
// built-in programs; tools/shbin writes such archives).
#pragma once

#include <cstddef>

#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

// The shader archive.
inline constexpr char kShaderArchiveName[] = "sh.bin";

// The shader table: five entries, loaded all together or not at all.
inline constexpr UINT kPixelShaderCount = 5;
// The archive member of each table entry: "TextureStd_2_0.pso", "grayscale.pso",
// "sepia_1_1.pso", "ChromaStd_2_0.pso", "negpos_1_1.pso".
const char* GetPixelShaderMemberName(UINT index);

// Reads one member of "sh.bin" (or its loose file) and creates the shader.
// Every failure is logged and returned; *out is null then.
HRESULT LoadPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9** out, const char* member);

// Loads the five table entries in order. At the first failure logs
// "error : param=0x%08X, (0n%d)" with the failing index, releases every entry
// and returns the failure. Entries loaded before are released first.
HRESULT LoadPixelShaders(IDirect3DDevice9* device);
// Releases and clears the table, the last entry first.
void ReleasePixelShaders();

// The table entry of shader number 1 to 5 (entry number - 1); the first entry
// for any other number. Null while the table is not loaded.
IDirect3DPixelShader9* GetPixelShader(DWORD number);

// -1 when the path does not exist, 1 when (its attributes & mask) == value,
// else 0.
INT TestFileAttributes(const char* path, DWORD mask, DWORD value);

// Attributes that disqualify a marker file: directory, device, temporary, offline.
inline constexpr DWORD kMarkerFileRejectMask = 0x1150;

// 0 when folder + name names an existing item that is not a directory, device,
// temporary or offline file, 1 otherwise (also when the path does not fit in
// 260 characters). With a null folder the folder is the documents sub-folder
// given by the resolver below (1 when there is none). The first argument is
// not read.
DWORD MarkerFileExists(const void* unused, const char* name, const char* folder);
// The same test under the name start-up uses for it.
inline DWORD TestMarkerFile(const void* unused, const char* name, const char* folder) {
  return MarkerFileExists(unused, name, folder);
}

// Fills out (size bytes) with the folder (ending with a backslash) in which a
// marker test without folder looks: the user's documents folder joined with
// the product library's documents sub-folder. False when it cannot be found.
typedef bool (*MarkerDocumentsFolderResolver)(char* out, size_t size);
// Installed by the product-library binding; null removes it.
void SetMarkerDocumentsFolderResolver(MarkerDocumentsFolderResolver resolver);

// Start-up calls it once; there is nothing to set up.
void UtilityStartupHook();
