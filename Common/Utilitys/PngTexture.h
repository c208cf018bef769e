// PNG pictures into the graphics layer's system-memory textures and surfaces:
// the PNG is read from an open file at its current position (a loose file or
// an archive member), the texture or surface is optionally created at a
// fitting size, and the picture is decoded straight into the locked pixels in
// the texture's or surface's own format.
//
// CThreadJob_LoadPngSetForSTexture does the same on the worker thread for a
// list of pictures and can be cancelled between pictures and between rows.
#pragma once

#include <atomic>
#include <vector>

#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/gaf004/PngLoader.h"
#include "win32/Win32Types.h"

// Decodes the PNG at the handle's position into level 0 of the texture.
// sizeOut (optional) points to two values: the picture's width and height.
// Without `create` the texture must already be at least as wide and as high as
// the picture (its edge), else 0x8007000D and the texture is untouched; with
// it the texture is (re)created square with the power-of-two edge that holds
// the picture, in `format` (0: the device's texture format), and released
// again when the load fails. A texture the caller created is never released
// here. A null loader means a loader local to the call. A cancel from the
// progress function gives 0x800704C7.
HRESULT LoadPngIntoTexture(CSTexture* texture, UINT* sizeOut, HANDLE file, D3DFORMAT format,
                           bool create, IPngLoader* loader, ImageProgressFunc progress,
                           void* progressData);
// The same into a surface: without `create` the surface must be at least as
// wide and as high as the picture; with it the surface is created at exactly
// the picture's size.
HRESULT LoadPngIntoSurface(CSSurface* surface, UINT* sizeOut, HANDLE file, D3DFORMAT format,
                           bool create, IPngLoader* loader, ImageProgressFunc progress,
                           void* progressData);
// LoadPngIntoTexture / LoadPngIntoSurface with the local loader; the name is
// only a label of the caller's and is not used. fileFailed (optional) is set
// on failure to whether the PNG's bytes failed (they could not be read, or
// the decoder refused them: the file is the one to name), as opposed to the
// texture (made, fitted, locked), memory or a cancel.
HRESULT LoadPngTexture(CSTexture* texture, UINT* sizeOut, HANDLE file, const char* name,
                       D3DFORMAT format, bool create, ImageProgressFunc progress,
                       void* progressData, bool* fileFailed = nullptr);
HRESULT LoadPngSurface(CSSurface* surface, UINT* sizeOut, HANDLE file, const char* name,
                       D3DFORMAT format, bool create, ImageProgressFunc progress,
                       void* progressData);

// One picture of a PNG-set job.
struct SPngSetEntry {
  // Archive (relative to the data folder); empty when not in an archive.
  char archiveName[MAX_PATH + 1];
  // Member name inside the archive, or a file name under the data folder.
  char contentName[MAX_PATH + 1];
  // Read when valid (INVALID_HANDLE_VALUE: the names say what to open); the
  // names then only name the file it reads, for the records.
  HANDLE file;
  // The member index when an archive is given without a content name.
  DWORD contentIndex;
  CSTexture* texture;  // not owned
  UINT* sizeOut;       // optional: width, height
  bool create;
  D3DFORMAT format;  // of a created texture; 0: the device's texture format
  // Optional: given the entry's own failure code when it fails (the job's
  // result names only that some entry failed). Written on the worker thread
  // while the job runs; a cancel is not written.
  HRESULT* failure;
  // Optional: set with failure to whether the entry failed for its file's own
  // bytes (they could not be opened or read, or the decoder refused them), as
  // opposed to its texture or memory.
  bool* fileFailed;
};

// The progress function of the job: the low byte of the job's cancel flag
// (non-zero cancels). `data` is the address of the flag.
UINT IsPngSetCancelled(void* data);

class CThreadJob_LoadPngSetForSTexture : public IThreadJob {
 public:
  CThreadJob_LoadPngSetForSTexture() = default;
  ~CThreadJob_LoadPngSetForSTexture() override = default;

  // A picture read from the handle's current position when the job runs;
  // failure (optional) receives the picture's own failure code and
  // fileFailed (optional) whether it was the file's. archiveName and
  // contentName (optional) name the archive and member the handle reads, so
  // that the job's records name the picture; nothing is opened by them.
  // E_INVALIDARG for an invalid handle, a null texture or a name that does
  // not fit; E_FAIL when the entry cannot be stored.
  HRESULT AddEntry(HANDLE file, CSTexture* texture, UINT* sizeOut, bool create, D3DFORMAT format,
                   HRESULT* failure = nullptr, bool* fileFailed = nullptr,
                   const char* archiveName = nullptr, const char* contentName = nullptr);
  // A picture named by data: a member of an archive (by content name, or by
  // index when the content name is empty or null), or, with no archive, a
  // file under the data folder. E_INVALIDARG for a null texture, for neither
  // name, or for a name that does not fit.
  HRESULT AddContentEntry(const char* archiveName, const char* contentName, DWORD contentIndex,
                          CSTexture* texture, UINT* sizeOut, bool create, D3DFORMAT format);

  const char* GetName() override { return "CThreadJob_LoadPngSetForSTexture"; }
  // TWR_OK, TWR_CANCELLED, or TWR_JOB_FAILED with the failure stored.
  DWORD Run(IThreadJobHandlerInterface* handler) override;
  void Cancel() override { m_cancel.store(1); }
  // "count=%u" with the number of entries, then the archive and member (or
  // the file) of each named entry as far as the buffer holds them.
  HRESULT Describe(char* buffer, size_t size) override;

  size_t GetEntryCount() const { return m_entries.size(); }

 private:
  HRESULT LoadAll();
  HRESULT LoadEntry(const SPngSetEntry& entry, bool* failed);
  HRESULT AppendEntry(const SPngSetEntry& entry);

  // Written by the main thread, read by the worker.
  std::atomic<DWORD> m_cancel{0};
  std::vector<SPngSetEntry> m_entries;
};
