#include "Common/DirectGraphics/PixelShader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

namespace {

const char* const kMemberNames[kPixelShaderCount] = {
    "TextureStd_2_0.pso", "grayscale.pso", "sepia_1_1.pso", "ChromaStd_2_0.pso", "negpos_1_1.pso",
};

IDirect3DPixelShader9* g_pixelShaders[kPixelShaderCount] = {};

MarkerDocumentsFolderResolver g_documentsFolderResolver = nullptr;

// CreatePixelShader is handed no size: it reads the shader as far as the
// shader's own structure says. Zero bytes after the member keep a truncated
// or damaged member from being read past its end.
constexpr DWORD kShaderTailBytes = 128;

}  // namespace

const char* GetPixelShaderMemberName(UINT index) {
  return index < kPixelShaderCount ? kMemberNames[index] : nullptr;
}

HRESULT LoadPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9** out, const char* member) {
  KP_FAIL_IF(!device || !out || !member, E_INVALIDARG);
  *out = nullptr;

  CArchiveReader reader;
  HRESULT hr = OpenArchiveContent(&reader, kShaderArchiveName, member);
  if (FAILED(hr)) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");

  DWORD size = 0;
  hr = reader.GetSize(&size);
  if (FAILED(hr)) {
    reader.Close();
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  const size_t words = (static_cast<size_t>(size) + kShaderTailBytes + 3) / 4;
  DWORD* code = new (std::nothrow) DWORD[words]();
  if (!code) {
    reader.Close();
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  hr = size ? reader.Read(code, size) : S_OK;
  reader.Close();
  if (FAILED(hr)) {
    // A member that cannot be read whole is not handed to the device.
    delete[] code;
    NoteDataContentFailure(kShaderArchiveName, member, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                      kShaderArchiveName, member);
  }

  hr = device->CreatePixelShader(code, out);
  delete[] code;
  if (SUCCEEDED(hr)) {
    // A shader spans its member whole: one that ends before the member's end,
    // or runs on into the zero bytes after it, is a damaged member.
    UINT spanned = 0;
    if (FAILED((*out)->GetFunction(nullptr, &spanned)) || spanned != size) {
      (*out)->Release();
      hr = KP_E_BROKEN_DATA;
    }
  }
  if (FAILED(hr)) {
    // The device refuses the member's code.
    *out = nullptr;
    NoteDataContentFailure(kShaderArchiveName, member, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                      kShaderArchiveName, member);
  }
  return S_OK;
}

HRESULT LoadPixelShaders(IDirect3DDevice9* device) {
  ReleasePixelShaders();
  for (UINT i = 0; i < kPixelShaderCount; ++i) {
    const HRESULT hr = LoadPixelShader(device, &g_pixelShaders[i], kMemberNames[i]);
    if (FAILED(hr)) {
      LOG_ERROR("error : param=0x%08X, (0n%d)", i, i);
      ReleasePixelShaders();
      return hr;
    }
  }
  return S_OK;
}

void ReleasePixelShaders() {
  for (UINT i = kPixelShaderCount; i-- > 0;) {
    if (g_pixelShaders[i]) {
      g_pixelShaders[i]->Release();
      g_pixelShaders[i] = nullptr;
    }
  }
}

IDirect3DPixelShader9* GetPixelShader(DWORD number) {
  if (number >= 1 && number <= kPixelShaderCount) return g_pixelShaders[number - 1];
  return g_pixelShaders[0];
}

// --- File tests ----------------------------------------------------------------

INT TestFileAttributes(const char* path, DWORD mask, DWORD value) {
  if (!path) return -1;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  return (attributes & mask) == value ? 1 : 0;
}

void SetMarkerDocumentsFolderResolver(MarkerDocumentsFolderResolver resolver) {
  g_documentsFolderResolver = resolver;
}

DWORD MarkerFileExists(const void*, const char* name, const char* folder) {
  if (!name) return 1;
  char path[MAX_PATH];
  char documents[MAX_PATH];
  if (!folder) {
    if (!g_documentsFolderResolver || !g_documentsFolderResolver(documents, sizeof documents))
      return 1;
    documents[sizeof documents - 1] = '\0';
    folder = documents;
  }
  // A path that does not fit is not cut short: a shorter path could name
  // another file.
  const int length = std::snprintf(path, sizeof path, "%s%s", folder, name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return 1;
  return TestFileAttributes(path, kMarkerFileRejectMask, 0) == 1 ? 0 : 1;
}

void UtilityStartupHook() {}
