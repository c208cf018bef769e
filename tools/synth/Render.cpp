/*
 * Each sound of the score is synthesised and added into one stereo buffer of doubles, sized
 * beforehand from the end of the last sound. Tones run a phase through an oscillator and an
 * envelope, bursts send noise through an optional band-pass, and voices send a pulse train through
 * three resonators. The later steps depend on their order: echo, then the fold of what passes the
 * loop's end, so that echoes wrap too, then gain and rounding. Noise is seeded by a sound's place
 * in the rendering order, so reordering the loops changes the samples.
 */
#include "Render.h"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMinAttack = 0.002;  // seconds: no clicks at the edges
constexpr double kMinRelease = 0.005;
constexpr double kVoiceTail = 0.08;

// Noise from a fixed seed, so that equal scores give equal samples.
class Noise {
 public:
  explicit Noise(uint32_t seed) : m_state(seed * 2654435761u + 0x9E3779B9u) {}
  double Next() {  // -1..1
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state / 2147483647.5 - 1.0;
  }

 private:
  uint32_t m_state;
};

struct Mix {
  int rate;
  std::vector<double> left, right;

  // Frames past the end are dropped: start and length are rounded apart, so a sound can run one
  // frame over, and the total is capped. Panning only lowers the far side: 0.25 gives 0.75 on the
  // left and 1 on the right.
  void Add(size_t frame, double value, double pan) {
    if (frame >= left.size()) return;
    left[frame] += value * (pan <= 0 ? 1 : 1 - pan);
    right[frame] += value * (pan >= 0 ? 1 : 1 + pan);
  }
  size_t Frame(double seconds) const { return static_cast<size_t>(std::llround(seconds * rate)); }
};

// The release falls in a straight line from the level reached at the gate, so a note cut during
// its attack doesn't jump. With attack 0.1, gate 0.05 and release 0.2, the gate level is 0.5 and t
// = 0.15 gives 0.5 * (1 - 0.1 / 0.2) = 0.25.
double Level(double t, double gate, const Envelope& e) {
  const double attack = std::max(e.attack, kMinAttack);
  auto held = [&](double at) {
    if (at < attack) return at / attack;
    if (e.decay > 0 && at < attack + e.decay) return 1 - (1 - e.sustain) * (at - attack) / e.decay;
    return e.sustain;
  };
  if (t < gate) return held(t);
  return held(gate) * std::max(0.0, 1 - (t - gate) / std::max(e.release, kMinRelease));
}

double Oscillate(const Voiced& v, double phase, double nyquist, double hz, Noise& noise) {
  switch (v.wave) {
    case Wave::kSine: return std::sin(2 * kPi * phase);
    case Wave::kSquare: return phase < 0.5 ? 1 : -1;
    case Wave::kTriangle: return 4 * std::abs(phase - 0.5) - 1;
    case Wave::kSaw: return 2 * phase - 1;
    case Wave::kNoise: return noise.Next();
    case Wave::kHarmonics: {
      double sum = 0, total = 0;
      for (size_t k = 0; k < v.harmonics.size(); ++k) {
        total += v.harmonics[k];
        // Partials at or above half the rate would alias, so they are left out, yet they still
        // count in the total: the others keep their level as the pitch rises. At a rate of 44100
        // and 3000 Hz, partial 7 sounds and partial 8 (24000 Hz) doesn't.
        if (hz * (k + 1) < nyquist) sum += v.harmonics[k] * std::sin(2 * kPi * (k + 1) * phase);
      }
      return total > 0 ? sum / total : 0;
    }
  }
  return 0;
}

void RenderVoiced(const Voiced& v, uint32_t seed, Mix& mix) {
  Noise noise(seed);
  const double release = std::max(v.envelope.release, kMinRelease);
  const size_t first = mix.Frame(v.start), count = mix.Frame(v.gate + release);
  double phase = 0;
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / mix.rate;
    // The glide is geometric, equal intervals in equal times: from 200 to 800 Hz it passes 400 at
    // half the gate, and the min holds the target through the release. Both hz and the gate must
    // be above 0.
    double hz = v.hz * std::pow(v.toHz / v.hz, std::min(t / v.gate, 1.0));
    if (v.vibratoHz > 0)
      hz *= std::pow(2.0, v.vibratoCents / 1200 * std::sin(2 * kPi * v.vibratoHz * t));
    const double value =
        Oscillate(v, phase, mix.rate / 2.0, hz, noise) * Level(t, v.gate, v.envelope);
    mix.Add(first + i, value * v.gain, v.pan);
    // Adding up steps instead of computing hz * t keeps the wave unbroken when the pitch moves.
    // The wrap below keeps the phase in 0..1, which square, triangle and saw rely on.
    phase += hz / mix.rate;
    phase -= std::floor(phase);
  }
}

// A band-pass filter (0 dB at its centre), its centre set as it runs.
class BandPass {
 public:
  // Only the coefficients change; the past samples stay, so the centre can move while the filter
  // runs. The cap at 0.45 of the rate keeps the centre below the Nyquist frequency.
  void Tune(double hz, double rate, double q) {
    const double w = 2 * kPi * std::min(hz, rate * 0.45) / rate, alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    m_b0 = alpha / a0;
    m_a1 = -2 * std::cos(w) / a0;
    m_a2 = (1 - alpha) / a0;
  }
  double Run(double x) {
    const double y = m_b0 * (x - m_x2) - m_a1 * m_y1 - m_a2 * m_y2;
    m_x2 = m_x1;
    m_x1 = x;
    m_y2 = m_y1;
    m_y1 = y;
    return y;
  }

 private:
  double m_b0 = 0, m_a1 = 0, m_a2 = 0, m_x1 = 0, m_x2 = 0, m_y1 = 0, m_y2 = 0;
};

void RenderNoise(const NoiseBurst& n, uint32_t seed, Mix& mix) {
  Noise noise(seed);
  BandPass filter;
  Envelope e;
  e.attack = n.attack;
  e.release = n.release;
  const size_t first = mix.Frame(n.start),
               count = mix.Frame(n.duration + std::max(n.release, kMinRelease));
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / mix.rate;
    double value = noise.Next();
    if (n.filtered) {
      // The first tuning must come at i = 0, since the coefficients start at 0 and would give
      // silence; after that, one in 16 samples follows the sweep closely enough.
      if (i % 16 == 0)
        filter.Tune(n.fromHz * std::pow(n.toHz / n.fromHz, std::min(t / n.duration, 1.0)), mix.rate,
                    1.5);
      value = 2 * filter.Run(value);  // about the loudness of the white noise
    }
    mix.Add(first + i, value * Level(t, n.duration, e) * n.gain, n.pan);
  }
}

// A two-pole resonator with its peak gain normalised to 1.
class Resonator {
 public:
  void Tune(double hz, double bandwidth, double rate) {
    // The radius r stays below 1 for a positive bandwidth, which keeps the filter stable: 90 Hz at
    // a rate of 44100 gives about 0.9936.
    const double r = std::exp(-kPi * bandwidth / rate), theta = 2 * kPi * hz / rate;
    m_a1 = 2 * r * std::cos(theta);
    m_a2 = -r * r;
    m_b0 = (1 - r) * std::sqrt(1 - 2 * r * std::cos(2 * theta) + r * r);
  }
  double Run(double x) {
    const double y = m_b0 * x + m_a1 * m_y1 + m_a2 * m_y2;
    m_y2 = m_y1;
    m_y1 = y;
    return y;
  }

 private:
  double m_b0 = 0, m_a1 = 0, m_a2 = 0, m_y1 = 0, m_y2 = 0;
};

struct VowelShape {
  double formants[3];
  double amplitude;
};

VowelShape ShapeOf(char vowel) {
  switch (vowel) {
    case 'a': return {{800, 1250, 2800}, 1};
    case 'i': return {{320, 2400, 3100}, 1};
    case 'u': return {{360, 1350, 2500}, 1};
    case 'e': return {{500, 1950, 2800}, 1};
    case 'o': return {{480, 850, 2700}, 1};
    case 'n': return {{260, 1100, 2500}, 0.6};
    default: return {{500, 1500, 2500}, 0};  // '-': silence
  }
}

void RenderVoice(const Voice& voice, uint32_t seed, Mix& mix) {
  if (voice.syllables.empty()) return;
  static const double kBandwidths[3] = {90, 110, 170};
  static const double kGains[3] = {1, 0.6, 0.3};
  Noise breath(seed);
  const double begin = voice.syllables.front().start;
  const double end = voice.syllables.back().start + voice.syllables.back().duration + kVoiceTail;
  const size_t first = mix.Frame(begin), count = mix.Frame(end - begin);
  // Smoothed state: formants, amplitude, pitch; one-pole steps per sample.
  VowelShape shape = ShapeOf(voice.syllables.front().vowel);
  for (const Syllable& s : voice.syllables)
    if (s.vowel != '-') {
      shape = ShapeOf(s.vowel);
      break;
    }
  double formants[3] = {shape.formants[0], shape.formants[1], shape.formants[2]};
  double amplitude = 0, hz = voice.syllables.front().hz, phase = 0;
  const auto step = [&](double seconds) { return 1 - std::exp(-1.0 / (seconds * mix.rate)); };
  const double formantStep = step(0.02), amplitudeStep = step(0.015), pitchStep = step(0.06);
  Resonator resonators[3];
  std::vector<double> samples(count);
  size_t current = 0;
  double peak = 0;
  for (size_t i = 0; i < count; ++i) {
    const double t = begin + static_cast<double>(i) / mix.rate;
    // Syllables must be in time order, as the index only goes forward; the loop passes several
    // when they are shorter than a sample.
    while (current < voice.syllables.size() &&
           t >= voice.syllables[current].start + voice.syllables[current].duration)
      ++current;
    const bool speaking = current < voice.syllables.size();
    const VowelShape target = ShapeOf(speaking ? voice.syllables[current].vowel : '-');
    if (speaking) hz += (voice.syllables[current].hz - hz) * pitchStep;
    amplitude += (target.amplitude - amplitude) * amplitudeStep;
    // During silence the formants stay put, so the next vowel glides from the last one.
    if (target.amplitude > 0)
      for (int k = 0; k < 3; ++k) formants[k] += (target.formants[k] - formants[k]) * formantStep;
    if (i % 32 == 0)
      for (int k = 0; k < 3; ++k) resonators[k].Tune(formants[k], kBandwidths[k], mix.rate);
    // A pulse train: harmonics falling by 1/k up to 5 kHz, with a slight vibrato.
    const double f0 = hz * std::pow(2.0, 20.0 / 1200 * std::sin(2 * kPi * 5.5 * (t - begin)));
    const int partials = std::max(1, static_cast<int>(std::min(5000.0, mix.rate / 2.0) / f0));
    double source = 0;
    for (int k = 1; k <= partials; ++k) source += std::sin(2 * kPi * k * phase) / k;
    source += 0.05 * breath.Next();
    phase += f0 / mix.rate;
    phase -= std::floor(phase);
    double value = 0;
    for (int k = 0; k < 3; ++k) value += kGains[k] * resonators[k].Run(source);
    samples[i] = value * amplitude;
    peak = std::max(peak, std::abs(samples[i]));
  }
  // Voices come out at their gain whatever the vowels' resonance.
  const double scale = peak > 0 ? voice.gain / peak : 0;
  for (size_t i = 0; i < count; ++i) mix.Add(first + i, samples[i] * scale, voice.pan);
}

// Must add the same minimum release and voice tail as the render functions, or the ends of sounds
// would fall outside the buffer.
double EndOf(const Score& score) {
  double end = 0;
  for (const Voiced& v : score.tones)
    end = std::max(end, v.start + v.gate + std::max(v.envelope.release, kMinRelease));
  for (const NoiseBurst& n : score.noises)
    end = std::max(end, n.start + n.duration + std::max(n.release, kMinRelease));
  for (const Voice& v : score.voices)
    if (!v.syllables.empty())
      end = std::max(end, v.syllables.back().start + v.syllables.back().duration + kVoiceTail);
  return end;
}

}  // namespace

std::vector<int16_t> Render(const Score& score) {
  double end = EndOf(score);
  if (score.echoFeedback > 0) {
    // Until the echo has fallen below a thousandth.
    const double repeats = std::ceil(std::log(0.001) / std::log(score.echoFeedback));
    end += score.echoSeconds * repeats;
  }
  end = std::min(end, 2 * kMaxSeconds);
  Mix mix{score.rate, {}, {}};
  const size_t frames = mix.Frame(std::max(end, score.length));
  mix.left.assign(frames, 0);
  mix.right.assign(frames, 0);
  uint32_t seed = 1;
  for (const Voiced& v : score.tones) RenderVoiced(v, seed++, mix);
  for (const NoiseBurst& n : score.noises) RenderNoise(n, seed++, mix);
  for (const Voice& v : score.voices) RenderVoice(v, seed++, mix);

  if (score.echoFeedback > 0) {
    const size_t delay = std::max<size_t>(1, mix.Frame(score.echoSeconds));
    // Going forward in place, each frame reads one that already holds its own echo, so one pass
    // gives all repeats: 1, 0.5, 0.25 and so on with feedback 0.5.
    for (std::vector<double>* channel : {&mix.left, &mix.right})
      for (size_t i = delay; i < frames; ++i)
        (*channel)[i] += score.echoFeedback * (*channel)[i - delay];
  }
  size_t length = frames;
  if (score.length > 0) {
    // What sounds past the end is added at the start, so that the sound loops.
    length = std::max<size_t>(1, mix.Frame(score.length));
    for (std::vector<double>* channel : {&mix.left, &mix.right}) {
      // The remainder folds a tail longer than the loop as well: with a length of 100, frame 250
      // lands on 50.
      for (size_t i = length; i < frames; ++i) (*channel)[i % length] += (*channel)[i];
      channel->resize(length);
    }
  }
  std::vector<int16_t> out;
  out.reserve(length * score.channels);
  // Clamping comes before the cast, as a larger value wouldn't fit 16 bits; full scale is 32767 on
  // both sides.
  const auto sample = [&](double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v * score.gain, -1.0, 1.0) * 32767));
  };
  for (size_t i = 0; i < length; ++i) {
    if (score.channels == 1) {
      out.push_back(sample((mix.left[i] + mix.right[i]) / 2));
    } else {
      out.push_back(sample(mix.left[i]));
      out.push_back(sample(mix.right[i]));
    }
  }
  return out;
}

}  // namespace synth
