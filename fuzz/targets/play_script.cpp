// The play script of headless and windowed runs: whatever the reader accepts
// holds steps the runner can carry out (lines in order, values in their
// ranges, safe screenshot and stage names, known keys and buttons), the same
// in a play on the data as built and one on a damaged copy (a step kept for
// one kind of play is read and checked in both), and under a time scale
// (KP_AUTOPLAY_TIME_SCALE, taken from the input's size) each step's limit is
// its written one that many times over, without overflow in any build.
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "autoplay/PlayScript.h"
#include "support/FuzzSupport.h"

namespace {

using Step = kp::autoplay::PlayStep;

// The largest step time scale of any build (the thread sanitizer's).
constexpr uint32_t kLargestBuildScale = 6;

bool SafeName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

void CheckSteps(const std::string& text, const kp::autoplay::PlayScript& script) {
  int lines = 1;
  for (char c : text) lines += c == '\n';
  int last = 0;
  for (const Step& s : script.steps) {
    if (s.line <= last || s.line > lines) kpfuzz::Fail("a step out of line order");
    last = s.line;
    if (s.timeoutMs == 0) kpfuzz::Fail("a step without a time limit");
    if (s.timeoutMs > std::numeric_limits<uint32_t>::max() / kLargestBuildScale)
      kpfuzz::Fail("a step's limit overflows in a sanitizer build");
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
        if (!SafeName(s.name)) kpfuzz::Fail("an unsafe screenshot name");
        break;
      case Step::kStage:
        if (!SafeName(s.name)) kpfuzz::Fail("an unsafe stage name");
        break;
      default: break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  const std::string text(reinterpret_cast<const char*>(data), size);
  kp::autoplay::PlayScriptOptions damaged;
  damaged.damagedData = true;
  kp::autoplay::PlayScriptOptions scaled;
  scaled.timeScale = 1 + static_cast<uint32_t>(size % kp::autoplay::kMaxTimeScale);
  kp::autoplay::PlayScript intactScript, damagedScript, scaledScript;
  std::string error, damagedError, scaledError;
  const bool read = kp::autoplay::ReadPlayScript(text, &intactScript, &error);
  if (kp::autoplay::ReadPlayScript(text, &damagedScript, &damagedError, damaged) != read ||
      damagedError != error)
    kpfuzz::Fail("the damaged play reads the script otherwise than the intact one");
  if (kp::autoplay::ReadPlayScript(text, &scaledScript, &scaledError, scaled) != read ||
      scaledError != error)
    kpfuzz::Fail("a time scale changes what the reader accepts");
  if (!read) {
    if (error.empty() || error.find(": ") == std::string::npos)
      kpfuzz::Fail("a refused script names no line");
    return 0;
  }
  CheckSteps(text, intactScript);
  CheckSteps(text, damagedScript);
  CheckSteps(text, scaledScript);
  // A line read in both plays is the same step in both.
  std::map<int, Step::Kind> intactKinds;
  for (const Step& s : intactScript.steps) intactKinds[s.line] = s.kind;
  for (const Step& s : damagedScript.steps) {
    const auto found = intactKinds.find(s.line);
    if (found != intactKinds.end() && found->second != s.kind)
      kpfuzz::Fail("a line read as two steps");
  }
  // The scale changes the limits only, each by the scale.
  if (scaledScript.steps.size() != intactScript.steps.size())
    kpfuzz::Fail("a time scale changes the steps");
  for (size_t i = 0; i < scaledScript.steps.size() && i < intactScript.steps.size(); ++i) {
    const Step& a = intactScript.steps[i];
    const Step& b = scaledScript.steps[i];
    if (a.kind != b.kind || a.line != b.line ||
        uint64_t(b.timeoutMs) != uint64_t(a.timeoutMs) * scaled.timeScale)
      kpfuzz::Fail("a scaled step is not its written one with its limit scaled");
  }
  return 0;
}
