// The audio mixer of the sound output: a small in-memory model of devices,
// destination and source lines and their volume and mute controls. The
// built-in device's speakers and wave-out volumes feed the DirectSound mixer.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "winmm/MMSystem.h"

using kp::platform::MixerControlLayout;
using kp::platform::MixerDeviceLayout;
using kp::platform::MixerLineLayout;

namespace {

constexpr DWORD kFullVolume = 65535;
// Gains are fixed point with 16 fraction bits, so 65536 means 1.0. Volumes end at 65535 instead,
// and UpdateGains converts between the two scales.
constexpr int32_t kUnityGain = 65536;

// The layout copy also holds the live state: layout.values is what the get and set calls read and
// write, with one entry for a mute and one per channel for other controls.
struct Control {
  DWORD id;
  MixerControlLayout layout;
};

// The destination and source fields are indexes. A destination line stores source 0, the same as
// its first source line does, so isSource must be checked to tell them apart.
struct Line {
  DWORD id;
  DWORD destination;
  DWORD source;
  bool isSource;
  DWORD componentType;
  DWORD channels;
  DWORD connections;
  std::string name;
  std::vector<Control> controls;
};

struct Device {
  std::string name;
  DWORD destinations = 0;
  std::vector<Line> lines;  // each destination followed by its sources
};

// A handle keeps the device's index, not a pointer. It may be dereferenced only while its address
// is in MixerState::open, and the index stays in range because replacing the device list drops all
// handles.
struct OpenMixer {
  UINT device;
};

// Flattens the nested layout into one list of lines and numbers the controls from 1 across the
// whole device. The built-in device gets 1 and 2 for the speakers' volume and mute, 3 and 4 for
// the wave line's. The ids repeat between devices, so a control id means something only together
// with its device.
Device BuildDevice(const MixerDeviceLayout& layout) {
  Device device;
  device.name = layout.name;
  device.destinations = static_cast<DWORD>(layout.destinations.size());
  DWORD nextControl = 1;
  auto addLine = [&](const MixerLineLayout& l, DWORD destination, DWORD source, bool isSource) {
    Line line{};
    line.destination = destination;
    line.source = isSource ? source : 0;
    line.isSource = isSource;
    // The low word is the destination and the high word the source, or 0xFFFF for the destination
    // itself. Destination 0 becomes 0xFFFF0000, its first source 0x00000000, and source 1 of
    // destination 2 becomes 0x00010002.
    line.id = isSource ? ((source << 16) | destination) : (0xFFFF0000u | destination);
    line.componentType = l.componentType;
    line.channels = l.channels;
    line.connections = isSource ? 0 : static_cast<DWORD>(l.sources.size());
    line.name = l.name;
    for (const MixerControlLayout& c : l.controls) {
      Control control{nextControl++, c};
      const size_t count =
          c.type == MIXERCONTROL_CONTROLTYPE_MUTE ? 1 : std::max<DWORD>(1, l.channels);
      // Channels without a listed value take the last one given, or 0 if there is none, and
      // surplus values are dropped. On a stereo line a volume listed as {100} becomes {100, 100}.
      // The count is at least 1, so code that reads values[0] always finds an entry.
      control.layout.values.resize(count, c.values.empty() ? 0 : c.values.back());
      line.controls.push_back(std::move(control));
    }
    device.lines.push_back(std::move(line));
  };
  for (DWORD d = 0; d < layout.destinations.size(); ++d) {
    const MixerLineLayout& dst = layout.destinations[d];
    addLine(dst, d, 0, false);
    for (DWORD s = 0; s < dst.sources.size(); ++s) addLine(dst.sources[s], d, s, true);
  }
  return device;
}

// Returns a stereo line at full volume with mute off. The order of the controls matters, as
// BuildDevice numbers them in that order.
MixerLineLayout VolumeAndMuteLine(DWORD componentType, const char* name) {
  MixerLineLayout line;
  line.componentType = componentType;
  line.name = name;
  line.channels = 2;
  line.controls.push_back(
      {MIXERCONTROL_CONTROLTYPE_VOLUME, "Volume", 0, 65535, {kFullVolume, kFullVolume}});
  line.controls.push_back({MIXERCONTROL_CONTROLTYPE_MUTE, "Mute", 0, 1, {0}});
  return line;
}

Device BuiltInDevice() {
  MixerDeviceLayout layout;
  layout.name = "Sound output";
  MixerLineLayout speakers = VolumeAndMuteLine(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Speakers");
  speakers.sources.push_back(VolumeAndMuteLine(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave"));
  layout.destinations.push_back(std::move(speakers));
  return BuildDevice(layout);
}

// The mutex guards the device lists, their control values and the set of open handles. The two
// gains are atomics so that GetMixerOutputGains can read them without taking the lock.
struct MixerState {
  std::mutex mutex;
  std::vector<Device> builtIn{BuiltInDevice()};
  // Once set, this list hides the built-in one even when it is empty, which is how a system with
  // no mixer devices is modelled.
  std::optional<std::vector<Device>> replaced;
  std::set<OpenMixer*> open;
  std::atomic<int32_t> gainLeft{kUnityGain};
  std::atomic<int32_t> gainRight{kUnityGain};

  // Call with the mutex held and keep it while using the result, because SetMixerDevicesForTest
  // can swap the list.
  std::vector<Device>& devices() { return replaced ? *replaced : builtIn; }
};

MixerState& State() {
  static MixerState* state = new MixerState;  // outlives static destructors
  return *state;
}

const Control* FindControl(const Line& line, DWORD type) {
  for (const Control& c : line.controls)
    if (c.layout.type == type) return &c;
  return nullptr;
}

const Line* FindLineByType(const Device& device, DWORD componentType) {
  for (const Line& line : device.lines)
    if (line.componentType == componentType) return &line;
  return nullptr;
}

// Volume of one channel of a line in 0..65535, 0 when muted.
uint64_t LineLevel(const Line* line, size_t channel) {
  // A line or volume control that does not exist counts as full volume, so it leaves the product
  // in UpdateGains unchanged.
  if (!line) return kFullVolume;
  const Control* mute = FindControl(*line, MIXERCONTROL_CONTROLTYPE_MUTE);
  if (mute && mute->layout.values[0] != 0) return 0;
  const Control* volume = FindControl(*line, MIXERCONTROL_CONTROLTYPE_VOLUME);
  if (!volume) return kFullVolume;
  const auto& v = volume->layout.values;
  const LONG range = volume->layout.maximum - volume->layout.minimum;
  // An empty range has no scale to map onto, and this test also keeps the division below from
  // dividing by zero.
  if (range <= 0) return kFullVolume;
  // A channel beyond the last value uses the last one, so a single-value volume serves both sides.
  const int64_t value =
      static_cast<int64_t>(v[std::min(channel, v.size() - 1)]) - volume->layout.minimum;
  // Scales the position within the control's own range to 0..65535, rounding down: 50 in a range
  // of 0 to 100 gives 50 * 65535 / 100 = 32767.
  return static_cast<uint64_t>(std::clamp<int64_t>(value, 0, range)) * kFullVolume /
         static_cast<uint64_t>(range);
}

// Multiplies the speaker and wave levels of each channel into one gain, so muting either line
// silences the output. It reads the built-in device even while a replacement list is active. The
// caller holds the mutex.
void UpdateGains(MixerState& s) {
  const Device& device = s.builtIn[0];
  const Line* speakers = FindLineByType(device, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  const Line* wave = FindLineByType(device, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
  for (size_t channel = 0; channel < 2; ++channel) {
    const uint64_t product = LineLevel(speakers, channel) * LineLevel(wave, channel);
    // Both lines at 65535 give exactly 65536, and both at 32768 give 16384, a quarter. The product
    // stays below 2^48, so 64 bits hold it before the division.
    const auto gain =
        static_cast<int32_t>(product * kUnityGain / (uint64_t{kFullVolume} * kFullVolume));
    (channel == 0 ? s.gainLeft : s.gainRight).store(gain);
  }
}

// The device an object argument names; null with the result set.
Device* ResolveDevice(MixerState& s, HMIXEROBJ object, DWORD flags, MMRESULT* result) {
  // The top four bits say what kind of object was passed. The lower bits carry the query type,
  // which the calling functions check themselves.
  const DWORD kind = flags & 0xF0000000u;
  if (kind == MIXER_OBJECTF_HMIXER) {
    auto* handle = reinterpret_cast<OpenMixer*>(object);
    // The pointer is looked up before it is dereferenced, so a closed or invented handle ends in
    // an error code instead of a bad memory read.
    if (!s.open.count(handle)) {
      *result = MMSYSERR_INVALHANDLE;
      return nullptr;
    }
    return &s.devices()[handle->device];
  }
  if (kind != MIXER_OBJECTF_MIXER) {
    *result = MMSYSERR_INVALFLAG;
    return nullptr;
  }
  // For this kind the object argument is not a pointer at all but the device index cast to the
  // handle type.
  const auto id = reinterpret_cast<uintptr_t>(object);
  if (id >= s.devices().size()) {
    *result = MMSYSERR_BADDEVICEID;
    return nullptr;
  }
  return &s.devices()[id];
}

// Cuts the name to size - 1 bytes, and the cleared buffer supplies the terminating zero. The size
// must be at least 1, or the subtraction would wrap around.
void CopyName(char* out, size_t size, const std::string& name) {
  std::memset(out, 0, size);
  std::memcpy(out, name.data(), std::min(name.size(), size - 1));
}

void FillLine(const Device& device, const Line& line, MIXERLINEA* out) {
  // The structure is both request and reply, so the caller's size is saved across the clearing.
  // The query fields are lost here, which means the line must have been looked up before this
  // call.
  const DWORD size = out->cbStruct;
  std::memset(out, 0, sizeof(*out));
  out->cbStruct = size;
  out->dwDestination = line.destination;
  out->dwSource = line.source;
  out->dwLineID = line.id;
  out->fdwLine = MIXERLINE_LINEF_ACTIVE | (line.isSource ? MIXERLINE_LINEF_SOURCE : 0);
  out->dwComponentType = line.componentType;
  out->cChannels = line.channels;
  out->cConnections = line.connections;
  out->cControls = static_cast<DWORD>(line.controls.size());
  CopyName(out->szShortName, sizeof out->szShortName, line.name);
  CopyName(out->szName, sizeof out->szName, line.name);
  CopyName(out->Target.szPname, sizeof out->Target.szPname, device.name);
}

void FillControl(const Control& control, MIXERCONTROLA* out) {
  std::memset(out, 0, sizeof(*out));
  out->cbStruct = sizeof(*out);
  out->dwControlID = control.id;
  out->dwControlType = control.layout.type;
  // One stored value means it applies to the whole line. That covers mutes and also the other
  // controls of a mono line.
  out->fdwControl = control.layout.values.size() == 1 ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
  CopyName(out->szShortName, sizeof out->szShortName, control.layout.name);
  CopyName(out->szName, sizeof out->szName, control.layout.name);
  out->Bounds.s1.lMinimum = control.layout.minimum;
  out->Bounds.s1.lMaximum = control.layout.maximum;
  // The step count is the width of the range: 65535 for the built-in volumes and 1 for the mutes.
  out->Metrics.cSteps = static_cast<DWORD>(control.layout.maximum - control.layout.minimum);
}

Line* FindLineById(Device& device, DWORD id) {
  for (Line& line : device.lines)
    if (line.id == id) return &line;
  return nullptr;
}

// Searches all lines, since control ids are unique within a device. The owner is written only when
// a control is found.
Control* FindControlById(Device& device, DWORD id, Line** owner = nullptr) {
  for (Line& line : device.lines)
    for (Control& control : line.controls)
      if (control.id == id) {
        if (owner) *owner = &line;
        return &control;
      }
  return nullptr;
}

// Shared by the get and set calls. It accepts a null control and reports it as
// MIXERR_INVALCONTROL, so callers can pass a failed lookup straight in and must not use the
// control before this check succeeds.
MMRESULT CheckDetails(const MIXERCONTROLDETAILS* details, const Control* control) {
  if (!control) return MIXERR_INVALCONTROL;
  const size_t channels = control->layout.values.size();
  // Callers may address either one channel or all of them. A stereo volume takes 1 or 2, while 0
  // or 3 is refused, which keeps the copy loops inside the values.
  if (details->cMultipleItems != 0 || details->cbDetails != sizeof(DWORD) || !details->paDetails ||
      (details->cChannels != 1 && details->cChannels != channels))
    return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

}  // namespace

UINT mixerGetNumDevs() {
  MixerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<UINT>(s.devices().size());
}

MMRESULT mixerGetDevCapsA(UINT_PTR mixerId, MIXERCAPSA* caps, UINT size) {
  MixerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!caps || size < sizeof(MIXERCAPSA)) return MMSYSERR_INVALPARAM;
  MMRESULT result = MMSYSERR_NOERROR;
  // Flags of 0 select lookup by index, so an open mixer handle is not understood as one here.
  const Device* device = ResolveDevice(s, reinterpret_cast<HMIXEROBJ>(mixerId), 0, &result);
  if (!device) return result;
  std::memset(caps, 0, sizeof(*caps));
  CopyName(caps->szPname, sizeof caps->szPname, device->name);
  caps->cDestinations = device->destinations;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerOpen(HMIXER* mixer, UINT mixerId, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
  MixerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!mixer) return MMSYSERR_INVALPARAM;
  // Change notifications are not supported: a callback or any extra flag is refused, and the
  // callback's instance argument is ignored.
  if (callback != 0 || flags != (CALLBACK_NULL | MIXER_OBJECTF_MIXER)) return MMSYSERR_INVALFLAG;
  if (mixerId >= s.devices().size()) return MMSYSERR_BADDEVICEID;
  auto* handle = new OpenMixer{mixerId};
  // The address becomes the handle, and this entry is what makes ResolveDevice and mixerClose
  // accept it.
  s.open.insert(handle);
  *mixer = reinterpret_cast<HMIXER>(handle);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer) {
  MixerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto* handle = reinterpret_cast<OpenMixer*>(mixer);
  // Erasing by address both validates the handle and retires it, so the delete below runs only for
  // a handle that mixerOpen registered.
  if (!s.open.erase(handle)) return MMSYSERR_INVALHANDLE;
  delete handle;
  return MMSYSERR_NOERROR;
}

// The query type in the flags decides which fields of the structure are read as input: the
// destination, destination and source, the line id or the component type. On success the whole
// structure is overwritten with the line's description.
MMRESULT mixerGetLineInfoA(HMIXEROBJ object, MIXERLINEA* line, DWORD flags) {
  MixerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!line || line->cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
  MMRESULT result = MMSYSERR_NOERROR;
  Device* device = ResolveDevice(s, object, flags, &result);
  if (!device) return result;
  const Line* found = nullptr;
  switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
    case MIXER_GETLINEINFOF_DESTINATION:
      // No early exit is needed, as each destination index occurs on just one destination line.
      for (const Line& l : device->lines)
        if (!l.isSource && l.destination == line->dwDestination) found = &l;
      break;
    case MIXER_GETLINEINFOF_SOURCE:
      for (const Line& l : device->lines)
        if (l.isSource && l.destination == line->dwDestination && l.source == line->dwSource)
          found = &l;
      break;
    case MIXER_GETLINEINFOF_LINEID: found = FindLineById(*device, line->dwLineID); break;
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
      found = FindLineByType(*device, line->dwComponentType);
      break;
    default: return MMSYSERR_INVALFLAG;
  }
  if (!found) return MIXERR_INVALLINE;
  FillLine(*device, *found, line);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ object, MIXERLINECONTROLSA* controls, DWORD flags) {
  MixerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!controls || controls->cbStruct < sizeof(MIXERLINECONTROLSA) || !controls->pamxctrl ||
      controls->cbmxctrl < sizeof(MIXERCONTROLA))
    return MMSYSERR_INVALPARAM;
  MMRESULT result = MMSYSERR_NOERROR;
  Device* device = ResolveDevice(s, object, flags, &result);
  if (!device) return result;
  switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK) {
    case MIXER_GETLINECONTROLSF_ALL: {
      const Line* line = FindLineById(*device, controls->dwLineID);
      if (!line) return MIXERR_INVALLINE;
      // The caller must ask for exactly the number of controls the line has, which
      // mixerGetLineInfoA reports in cControls. A smaller array is refused, not filled in part.
      if (controls->cControls != line->controls.size() || line->controls.empty())
        return MMSYSERR_INVALPARAM;
      // Steps by the caller's element size and not by sizeof, because cbmxctrl may be larger than
      // the structure written here.
      auto* out = reinterpret_cast<BYTE*>(controls->pamxctrl);
      for (const Control& control : line->controls) {
        FillControl(control, reinterpret_cast<MIXERCONTROLA*>(out));
        out += controls->cbmxctrl;
      }
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYID: {
      Line* owner = nullptr;
      const Control* control = FindControlById(*device, controls->dwControlID, &owner);
      if (!control) return MIXERR_INVALCONTROL;
      // A lookup by control id also tells the caller which line the control belongs to.
      controls->dwLineID = owner->id;
      FillControl(*control, controls->pamxctrl);
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
      const Line* line = FindLineById(*device, controls->dwLineID);
      if (!line) return MIXERR_INVALLINE;
      const Control* control = FindControl(*line, controls->dwControlType);
      if (!control) return MIXERR_INVALCONTROL;
      FillControl(*control, controls->pamxctrl);
      return MMSYSERR_NOERROR;
    }
    default: return MMSYSERR_INVALFLAG;
  }
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags) {
  MixerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS)) return MMSYSERR_INVALPARAM;
  if ((flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) != MIXER_GETCONTROLDETAILSF_VALUE)
    return MMSYSERR_INVALFLAG;
  MMRESULT result = MMSYSERR_NOERROR;
  Device* device = ResolveDevice(s, object, flags, &result);
  if (!device) return result;
  const Control* control = FindControlById(*device, details->dwControlID);
  if ((result = CheckDetails(details, control)) != MMSYSERR_NOERROR) return result;
  auto* out = static_cast<DWORD*>(details->paDetails);
  // Asking for one channel of a stereo control returns the first value only; the values are not
  // averaged.
  for (DWORD i = 0; i < details->cChannels; ++i) out[i] = control->layout.values[i];
  return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ object, const MIXERCONTROLDETAILS* details, DWORD flags) {
  MixerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS)) return MMSYSERR_INVALPARAM;
  if ((flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE)
    return MMSYSERR_INVALFLAG;
  MMRESULT result = MMSYSERR_NOERROR;
  Device* device = ResolveDevice(s, object, flags, &result);
  if (!device) return result;
  Control* control = FindControlById(*device, details->dwControlID);
  if ((result = CheckDetails(details, control)) != MMSYSERR_NOERROR) return result;
  const auto* in = static_cast<const DWORD*>(details->paDetails);
  auto& values = control->layout.values;
  // All stored channels are written even if the caller passes one value, which is then used for
  // each of them. Out-of-range values are clamped, not refused: a built-in volume of 70000 is
  // stored as 65535 and a mute of 5 as 1.
  for (size_t i = 0; i < values.size(); ++i) {
    const LONG value = static_cast<LONG>(in[details->cChannels == 1 ? 0 : i]);
    values[i] =
        static_cast<DWORD>(std::clamp(value, control->layout.minimum, control->layout.maximum));
  }
  // Replacement devices live in a different vector, so the address comparison keeps changes to
  // them away from the real output gains.
  if (device == &s.builtIn[0]) UpdateGains(s);
  return MMSYSERR_NOERROR;
}

namespace kp::platform {

void SetMixerDevicesForTest(const std::vector<MixerDeviceLayout>* devices) {
  MixerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Handles hold indexes into the old list, so they are all dropped before it changes. Later calls
  // with them fail as invalid handles.
  for (OpenMixer* handle : s.open) delete handle;
  s.open.clear();
  if (!devices) {
    // The built-in devices come back with the values they had before, since they were kept and not
    // rebuilt.
    s.replaced.reset();
    return;
  }
  s.replaced.emplace();
  for (const MixerDeviceLayout& layout : *devices) s.replaced->push_back(BuildDevice(layout));
}

UINT GetOpenMixerCount() {
  MixerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<UINT>(s.open.size());
}

// Reads a control by line and control type without needing a handle. The output may be null to
// test only whether the control exists, and it is left untouched when the result is false.
bool GetMixerControlValues(UINT mixerId, DWORD componentType, DWORD controlType,
                           std::vector<DWORD>* values) {
  MixerState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (mixerId >= s.devices().size()) return false;
  const Line* line = FindLineByType(s.devices()[mixerId], componentType);
  const Control* control = line ? FindControl(*line, controlType) : nullptr;
  if (!control) return false;
  if (values) *values = control->layout.values;
  return true;
}

// Takes no lock, so a caller never waits for a mixer call in progress. Until the first change to a
// built-in control both gains are unity. Either pointer may be null.
void GetMixerOutputGains(int32_t* left, int32_t* right) {
  MixerState& s = State();
  if (left) *left = s.gainLeft.load(std::memory_order_relaxed);
  if (right) *right = s.gainRight.load(std::memory_order_relaxed);
}

}  // namespace kp::platform
