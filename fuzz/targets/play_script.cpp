// The play script of headless runs: whatever the reader accepts holds steps
// the runner can carry out (lines in order, values in their ranges, safe
// screenshot names, known keys and buttons).
#include <cstring>
#include <string>

#include "autoplay/PlayScript.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const std::string text(reinterpret_cast<const char*>(data), size);
  kp::autoplay::PlayScript script;
  std::string error;
  if (!kp::autoplay::ReadPlayScript(text, &script, &error)) {
    if (error.empty() || error.find(": ") == std::string::npos)
      kpfuzz::Fail("a refused script names no line");
    return 0;
  }
  int lines = 1;
  for (char c : text) lines += c == '\n';
  int last = 0;
  using Step = kp::autoplay::PlayStep;
  for (const Step& s : script.steps) {
    if (s.line <= last || s.line > lines) kpfuzz::Fail("a step out of line order");
    last = s.line;
    if (s.timeoutMs == 0) kpfuzz::Fail("a step without a time limit");
    if (s.x < -100000 || s.x > 100000 || s.y < -100000 || s.y > 100000)
      kpfuzz::Fail("a coordinate out of range");
    switch (s.kind) {
      case Step::kWait:
        if (s.frames == 0) kpfuzz::Fail("a wait of no frames");
        break;
      case Step::kWaitPixel:
        if (s.x < 0 || s.y < 0 || s.tolerance < 0 || s.tolerance > 255)
          kpfuzz::Fail("a pixel wait out of range");
        break;
      case Step::kClick:
      case Step::kPress:
      case Step::kRelease:
        if (s.button < 1 || s.button > 3) kpfuzz::Fail("an unknown button");
        break;
      case Step::kKey:
      case Step::kKeyDown:
      case Step::kKeyUp:
        if (s.scancode <= 0) kpfuzz::Fail("an unknown key");
        break;
      case Step::kScreenshot:
        if (s.name.empty() || s.name[0] == '.' || s.name.find('/') != std::string::npos ||
            s.name.find('\\') != std::string::npos)
          kpfuzz::Fail("an unsafe screenshot name");
        break;
      default: break;
    }
  }
  return 0;
}
