// synth's score text (tools/README.md, "synth") read into timed events: notes
// of instruments, tones, noise bursts and voice syllables, in seconds.
#pragma once

#include <string>
#include <vector>

namespace synth {

enum class Wave { kSine, kSquare, kTriangle, kSaw, kNoise, kHarmonics };

struct Envelope {
  double attack = 0, decay = 0, sustain = 1, release = 0;  // seconds; sustain a level
};

struct Instrument {
  std::string name;
  Wave wave = Wave::kSine;
  std::vector<double> harmonics;  // amplitudes of the partials 1, 2, 3, ...
  Envelope envelope;
  double gain = 1;
  double vibratoHz = 0;
  double vibratoCents = 0;
};

// A sound of one pitch (or a glide) with an envelope: a note or a tone.
struct Voiced {
  double start = 0;  // seconds
  double gate = 0;   // seconds until the release begins
  double hz = 440;
  double toHz = 440;  // glide target (equal to hz: no glide)
  Wave wave = Wave::kSine;
  std::vector<double> harmonics;
  Envelope envelope;
  double gain = 1;
  double pan = 0;
  double vibratoHz = 0, vibratoCents = 0;
};

struct NoiseBurst {
  double start = 0, duration = 0;
  bool filtered = false;
  double fromHz = 0, toHz = 0;  // the band's centre, moving
  double gain = 1, pan = 0, attack = 0, release = 0;
};

struct Syllable {
  char vowel = 'a';  // a i u e o n, or '-' for silence
  double start = 0, duration = 0;
  double hz = 0;  // the pitch it glides to
};

struct Voice {
  std::vector<Syllable> syllables;
  double gain = 1, pan = 0;
};

struct Score {
  int rate = 44100;
  int channels = 2;
  double tempo = 60;
  double length = -1;  // seconds; below 0: until everything has died away
  double gain = 0.8;
  double echoSeconds = 0, echoFeedback = 0;
  std::vector<Voiced> tones;
  std::vector<NoiseBurst> noises;
  std::vector<Voice> voices;
};

// Longest sound the tool makes, in seconds.
constexpr double kMaxSeconds = 600;

// Reads a whole score; false with "LINE: message" in error.
bool ParseScore(const std::string& text, Score* score, std::string* error);

}  // namespace synth
