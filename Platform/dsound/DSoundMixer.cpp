// The software mixer: resamples and sums the playing buffers into the
// 44100 Hz stereo output and sets the notification events their play cursors
// pass.
#include <algorithm>
#include <condition_variable>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsound/DSoundInternal.h"
#include "win32/Win32Sync.h"

namespace kp::dsound {
namespace {

std::atomic<int> g_liveBuffers{0};
std::atomic<int> g_playingBuffers{0};

struct UnlockCounter {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t count = 0;
};

UnlockCounter& Unlocks() {
  static UnlockCounter* counter = new UnlockCounter;  // outlives static destructors
  return *counter;
}

inline int32_t Scale(int32_t sample, int32_t gain) { return (sample * gain) >> 16; }

// Same-rate runs: one frame in, one frame out. The SSE2 loops give exactly
// Scale's (sample * gain) >> 16 for gains 0..65536: the high half of the
// product of the sample and the gain's low 16 bits taken as signed, plus the
// sample when the gain is 32768 or more.
// (size_t indices: 32-bit unsigned ones could wrap, which keeps loops scalar.)
#if defined(__SSE2__)
struct GainPair {
  __m128i low;   // the gains' low 16 bits, left and right alternating
  __m128i mask;  // all ones where the sample is added
};

GainPair MakeGains(int32_t left, int32_t right) {
  const auto l = static_cast<int16_t>(left & 0xFFFF), r = static_cast<int16_t>(right & 0xFFFF);
  const auto ml = static_cast<int16_t>(left >= 32768 ? -1 : 0);
  const auto mr = static_cast<int16_t>(right >= 32768 ? -1 : 0);
  return {_mm_setr_epi16(l, r, l, r, l, r, l, r), _mm_setr_epi16(ml, mr, ml, mr, ml, mr, ml, mr)};
}

// Eight interleaved samples (four frames) scaled and added to acc.
inline void AddScaled(__m128i samples, const GainPair& g, int32_t* acc) {
  const __m128i scaled =
      _mm_add_epi16(_mm_mulhi_epi16(samples, g.low), _mm_and_si128(samples, g.mask));
  const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(scaled, scaled), 16);
  const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(scaled, scaled), 16);
  auto* out = reinterpret_cast<__m128i*>(acc);
  _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), lo));
  _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), hi));
}
#endif

void AddMonoRun(const int16_t* __restrict src, size_t frames, int32_t* __restrict acc, int32_t left,
                int32_t right) {
  size_t i = 0;
#if defined(__SSE2__)
  const GainPair g = MakeGains(left, right);
  for (; i + 8 <= frames; i += 8) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    AddScaled(_mm_unpacklo_epi16(s, s), g, acc + 2 * i);
    AddScaled(_mm_unpackhi_epi16(s, s), g, acc + 2 * i + 8);
  }
#endif
  for (; i < frames; ++i) {
    const int32_t s = src[i];
    acc[2 * i] += Scale(s, left);
    acc[2 * i + 1] += Scale(s, right);
  }
}

void AddStereoRun(const int16_t* __restrict src, size_t frames, int32_t* __restrict acc,
                  int32_t left, int32_t right) {
  size_t i = 0;
#if defined(__SSE2__)
  const GainPair g = MakeGains(left, right);
  for (; i + 4 <= frames; i += 4)
    AddScaled(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i)), g, acc + 2 * i);
#endif
  for (; i < frames; ++i) {
    acc[2 * i] += Scale(src[2 * i], left);
    acc[2 * i + 1] += Scale(src[2 * i + 1], right);
  }
}

// Linear interpolation between two samples, with 15 bits of the fraction.
inline int32_t Lerp(int32_t a, int32_t b, int32_t fraction15) {
  return a + (((b - a) * fraction15) >> 15);
}

#if defined(__SSE2__)
// Half way between two samples as Lerp gives it: floor((a + b) / 2).
inline __m128i HalfWay(__m128i a, __m128i b) {
  return _mm_add_epi16(_mm_and_si128(a, b), _mm_srai_epi16(_mm_xor_si128(a, b), 1));
}

// Twice the rate (22050 Hz and the like) from a whole frame on: each source
// frame, then the half-way frame to the next. Returns the output frames made
// (a multiple of 16 for mono, of 8 for stereo); reads stay inside the run.
size_t DoubleMonoRate(const int16_t* src, size_t at, size_t count, int32_t* acc,
                      const GainPair& g) {
  size_t k = 0;
  for (; k + 16 <= count; k += 16, at += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
    const __m128i h = HalfWay(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at + 1)));
    const __m128i low = _mm_unpacklo_epi16(a, h), high = _mm_unpackhi_epi16(a, h);
    AddScaled(_mm_unpacklo_epi16(low, low), g, acc + 2 * k);
    AddScaled(_mm_unpackhi_epi16(low, low), g, acc + 2 * k + 8);
    AddScaled(_mm_unpacklo_epi16(high, high), g, acc + 2 * k + 16);
    AddScaled(_mm_unpackhi_epi16(high, high), g, acc + 2 * k + 24);
  }
  return k;
}

size_t DoubleStereoRate(const int16_t* src, size_t at, size_t count, int32_t* acc,
                        const GainPair& g) {
  size_t k = 0;
  for (; k + 8 <= count; k += 8, at += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * at));
    const __m128i h =
        HalfWay(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * at + 2)));
    AddScaled(_mm_unpacklo_epi32(a, h), g, acc + 2 * k);
    AddScaled(_mm_unpackhi_epi32(a, h), g, acc + 2 * k + 8);
  }
  return k;
}
#endif

// One resampled frame at a position (frames, 32.32 fixed point) whose next
// source frame is inside the buffer.
inline void ResampleMonoFrame(const int16_t* src, uint64_t position, int32_t* acc, int32_t left,
                              int32_t right) {
  const size_t at = static_cast<size_t>(position >> 32);
  const int32_t s = Lerp(src[at], src[at + 1], static_cast<int32_t>((position >> 17) & 0x7FFF));
  acc[0] += Scale(s, left);
  acc[1] += Scale(s, right);
}

inline void ResampleStereoFrame(const int16_t* src, uint64_t position, int32_t* acc, int32_t left,
                                int32_t right) {
  const size_t at = 2 * static_cast<size_t>(position >> 32);
  const auto f = static_cast<int32_t>((position >> 17) & 0x7FFF);
  acc[0] += Scale(Lerp(src[at], src[at + 2], f), left);
  acc[1] += Scale(Lerp(src[at + 1], src[at + 3], f), right);
}

// Resampled runs whose every source frame has its next frame inside the
// buffer.
template <WORD Channels>
void ResampleRun(const int16_t* __restrict src, uint64_t position, uint64_t step, size_t count,
                 int32_t* __restrict acc, int32_t left, int32_t right) {
  constexpr auto frame = Channels == 1 ? &ResampleMonoFrame : &ResampleStereoFrame;
  size_t k = 0;
#if defined(__SSE2__)
  if (step == kUnitStep / 2 && count > 0) {
    if (static_cast<uint32_t>(position) != 0) {  // start on a whole frame
      frame(src, position, acc, left, right);
      k = 1;
      position += step;
    }
    constexpr auto twice = Channels == 1 ? &DoubleMonoRate : &DoubleStereoRate;
    const size_t made = twice(src, static_cast<size_t>(position >> 32), count - k, acc + 2 * k,
                              MakeGains(left, right));
    k += made;
    position += made * step;
  }
#endif
  for (; k < count; ++k, position += step) frame(src, position, acc + 2 * k, left, right);
}

}  // namespace

void CountBuffer(int delta) { g_liveBuffers += delta; }
void CountPlaying(int delta) { g_playingBuffers += delta; }

void CountUnlock() {
  UnlockCounter& u = Unlocks();
  {
    std::lock_guard<std::mutex> lock(u.mutex);
    ++u.count;
  }
  u.changed.notify_all();
}

void Mixer::Add(Voice* voice) { voices_.push_back(voice); }

void Mixer::Remove(Voice* voice) {
  if (voice->playing) CountPlaying(-1);
  voice->playing = false;
  voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
}

void Mixer::SetPlaying(Voice* voice, bool playing, bool looping) {
  if (voice->playing != playing) CountPlaying(playing ? 1 : -1);
  voice->playing = playing;
  voice->looping = looping;
}

void Mixer::StopVoice(Voice* voice) {
  if (!voice->playing) return;
  SetPlaying(voice, false, voice->looping);
  for (const DSBPOSITIONNOTIFY& n : voice->notifications)
    if (n.dwOffset == DSBPN_OFFSETSTOP) SetEvent(n.hEventNotify);
}

void Mixer::Mix(int16_t* out, DWORD frames) {
  int32_t masterLeft = kUnityGain, masterRight = kUnityGain;
  kp::platform::GetMixerOutputGains(&masterLeft, &masterRight);
  int32_t acc[kChunkFrames * kMixChannels];
  std::lock_guard<std::mutex> lock(mutex_);
  while (frames > 0) {
    const DWORD n = std::min(frames, kChunkFrames);
    std::fill_n(acc, n * kMixChannels, 0);
    for (size_t i = 0; i < voices_.size(); ++i)
      if (voices_[i]->playing) MixVoice(*voices_[i], acc, n, masterLeft, masterRight);
    for (DWORD i = 0; i < n * kMixChannels; ++i)
      out[i] = static_cast<int16_t>(std::clamp<int32_t>(acc[i], -32768, 32767));
    out += n * kMixChannels;
    frames -= n;
  }
}

void Mixer::MixVoice(Voice& v, int32_t* acc, DWORD n, int32_t masterLeft, int32_t masterRight) {
  if (v.frames == 0) {
    StopVoice(&v);
    return;
  }
  const auto left = static_cast<int32_t>((int64_t{v.gainLeft} * masterLeft) >> 16);
  const auto right = static_cast<int32_t>((int64_t{v.gainRight} * masterRight) >> 16);
  const int16_t* samples = v.memory->samples.data();
  const DWORD startFrame = v.frame;
  uint64_t consumed = 0;
  bool ended = false;

  if (v.step == kUnitStep) {
    for (DWORD i = 0; i < n;) {
      const DWORD run = std::min(n - i, v.frames - v.frame);
      if (left != 0 || right != 0) {
        const int16_t* src = samples + size_t{v.frame} * v.channels;
        if (v.channels == 1)
          AddMonoRun(src, run, acc + 2 * i, left, right);
        else
          AddStereoRun(src, run, acc + 2 * i, left, right);
      }
      v.frame += run;
      i += run;
      consumed += run;
      if (v.frame >= v.frames) {
        if (!v.looping) {
          ended = true;
          break;
        }
        v.frame = 0;
      }
    }
  } else {
    const uint64_t lastWithNext = uint64_t{v.frames - 1}
                                  << 32;  // positions whose next frame is inside
    for (DWORD i = 0; i < n && !ended;) {
      const uint64_t position = (uint64_t{v.frame} << 32) | v.fraction;
      uint64_t reached;
      if (position < lastWithNext) {
        const uint64_t count =
            std::min<uint64_t>(n - i, (lastWithNext - 1 - position) / v.step + 1);
        if (v.channels == 1)
          ResampleRun<1>(samples, position, v.step, count, acc + 2 * i, left, right);
        else
          ResampleRun<2>(samples, position, v.step, count, acc + 2 * i, left, right);
        reached = position + count * v.step;
        i += static_cast<DWORD>(count);
      } else {  // the last frame: towards the first one when looping, else held
        const int16_t* a = samples + size_t{v.frame} * v.channels;
        const int16_t* b = v.looping ? samples : a;
        const DWORD right1 = v.channels - 1u;
        const auto f = static_cast<int32_t>(v.fraction >> 17);
        acc[2 * i] += Scale(Lerp(a[0], b[0], f), left);
        acc[2 * i + 1] += Scale(Lerp(a[right1], b[right1], f), right);
        reached = position + v.step;
        ++i;
      }
      consumed += (reached >> 32) - v.frame;
      v.frame = static_cast<DWORD>(reached >> 32);
      v.fraction = static_cast<uint32_t>(reached);
      while (v.frame >= v.frames) {
        if (!v.looping) {
          consumed -= v.frame - v.frames;
          ended = true;
          break;
        }
        v.frame -= v.frames;
      }
    }
  }

  NotifyPassed(v, startFrame, consumed);
  if (ended) {
    v.frame = 0;
    v.fraction = 0;
    StopVoice(&v);
  }
}

// Sets the events of the offsets the play cursor passed, moving consumed
// frames on from startFrame, in the order it passed them.
void Mixer::NotifyPassed(const Voice& v, DWORD startFrame, uint64_t consumedFrames) {
  if (consumedFrames == 0 || v.notifications.empty()) return;
  const uint64_t period = uint64_t{v.frames} * v.blockAlign;
  const uint64_t start = uint64_t{startFrame} * v.blockAlign;
  const uint64_t passed = consumedFrames * v.blockAlign;
  struct Due {
    uint64_t distance;
    HANDLE event;
  };
  Due due[16];
  size_t count = 0;
  for (const DSBPOSITIONNOTIFY& n : v.notifications) {
    if (n.dwOffset == DSBPN_OFFSETSTOP) continue;
    const uint64_t offset = std::min<uint64_t>(n.dwOffset, period - 1);
    const uint64_t distance = (offset + period - start - 1) % period;  // bytes until passed
    if (distance >= passed) continue;
    if (count == std::size(due)) {  // many positions: set them as found
      SetEvent(n.hEventNotify);
      continue;
    }
    due[count++] = {distance, n.hEventNotify};
  }
  std::sort(due, due + count, [](const Due& a, const Due& b) { return a.distance < b.distance; });
  for (size_t i = 0; i < count; ++i) SetEvent(due[i].event);
}

}  // namespace kp::dsound

namespace kp::platform {

uint64_t DirectSoundUnlockCount() {
  auto& u = kp::dsound::Unlocks();
  std::lock_guard<std::mutex> lock(u.mutex);
  return u.count;
}

bool DirectSoundWaitUnlockCount(uint64_t count, DWORD timeoutMs) {
  auto& u = kp::dsound::Unlocks();
  std::unique_lock<std::mutex> lock(u.mutex);
  return u.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return u.count >= count; });
}

DWORD DirectSoundLiveBufferCount() { return static_cast<DWORD>(kp::dsound::g_liveBuffers.load()); }
DWORD DirectSoundPlayingBufferCount() {
  return static_cast<DWORD>(kp::dsound::g_playingBuffers.load());
}

}  // namespace kp::platform
