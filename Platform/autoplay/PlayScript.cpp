/*
 * Turns the text of a play script into a PlayScript. ReadPlayScript cuts the text into lines and
 * Words cuts a line into words; timeout, screen and screenshots lines are settled there, while
 * other lines go to ReadStep, which fills one PlayStep. The first mistake ends the reading, with
 * the line's number before the message. Order matters: a timeout line acts on the steps below it,
 * not on those above.
 */
#include "autoplay/PlayScript.h"

#include <SDL_scancode.h>

#include <map>

namespace kp::autoplay {

namespace {

// Bounds on the numbers a script may give. Each fits an int and a uint32_t, so the casts from long
// in ReadStep lose nothing.
constexpr long kMaxCoordinate = 100000;
constexpr long kMaxFrames = 10000000;
constexpr long kMaxTimeoutMs = 3600000;

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // A comment, unless it is the colour of a pixel wait (its fourth word,
    // after the kind of play a step may be kept for).
    const size_t first = !words.empty() && (words[0] == "intact" || words[0] == "damaged") ? 1 : 0;
    // After "wait-pixel 10 20" three words are held, so "#FF0000" becomes the fourth; after
    // "damaged wait-pixel 10 20" it is four, with first being 1. The size is compared before
    // words[first] is read, so that index exists.
    if (c == '#' && !(words.size() == first + 3 &&
                      (words[first] == "wait-pixel" || words[first] == "wait-pixel-not")))
      break;
    // The scan stops at blanks alone, so a '#' inside a word stays part of it: "a#b" is one word.
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Reads a whole decimal number with an optional minus; a plus sign or trailing characters are
// refused. value is written on success only.
bool Integer(const std::string& word, long low, long high, long* value) {
  // Twelve characters keep v below 10^12 while it is built, so the range test further down sees
  // the true number in a 64-bit long.
  if (word.empty() || word.size() > 12) return false;
  size_t i = word[0] == '-' ? 1 : 0;
  // A lone "-" has no digits.
  if (i == word.size()) return false;
  long v = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
    v = v * 10 + (word[i] - '0');
  }
  if (word[0] == '-') v = -v;
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digit k's pair stands at 1 + 2k and 2 + 2k: "#FF8000" gives 255, 128, 0. A bad later pair leaves
// the earlier channels written, so out counts only when the result is true.
bool Colour(const std::string& word, uint8_t out[3]) {
  if (word.size() != 7 || word[0] != '#') return false;
  for (int k = 0; k < 3; ++k) {
    const int hi = HexDigit(word[1 + 2 * k]), lo = HexDigit(word[2 + 2 * k]);
    if (hi < 0 || lo < 0) return false;
    out[k] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

bool ButtonOf(const std::string& word, int* button) {
  static const std::map<std::string, int> kButtons = {{"left", 1}, {"middle", 2}, {"right", 3}};
  auto it = kButtons.find(word);
  if (it == kButtons.end()) return false;
  *button = it->second;
  return true;
}

// Takes 1 to 64 characters from a set without slashes or blanks and refuses a leading dot, so
// neither ".." nor a folder path gets through.
bool SafeName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-' || c == '.'))
      return false;
  return true;
}

// Reads one step; false with the message in error.
bool ReadStep(const std::vector<std::string>& w, uint32_t timeoutMs, PlayStep* step,
              std::string* error) {
  // The caller passes at least one word; ReadPlayScript skips or refuses a line with none.
  const std::string& word = w[0];
  const size_t count = w.size();
  long a = 0, b = 0;
  // The count is tested first, so that w[at + 1] exists, and the step gets its position only when
  // both numbers are good.
  auto point = [&](size_t at) {
    if (count <= at + 1 || !Integer(w[at], -kMaxCoordinate, kMaxCoordinate, &a) ||
        !Integer(w[at + 1], -kMaxCoordinate, kMaxCoordinate, &b)) {
      *error = word + " needs X Y (whole numbers)";
      return false;
    }
    step->x = static_cast<int>(a);
    step->y = static_cast<int>(b);
    return true;
  };
  auto arity = [&](size_t low, size_t high) {
    if (count < low || count > high) {
      *error = "wrong number of arguments to " + word;
      return false;
    }
    return true;
  };
  // The button is optional: "click 10 20" has three words, so button(3) reads nothing and the step
  // keeps PlayStep's default 1, the left button.
  auto button = [&](size_t at) {
    if (count > at && !ButtonOf(w[at], &step->button)) {
      *error = "button is left, right or middle";
      return false;
    }
    return true;
  };
  // Reads w[1] unchecked, so arity(2, 2) must come first in the && chain.
  auto key = [&]() {
    step->name = w[1];
    step->scancode = ScancodeOfKeyName(w[1]);
    if (step->scancode == 0) {
      *error = "unknown key \"" + w[1] + "\"";
      return false;
    }
    return true;
  };
  // The limit in force goes into every step; a pixel wait may replace it with its own sixth word.
  step->timeoutMs = timeoutMs;
  if (word == "wait") {
    step->kind = PlayStep::kWait;
    if (!arity(2, 2)) return false;
    if (!Integer(w[1], 1, kMaxFrames, &a)) {
      *error = "wait takes a frame count 1..10000000";
      return false;
    }
    step->frames = static_cast<uint32_t>(a);
    return true;
  }
  if (word == "wait-pixel" || word == "wait-pixel-not") {
    step->kind = PlayStep::kWaitPixel;
    step->unlike = word == "wait-pixel-not";
    if (!arity(5, 6) || !point(1)) return false;
    // point lets negative coordinates through, which mouse steps may use, but no pixel of a frame
    // has one.
    if (step->x < 0 || step->y < 0) {
      *error = "the pixel lies outside the frame";
      return false;
    }
    if (!Colour(w[3], step->colour)) {
      *error = "bad colour \"" + w[3] + "\" (#RRGGBB)";
      return false;
    }
    if (!Integer(w[4], 0, 255, &a)) {
      *error = "tolerance is 0..255";
      return false;
    }
    step->tolerance = static_cast<int>(a);
    if (count == 6) {
      if (!Integer(w[5], 1, kMaxTimeoutMs, &a)) {
        *error = "timeout is 1..3600000 ms";
        return false;
      }
      step->timeoutMs = static_cast<uint32_t>(a);
    }
    return true;
  }
  if (word == "move") {
    step->kind = PlayStep::kMove;
    return arity(3, 3) && point(1);
  }
  if (word == "click" || word == "press") {
    step->kind = word == "click" ? PlayStep::kClick : PlayStep::kPress;
    return arity(3, 4) && point(1) && button(3);
  }
  if (word == "release") {
    step->kind = PlayStep::kRelease;
    return arity(1, 2) && button(1);
  }
  if (word == "key" || word == "keydown" || word == "keyup") {
    step->kind = word == "key"       ? PlayStep::kKey
                 : word == "keydown" ? PlayStep::kKeyDown
                                     : PlayStep::kKeyUp;
    return arity(2, 2) && key();
  }
  if (word == "wheel") {
    step->kind = PlayStep::kWheel;
    if (!arity(4, 4) || !point(1)) return false;
    if (w[3] != "up" && w[3] != "down") {
      *error = "the wheel turns up or down";
      return false;
    }
    step->wheel = w[3] == "up" ? 1 : -1;
    return true;
  }
  if (word == "screenshot" || word == "stage") {
    step->kind = word == "screenshot" ? PlayStep::kScreenshot : PlayStep::kStage;
    if (!arity(2, 2)) return false;
    if (!SafeName(w[1])) {
      *error = "bad " + word + " name \"" + w[1] + "\" (letters, digits, _ - .)";
      return false;
    }
    step->name = w[1];
    return true;
  }
  if (word == "wait-window") {
    step->kind = PlayStep::kWaitWindow;
    if (!arity(2, 2)) return false;
    if (w[1] != "full-screen" && w[1] != "windowed") {
      *error = "wait-window waits for full-screen or windowed";
      return false;
    }
    step->fullScreen = w[1] == "full-screen";
    return true;
  }
  if (word == "quit") {
    step->kind = PlayStep::kQuit;
    return arity(1, 1);
  }
  if (word == "dialog-choose" || word == "dialog-check" || word == "dialog-click") {
    step->kind = word == "dialog-choose"  ? PlayStep::kDialogChoose
                 : word == "dialog-check" ? PlayStep::kDialogCheck
                                          : PlayStep::kDialogClick;
    // The kind is set before this test because it decides the count: dialog-click takes an id
    // alone, the other two an id and an item.
    if (!(step->kind == PlayStep::kDialogClick ? arity(2, 2) : arity(3, 3))) return false;
    if (!Integer(w[1], -1, 0xFFFF, &a)) {
      *error = word + " needs a control id";
      return false;
    }
    step->control = static_cast<int>(a);
    if (step->kind == PlayStep::kDialogChoose) {
      // An item's index, or its text.
      step->index = Integer(w[2], 0, 0xFFFF, &b) ? static_cast<int>(b) : -1;
      // "dialog-choose 5 2" gives index 2 and no name; "dialog-choose 5 Easy" gives index -1 and
      // the name Easy. Numbers outside 0..65535 also count as text.
      if (step->index < 0) step->name = w[2];
    } else if (step->kind == PlayStep::kDialogCheck) {
      step->name = w[2];
    }
    return true;
  }
  *error = "unknown step \"" + word + "\"";
  return false;
}

}  // namespace

int ScancodeOfKeyName(const std::string& name) {
  std::string key;
  for (char c : name) key.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  // SDL numbers the letters A to Z in a row, so an offset from A is enough: "c" is A + 2.
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') return SDL_SCANCODE_A + (key[0] - 'a');
  if (key.size() == 1 && key[0] >= '1' && key[0] <= '9') return SDL_SCANCODE_1 + (key[0] - '1');
  // SDL places 0 after 9, not before 1, so it cannot share the offset above.
  if (key == "0") return SDL_SCANCODE_0;
  // A lone "f" was already taken as the letter. "f12" gives F1 + 11; "f13" fails the range, is not
  // in the table either, and ends as 0.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    long n;
    if (Integer(key.substr(1), 1, 12, &n) && key[1] != '-')
      return SDL_SCANCODE_F1 + static_cast<int>(n - 1);
  }
  static const std::map<std::string, int> kKeys = {
      {"return", SDL_SCANCODE_RETURN}, {"enter", SDL_SCANCODE_RETURN},
      {"escape", SDL_SCANCODE_ESCAPE}, {"space", SDL_SCANCODE_SPACE},
      {"tab", SDL_SCANCODE_TAB},       {"backspace", SDL_SCANCODE_BACKSPACE},
      {"up", SDL_SCANCODE_UP},         {"down", SDL_SCANCODE_DOWN},
      {"left", SDL_SCANCODE_LEFT},     {"right", SDL_SCANCODE_RIGHT},
      {"pageup", SDL_SCANCODE_PAGEUP}, {"pagedown", SDL_SCANCODE_PAGEDOWN},
      {"home", SDL_SCANCODE_HOME},     {"end", SDL_SCANCODE_END},
      {"insert", SDL_SCANCODE_INSERT}, {"delete", SDL_SCANCODE_DELETE},
      {"ctrl", SDL_SCANCODE_LCTRL},    {"shift", SDL_SCANCODE_LSHIFT},
      {"alt", SDL_SCANCODE_LALT},
  };
  auto it = kKeys.find(key);
  return it == kKeys.end() ? 0 : it->second;
}

// Clears script first. After a failure it holds what the lines before the bad one gave, so use it
// only when the result is true. An empty text is a valid script without steps.
bool ReadPlayScript(const std::string& text, PlayScript* script, std::string* error,
                    const PlayScriptOptions& options) {
  *script = PlayScript();
  uint32_t timeoutMs = kDefaultStepTimeoutMs;
  int lineNumber = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack its newline; at then passes the end of the text and the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    auto fail = [&](const std::string& message) {
      *error = std::to_string(lineNumber) + ": " + message;
      return false;
    };
    if (line.find('\0') != std::string::npos) return fail("NUL byte in the script");
    std::vector<std::string> w = Words(line);
    // Blank and comment lines were counted already, so line numbers match the text.
    if (w.empty()) continue;
    // A step of one kind of play: read (and checked) in both, kept in its own.
    bool kept = true;
    if (w[0] == "intact" || w[0] == "damaged") {
      // Kept when prefix and play agree: "damaged" with damagedData true, or "intact" with it
      // false.
      kept = (w[0] == "damaged") == options.damagedData;
      w.erase(w.begin());
      if (w.empty()) return fail("intact and damaged take a step");
      // The setting lines below do not look at kept, so a prefix would have no effect on them;
      // they are refused instead, as is a second prefix.
      if (w[0] == "intact" || w[0] == "damaged" || w[0] == "timeout" || w[0] == "screen" ||
          w[0] == "screenshots")
        return fail(w[0] + " cannot follow intact or damaged");
    }
    if (w[0] == "timeout") {
      long ms;
      if (w.size() != 2 || !Integer(w[1], 1, kMaxTimeoutMs, &ms))
        return fail("timeout takes milliseconds 1..3600000");
      timeoutMs = static_cast<uint32_t>(ms);
      continue;
    }
    if (w[0] == "screen") {
      long width, height;
      if (w.size() != 3 || !Integer(w[1], 1, 16384, &width) || !Integer(w[2], 1, 16384, &height))
        return fail("screen takes a width and a height 1..16384");
      script->screenWidth = static_cast<int>(width);
      script->screenHeight = static_cast<int>(height);
      continue;
    }
    if (w[0] == "screenshots") {
      if (w.size() != 2) return fail("screenshots takes one folder (no spaces)");
      script->screenshotDir = w[1];
      continue;
    }
    PlayStep step;
    step.line = lineNumber;
    std::string message;
    if (!ReadStep(w, timeoutMs, &step, &message)) return fail(message);
    // Scaled after ReadStep, so that the default, a timeout line and a step's own limit are all
    // stretched. At kMaxTimeScale the longest limit is 3600000 * 100 = 360000000 ms, which fits 32
    // bits.
    step.timeoutMs *= options.timeScale;
    if (kept) script->steps.push_back(std::move(step));
  }
  return true;
}

}  // namespace kp::autoplay
