// Fixed-record files (the loader base of 16-byte header and records of one
// size): the first byte picks the record number and the record size, the
// rest is the file, opened as a whole file and as an archive-reader window.
#include <string>

#include "Lib/app/DataFile.h"
#include "Lib/app/File.h"
#include "Lib/app/LsBinaryLoader.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

class CRecordLoader : public ILsBinaryLoader {
 public:
  explicit CRecordLoader(DWORD recordSize) : m_recordSize(recordSize) {}
  bool CheckMagic(DWORD magic) override { return magic == 0x43455254; }  // "TREC"
  DWORD GetRecordSize() override { return m_recordSize; }
  HRESULT ReadRecord(HANDLE file) override {
    char bytes[64];
    DWORD done = 0;
    if (!ReadFile(file, bytes, m_recordSize, &done, nullptr) || done != m_recordSize) return E_FAIL;
    return S_OK;
  }

 private:
  DWORD m_recordSize;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (size < 1) return 0;
  const LONG record = static_cast<LONG>(data[0] >> 4) - 2;
  const DWORD recordSize = (data[0] & 15) * 4;
  const std::string path = kpfuzz::WriteFile("records.bin", data + 1, size - 1);
  {
    CRWFile file;
    if (SUCCEEDED(file.Open(path.c_str(), true, false, false))) {
      CRecordLoader loader(recordSize);
      loader.Load(&file, record);
    }
  }
  CArchiveReader reader;
  if (SUCCEEDED(OpenLooseFile(&reader, path.c_str()))) {
    CRecordLoader loader(recordSize ? recordSize : 4);
    loader.Load(&reader, record);
  }
  return 0;
}
