/*
 * Loads a key-frame animation from a definition file and plays it back as interpolated values on
 * separate tracks. During parsing, a KeyFrame line sets the time, key lines fill one slot per
 * track, and the block's end appends the filled slots to each track's key list. Finish then
 * stretches each used track over the whole length, and BuildSequences turns the lists into
 * sequences driven by one sequencer per track. After loading, Advance moves the tracks together
 * and GetValues samples them. Tracks without keys have no sequencer and are skipped throughout.
 */
#include "Game/AdvPart/AdvObject3DSubAnimation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/DefFile.h"

namespace AdvPart {

namespace {

// The result for file content that breaks a rule, as opposed to E_FAIL when a sequence or
// sequencer cannot be made.
constexpr HRESULT kBrokenData = static_cast<HRESULT>(0x8007049C);
// Longest step a single Advance call takes; larger ones are cut to it.
constexpr INT32 kMaxAdvance = 0x10000000;

// The index of a name is stored as the key's interpolation kind, so the order has to agree with
// the SUBANIM constants that Interpolate switches on. "none" holds the value until the next key.
const char* const kInterpolations[3] = {"none", "linear", "spline"};

struct SKeyDefinition {
  const char* keyword;
  const char* signature;
  // How many values a key holds in memory, which can exceed what the file gives: FogColor has
  // three numbers in the file but four values here.
  DWORD values;
  // ORDERED wants the second value not below the first. The colour rules limit numbers to 0
  // through 255, COLOUR3 also supplying the fourth value itself. FOV scales by 0.01, and PLAIN
  // takes numbers as they are.
  enum Rule { PLAIN, ORDERED, COLOUR3, COLOUR4, FOV } rule;
};

// The row index is the track number everywhere: the bit in the parse flags, the place in the key
// lists and the entry in the sampled values. Moving a row moves its track, and its keyword must
// also stand in kBlockKeywords.
const SKeyDefinition kKeys[SUBANIM_TRACKS] = {
    {"BgColor", "nnnni", 4, SKeyDefinition::COLOUR4},
    {"CamPosition", "nnni", 3, SKeyDefinition::PLAIN},
    {"CamLookAt", "nnni", 3, SKeyDefinition::PLAIN},
    {"CamFov", "ni", 1, SKeyDefinition::FOV},
    {"CamRange", "nni", 2, SKeyDefinition::ORDERED},
    {"FogColor", "nnni", 4, SKeyDefinition::COLOUR3},
    {"FogRange", "nni", 2, SKeyDefinition::ORDERED},
    {"BloomBlur", "ni", 1, SKeyDefinition::PLAIN},
    {"BloomPower", "ni", 1, SKeyDefinition::PLAIN},
    {"BloomShade", "ni", 1, SKeyDefinition::PLAIN},
    {"FadeColor", "nnnni", 4, SKeyDefinition::COLOUR4},
};

bool ParseInteger(const char* text, long* out) {
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  *out = std::strtol(text, &end, 10);
  // The whole text has to be one decimal number: "12" passes, while "12x", an empty text and a
  // number too large for long fail.
  return end != text && *end == 0 && errno == 0;
}

// The interpolation of each value count: the window holds the keys around
// the current time; x is the way from key 1 to key 2.
template <int N>
bool Interpolate(void* out, const SKeyFrame* window, INT32 t, DWORD valueLength) {
  if (!out || !window || valueLength != sizeof(SSubAnimKey)) return false;
  const SSubAnimKey* k[4];
  for (int i = 0; i < 4; ++i) k[i] = static_cast<const SSubAnimKey*>(window[i].value);
  // The position t is a fraction in units of 1/65536, so 32768 gives x = 0.5.
  const float x = static_cast<float>(t) / 65536.0f;
  // A frame's length is the span leading up to its key, so d1 runs from key 1 to key 2, with d0
  // before it and d2 after it.
  const float d0 = static_cast<float>(window[1].length);
  const float d1 = static_cast<float>(window[2].length);
  const float d2 = static_cast<float>(window[3].length);
  SSubAnimKey result{};
  // With key 1 at 100 and a span of 60, x = 0.5 gives time 130.
  result.time = window[1].start + static_cast<INT32>(d1 * x);
  result.interpolation = k[1]->interpolation;
  for (int i = 0; i < N; ++i) {
    const float a = k[1]->values[i], b = k[2]->values[i];
    // The kind set on key 1 governs the whole stretch up to key 2. Linear from 10 to 20 at x =
    // 0.25 gives 12.5.
    switch (k[1]->interpolation) {
      case SUBANIM_LINEAR: result.values[i] = a + (b - a) * x; break;
      case SUBANIM_SPLINE: {
        // The tangent at key 1 is the slope between its neighbours, scaled to this span: values 0,
        // 10, 20 with equal spans of 10 give 20 * 10 / 20 = 10. Two zero spans give a flat tangent
        // instead of a division by zero.
        const float m1 = d0 + d1 > 0 ? (b - k[0]->values[i]) * d1 / (d0 + d1) : 0.0f;
        const float m2 = d1 + d2 > 0 ? (k[3]->values[i] - a) * d1 / (d1 + d2) : 0.0f;
        const float x2 = x * x, x3 = x2 * x;
        const float h01 = 3 * x2 - 2 * x3;
        // Cubic Hermite form. At x = 0 only a remains and at x = 1 only b, so the curve passes
        // through both keys whatever the tangents are.
        result.values[i] = (1 - h01) * a + h01 * b + (x3 - 2 * x2 + x) * m1 + (x3 - x2) * m2;
        break;
      }
      default: result.values[i] = a; break;
    }
  }
  std::memcpy(out, &result, sizeof result);
  return true;
}

KeyFrameInterpolator InterpolatorFor(DWORD values) {
  // The counts in kKeys run from 1 to 4, so the default serves 4.
  switch (values) {
    case 1: return &Interpolate<1>;
    case 2: return &Interpolate<2>;
    case 3: return &Interpolate<3>;
    default: return &Interpolate<4>;
  }
}

void DropParserText(const SourceLocation*, const char* message, void*) {
  // Parser messages go to the debug log only; the caller learns of a failure from the parse
  // result.
  LogPrintfDebug(KP_HERE, "%s\n", message);
}

}  // namespace

struct CObject3DSubAnimation::SParseState {
  CObject3DSubAnimation* animation;
  // Lets the first key frame have any time from 0 up; later ones must come after the one before.
  bool firstBlock = true;
  INT32 time = 0;
  // One bit per track given in the current block. Slots are not wiped between blocks, so a slot
  // counts only while its bit is set.
  DWORD flags = 0;
  SSubAnimKey slots[SUBANIM_TRACKS] = {};
};

namespace {

HRESULT OnKey(const DefTokenList& tokens, INT, void* user) {
  auto* state = static_cast<CObject3DSubAnimation::SParseState*>(user);
  DWORD track = 0;
  while (track < SUBANIM_TRACKS && std::strcmp(kKeys[track].keyword, tokens[0].text) != 0) ++track;
  KP_FAIL_IF(track >= SUBANIM_TRACKS, kBrokenData);
  const SKeyDefinition& key = kKeys[track];
  const DWORD numbers = key.rule == SKeyDefinition::COLOUR3 ? 3 : key.values;
  // A key line is the keyword, its numbers and the interpolation name: six tokens for BgColor,
  // five for FogColor.
  KP_FAIL_IF(tokens.size() != numbers + 2, kBrokenData);
  SSubAnimKey slot{};
  for (DWORD i = 0; i < numbers; ++i) {
    long value = 0;
    KP_FAIL_IF_MSG(!ParseInteger(tokens[1 + i].text, &value), kBrokenData, "error : %s",
                   tokens[1 + i].text);
    const bool colour = key.rule == SKeyDefinition::COLOUR3 || key.rule == SKeyDefinition::COLOUR4;
    KP_FAIL_IF_MSG(colour && (value < 0 || value > 255), kBrokenData, "error : %s %ld", key.keyword,
                   value);
    slot.values[i] = static_cast<float>(value);
  }
  if (key.rule == SKeyDefinition::COLOUR3) slot.values[3] = 255.0f;
  // The file gives this value in hundredths: 4500 becomes 45.
  if (key.rule == SKeyDefinition::FOV) slot.values[0] *= 0.01f;
  KP_FAIL_IF_MSG(key.rule == SKeyDefinition::ORDERED && slot.values[1] < slot.values[0],
                 kBrokenData, "error : %s %g %g", key.keyword, slot.values[0], slot.values[1]);
  const char* interpolation = tokens[numbers + 1].text;
  DWORD kind = 0;
  while (kind < 3 && std::strcmp(kInterpolations[kind], interpolation) != 0) ++kind;
  KP_FAIL_IF_MSG(kind >= 3, kBrokenData, "error : interpolation %s", interpolation);
  slot.interpolation = kind;
  // A track named twice in one block keeps the later line.
  state->slots[track] = slot;
  state->flags |= 1u << track;
  return S_OK;
}

HRESULT OnBlockEnd(const DefTokenList&, INT, void* user) {
  auto* state = static_cast<CObject3DSubAnimation::SParseState*>(user);
  return state->animation->AppendBlock(state);
}

HRESULT OnKeyFrame(const DefTokenList& tokens, INT, void* user) {
  auto* state = static_cast<CObject3DSubAnimation::SParseState*>(user);
  long time = 0;
  // The upper bound matters where long is wider than 32 bits; it keeps the cast to INT32 below
  // exact.
  KP_FAIL_IF_MSG(!ParseInteger(tokens[1].text, &time) || time < 0 || time > 0x7FFFFFFF, kBrokenData,
                 "error : KeyFrame %s", tokens[1].text);
  // Times must rise strictly, so 0, 30, 30 is rejected. This is what keeps each track's key list
  // in time order.
  KP_FAIL_IF_MSG(!state->firstBlock && time <= state->time, kBrokenData,
                 "error : KeyFrame %ld after %d", time, state->time);
  state->time = static_cast<INT32>(time);
  // Forgets the previous block's keys, so only tracks named in this block are appended.
  state->flags = 0;
  state->firstBlock = false;
  return S_OK;
}

const SDefKeyword kBlockKeywords[] = {
    {"BgColor", "nnnni", OnKey, nullptr},   {"CamPosition", "nnni", OnKey, nullptr},
    {"CamLookAt", "nnni", OnKey, nullptr},  {"CamFov", "ni", OnKey, nullptr},
    {"CamRange", "nni", OnKey, nullptr},    {"FogColor", "nnni", OnKey, nullptr},
    {"FogRange", "nni", OnKey, nullptr},    {"BloomBlur", "ni", OnKey, nullptr},
    {"BloomPower", "ni", OnKey, nullptr},   {"BloomShade", "ni", OnKey, nullptr},
    {"FadeColor", "nnnni", OnKey, nullptr}, {"$EndBlock", "", OnBlockEnd, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const SDefKeyword kTopKeywords[] = {
    {"KeyFrame", "n", OnKeyFrame, kBlockKeywords},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

DWORD SubAnimValueCount(DWORD track) { return track < SUBANIM_TRACKS ? kKeys[track].values : 0; }

CObject3DSubAnimation::CObject3DSubAnimation() : m_total(0), m_loop(0) {}

CObject3DSubAnimation::~CObject3DSubAnimation() { Clear(); }

// Releases in order of use: the sequencers refer to the sequences, which were built from the keys.
// The loop setting is left alone, so it carries over to the next load.
void CObject3DSubAnimation::Clear() {
  m_total = 0;
  for (DWORD i = 0; i < SUBANIM_TRACKS; ++i) {
    m_sequencers[i].Release();
    m_sequences[i].Release();
    m_keys[i].clear();
  }
}

HRESULT CObject3DSubAnimation::AppendBlock(SParseState* state) {
  // A key frame block has to contain at least one key.
  KP_FAIL_IF_MSG(state->flags == 0, kBrokenData, "error : KeyFrame %d without keys", state->time);
  for (DWORD track = 0; track < SUBANIM_TRACKS; ++track) {
    if (!(state->flags & (1u << track))) continue;
    SSubAnimKey key = state->slots[track];
    key.time = state->time;
    m_keys[track].push_back(key);
  }
  // Times rise from block to block, so the last block's time ends up as the total length.
  m_total = state->time;
  return S_OK;
}

HRESULT CObject3DSubAnimation::Finish() {
  for (DWORD track = 0; track < SUBANIM_TRACKS; ++track) {
    std::vector<SSubAnimKey>& keys = m_keys[track];
    if (keys.empty()) continue;
    // Copies the first key to time 0 and the last key to the end where they are missing. A track
    // with one key at 30 in an animation of length 90 gets keys at 0, 30 and 90. All used tracks
    // then span the same time, which IsFinished relies on.
    if (keys.front().time != 0) {
      SSubAnimKey first = keys.front();
      first.time = 0;
      keys.insert(keys.begin(), first);
    }
    if (keys.back().time != m_total) {
      SSubAnimKey last = keys.back();
      last.time = m_total;
      keys.push_back(last);
    }
    // The value size given here is the one Interpolate checks for before it writes a key.
    KP_FAIL_IF(!m_sequencers[track].Create(1, sizeof(SSubAnimKey)), E_FAIL);
    m_sequencers[track].SetInterpolator(InterpolatorFor(kKeys[track].values));
  }
  return BuildSequences();
}

HRESULT CObject3DSubAnimation::BuildSequences() {
  for (DWORD track = 0; track < SUBANIM_TRACKS; ++track) {
    const std::vector<SSubAnimKey>& keys = m_keys[track];
    if (keys.empty()) continue;
    // The sequencer lets go of its sequence before that sequence is released and made anew.
    m_sequencers[track].SetSequence(0, nullptr);
    m_sequences[track].Release();
    std::vector<SKeyFrameInput> frames(keys.size());
    // Each frame points at the key inside m_keys, and its time is a position from the start, not a
    // length, as the flag below states.
    for (size_t i = 0; i < keys.size(); ++i) frames[i] = SKeyFrameInput{keys[i].time, 0, &keys[i]};
    frames[0].time = 1;  // a first frame needs a positive length
    // Looping is fixed when a sequence is created, which is why SetLoop has to rebuild.
    const DWORD flags =
        KEYFRAME_TIMES_ARE_POSITIONS | (m_loop ? DWORD{KEYFRAME_REPEAT_RESTART} : 0u);
    KP_FAIL_IF(!m_sequences[track].Create(static_cast<DWORD>(frames.size()), frames.data(), flags),
               E_FAIL);
    KP_FAIL_IF(!m_sequencers[track].SetSequence(0, &m_sequences[track]), E_FAIL);
    KP_FAIL_IF(!m_sequencers[track].Start(0), E_FAIL);
  }
  return S_OK;
}

HRESULT CObject3DSubAnimation::Load(HANDLE file, DWORD size, bool compiled) {
  // The previous animation is dropped before parsing, so a failed load leaves the object empty and
  // not on its old contents.
  Clear();
  SParseState state;
  state.animation = this;
  HRESULT hr = ParseDefFile(file, size, compiled, kTopKeywords, DropParserText, &state);
  if (FAILED(hr)) {
    Clear();
    return LOG_HR(hr);
  }
  hr = Finish();
  if (FAILED(hr)) {
    Clear();
    return LOG_HR(hr);
  }
  return S_OK;
}

HRESULT CObject3DSubAnimation::LoadFile(HANDLE file, DWORD size, bool compiled) {
  const HRESULT hr = Load(file, size, compiled);
  if (FAILED(hr)) {
    Clear();
    return LOG_HR(hr);
  }
  return S_OK;
}

HRESULT CObject3DSubAnimation::SetLoop(bool loop) {
  // Playback returns to the start either way: an unchanged setting only restarts, while a changed
  // one rebuilds the sequences, and that starts them at 0.
  if ((m_loop != 0) == loop) return Restart(0);
  m_loop = loop ? 1 : 0;
  return BuildSequences();  // tracks without keys are skipped
}

HRESULT CObject3DSubAnimation::Restart(INT32 time) {
  for (DWORD track = 0; track < SUBANIM_TRACKS; ++track)
    if (!m_keys[track].empty()) m_sequencers[track].SetAndStart(0, time);
  return S_OK;
}

HRESULT CObject3DSubAnimation::Advance(INT32 time) {
  if (time > kMaxAdvance) time = kMaxAdvance;
  for (DWORD track = 0; track < SUBANIM_TRACKS; ++track) {
    if (m_keys[track].empty()) continue;
    // Each used track moves by the same amount, which keeps them in step.
    KP_FAIL_IF(!m_sequencers[track].Advance(time), E_FAIL);
  }
  return S_OK;
}

HRESULT CObject3DSubAnimation::GetValues(SSubAnimValues* out, INT32* time) const {
  KP_FAIL_IF(!out, E_INVALIDARG);
  for (DWORD track = 0; track < SUBANIM_TRACKS; ++track) {
    // Entries of unused tracks are left as the caller had them. The time comes from the last used
    // track, and stays unwritten if there is none.
    if (m_keys[track].empty()) continue;
    KP_FAIL_IF(!m_sequencers[track].GetValue(&out->tracks[track]), E_FAIL);
    if (time) *time = out->tracks[track].time;
  }
  return S_OK;
}

bool CObject3DSubAnimation::IsFinished() const {
  // Tested before the loop flag, so an animation of no length counts as finished even when it
  // loops.
  if (m_total == 0) return true;
  if (m_loop) return false;
  for (DWORD track = 0; track < SUBANIM_TRACKS; ++track)
    if (!m_keys[track].empty() && m_sequencers[track].IsFinished()) return true;
  return false;
}

bool CObject3DSubAnimation::HasTrack(DWORD track) const {
  KP_FAIL_IF(track >= SUBANIM_TRACKS, false);
  return !m_keys[track].empty();
}

}  // namespace AdvPart
