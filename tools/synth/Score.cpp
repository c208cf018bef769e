/*
 * Splits the text into lines and words and takes each line as one statement, or as notes or
 * syllables while a block is open. Events get their times in seconds as they are read, so rate and
 * tempo have to come before the first sound; a track or voice keeps a running time that each word
 * moves on. An error returns false through every level, with a message to which the line number is
 * added at the top. The score then keeps what was read so far.
 */
#include "Score.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace synth {

namespace {

// Words of a line; '#' at the start of a word begins a comment.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The character check keeps out forms strtod would take, such as 1e3, 0x10, inf or a leading
// space; the test of end then refuses leftovers, as in 1.2.3. The value may be written even when
// the result is false.
bool ToNumber(const std::string& word, double* value) {
  if (word.empty()) return false;
  for (char c : word)
    if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && c != '.') return false;
  char* end = nullptr;
  *value = std::strtod(word.c_str(), &end);
  return *end == '\0' && std::isfinite(*value);
}

// Leaves wave as it was for an unknown word, which lets Tone try the word as another option next.
// "harmonics" is not in the table because it needs amplitudes, which only an instrument reads.
bool WaveOf(const std::string& word, Wave* wave) {
  static const std::map<std::string, Wave> kWaves = {{"sine", Wave::kSine},
                                                     {"square", Wave::kSquare},
                                                     {"triangle", Wave::kTriangle},
                                                     {"saw", Wave::kSaw},
                                                     {"noise", Wave::kNoise}};
  auto it = kWaves.find(word);
  if (it == kWaves.end()) return false;
  *wave = it->second;
  return true;
}

// Reads the words of one statement after its keyword.
class Args {
 public:
  // Holds a reference to the words, so they must outlive it. Reading starts at index 1, behind the
  // keyword.
  Args(const std::vector<std::string>& words, std::string* error)
      : m_words(words), m_error(error) {}

  bool AtEnd() const { return m_at >= m_words.size(); }
  const std::string& Peek() const { return m_words[m_at]; }
  std::string Next() { return m_words[m_at++]; }
  // The first message stays, so an outer, vaguer one can't replace it; ParseScore clears the text
  // before each line. Returning false lets callers write it in a return or behind ||.
  bool Fail(const std::string& message) {
    if (m_error->empty()) *m_error = message;
    return false;
  }
  // Both bounds are allowed. The word is used up only on success, but the value is already written
  // when the range test fails.
  bool Number(const std::string& what, double low, double high, double* value) {
    if (AtEnd()) return Fail("missing " + what);
    const std::string& word = m_words[m_at];
    if (!ToNumber(word, value)) return Fail("bad " + what + " \"" + word + "\"");
    if (*value < low || *value > high) return Fail(what + " " + word + " out of range");
    ++m_at;
    return true;
  }
  // Number's range includes its lower bound 0, hence the second test.
  bool Positive(const std::string& what, double high, double* value) {
    if (!Number(what, 0, high, value)) return false;
    return *value > 0 || Fail(what + " must be above 0");
  }
  bool PeekNumber() const {
    double v;
    return !AtEnd() && ToNumber(m_words[m_at], &v);
  }

 private:
  const std::vector<std::string>& m_words;
  std::string* m_error;
  size_t m_at = 1;
};

constexpr double kMinHz = 20, kMaxHz = 20000;

// Options shared by several statements ("gain", "pan", "attack", ...).
bool CommonOption(Args& args, const std::string& option, double* gain, double* pan, double* attack,
                  double* release) {
  // A null pointer means that the statement doesn't take the option, which then ends as unknown:
  // an instrument passes null for pan, a track for attack and release.
  if (option == "gain" && gain) return args.Number("gain", 0, 10, gain);
  if (option == "pan" && pan) return args.Number("pan", -1, 1, pan);
  if (option == "attack" && attack) return args.Number("attack", 0, 60, attack);
  if (option == "release" && release) return args.Number("release", 0, 60, release);
  return args.Fail("unknown option \"" + option + "\"");
}

// A note name: letter, optional sharp or flat, octave; its frequency.
bool NoteHz(const std::string& name, int octaveShift, double* hz) {
  // Octaves start at C, so A and B are 9 and 11 semitones above it.
  static const int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name.size() > 3 || name[0] < 'A' || name[0] > 'G') return false;
  int semitone = kSemitones[name[0] - 'A'];
  size_t at = 1;
  if (name[at] == '#' || name[at] == 'b') semitone += name[at++] == '#' ? 1 : -1;
  if (at + 1 != name.size() || name[at] < '0' || name[at] > '9') return false;
  // MIDI numbering: A4 gives 12 * (4 + 0 + 1) + 9 = 69, which is 440 Hz. A flat can cross the
  // octave: Cb4 gives 59, the same as B3.
  const int midi = 12 * (name[at] - '0' + octaveShift + 1) + semitone;
  *hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
  return *hz >= kMinHz && *hz <= kMaxHz;
}

struct Block {
  enum Kind { kNone, kTrack, kVoice } kind = kNone;
  const Instrument* instrument = nullptr;
  double at = 0;  // seconds, the next note's start
  double pan = 0, gain = 1;
  int octave = 0;
  double pitch = 220;
  Voice voice;
};

class Parser {
 public:
  Parser(Score* score, std::string* error) : m_score(score), m_error(error) {}

  // Needs at least one word, since words[0] is read unchecked; ParseScore skips empty lines.
  bool Line(const std::vector<std::string>& words) {
    if (m_block.kind != Block::kNone) return BlockLine(words);
    Args args(words, m_error);
    const std::string& word = words[0];
    double v;
    if (word == "sound" || word == "tempo") {
      // Placed sounds already have their times in seconds, so a later tempo would apply to only
      // some of them.
      if (m_placed) return args.Fail("\"" + word + "\" after sounds were placed");
      if (word == "tempo") {
        if (!args.Number("tempo", 10, 1000, &m_score->tempo)) return false;
      } else {
        if (!args.Number("rate", 8000, 96000, &v)) return false;
        m_score->rate = static_cast<int>(v);
        // The cast drops a fraction, so 44100.5 differs from the stored 44100 and is refused.
        if (v != m_score->rate) return args.Fail("the rate is a whole number");
        if (!args.Number("channels", 1, 2, &v)) return false;
        if (v != 1 && v != 2) return args.Fail("channels is 1 or 2");
        m_score->channels = static_cast<int>(v);
      }
    } else if (word == "length") {
      // Kept in beats until Finish, because the tempo may still change after this line.
      if (!args.Positive("length", 1e6, &m_lengthBeats)) return false;
    } else if (word == "gain") {
      if (!args.Number("gain", 0, 10, &m_score->gain)) return false;
    } else if (word == "echo") {
      if (!args.Number("echo delay", 0.01, 2, &m_score->echoSeconds) ||
          !args.Number("echo feedback", 0, 0.95, &m_score->echoFeedback))
        return false;
    } else if (word == "instrument") {
      // Returns at once, as Instrument reads all its words itself; the shorter statements go on to
      // the AtEnd test below.
      return Instrument(args);
    } else if (word == "track" || word == "voice") {
      return Open(args, word);
    } else if (word == "tone") {
      return Tone(args);
    } else if (word == "noise") {
      return Noise(args);
    } else if (word == "end") {
      return args.Fail("\"end\" without a block");
    } else {
      return args.Fail("unknown statement \"" + word + "\"");
    }
    return args.AtEnd() || args.Fail("unexpected \"" + args.Peek() + "\"");
  }

  bool Finish() {
    if (m_block.kind != Block::kNone) {
      *m_error = "a block has no end";
      return false;
    }
    if (m_lengthBeats > 0) m_score->length = Seconds(m_lengthBeats);
    return true;
  }

 private:
  // At tempo 120, 3 beats give 3 * 60 / 120 = 1.5 s.
  double Seconds(double beats) const { return beats * 60.0 / m_score->tempo; }

  bool Instrument(Args& args) {
    // The namespace is needed, as the method's own name hides the type here.
    synth::Instrument in;
    if (args.AtEnd()) return args.Fail("missing instrument name");
    in.name = args.Next();
    if (m_instruments.count(in.name))
      return args.Fail("instrument \"" + in.name + "\" defined twice");
    if (args.AtEnd()) return args.Fail("missing wave");
    const std::string wave = args.Next();
    if (wave == "harmonics") {
      in.wave = Wave::kHarmonics;
      double a;
      // Amplitudes end at the first word that isn't a number, so the options can follow without a
      // separator.
      while (args.PeekNumber()) {
        if (!args.Number("harmonic", 0, 10, &a)) return false;
        in.harmonics.push_back(a);
      }
      if (in.harmonics.empty() || in.harmonics.size() > 64)
        return args.Fail("harmonics takes 1 to 64 amplitudes");
    } else if (!WaveOf(wave, &in.wave)) {
      return args.Fail("unknown wave \"" + wave + "\"");
    }
    while (!args.AtEnd()) {
      const std::string option = args.Next();
      bool ok;
      if (option == "decay")
        ok = args.Number("decay", 0, 60, &in.envelope.decay);
      else if (option == "sustain")
        ok = args.Number("sustain", 0, 1, &in.envelope.sustain);
      else if (option == "vibrato")
        ok = args.Number("vibrato rate", 0, 20, &in.vibratoHz) &&
             args.Number("vibrato depth", 0, 1200, &in.vibratoCents);
      else
        ok = CommonOption(args, option, &in.gain, nullptr, &in.envelope.attack,
                          &in.envelope.release);
      if (!ok) return false;
    }
    m_instruments.emplace(in.name, in);
    return true;
  }

  bool Open(Args& args, const std::string& word) {
    m_block = Block();
    m_placed = true;
    if (word == "track") {
      if (args.AtEnd()) return args.Fail("missing instrument");
      const std::string name = args.Next();
      auto it = m_instruments.find(name);
      if (it == m_instruments.end()) return args.Fail("unknown instrument \"" + name + "\"");
      // The pointer stays valid while more instruments are added, since std::map doesn't move its
      // elements.
      m_block.instrument = &it->second;
    }
    while (!args.AtEnd()) {
      const std::string option = args.Next();
      double v;
      bool ok;
      if (option == "at") {
        ok = args.Number("start", 0, 1e6, &v);
        m_block.at = Seconds(v);
      } else if (option == "octave" && word == "track") {
        ok = args.Number("octave", -4, 4, &v) &&
             (v == std::floor(v) || args.Fail("octave is whole"));
        m_block.octave = static_cast<int>(v);
      } else if (option == "pitch" && word == "voice") {
        ok = args.Number("pitch", 50, 2000, &m_block.pitch);
      } else {
        ok = CommonOption(args, option, &m_block.gain, &m_block.pan, nullptr, nullptr);
      }
      if (!ok) return false;
    }
    // The kind is set only after all options were read, and it is what sends the next lines to
    // BlockLine.
    m_block.kind = word == "track" ? Block::kTrack : Block::kVoice;
    m_block.voice.gain = m_block.gain;
    m_block.voice.pan = m_block.pan;
    return true;
  }

  bool BlockLine(const std::vector<std::string>& words) {
    if (words[0] == "end") {
      if (words.size() != 1) return Fail("unexpected \"" + words[1] + "\"");
      // Syllables gather in the block and reach the score here, while a track's notes were added
      // one by one.
      if (m_block.kind == Block::kVoice) m_score->voices.push_back(m_block.voice);
      m_block.kind = Block::kNone;
      return true;
    }
    // The words share the running time, so a line break has no effect on the timing.
    for (const std::string& word : words)
      if (!(m_block.kind == Block::kTrack ? Note(word) : SyllableOf(word))) return false;
    return true;
  }

  bool Fail(const std::string& message) {
    *m_error = message;
    return false;
  }

  // NAME[+NAME...]/LENGTH or r/LENGTH.
  bool Note(const std::string& word) {
    const size_t slash = word.find('/');
    double beats;
    if (slash == std::string::npos || !ToNumber(word.substr(slash + 1), &beats) || !(beats > 0))
      return Fail("bad note \"" + word + "\" (NAME/LENGTH)");
    const double seconds = Seconds(beats);
    const std::string names = word.substr(0, slash);
    if (names != "r") {
      size_t from = 0;
      // Every name of a chord starts at the same time, and the time moves on once, after the loop.
      // At tempo 120, C4+E4/2 adds two tones with a gate of 1 s. A rest adds none.
      while (true) {
        const size_t plus = names.find('+', from);
        const std::string name = names.substr(from, plus == std::string::npos ? plus : plus - from);
        Voiced v;
        if (!NoteHz(name, m_block.octave, &v.hz)) return Fail("bad note name \"" + name + "\"");
        const synth::Instrument& in = *m_block.instrument;
        v.start = m_block.at;
        v.gate = seconds;
        v.toHz = v.hz;
        v.wave = in.wave;
        v.harmonics = in.harmonics;
        v.envelope = in.envelope;
        v.gain = in.gain * m_block.gain;
        v.pan = m_block.pan;
        v.vibratoHz = in.vibratoHz;
        v.vibratoCents = in.vibratoCents;
        m_score->tones.push_back(std::move(v));
        if (plus == std::string::npos) break;
        from = plus + 1;
      }
    }
    m_block.at += seconds;
    return CheckEnd(m_block.at);
  }

  // V/LENGTH[@HZ].
  bool SyllableOf(const std::string& word) {
    Syllable s;
    const size_t slash = word.find('/'), atSign = word.find('@');
    if (word.size() < 3 || slash != 1 || std::string("aiueon-").find(word[0]) == std::string::npos)
      return Fail("bad syllable \"" + word + "\" (V/LENGTH[@HZ], V one of a i u e o n -)");
    double beats;
    // The checks above put the vowel at index 0 and the slash at 1, so an '@' lies at 2 or later
    // and the subtraction can't wrap. In a/1.5@300 it is at 5, which gives 3 characters, 1.5.
    const std::string length = word.substr(2, atSign == std::string::npos ? atSign : atSign - 2);
    if (!ToNumber(length, &beats) || !(beats > 0))
      return Fail("bad syllable length in \"" + word + "\"");
    // The pitch after '@' holds for this syllable only; the next one falls back to the block's
    // pitch.
    s.hz = m_block.pitch;
    if (atSign != std::string::npos &&
        (!ToNumber(word.substr(atSign + 1), &s.hz) || s.hz < 50 || s.hz > 2000))
      return Fail("bad syllable pitch in \"" + word + "\" (50..2000)");
    s.vowel = word[0];
    s.start = m_block.at;
    s.duration = Seconds(beats);
    m_block.at += s.duration;
    m_block.voice.syllables.push_back(s);
    return CheckEnd(m_block.at);
  }

  bool Tone(Args& args) {
    m_placed = true;
    Voiced v;
    double at, duration;
    if (!args.Number("start", 0, 1e6, &at) || !args.Positive("duration", 1e6, &duration) ||
        !args.Number("frequency", kMinHz, kMaxHz, &v.hz))
      return false;
    v.start = Seconds(at);
    v.gate = Seconds(duration);
    // Without a "to" option the target equals the start, so the pitch stays level.
    v.toHz = v.hz;
    while (!args.AtEnd()) {
      const std::string option = args.Next();
      bool ok = true;
      if (option == "to")
        ok = args.Number("frequency", kMinHz, kMaxHz, &v.toHz);
      else if (WaveOf(option, &v.wave))
        ok = true;
      else
        ok = CommonOption(args, option, &v.gain, &v.pan, &v.envelope.attack, &v.envelope.release);
      if (!ok) return false;
    }
    m_score->tones.push_back(v);
    return CheckEnd(v.start + v.gate + v.envelope.release);
  }

  bool Noise(Args& args) {
    m_placed = true;
    NoiseBurst n;
    double at, duration;
    if (!args.Number("start", 0, 1e6, &at) || !args.Positive("duration", 1e6, &duration))
      return false;
    n.start = Seconds(at);
    n.duration = Seconds(duration);
    while (!args.AtEnd()) {
      const std::string option = args.Next();
      bool ok;
      if (option == "from") {
        ok = args.Number("frequency", kMinHz, kMaxHz, &n.fromHz);
        // Number has used up its word by now, so Next reads the one after it, which must be "to".
        if (ok && (args.AtEnd() || args.Next() != "to")) return args.Fail("from HZ to HZ");
        ok = ok && args.Number("frequency", kMinHz, kMaxHz, &n.toHz);
        n.filtered = true;
      } else {
        ok = CommonOption(args, option, &n.gain, &n.pan, &n.attack, &n.release);
      }
      if (!ok) return false;
    }
    m_score->noises.push_back(n);
    return CheckEnd(n.start + n.duration + n.release);
  }

  // Runs after each note, syllable, tone and burst, and so bounds the time the renderer must
  // allocate. Exactly 600 s passes.
  bool CheckEnd(double seconds) {
    return seconds <= kMaxSeconds || Fail("the sound would be longer than 600 s");
  }

  Score* m_score;
  std::string* m_error;
  std::map<std::string, synth::Instrument> m_instruments;
  Block m_block;
  bool m_placed = false;
  double m_lengthBeats = 0;
};

}  // namespace

bool ParseScore(const std::string& text, Score* score, std::string* error) {
  *score = Score();
  Parser parser(score, error);
  int lineNumber = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::vector<std::string> words = Words(text.substr(at, end - at));
    at = end + 1;
    ++lineNumber;
    // Args keeps the first message it is given, so a leftover text would hide a new error.
    error->clear();
    if (!words.empty() && !parser.Line(words)) {
      *error = std::to_string(lineNumber) + ": " + *error;
      return false;
    }
  }
  // Must run after the last line: it catches an open block and turns the length into seconds,
  // which the check below needs. Its errors carry the number of the last line.
  if (!parser.Finish()) {
    *error = std::to_string(lineNumber) + ": " + *error;
    return false;
  }
  if (score->length > kMaxSeconds) {
    *error = "the length is longer than 600 s";
    return false;
  }
  return true;
}

}  // namespace synth
