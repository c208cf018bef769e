/*
 * Turns the failure a job left in its list entry into the caller's result, logging it and noting
 * the file at fault on the way.
 */
#include "Game/hobotanutility/TextureEntryFailure.h"

#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Log.h"

HRESULT TextureEntryFailure(const STextureLoadEntry* entry, HRESULT otherwise,
                            const char* archivePath, const char* memberName) {
  if (entry == nullptr || SUCCEEDED(entry->failure)) return otherwise;
  const HRESULT hr = entry->failure;
  if (archivePath) {
    // The note is tied to fileFailed but the log line is not, so a texture that could not be made
    // is still logged.
    if (entry->fileFailed) NoteDataContentFailure(archivePath, memberName, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                      DisplayPath(archivePath).c_str(), memberName);
  }
  if (entry->fileFailed) NoteDataFileFailure(memberName, hr);
  return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                    DisplayPath(memberName).c_str());
}
