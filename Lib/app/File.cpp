/*
 * Wraps Win32 file handles in two kinds of file: a read window on part of a file, and a whole file
 * that can also be written. Both supply 64-bit size, position, seek and read operations, and the
 * shared base builds the signed, 32-bit, CRC and MD5 forms on top of them. Opening a window or
 * attaching a handle duplicates the handle, so each object closes its own while the caller keeps
 * the original. Duplicates share one file position, so a seek through either moves both. Failures
 * come back as HRESULTs, and most are logged on the way.
 */
#include "Lib/app/File.h"

#include "Lib/app/Crc16.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/MD5.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

constexpr HRESULT kHrNegativeSeek = HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
constexpr HRESULT kHrHandleEof = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
// The first value the 32-bit getters refuse: 0x7FFFFFFF passes and 0x80000000 fails.
constexpr ULONGLONG kMax32BitForm = 0x80000000u;

// The thread's last error as an HRESULT; a failure without an error code
// still reports a failure.
HRESULT LastErrorHResult() {
  const DWORD error = GetLastError();
  return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The copy has the same access and is inheritable. On failure the target holds
// INVALID_HANDLE_VALUE, which the classes here treat as closed, so a member passed as target needs
// no clean-up.
HRESULT DuplicateFileHandle(HANDLE source, HANDLE* target) {
  HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, source, process, target, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    *target = INVALID_HANDLE_VALUE;
    return LastErrorHResult();
  }
  return S_OK;
}

// The signed form of a 64-bit getter.
template <typename Get64>
HRESULT SignedForm(LONGLONG* out, Get64 get64) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  ULONGLONG value = 0;
  const HRESULT hr = get64(&value);
  // The caller's variable is written only on success.
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  *out = static_cast<LONGLONG>(value);
  return S_OK;
}

// The 32-bit form of a 64-bit getter: the low word of a value below 2 GB.
template <typename Get64>
HRESULT Narrow32Form(DWORD* out, Get64 get64) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  ULONGLONG value = 0;
  const HRESULT hr = get64(&value);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // Too large a value is an error rather than a silently cut-off number.
  KP_FAIL_IF(value >= kMax32BitForm, E_OUTOFMEMORY);
  *out = static_cast<DWORD>(value);
  return S_OK;
}

// The checks most operations make first: a pointer argument, then an open file.
HRESULT CheckOutAndOpen(const void* out, bool open) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  KP_FAIL_IF(!open, E_HANDLE);
  return S_OK;
}

// Takes the distance by value and hands its address to the class's own SeekEx, which applies that
// class's limits.
HRESULT SeekChecked(IRFile& file, bool open, LONGLONG distance, DWORD origin) {
  KP_FAIL_IF(!open, E_HANDLE);
  const HRESULT hr = file.SeekEx(&distance, origin);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

// A transfer (a read or a write of buffer) whose bytes are then added to the CRC.
template <typename Transfer>
HRESULT TransferThroughCrc(Transfer transfer, const void* buffer, DWORD count, WORD* crc) {
  // Checked before the transfer, so a missing checksum pointer moves no bytes and leaves the file
  // position alone.
  KP_FAIL_IF(buffer == nullptr || crc == nullptr, E_INVALIDARG);
  const HRESULT hr = transfer();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // The CRC takes in the bytes only after the whole transfer succeeded. It carries on from the
  // value passed in, so one checksum can span several calls.
  Crc16Update(buffer, count, crc);
  return S_OK;
}

// A transfer (a read or a write of buffer) whose bytes are then added to the MD5.
template <typename Transfer>
HRESULT TransferThroughMd5(Transfer transfer, const void* buffer, DWORD count, CMD5* md5) {
  KP_FAIL_IF(buffer == nullptr || md5 == nullptr, E_INVALIDARG);
  const HRESULT hr = transfer();
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // A failure here comes after the transfer: the bytes have moved and the file position has
  // advanced.
  KP_FAIL_IF(!md5->Update(buffer, count), E_FAIL);
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// File-handle functions

HRESULT OpenFileHandle(HANDLE* out, const char* path, bool read, bool write, bool createAlways) {
  // createAlways matters only when writing: it empties an existing file, while without it the old
  // contents stay and writing starts at offset 0. A read-only open needs an existing file. Write
  // access leaves share at 0, so the file can't be opened again while this handle lives. With
  // neither flag, creation stays 0, which is no valid disposition.
  KP_FAIL_IF(out == nullptr || path == nullptr, E_INVALIDARG);
  DWORD access = 0;
  DWORD share = 0;
  DWORD creation = 0;
  if (read && write) {
    access = GENERIC_READ | GENERIC_WRITE;
    creation = createAlways ? CREATE_ALWAYS : OPEN_ALWAYS;
  } else if (read) {
    access = GENERIC_READ;
    share = FILE_SHARE_READ;
    creation = OPEN_EXISTING;
  } else if (write) {
    access = GENERIC_WRITE;
    creation = createAlways ? CREATE_ALWAYS : OPEN_ALWAYS;
  }
  *out = CreateFileA(path, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*out == INVALID_HANDLE_VALUE) {
    // The code is taken before the message is built, since calls made for logging could change the
    // thread's last error.
    const HRESULT hr = LastErrorHResult();
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : hr=0x%08x, file=\"%s\" ",
              static_cast<unsigned>(hr), DisplayPath(path).c_str());
    return hr;
  }
  return S_OK;
}

HRESULT SeekFileHandle(HANDLE file, const LONGLONG* distance, DWORD method) {
  KP_FAIL_IF(distance == nullptr, E_INVALIDARG);
  LARGE_INTEGER move;
  move.QuadPart = *distance;
  // Cleared first so that a failure which sets no code gives E_FAIL instead of some older,
  // unrelated error.
  SetLastError(0);
  if (!SetFilePointerEx(file, move, nullptr, method)) {
    return LogHResultError(KP_HERE, LastErrorHResult());
  }
  return S_OK;
}

HRESULT GetFileHandlePosition(HANDLE file, ULONGLONG* position) {
  KP_FAIL_IF(position == nullptr, E_INVALIDARG);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER now;
  now.QuadPart = 0;
  SetLastError(0);
  // Moving by zero from the current position changes nothing and reports where the file stands.
  if (!SetFilePointerEx(file, zero, &now, FILE_CURRENT)) {
    return LogHResultError(KP_HERE, LastErrorHResult());
  }
  *position = static_cast<ULONGLONG>(now.QuadPart);
  return S_OK;
}

HRESULT GetFileHandleSize(HANDLE file, ULONGLONG* size) {
  KP_FAIL_IF(size == nullptr, E_INVALIDARG);
  LARGE_INTEGER value;
  value.QuadPart = 0;
  SetLastError(0);
  if (!GetFileSizeEx(file, &value)) {
    return LogHResultError(KP_HERE, LastErrorHResult());
  }
  *size = static_cast<ULONGLONG>(value.QuadPart);
  return S_OK;
}

// ---------------------------------------------------------------------------
// IRFile

HRESULT IRFile::ComputeMd5(BYTE* digest16) {
  // Hashes from the start whatever the current position, and leaves the file at its end on
  // success, so a caller that goes on reading must seek again. The size comes through the 32-bit
  // getter, so files of 2 GB or more are refused.
  KP_FAIL_IF(digest16 == nullptr, E_INVALIDARG);
  HRESULT hr = Seek(0, FILE_BEGIN);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  DWORD size = 0;
  hr = GetSize(&size);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  CMD5 md5;
  md5.Init();
  BYTE buffer[1024];
  while (size != 0) {
    // A file of 2500 bytes is read as 1024, 1024 and 452. An empty file skips the loop and gives
    // the digest of no data.
    const DWORD piece = size < sizeof buffer ? size : static_cast<DWORD>(sizeof buffer);
    hr = ReadMd5(buffer, piece, &md5);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    size -= piece;
  }
  KP_FAIL_IF(!md5.GetDigest(digest16), E_FAIL);
  return S_OK;
}

HRESULT IRFile::GetSizeEx(LONGLONG* size) {
  return SignedForm(size, [this](ULONGLONG* value) { return GetSize64(value); });
}

HRESULT IRFile::GetSize(DWORD* size) {
  return Narrow32Form(size, [this](ULONGLONG* value) { return GetSize64(value); });
}

HRESULT IRFile::GetPositionEx(LONGLONG* position) {
  return SignedForm(position, [this](ULONGLONG* value) { return GetPosition64(value); });
}

HRESULT IRFile::GetPosition(DWORD* position) {
  return Narrow32Form(position, [this](ULONGLONG* value) { return GetPosition64(value); });
}

HRESULT IRFile::ReadCrc(void* buffer, DWORD count, WORD* crc) {
  return TransferThroughCrc([&] { return Read(buffer, count); }, buffer, count, crc);
}

HRESULT IRFile::ReadMd5(void* buffer, DWORD count, CMD5* md5) {
  return TransferThroughMd5([&] { return Read(buffer, count); }, buffer, count, md5);
}

// ---------------------------------------------------------------------------
// CPartialFile

CPartialFile::CPartialFile() : m_handle(INVALID_HANDLE_VALUE), m_start(0), m_length(0) {}

CPartialFile::~CPartialFile() { CPartialFile::Close(); }

// The window begins at the handle's current position, so the caller seeks to the member first. An
// invalid handle is refused before Close and leaves an earlier window open; any later failure
// leaves the object closed.
HRESULT CPartialFile::Open(HANDLE file, DWORD length) {
  KP_FAIL_IF(file == INVALID_HANDLE_VALUE, E_INVALIDARG);
  Close();
  ULONGLONG size = 0;
  HRESULT hr = GetFileHandleSize(file, &size);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  ULONGLONG position = 0;
  hr = GetFileHandlePosition(file, &position);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // A window the file does not hold whole (an archive member whose size runs
  // past the archive's end) is the file's damage.
  KP_FAIL_IF(position > size || size - position < length, KP_E_BROKEN_DATA);
  hr = DuplicateFileHandle(file, &m_handle);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // The window's own handle, and every duplicate of it, reads nothing past
  // the window: a reader handed the handle meets the window's end as the end
  // of the file.
  if (!SetFileReadEnd(m_handle, position + length)) {
    // Read before CloseHandle, which could replace the error code.
    hr = LastErrorHResult();
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    return LogHResultError(KP_HERE, hr);
  }
  m_start = position;
  m_length = length;
  return S_OK;
}

// Does nothing on a closed window, so the destructor may follow an explicit Close.
HRESULT CPartialFile::Close() {
  if (m_handle != INVALID_HANDLE_VALUE) {
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_start = 0;
    m_length = 0;
  }
  return S_OK;
}

HRESULT CPartialFile::GetSize64(ULONGLONG* size) {
  const HRESULT check = CheckOutAndOpen(size, IsOpen());
  if (FAILED(check)) return check;
  *size = m_length;
  return S_OK;
}

HRESULT CPartialFile::GetPosition64(ULONGLONG* position) {
  const HRESULT check = CheckOutAndOpen(position, IsOpen());
  if (FAILED(check)) return check;
  ULONGLONG absolute = 0;
  const HRESULT hr = GetFileHandlePosition(m_handle, &absolute);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // The position is shared with the source handle, so a seek made elsewhere can put it outside the
  // window. That is reported as an error. Standing exactly at the window's end is valid.
  KP_FAIL_IF(absolute < m_start, kHrNegativeSeek);
  KP_FAIL_IF(absolute - m_start > m_length, kHrHandleEof);
  *position = absolute - m_start;
  return S_OK;
}

// All origins are turned into an absolute target and checked before the handle moves, so a refused
// seek keeps the old position. With start 900 and length 100, FILE_END with -10 goes to 990; 1000
// is still allowed, 1001 gives the end-of-file error and 899 the negative-seek error.
HRESULT CPartialFile::SeekEx(const LONGLONG* distance, DWORD origin) {
  KP_FAIL_IF(distance == nullptr || origin > FILE_END, E_INVALIDARG);
  KP_FAIL_IF(!IsOpen(), E_HANDLE);
  ULONGLONG base = m_start;
  if (origin == FILE_CURRENT) {
    // This base is already absolute, so m_start must not be added to it.
    const HRESULT hr = GetFileHandlePosition(m_handle, &base);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  } else if (origin == FILE_END) {
    base = m_start + m_length;
  }
  // 128-bit arithmetic: no overflow whatever the distance.
  const __int128 target = static_cast<__int128>(base) + *distance;
  KP_FAIL_IF(target < static_cast<__int128>(m_start), kHrNegativeSeek);
  KP_FAIL_IF(target > static_cast<__int128>(m_start) + m_length, kHrHandleEof);
  const LONGLONG absolute = static_cast<LONGLONG>(target);
  const HRESULT hr = SeekFileHandle(m_handle, &absolute, FILE_BEGIN);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CPartialFile::Seek(LONGLONG distance, DWORD origin) {
  return SeekChecked(*this, IsOpen(), distance, origin);
}

HRESULT CPartialFile::Read(void* buffer, DWORD count) {
  const HRESULT check = CheckOutAndOpen(buffer, IsOpen());
  if (FAILED(check)) return check;
  ULONGLONG position = 0;
  HRESULT hr = GetPosition64(&position);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // A read that would cross the window's end is refused whole, before any byte is read. At
  // position 96 of 100, four bytes pass and five fail.
  KP_FAIL_IF(position + count > m_length, kHrHandleEof);
  DWORD done = 0;
  if (!ReadFile(m_handle, buffer, count, &done, nullptr)) {
    return LogHResultError(KP_HERE, LastErrorHResult());
  }
  // The range was checked above, so a short count here is a read failure and not the end of the
  // window.
  KP_FAIL_IF(done != count, E_FAIL);
  return S_OK;
}

// ---------------------------------------------------------------------------
// CArchiveReader

CArchiveReader::CArchiveReader() {}

CArchiveReader::~CArchiveReader() { CArchiveReader::Close(); }

HRESULT CArchiveReader::Close() { return CPartialFile::Close(); }

// The caller owns the new handle and must close it. It shares this reader's position, so reading
// through it moves the reader too.
HRESULT CArchiveReader::GetDuplicateHandle(HANDLE* out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  if (!IsOpen()) {
    LOG_ERROR_HERE();
    *out = INVALID_HANDLE_VALUE;
    return E_HANDLE;
  }
  const HRESULT hr = DuplicateFileHandle(m_handle, out);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// ---------------------------------------------------------------------------
// CRWFile

CRWFile::CRWFile() : m_handle(INVALID_HANDLE_VALUE) {}

// m_handle must be invalid before Attach runs, because Attach begins by closing whatever it holds.
// A constructor can't return the failure, so it is logged and the object stays closed; later
// operations then return E_HANDLE.
CRWFile::CRWFile(HANDLE file) : m_handle(INVALID_HANDLE_VALUE) {
  const HRESULT hr = Attach(file);
  if (FAILED(hr)) LogHResultError(KP_HERE, hr);
}

CRWFile::~CRWFile() { CRWFile::Close(); }

HRESULT CRWFile::Open(const char* path, bool read, bool write, bool createAlways) {
  // The previous file is closed first, so a failed open leaves no file open.
  Close();
  const HRESULT hr = OpenFileHandle(&m_handle, path, read, write, createAlways);
  if (FAILED(hr)) {
    m_handle = INVALID_HANDLE_VALUE;
    return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

HRESULT CRWFile::Attach(HANDLE file) {
  // Closing comes before the check, so even an invalid argument drops the current file, unlike in
  // CPartialFile::Open.
  Close();
  KP_FAIL_IF(file == INVALID_HANDLE_VALUE, E_INVALIDARG);
  const HRESULT hr = DuplicateFileHandle(file, &m_handle);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CRWFile::Close() {
  if (m_handle != INVALID_HANDLE_VALUE) {
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }
  return S_OK;
}

HRESULT CRWFile::GetSize64(ULONGLONG* size) {
  const HRESULT check = CheckOutAndOpen(size, IsOpen());
  if (FAILED(check)) return check;
  // Asked of the file on each call, so growth from writes shows, whereas a window's length is
  // fixed when it opens.
  const HRESULT hr = GetFileHandleSize(m_handle, size);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CRWFile::GetPosition64(ULONGLONG* position) {
  const HRESULT check = CheckOutAndOpen(position, IsOpen());
  if (FAILED(check)) return check;
  const HRESULT hr = GetFileHandlePosition(m_handle, position);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CRWFile::SeekEx(const LONGLONG* distance, DWORD origin) {
  const HRESULT check = CheckOutAndOpen(distance, IsOpen());
  if (FAILED(check)) return check;
  // No range check is made here: a target past the end is accepted, as Win32 allows it, and one
  // before the start is refused by the system.
  const HRESULT hr = SeekFileHandle(m_handle, distance, origin);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CRWFile::Seek(LONGLONG distance, DWORD origin) {
  return SeekChecked(*this, IsOpen(), distance, origin);
}

HRESULT CRWFile::Read(void* buffer, DWORD count) {
  const HRESULT check = CheckOutAndOpen(buffer, IsOpen());
  if (FAILED(check)) return check;
  DWORD done = 0;
  if (!ReadFile(m_handle, buffer, count, &done, nullptr)) return LastErrorHResult();
  // Reaching the end early is found only after reading. Asking for 20 bytes with 10 left fills 10,
  // advances the position and still returns the end-of-file error.
  KP_FAIL_IF(done != count, kHrHandleEof);
  return S_OK;
}

HRESULT CRWFile::Write(const void* buffer, DWORD count) {
  const HRESULT check = CheckOutAndOpen(buffer, IsOpen());
  if (FAILED(check)) return check;
  DWORD done = 0;
  if (!WriteFile(m_handle, buffer, count, &done, nullptr)) return LastErrorHResult();
  // A short write is a failure, but the bytes already written stay in the file.
  KP_FAIL_IF(done != count, E_FAIL);
  return S_OK;
}

// Checksums the bytes as written, so ReadCrc over the same bytes from the same starting value
// gives the same result.
HRESULT CRWFile::WriteCrc(const void* buffer, DWORD count, WORD* crc) {
  return TransferThroughCrc([&] { return Write(buffer, count); }, buffer, count, crc);
}

HRESULT CRWFile::WriteMd5(const void* buffer, DWORD count, CMD5* md5) {
  // The caller initialises the MD5 beforehand and takes the digest after its last piece, as
  // ComputeMd5 does for reading.
  return TransferThroughMd5([&] { return Write(buffer, count); }, buffer, count, md5);
}
