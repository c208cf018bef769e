/*
 * Loads one numbered record from a binary file, with derived classes supplying the record size and
 * the reading of the record. Load passes the raw handle to ReadHeader, then asks the file object
 * for position and size, so handle and object have to share one file position. From these it finds
 * the record, seeks to it and calls ReadRecord on the same handle.
 */
#include "Lib/app/LsBinaryLoader.h"

#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

namespace {

constexpr LONGLONG kHeaderSkip = 8;

// The Win32 handle behind the file kinds the loader takes.
HANDLE FileHandleOf(IRFile* file) {
  if (auto* rw = dynamic_cast<CRWFile*>(file)) return rw->GetHandle();
  if (auto* partial = dynamic_cast<CPartialFile*>(file)) return partial->GetHandle();
  return INVALID_HANDLE_VALUE;
}

// Reads one 32-bit header word; a short file is broken data.
HRESULT ReadHeaderWord(HANDLE file, DWORD* value) {
  BYTE bytes[4] = {};
  DWORD done = 0;
  if (!ReadFile(file, bytes, sizeof bytes, &done, nullptr)) {
    const DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) is S_OK, so a failed read without an error code must become E_FAIL or
    // it would pass for success.
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  // ReadFile succeeds at the end of a file and just reports fewer bytes, so a short header shows
  // up in this count.
  if (done != sizeof bytes) return KP_E_BROKEN_DATA;
  *value = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
           (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
  return S_OK;
}

}  // namespace

bool ILsBinaryLoader::CheckMagic(DWORD) { return true; }

bool ILsBinaryLoader::CheckVersion(DWORD) { return true; }

void ILsBinaryLoader::SetDataSize(DWORD) {}

HRESULT ILsBinaryLoader::ReadHeader(HANDLE file) {
  DWORD magic = 0;
  HRESULT hr = ReadHeaderWord(file, &magic);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  KP_FAIL_IF(!CheckMagic(magic), KP_E_BROKEN_DATA);
  DWORD version = 0;
  hr = ReadHeaderWord(file, &version);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  KP_FAIL_IF(!CheckVersion(version), KP_E_BROKEN_DATA);
  const LONGLONG skip = kHeaderSkip;
  hr = SeekFileHandle(file, &skip, FILE_CURRENT);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT ILsBinaryLoader::Load(IRFile* file, LONG record) {
  const HANDLE handle = file != nullptr ? FileHandleOf(file) : INVALID_HANDLE_VALUE;
  KP_FAIL_IF(handle == INVALID_HANDLE_VALUE, E_INVALIDARG);

  HRESULT hr = ReadHeader(handle);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  DWORD position = 0;
  DWORD size = 0;
  hr = file->GetPosition(&position);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  hr = file->GetSize(&size);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // The clamp to 0 keeps the unsigned difference from wrapping when the position lies past the
  // end.
  SetDataSize(size >= position ? size - position : 0);

  // The whole record must lie inside the file; a record beyond it is refused
  // before any seek, so that a refused seek never leaves another record current.
  const LONGLONG recordSize = GetRecordSize();
  const LONGLONG offset = static_cast<LONGLONG>(record) * recordSize;
  const LONGLONG target = static_cast<LONGLONG>(position) + offset;
  // With position 16, size 316 and 100-byte records, record 2 spans 216 to 316 and is accepted,
  // while record 3 would start at 316 and is refused.
  if (record < 0 || target >= static_cast<LONGLONG>(size) ||
      target + recordSize > static_cast<LONGLONG>(size)) {
    return E_INVALIDARG;
  }
  hr = file->Seek(offset, FILE_CURRENT);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  hr = ReadRecord(handle);
  file->Close();
  return hr;
}
