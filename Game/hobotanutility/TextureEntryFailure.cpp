#include "Game/hobotanutility/TextureEntryFailure.h"

#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Log.h"
#include "d3d9/D3D9.h"

HRESULT TextureEntryFailure(const STextureLoadEntry* entry, HRESULT otherwise,
                            const char* archivePath, const char* memberName) {
  if (entry == nullptr || SUCCEEDED(entry->failure)) return otherwise;
  const HRESULT hr = entry->failure;
  const bool lackOfMemory = hr == E_OUTOFMEMORY || hr == D3DERR_OUTOFVIDEOMEMORY;
  if (archivePath) {
    if (!lackOfMemory) NoteDataContentFailure(archivePath, memberName, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                      archivePath, memberName);
  }
  if (!lackOfMemory) NoteDataFileFailure(memberName, hr);
  return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"", memberName);
}
