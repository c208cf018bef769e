// Base of the loaders of fixed-record files: a 16-byte header (magic,
// version, 8 bytes not used) followed by records of one size, of which one
// record is loaded by its number.
#pragma once

#include "win32/Win32Types.h"

class IRFile;

class ILsBinaryLoader {
 public:
  virtual ~ILsBinaryLoader() {}

  // Judges the stored magic; the base accepts every value.
  virtual bool CheckMagic(DWORD magic);
  // Judges the stored version; the base accepts every value.
  virtual bool CheckVersion(DWORD version);
  // Size in bytes of one record.
  virtual DWORD GetRecordSize() = 0;
  // Tells how many bytes follow the header; the base ignores it.
  virtual void SetDataSize(DWORD bytes);

  // Reads and judges magic and version at the handle's position, then moves
  // the position over the 8 bytes that follow. A file too short for magic
  // and version, or a refused value, gives 0x8007049C.
  virtual HRESULT ReadHeader(HANDLE file);
  // Reads the record at the handle's position.
  virtual HRESULT ReadRecord(HANDLE file) = 0;

  // Loads record `record` of a file positioned at its header. The file must be
  // a CPartialFile (CArchiveReader) or a CRWFile. On success, and whenever
  // ReadRecord was called, the file is closed; on an earlier failure it is
  // left open. A record outside the file gives E_INVALIDARG.
  virtual HRESULT Load(IRFile* file, LONG record);
};
