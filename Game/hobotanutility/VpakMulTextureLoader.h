// A texture list whose pictures are PNG members of Vpak archives (or their
// loose files), each loaded by a worker job. Use: Init, AddTexture for every
// picture, StartLoading, IsLoadingFinished each frame until 1, FindTexture,
// Release. Main thread only.
#pragma once

#include "Game/hobotanutility/TextureLoadEntry.h"

class CVpakMulTextureLoader : public CTextureListLoader {
 public:
  CVpakMulTextureLoader() = default;
  ~CVpakMulTextureLoader() override = default;

  // 0; E_OUTOFMEMORY when the entry, its texture or its reader cannot be
  // made; E_INVALIDARG for a missing name or one of 260 characters or more.
  // Nothing is added on failure.
  HRESULT AddTexture(const char* archiveName, const char* fileName, DWORD create);
  // Queues a job for every entry not yet started. A member that cannot be
  // opened, or a job that cannot be queued (0x8007000D), releases the whole
  // list before the failure is returned.
  HRESULT StartLoading();
  // The first entry with both names equal byte for byte, or null.
  STextureLoadEntry* FindTexture(const char* archiveName, const char* fileName) const;
  // Why an entry's picture did not arrive (TextureEntryFailure): the failure
  // of its job, with the file it read noted unless memory ran out; otherwise
  // (no entry, or a job that did not fail) `otherwise`, nothing noted.
  HRESULT EntryFailure(const STextureLoadEntry* entry, HRESULT otherwise) const;
};
