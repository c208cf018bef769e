// A slot file ("LoCL") as the save screen and the loader read it: the header
// with both thumbnails decoded, the digest check, and the body opened.
#include "Common/DirectGraphics/Surface.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (!kpfuzz::UseRecordingDevice()) kpfuzz::Fail("no graphics device");
  const std::string path = kpfuzz::WriteFile("slot.bin", data, size);

  HANDLE file = kpfuzz::OpenRead(path);
  SSlotHeader header{};
  CSSurface small, large;
  DWORD bodyOffset = 0;
  const HRESULT hr = ReadSlotHeader(file, &header, true, &small, &large, &bodyOffset);
  CloseHandle(file);
  if (SUCCEEDED(hr) && (small.GsGetWidth() != kSmallThumbnailWidth ||
                        large.GsGetFifthField() != kLargeThumbnailHeight || bodyOffset < 181)) {
    kpfuzz::Fail("a header read with pictures of another size");
  }

  VerifySlotFileAt(path.c_str());
  HANDLE body = INVALID_HANDLE_VALUE;
  if (SUCCEEDED(OpenSlotBodyAt(path.c_str(), &body))) CloseHandle(body);
  SSlotHeader again{};
  CSSurface smallAgain;
  ReadSlotHeaderAt(path.c_str(), &again, &smallAgain, nullptr);
  return 0;
}
