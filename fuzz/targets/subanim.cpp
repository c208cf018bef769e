// 3D sub-animation files: the first byte picks the form (odd: compiled
// "DTFA", even: text); a loaded animation is played, read and restarted.
#include <string>

#include "Game/AdvPart/AdvObject3DSubAnimation.h"
#include "support/FuzzSupport.h"
#include "win32/Win32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (size < 1) return 0;
  const bool compiled = (data[0] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  HANDLE file = kpfuzz::OpenRead(kpfuzz::WriteFile(compiled ? "a.dta" : "a.def", bytes));
  if (file == INVALID_HANDLE_VALUE) return 0;
  AdvPart::CObject3DSubAnimation animation;
  animation.SetLoop((size & 2) != 0);
  if (SUCCEEDED(animation.LoadFile(file, static_cast<DWORD>(bytes.size()), compiled))) {
    AdvPart::SSubAnimValues values{};
    INT32 time = 0;
    for (INT32 step : {0, 17, 1000, 40000}) {
      animation.Advance(step);
      animation.GetValues(&values, &time);
      animation.IsFinished();
    }
    animation.SetLoop((size & 2) == 0);
    animation.Restart(animation.GetTotalLength());
    animation.GetValues(&values, &time);
  }
  CloseHandle(file);
  return 0;
}
