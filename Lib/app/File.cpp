#include "Lib/app/File.h"

#include "Lib/app/Crc16.h"
#include "Lib/app/Log.h"
#include "Lib/app/MD5.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

constexpr HRESULT kHrNegativeSeek = HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
constexpr HRESULT kHrHandleEof = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
constexpr ULONGLONG kMax32BitForm = 0x80000000u;

// The thread's last error as an HRESULT; a failure without an error code
// still reports a failure.
HRESULT LastErrorHResult() {
  const DWORD error = GetLastError();
  return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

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
  if (out == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  ULONGLONG value = 0;
  const HRESULT hr = get64(&value);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  *out = static_cast<LONGLONG>(value);
  return S_OK;
}

// The 32-bit form of a 64-bit getter: the low word of a value below 2 GB.
template <typename Get64>
HRESULT Narrow32Form(DWORD* out, Get64 get64) {
  if (out == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  ULONGLONG value = 0;
  const HRESULT hr = get64(&value);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (value >= kMax32BitForm) {
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  *out = static_cast<DWORD>(value);
  return S_OK;
}

// The checks most operations make first: a pointer argument, then an open file.
HRESULT CheckOutAndOpen(const void* out, bool open) {
  if (out == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  if (!open) {
    LOG_ERROR_HERE();
    return E_HANDLE;
  }
  return S_OK;
}

HRESULT SeekChecked(IRFile& file, bool open, LONGLONG distance, DWORD origin) {
  if (!open) {
    LOG_ERROR_HERE();
    return E_HANDLE;
  }
  const HRESULT hr = file.SeekEx(&distance, origin);
  if (FAILED(hr)) LOG_ERROR_HERE();
  return hr;
}

template <typename ReadFn>
HRESULT ReadThroughCrc(ReadFn read, void* buffer, DWORD count, WORD* crc) {
  if (buffer == nullptr || crc == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  const HRESULT hr = read(buffer, count);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  Crc16Update(buffer, count, crc);
  return S_OK;
}

template <typename ReadFn>
HRESULT ReadThroughMd5(ReadFn read, void* buffer, DWORD count, CMD5* md5) {
  if (buffer == nullptr || md5 == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  const HRESULT hr = read(buffer, count);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (!md5->Update(buffer, count)) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// File-handle functions

HRESULT OpenFileHandle(HANDLE* out, const char* path, bool read, bool write,
                       bool createAlways) {
  if (out == nullptr || path == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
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
    const HRESULT hr = LastErrorHResult();
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : hr=0x%08x, file=\"%s\" ",
              static_cast<unsigned>(hr), path);
    return hr;
  }
  return S_OK;
}

HRESULT SeekFileHandle(HANDLE file, const LONGLONG* distance, DWORD method) {
  if (distance == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  LARGE_INTEGER move;
  move.QuadPart = *distance;
  SetLastError(0);
  if (!SetFilePointerEx(file, move, nullptr, method)) {
    return LogHResultError(KP_HERE, LastErrorHResult());
  }
  return S_OK;
}

HRESULT GetFileHandlePosition(HANDLE file, ULONGLONG* position) {
  if (position == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER now;
  now.QuadPart = 0;
  SetLastError(0);
  if (!SetFilePointerEx(file, zero, &now, FILE_CURRENT)) {
    return LogHResultError(KP_HERE, LastErrorHResult());
  }
  *position = static_cast<ULONGLONG>(now.QuadPart);
  return S_OK;
}

HRESULT GetFileHandleSize(HANDLE file, ULONGLONG* size) {
  if (size == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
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
  if (digest16 == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  HRESULT hr = Seek(0, FILE_BEGIN);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  DWORD size = 0;
  hr = GetSize(&size);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  CMD5 md5;
  md5.Init();
  BYTE buffer[1024];
  while (size != 0) {
    const DWORD piece = size < sizeof buffer ? size : static_cast<DWORD>(sizeof buffer);
    hr = ReadMd5(buffer, piece, &md5);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    size -= piece;
  }
  if (!md5.GetDigest(digest16)) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// CPartialFile

CPartialFile::CPartialFile() : m_handle(INVALID_HANDLE_VALUE), m_start(0), m_length(0) {}

CPartialFile::~CPartialFile() { CPartialFile::Close(); }

HRESULT CPartialFile::Open(HANDLE file, DWORD length) {
  if (file == INVALID_HANDLE_VALUE) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  Close();
  ULONGLONG size = 0;
  HRESULT hr = GetFileHandleSize(file, &size);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  ULONGLONG position = 0;
  hr = GetFileHandlePosition(file, &position);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (position > size || size - position < length) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  hr = DuplicateFileHandle(file, &m_handle);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  m_start = position;
  m_length = length;
  return S_OK;
}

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

HRESULT CPartialFile::GetSizeEx(LONGLONG* size) {
  return SignedForm(size, [this](ULONGLONG* value) { return GetSize64(value); });
}

HRESULT CPartialFile::GetSize(DWORD* size) {
  return Narrow32Form(size, [this](ULONGLONG* value) { return GetSize64(value); });
}

HRESULT CPartialFile::GetPosition64(ULONGLONG* position) {
  const HRESULT check = CheckOutAndOpen(position, IsOpen());
  if (FAILED(check)) return check;
  ULONGLONG absolute = 0;
  const HRESULT hr = GetFileHandlePosition(m_handle, &absolute);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (absolute < m_start) {
    LOG_ERROR_HERE();
    return kHrNegativeSeek;
  }
  if (absolute - m_start > m_length) {
    LOG_ERROR_HERE();
    return kHrHandleEof;
  }
  *position = absolute - m_start;
  return S_OK;
}

HRESULT CPartialFile::GetPositionEx(LONGLONG* position) {
  return SignedForm(position, [this](ULONGLONG* value) { return GetPosition64(value); });
}

HRESULT CPartialFile::GetPosition(DWORD* position) {
  return Narrow32Form(position, [this](ULONGLONG* value) { return GetPosition64(value); });
}

HRESULT CPartialFile::SeekEx(const LONGLONG* distance, DWORD origin) {
  if (distance == nullptr || origin > FILE_END) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  if (!IsOpen()) {
    LOG_ERROR_HERE();
    return E_HANDLE;
  }
  ULONGLONG base = m_start;
  if (origin == FILE_CURRENT) {
    const HRESULT hr = GetFileHandlePosition(m_handle, &base);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  } else if (origin == FILE_END) {
    base = m_start + m_length;
  }
  // 128-bit arithmetic: no overflow whatever the distance.
  const __int128 target = static_cast<__int128>(base) + *distance;
  if (target < static_cast<__int128>(m_start)) {
    LOG_ERROR_HERE();
    return kHrNegativeSeek;
  }
  if (target > static_cast<__int128>(m_start) + m_length) {
    LOG_ERROR_HERE();
    return kHrHandleEof;
  }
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
  if (position + count > m_length) {
    LOG_ERROR_HERE();
    return kHrHandleEof;
  }
  DWORD done = 0;
  if (!ReadFile(m_handle, buffer, count, &done, nullptr)) {
    return LogHResultError(KP_HERE, LastErrorHResult());
  }
  if (done != count) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CPartialFile::ReadCrc(void* buffer, DWORD count, WORD* crc) {
  return ReadThroughCrc([this](void* b, DWORD n) { return Read(b, n); }, buffer, count, crc);
}

HRESULT CPartialFile::ReadMd5(void* buffer, DWORD count, CMD5* md5) {
  return ReadThroughMd5([this](void* b, DWORD n) { return Read(b, n); }, buffer, count, md5);
}

// ---------------------------------------------------------------------------
// CArchiveReader

CArchiveReader::CArchiveReader() {}

CArchiveReader::~CArchiveReader() { CArchiveReader::Close(); }

HRESULT CArchiveReader::Close() { return CPartialFile::Close(); }

HRESULT CArchiveReader::GetDuplicateHandle(HANDLE* out) {
  if (out == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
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

CRWFile::CRWFile(HANDLE file) : m_handle(INVALID_HANDLE_VALUE) {
  const HRESULT hr = Attach(file);
  if (FAILED(hr)) LogHResultError(KP_HERE, hr);
}

CRWFile::~CRWFile() { CRWFile::Close(); }

HRESULT CRWFile::Open(const char* path, bool read, bool write, bool createAlways) {
  Close();
  const HRESULT hr = OpenFileHandle(&m_handle, path, read, write, createAlways);
  if (FAILED(hr)) {
    m_handle = INVALID_HANDLE_VALUE;
    return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

HRESULT CRWFile::Attach(HANDLE file) {
  Close();
  if (file == INVALID_HANDLE_VALUE) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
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
  const HRESULT hr = GetFileHandleSize(m_handle, size);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CRWFile::GetSizeEx(LONGLONG* size) {
  return SignedForm(size, [this](ULONGLONG* value) { return GetSize64(value); });
}

HRESULT CRWFile::GetSize(DWORD* size) {
  return Narrow32Form(size, [this](ULONGLONG* value) { return GetSize64(value); });
}

HRESULT CRWFile::GetPosition64(ULONGLONG* position) {
  const HRESULT check = CheckOutAndOpen(position, IsOpen());
  if (FAILED(check)) return check;
  const HRESULT hr = GetFileHandlePosition(m_handle, position);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CRWFile::GetPositionEx(LONGLONG* position) {
  return SignedForm(position, [this](ULONGLONG* value) { return GetPosition64(value); });
}

HRESULT CRWFile::GetPosition(DWORD* position) {
  return Narrow32Form(position, [this](ULONGLONG* value) { return GetPosition64(value); });
}

HRESULT CRWFile::SeekEx(const LONGLONG* distance, DWORD origin) {
  const HRESULT check = CheckOutAndOpen(distance, IsOpen());
  if (FAILED(check)) return check;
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
  if (done != count) {
    LOG_ERROR_HERE();
    return kHrHandleEof;
  }
  return S_OK;
}

HRESULT CRWFile::ReadCrc(void* buffer, DWORD count, WORD* crc) {
  return ReadThroughCrc([this](void* b, DWORD n) { return Read(b, n); }, buffer, count, crc);
}

HRESULT CRWFile::ReadMd5(void* buffer, DWORD count, CMD5* md5) {
  return ReadThroughMd5([this](void* b, DWORD n) { return Read(b, n); }, buffer, count, md5);
}

HRESULT CRWFile::Write(const void* buffer, DWORD count) {
  const HRESULT check = CheckOutAndOpen(buffer, IsOpen());
  if (FAILED(check)) return check;
  DWORD done = 0;
  if (!WriteFile(m_handle, buffer, count, &done, nullptr)) return LastErrorHResult();
  if (done != count) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CRWFile::WriteCrc(const void* buffer, DWORD count, WORD* crc) {
  if (buffer == nullptr || crc == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  const HRESULT hr = Write(buffer, count);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  Crc16Update(buffer, count, crc);
  return S_OK;
}

HRESULT CRWFile::WriteMd5(const void* buffer, DWORD count, CMD5* md5) {
  if (buffer == nullptr || md5 == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  const HRESULT hr = Write(buffer, count);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  if (!md5->Update(buffer, count)) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  return S_OK;
}
