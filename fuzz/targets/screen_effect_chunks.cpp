// The save chunks of the screen effects that run without end. The first byte
// picks the reader of the rest: 0 "VIBB", 1 "SHAK", 2 "FCSL", 3 "SMTH". A
// chunk that reads must write back as the same tag and fields, and a smooth
// record that reads must hold a strength and step the blur takes.
#include <string>

#include "Common/EffectControl/ScreenEffect/ScreenEffectParams.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

namespace {

template <class Params>
bool Takes(const Params&) {
  return true;
}
bool Takes(const SSmoothParams& p) {
  return p.strength >= 1 && p.strength <= kSmoothStrengthMost && IsSmoothStepInRange(p.step);
}

template <class Params>
void RoundTrip(HANDLE file, const uint8_t* data, DWORD size, HRESULT (*read)(HANDLE, Params*),
               HRESULT (*write)(HANDLE, const Params*)) {
  Params params{};
  if (FAILED(read(file, &params))) return;
  if (!Takes(params)) kpfuzz::Fail("a record the effect does not take was read");
  HANDLE out = kpfuzz::CreateScratch("written.bin");
  if (FAILED(write(out, &params))) kpfuzz::Fail("a chunk that was read cannot be written");
  const std::string written = kpfuzz::ReadAll(out);
  CloseHandle(out);
  // Tag and fields; not the CRC, which the fuzzing build's checksum takes
  // whatever it is (the normal build's reader has checked it already).
  if (written.size() != size ||
      written.compare(0, size - 2, reinterpret_cast<const char*>(data), size - 2) != 0)
    kpfuzz::Fail("a chunk reads back changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (size < 1) return 0;
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile("chunk.bin", data + 1, size - 1));
  const uint8_t* chunk = data + 1;
  switch (data[0] % 4) {
    case 0: RoundTrip(file, chunk, kVibrateChunkSize, &ReadVibrateChunk, &WriteVibrateChunk); break;
    case 1: RoundTrip(file, chunk, kShakeChunkSize, &ReadShakeChunk, &WriteShakeChunk); break;
    case 2:
      RoundTrip(file, chunk, kFocusLineChunkSize, &ReadFocusLineChunk, &WriteFocusLineChunk);
      break;
    default: RoundTrip(file, chunk, kSmoothChunkSize, &ReadSmoothChunk, &WriteSmoothChunk); break;
  }
  CloseHandle(file);
  return 0;
}
