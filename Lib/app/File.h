// File interfaces and the classes over file handles.
#pragma once

#include "win32/Win32Types.h"

class CMD5;

class IRFile {
 public:
  virtual ~IRFile() {}
  virtual HRESULT Close() = 0;
  virtual HRESULT GetSize64(ULONGLONG* size) = 0;
  // The signed and the 32-bit forms of GetSize64 (the 32-bit form fails
  // with E_OUTOFMEMORY from 2 GB on); the same for GetPosition64.
  virtual HRESULT GetSizeEx(LONGLONG* size);
  virtual HRESULT GetSize(DWORD* size);
  virtual HRESULT GetPosition64(ULONGLONG* position) = 0;
  virtual HRESULT GetPositionEx(LONGLONG* position);
  virtual HRESULT GetPosition(DWORD* position);
  virtual HRESULT SeekEx(const LONGLONG* distance, DWORD origin) = 0;
  virtual HRESULT Seek(LONGLONG distance, DWORD origin) = 0;
  virtual HRESULT Read(void* buffer, DWORD count) = 0;
  // Read, the bytes read then added to the CRC or the MD5.
  virtual HRESULT ReadCrc(void* buffer, DWORD count, WORD* crc);
  virtual HRESULT ReadMd5(void* buffer, DWORD count, CMD5* md5);

  // MD5 of the whole file or window; leaves the position at its end.
  HRESULT ComputeMd5(BYTE* digest16);
};

class IRWFile : public IRFile {
 public:
  virtual HRESULT Write(const void* buffer, DWORD count) = 0;
  virtual HRESULT WriteCrc(const void* buffer, DWORD count, WORD* crc) = 0;
  virtual HRESULT WriteMd5(const void* buffer, DWORD count, CMD5* md5) = 0;
};

// A read-only window [start, start + length) of a file whose handle it duplicates.
class CPartialFile : public IRFile {
 public:
  CPartialFile();
  ~CPartialFile() override;

  // Window from the handle's current position; the caller keeps its handle.
  HRESULT Open(HANDLE file, DWORD length);

  HRESULT Close() override;
  HRESULT GetSize64(ULONGLONG* size) override;
  HRESULT GetPosition64(ULONGLONG* position) override;
  HRESULT SeekEx(const LONGLONG* distance, DWORD origin) override;
  HRESULT Seek(LONGLONG distance, DWORD origin) override;
  HRESULT Read(void* buffer, DWORD count) override;

  bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
  ULONGLONG GetWindowStart() const { return m_start; }
  // The window's own handle; reading through it moves the window's position
  // (duplicated handles share one file position). Reads through it, or through
  // a duplicate of it, stop at the window's end as at the end of a file, and
  // the file's size seen through it ends there.
  HANDLE GetHandle() const { return m_handle; }

 protected:
  HANDLE m_handle;
  ULONGLONG m_start;
  DWORD m_length;
};

// A window on one archive member, or on the loose file of the same name.
class CArchiveReader : public CPartialFile {
 public:
  CArchiveReader();
  ~CArchiveReader() override;
  HRESULT Close() override;
  // A duplicate of the reader's handle; it shares the reader's file position.
  HRESULT GetDuplicateHandle(HANDLE* out);
};

// A whole file opened by path, or a duplicate of a caller's handle.
class CRWFile : public IRWFile {
 public:
  CRWFile();
  explicit CRWFile(HANDLE file);
  ~CRWFile() override;

  HRESULT Open(const char* path, bool read, bool write, bool createAlways);
  HRESULT Attach(HANDLE file);

  HRESULT Close() override;
  HRESULT GetSize64(ULONGLONG* size) override;
  HRESULT GetPosition64(ULONGLONG* position) override;
  HRESULT SeekEx(const LONGLONG* distance, DWORD origin) override;
  HRESULT Seek(LONGLONG distance, DWORD origin) override;
  HRESULT Read(void* buffer, DWORD count) override;
  HRESULT Write(const void* buffer, DWORD count) override;
  HRESULT WriteCrc(const void* buffer, DWORD count, WORD* crc) override;
  HRESULT WriteMd5(const void* buffer, DWORD count, CMD5* md5) override;

  bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
  HANDLE GetHandle() const { return m_handle; }

 private:
  HANDLE m_handle;
};

// Raw file-handle functions.
HRESULT OpenFileHandle(HANDLE* out, const char* path, bool read, bool write, bool createAlways);
HRESULT SeekFileHandle(HANDLE file, const LONGLONG* distance, DWORD method);
HRESULT GetFileHandlePosition(HANDLE file, ULONGLONG* position);
HRESULT GetFileHandleSize(HANDLE file, ULONGLONG* size);
