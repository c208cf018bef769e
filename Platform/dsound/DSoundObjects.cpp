// The sound object and its buffers.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dsound/DSoundInternal.h"

const IID IID_IDirectSoundBuffer = {
    0x2c4b7a10, 0x5e31, 0x4d7a, {0x8b, 0x12, 0x6e, 0x0f, 0x33, 0x52, 0x42, 0x01}};
const IID IID_IDirectSoundNotify = {
    0x2c4b7a11, 0x5e31, 0x4d7a, {0x8b, 0x12, 0x6e, 0x0f, 0x33, 0x52, 0x42, 0x02}};
const IID IID_IDirectSound8 = {
    0x2c4b7a12, 0x5e31, 0x4d7a, {0x8b, 0x12, 0x6e, 0x0f, 0x33, 0x52, 0x42, 0x03}};

namespace kp::dsound {
namespace {

// A zero mask matches no flags, so creation works normally until a mask is set; CreateSoundBuffer
// then returns g_failure for a description that shares a bit with it.
std::atomic<DWORD> g_failingFlags{0};
std::atomic<HRESULT> g_failure{DS_OK};

// What a sound object's buffers share with it.
struct DeviceState {
  // Each buffer holds this state by shared_ptr, so a buffer released after its sound object still
  // finds the mixer and the mutex it needs to unregister its voice.
  std::shared_ptr<Mixer> mixer = std::make_shared<Mixer>();
  std::atomic<DWORD> level{0};
};

// Turns hundredths of a decibel into a 16.16 amplitude factor, 10^(x/2000): 0 gives 65536 and -600
// gives 32846. The minimum is cut to exact silence first, since -10000 would otherwise come out as
// 0.66 and round to 1.
int32_t GainOf(LONG hundredthsDb) {
  if (hundredthsDb <= DSBVOLUME_MIN) return 0;
  return static_cast<int32_t>(std::lround(kUnityGain * std::pow(10.0, hundredthsDb / 2000.0)));
}

// The mixer reads 16-bit samples of one or two channels, so 8-bit data is refused. The block size
// must agree with the channels because the Buffer constructor divides by it to count frames.
bool IsPlayablePcm(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && f.wBitsPerSample == 16 &&
         (f.nChannels == 1 || f.nChannels == 2) && f.nBlockAlign == f.nChannels * 2 &&
         f.nSamplesPerSec >= DSBFREQUENCY_MIN && f.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

// One object and one reference count behind two interfaces. The mixer keeps the address of voice_,
// so what Mix reads there is changed under the mixer's mutex, and the destructor, reached through
// Release, takes the voice out again. A primary buffer has no memory and never joins the mixer.
class Buffer final : public IDirectSoundBuffer, public IDirectSoundNotify {
 public:
  // A primary buffer (no memory) or a secondary buffer of a checked format.
  Buffer(std::shared_ptr<DeviceState> device, DWORD flags, const WAVEFORMATEX* format,
         std::shared_ptr<SoundMemory> memory, bool duplicate)
      : device_(std::move(device)), flags_(flags), duplicate_(duplicate) {
    if (format) format_ = *format;
    if (memory) {
      voice_.memory = std::move(memory);
      voice_.channels = format_.nChannels;
      voice_.blockAlign = format_.nBlockAlign;
      // A tail shorter than a frame is not played: 1003 bytes of 4-byte frames make 250 frames,
      // with 3 bytes left over.
      voice_.frames = voice_.memory->bytes / format_.nBlockAlign;
      // 22050 Hz gives 2^31, half a source frame per output frame; 44100 Hz gives exactly
      // kUnitStep, which selects the mixer's path without resampling.
      voice_.step = (uint64_t{format_.nSamplesPerSec} << 32) / kMixRate;
      std::lock_guard<std::mutex> lock(device_->mixer->mutex());
      device_->mixer->Add(&voice_);
      CountBuffer(1);
    }
  }

  bool primary() const { return (flags_ & DSBCAPS_PRIMARYBUFFER) != 0; }
  const WAVEFORMATEX& format() const { return format_; }
  DWORD flags() const { return flags_; }
  const std::shared_ptr<SoundMemory>& memory() const { return voice_.memory; }
  const std::shared_ptr<DeviceState>& device() const { return device_; }

  // Needs the mixer's mutex held. The flag and range checks of SetLevel are not repeated, as the
  // source's values are defaults or have passed them.
  void CopyLevels(const Buffer& other) {
    volume_ = other.volume_;
    pan_ = other.pan_;
    UpdateGains();
  }

  // --- IUnknown (shared by both interfaces) ---
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The two interfaces are separate bases with different addresses, so the cast decides which
    // pointer goes into the void*. Notifications are offered on a secondary buffer made with the
    // control flag, but not on a duplicate.
    if (IsEqualGUID(iid, IID_IDirectSoundBuffer)) {
      *object = static_cast<IDirectSoundBuffer*>(this);
    } else if (IsEqualGUID(iid, IID_IDirectSoundNotify) && !primary() && !duplicate_ &&
               (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY)) {
      *object = static_cast<IDirectSoundNotify*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // --- IDirectSoundBuffer ---
  HRESULT GetCaps(DSBCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = flags_;
    caps->dwBufferBytes = voice_.memory ? voice_.memory->bytes : 0;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
  }

  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
    if (primary()) return DSERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(mutex());
    // Both cursors get the same value, the next frame to be mixed, in bytes: frame 100 of 4-byte
    // frames is 400. Mix holds the mutex for its whole call, so the position is seen to move by
    // whole calls.
    const DWORD position = voice_.frame * voice_.blockAlign;
    if (play) *play = position;
    if (write) *write = position;
    return DS_OK;
  }

  HRESULT GetVolume(LONG* volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> lock(mutex());
    *volume = volume_;
    return DS_OK;
  }

  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    if (primary()) {
      *status = primaryPlaying_ ? (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING) : 0;
      return DS_OK;
    }
    std::lock_guard<std::mutex> lock(mutex());
    *status = voice_.playing ? (DSBSTATUS_PLAYING | (voice_.looping ? DSBSTATUS_LOOPING : 0)) : 0;
    return DS_OK;
  }

  // Hands out a copy of the range, which Unlock writes back; until then the mixer plays the old
  // samples. A range past the end wraps: 400 bytes at 800 of 1000 give 200 there and 200 from the
  // start. Without ptr2 the wrapped part is left out, and bytes1 tells the caller the shorter
  // length. The lock belongs to this object, so a duplicate sharing the memory has its own.
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, DWORD* bytes1, LPVOID* ptr2, DWORD* bytes2,
               DWORD flags) override {
    if (primary()) return DSERR_INVALIDCALL;
    if (!ptr1 || !bytes1) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mutex());
    const DWORD size = voice_.memory->bytes;
    if (flags & DSBLOCK_FROMWRITECURSOR) offset = voice_.frame * voice_.blockAlign;
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    // With offset below size, the subtraction that follows cannot wrap; with bytes at most size,
    // the wrapped part ends before the first part begins.
    if (bytes == 0 || bytes > size || offset >= size) return DSERR_INVALIDPARAM;
    if (locked_) return DSERR_INVALIDCALL;
    const DWORD first = std::min(bytes, size - offset);
    const DWORD second = ptr2 ? bytes - first : 0;
    lockScratch_.assign(voice_.memory->data() + offset, voice_.memory->data() + offset + first);
    lockScratch_.insert(lockScratch_.end(), voice_.memory->data(), voice_.memory->data() + second);
    locked_ = true;
    lockOffset_ = offset;
    lockFirst_ = first;
    *ptr1 = lockScratch_.data();
    *bytes1 = first;
    if (ptr2) *ptr2 = second ? lockScratch_.data() + first : nullptr;
    if (bytes2) *bytes2 = second;
    return DS_OK;
  }

  HRESULT Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) override {
    if (primary()) return DSERR_INVALIDCALL;
    {
      std::lock_guard<std::mutex> lock(mutex());
      // The pointers must be the ones Lock gave, but the sizes may be smaller, and then just that
      // much is written back. A refused call leaves the buffer locked.
      if (!locked_ || ptr1 != lockScratch_.data() || bytes1 > lockFirst_ ||
          bytes2 > lockScratch_.size() - lockFirst_ ||
          (bytes2 && ptr2 != lockScratch_.data() + lockFirst_))
        return DSERR_INVALIDPARAM;
      std::memcpy(voice_.memory->data() + lockOffset_, lockScratch_.data(), bytes1);
      if (bytes2) std::memcpy(voice_.memory->data(), lockScratch_.data() + lockFirst_, bytes2);
      locked_ = false;
    }
    CountUnlock();
    return DS_OK;
  }

  HRESULT Play(DWORD reserved, DWORD, DWORD flags) override {
    if (reserved != 0) return DSERR_INVALIDPARAM;
    if (primary()) {
      primaryPlaying_ = true;
      return DS_OK;
    }
    std::lock_guard<std::mutex> lock(mutex());
    // Playback goes on from the present cursor, without a rewind. On a buffer that is already
    // playing, this changes the looping flag alone and the count of playing buffers stays.
    device_->mixer->SetPlaying(&voice_, true, (flags & DSBPLAY_LOOPING) != 0);
    return DS_OK;
  }

  HRESULT SetCurrentPosition(DWORD position) override {
    if (primary()) return DSERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(mutex());
    if (position >= voice_.memory->bytes) return DSERR_INVALIDPARAM;
    // Rounds down to a whole frame: byte 10 of 4-byte frames becomes frame 2, at byte 8. Clearing
    // the fraction makes resampling start exactly on that frame.
    voice_.frame = position / voice_.blockAlign;
    voice_.fraction = 0;
    return DS_OK;
  }

  // Records the format without touching the mixer, which is why 8 bits are accepted here but not
  // for a secondary buffer. The cooperative level must have been raised to at least DSSCL_PRIORITY
  // first.
  HRESULT SetFormat(LPCWAVEFORMATEX format) override {
    if (!primary()) return DSERR_INVALIDCALL;
    if (!format) return DSERR_INVALIDPARAM;
    if (device_->level.load() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    if (format->wFormatTag != WAVE_FORMAT_PCM ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
        (format->nChannels != 1 && format->nChannels != 2) ||
        format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8 ||
        format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX)
      return DSERR_BADFORMAT;
    format_ = *format;  // the mix itself stays at 44100 Hz, stereo, 16 bits
    return DS_OK;
  }

  HRESULT SetVolume(LONG volume) override {
    return SetLevel(DSBCAPS_CTRLVOLUME, volume, DSBVOLUME_MIN, DSBVOLUME_MAX, &Buffer::volume_);
  }

  HRESULT SetPan(LONG pan) override {
    return SetLevel(DSBCAPS_CTRLPAN, pan, DSBPAN_LEFT, DSBPAN_RIGHT, &Buffer::pan_);
  }

  HRESULT Stop() override {
    if (primary()) {
      primaryPlaying_ = false;
      return DS_OK;
    }
    std::lock_guard<std::mutex> lock(mutex());
    // The cursor stays where it is, so a later Play resumes there.
    device_->mixer->StopVoice(&voice_);
    return DS_OK;
  }

  // --- IDirectSoundNotify ---
  HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override {
    if (count > 0 && !positions) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mutex());
    if (voice_.playing) return DSERR_INVALIDCALL;
    // The whole list is checked before it replaces the old one, so a refused call keeps the
    // earlier positions. A count of zero clears them.
    for (DWORD i = 0; i < count; ++i)
      if (!positions[i].hEventNotify || (positions[i].dwOffset != DSBPN_OFFSETSTOP &&
                                         positions[i].dwOffset >= voice_.memory->bytes))
        return DSERR_INVALIDPARAM;
    voice_.notifications.assign(positions, positions + count);
    return DS_OK;
  }

 private:
  ~Buffer() {
    // The voice must leave the mixer before voice_ is destroyed, since the mixer holds a raw
    // pointer to it. The guard ends with this body, before device_ lets go of a mixer that may
    // have no other owner.
    if (!voice_.memory) return;
    std::lock_guard<std::mutex> lock(mutex());
    device_->mixer->Remove(&voice_);
    CountBuffer(-1);
  }

  std::mutex& mutex() { return device_->mixer->mutex(); }

  // Volume or pan: needs its control flag and a value in range.
  HRESULT SetLevel(DWORD control, LONG value, LONG minimum, LONG maximum, LONG Buffer::*level) {
    if (!(flags_ & control) || primary()) return DSERR_CONTROLUNAVAIL;
    if (value < minimum || value > maximum) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mutex());
    this->*level = value;
    UpdateGains();
    return DS_OK;
  }

  // With the mixer's mutex held.
  void UpdateGains() {
    // Pan weakens the opposite side and leaves the near one alone: volume -600 with pan 600 gives
    // 32846 on the right and 32846 * 32846 >> 16 = 16462 on the left. The products need 64 bits,
    // as two factors near 65536 exceed int32_t.
    const int32_t gain = GainOf(volume_);
    voice_.gainLeft = pan_ > 0 ? static_cast<int32_t>(int64_t{gain} * GainOf(-pan_) >> 16) : gain;
    voice_.gainRight = pan_ < 0 ? static_cast<int32_t>(int64_t{gain} * GainOf(pan_) >> 16) : gain;
  }

  std::shared_ptr<DeviceState> device_;
  std::atomic<ULONG> refs_{1};
  DWORD flags_;
  bool duplicate_;
  WAVEFORMATEX format_{};
  Voice voice_;
  LONG volume_ = 0;
  LONG pan_ = 0;
  std::atomic<bool> primaryPlaying_{false};
  bool locked_ = false;
  DWORD lockOffset_ = 0;
  DWORD lockFirst_ = 0;
  std::vector<BYTE> lockScratch_;
};

// Owns the backend, while buffers share the DeviceState and hold no reference to this object; its
// last release therefore destroys the backend even if buffers remain.
class Sound final : public IDirectSound8 {
 public:
  Sound(std::shared_ptr<DeviceState> device, std::unique_ptr<Backend> backend)
      : device_(std::move(device)), backend_(std::move(backend)) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IDirectSound8)) return E_NOINTERFACE;
    AddRef();
    *object = this;
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                            IUnknown* outer) override {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    if (desc->dwFlags & g_failingFlags.load()) return g_failure.load();
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
      *buffer = new Buffer(device_, desc->dwFlags, nullptr, nullptr, false);
      return DS_OK;
    }
    if (!desc->lpwfxFormat || desc->dwBufferBytes < DSBSIZE_MIN ||
        desc->dwBufferBytes > DSBSIZE_MAX)
      return DSERR_INVALIDPARAM;
    if (!IsPlayablePcm(*desc->lpwfxFormat)) return DSERR_BADFORMAT;
    std::shared_ptr<SoundMemory> memory;
    try {
      memory = std::make_shared<SoundMemory>(desc->dwBufferBytes);
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
    *buffer = new Buffer(device_, desc->dwFlags, desc->lpwfxFormat, std::move(memory), false);
    return DS_OK;
  }

  HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                               LPDIRECTSOUNDBUFFER* duplicate) override {
    if (!duplicate) return DSERR_INVALIDPARAM;
    *duplicate = nullptr;
    auto* source = dynamic_cast<Buffer*>(original);
    // The cast gives null for a null pointer or a buffer of another class. The device must match
    // because the source's levels are read below under this device's mutex.
    if (!source || source->device() != device_) return DSERR_INVALIDPARAM;
    if (source->primary()) return DSERR_INVALIDCALL;
    // The duplicate shares the samples but has its own cursor, gains and lock, starts stopped and
    // has no notification positions.
    auto* copy = new Buffer(device_, source->flags(), &source->format(), source->memory(), true);
    {
      // Taken after the construction, which locks the same non-recursive mutex itself.
      std::lock_guard<std::mutex> lock(device_->mixer->mutex());
      copy->CopyLevels(*source);
    }
    *duplicate = copy;
    return DS_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
    if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    device_->level.store(level);
    return DS_OK;
  }

 private:
  ~Sound() { backend_.reset(); }

  std::shared_ptr<DeviceState> device_;
  std::unique_ptr<Backend> backend_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace
}  // namespace kp::dsound

HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* sound, IUnknown* outer) {
  using namespace kp::dsound;
  if (!sound) return DSERR_INVALIDPARAM;
  *sound = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  if (device) return DSERR_NODRIVER;
  auto state = std::make_shared<DeviceState>();
  std::unique_ptr<Backend> backend = kp::platform::DirectSoundUsesNullBackend()
                                         ? MakeNullBackend(state->mixer)
                                         : MakeSdlBackend(state->mixer);
  if (!backend) return DSERR_NODRIVER;
  *sound = new Sound(std::move(state), std::move(backend));
  return DS_OK;
}

namespace kp::platform {
void SetDirectSoundCreateFailureForTest(DWORD flagMask, HRESULT hr) {
  // The result is stored before the mask, so that a thread that sees the new mask also finds the
  // result belonging to it.
  kp::dsound::g_failure.store(hr);
  kp::dsound::g_failingFlags.store(flagMask);
}

bool DirectSoundUsesNullBackend() {
  const char* backend = std::getenv("KP_DSOUND_BACKEND");
  return backend && std::strcmp(backend, "null") == 0;
}
}  // namespace kp::platform
