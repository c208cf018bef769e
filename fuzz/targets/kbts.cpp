// The "KBTS" chunk of a message text: read into a stream, its lines measured,
// text appended after the mark and taken back; what was read must write and
// read back the same.
#include <cstring>
#include <string>

#include "Lib/user/KbtsStream.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

std::string Content(const CKbtsStream& stream) {
  const BYTE* lines = stream.GetLines();
  if (!lines) return std::string();
  return std::string(reinterpret_cast<const char*>(lines - 4), stream.GetLength()) + "|" +
         std::to_string(stream.GetMarkLines()) + "," + std::to_string(stream.GetMarkLastLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile("text.bin", data, size));
  CKbtsStream stream;
  const HRESULT hr = stream.ReadChunk(file);
  CloseHandle(file);
  if (FAILED(hr)) return 0;

  HANDLE saved = kpfuzz::CreateScratch("saved.bin");
  if (FAILED(stream.WriteChunk(saved))) kpfuzz::Fail("a read text cannot be written");
  SetFilePointer(saved, 0, nullptr, FILE_BEGIN);
  CKbtsStream again;
  if (FAILED(again.ReadChunk(saved))) kpfuzz::Fail("a written text does not read back");
  CloseHandle(saved);
  if (Content(again) != Content(stream)) kpfuzz::Fail("a text reads back changed");

  const BYTE* record = stream.GetLines();
  for (DWORD i = 0; i < stream.GetLineCount() && i < 64; ++i) {
    CountKbtsLineChars(record);
    record = SkipKbtsString(record);
  }
  stream.AppendText("\x81\x40text\nmore\x82");
  stream.AppendRecords(0, nullptr);
  stream.RestoreMark();
  stream.BeginRead();
  if (stream.GetLines() && !KbtsCheckBuffer(stream.GetLines() - 4, stream.GetLength(), nullptr)) {
    kpfuzz::Fail("a stream holds records outside its buffer");
  }
  return 0;
}
