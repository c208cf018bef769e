/*
 * Runs a caller's loader over an opened member and notes that member as the failing file only when
 * the loader blames its bytes.
 */
#include "Lib/app/DataFileFailure.h"

#include "Lib/app/DataFile.h"
#include "Lib/app/File.h"
#include "Lib/app/Log.h"
#include "d3d9/D3D9.h"

bool IsDataFileFault(HRESULT hr) {
  return FAILED(hr) && hr != E_OUTOFMEMORY && hr != D3DERR_OUTOFVIDEOMEMORY && hr != KP_E_CANCELLED;
}

HRESULT LoadDataMember(
    const char* archivePath, const char* memberName,
    const std::function<HRESULT(CArchiveReader* reader, bool* fileFailed)>& load) {
  CArchiveReader reader;
  DWORD fromArchive = 1;
  HRESULT hr = OpenArchiveContent(&reader, archivePath, memberName, &fromArchive);
  if (FAILED(hr)) return LOG_HR(hr);
  bool fileFailed = false;
  hr = load(&reader, &fileFailed);
  reader.Close();
  // Both tests are needed: a flag set by a load that succeeded notes nothing.
  if (FAILED(hr) && fileFailed) NoteDataMemberFailure(archivePath, memberName, fromArchive, hr);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}
