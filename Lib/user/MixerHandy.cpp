/*
 * Keeps one mixer device open for several CMixerHandy objects and lends them its lines. The first
 * successful Init fills the ring behind Lines() through GetDstLine, AddLine and CheckControls, and
 * later Inits reuse it together with g_mixer. An Init with a component type moves a line from the
 * ring into its object, and Release moves it back, so a line belongs to one object at a time.
 * GetVolume and SetVolume need an earlier Init that found a volume control, because their value
 * buffer is created there.
 */
#include "Lib/user/MixerHandy.h"

#include <cstring>
#include <new>
#include <vector>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

HMIXER g_mixer = nullptr;
// Number of CMixerHandy objects whose m_open is true. Going up from 0 opens the mixer and fills
// the ring, and coming back to 0 undoes both, so each increment must be matched by exactly one
// Release.
int g_users = 0;

// The head is built on the first call, so it does not depend on the construction order of globals
// in other files. It carries no line data: walks start at First(), after the head.
CMixerLine& Lines() {
  static CMixerLine lines(0, 0, "");  // the ring's head
  return lines;
}

// The cast matches the MIXER_OBJECTF_HMIXER flag that the callers pass. With another object flag
// the system would read the same value as something other than an open handle.
HMIXEROBJ MixerObject() { return reinterpret_cast<HMIXEROBJ>(g_mixer); }

// out must hold MIXER_LONG_NAME_CHARS bytes. A null name becomes an empty text.
void CopyName(char* out, const char* name) {
  std::strncpy(out, name ? name : "", MIXER_LONG_NAME_CHARS - 1);
  // strncpy writes no terminator when the name fills the whole count, so the last byte is set by
  // hand.
  out[MIXER_LONG_NAME_CHARS - 1] = '\0';
}

// Returns null for a code without a text here, which makes LogMixerError print the number instead.
const char* MixerResultText(MMRESULT result) {
  switch (result) {
    case MMSYSERR_BADDEVICEID: return "hmxobj パラメータで指定したデバイス識別子は無効です。";
    case MMSYSERR_ALLOCATED:
      return "指定されたリソースは、割り当て可能な最大数のクライアントに既に割り当てられています。";
    case MMSYSERR_INVALHANDLE: return "hmxobj パラメータで指定したハンドルは無効です。";
    case MMSYSERR_NODRIVER:
      return "hmxobj パラメータで指定したオブジェクトは利用可能なミキサーデバイスがありません。";
    case MMSYSERR_NOMEM: return "リソースを割り当てることが出来ません。";
    case MMSYSERR_INVALFLAG: return "１つ以上のフラグが無効です。";
    case MMSYSERR_INVALPARAM: return "１つ以上のパラメータが無効です。";
    case MIXERR_INVALLINE: return "オーディオライン参照は無効です。";
    case MIXERR_INVALCONTROL: return "コントロール参照は無効です。";
    default: return nullptr;
  }
}

// Reads the controls of a line and keeps its volume and mute controls:
// their number, or -1 when they cannot be read.
int CheckControls(DWORD lineId, DWORD controlCount, DWORD channels, CMixerLine* line) {
  if (controlCount == 0) return 0;
  // MIXER_GETLINECONTROLSF_ALL fills one element per control of the line, so the array must have
  // exactly the count that the line query reported.
  std::vector<MIXERCONTROLA> controls(controlCount);
  MIXERLINECONTROLSA query{};
  query.cbStruct = sizeof query;
  query.dwLineID = lineId;
  query.cControls = controlCount;
  query.cbmxctrl = sizeof(MIXERCONTROLA);
  query.pamxctrl = controls.data();
  const MMRESULT result = mixerGetLineControlsA(MixerObject(), &query,
                                                MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL);
  if (result != MMSYSERR_NOERROR) {
    LogMixerError(result, "CheckControls");
    return -1;
  }
  int kept = 0;
  for (const MIXERCONTROLA& control : controls) {
    const bool mute = control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE;
    if (!mute && control.dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME) continue;
    // A mute control is kept with one channel, which addresses the line as a whole, while a volume
    // control keeps the channel count of its line. A stereo line thus gets a volume control with 2
    // channels and a mute control with 1.
    line->m_controls.Append(new CMixerControl2(control, mute ? 1 : channels));
    ++kept;
  }
  return kept;
}

// A line with at least one kept control joins the list; true when it did.
bool AddLine(const MIXERLINEA& info) {
  auto* line = new CMixerLine(info.dwLineID, info.dwComponentType, info.szName);
  // Both 0 (nothing kept) and -1 (query failed) mean that the line is dropped. In either case no
  // control has been appended to it yet.
  if (CheckControls(info.dwLineID, info.cControls, info.cChannels, line) > 0) {
    Lines().Append(line);
    return true;
  }
  delete line;
  return false;
}

// Walks the destinations and, below the accepted ones, their sources. A failed query is logged and
// skips just that destination or source, so one bad line does not hide the others.
void GetDstLine(DWORD destinations) {
  for (DWORD d = 0; d < destinations; ++d) {
    MIXERLINEA destination{};
    destination.cbStruct = sizeof destination;
    destination.dwDestination = d;
    MMRESULT result = mixerGetLineInfoA(MixerObject(), &destination,
                                        MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION);
    if (result != MMSYSERR_NOERROR) {
      LogMixerError(result, "CMixerHandy::GetDstLine()");
      continue;
    }
    if (destination.dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) continue;
    // A speakers line without a volume or mute control is left out together with its sources,
    // because the inner loop is never reached.
    if (!AddLine(destination)) continue;
    for (DWORD s = 0; s < destination.cConnections; ++s) {
      MIXERLINEA source{};
      source.cbStruct = sizeof source;
      source.dwDestination = d;
      source.dwSource = s;
      result = mixerGetLineInfoA(MixerObject(), &source,
                                 MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE);
      if (result != MMSYSERR_NOERROR) {
        LogMixerError(result, "mixerGetLineInfo( - source - )");
        continue;
      }
      const DWORD type = source.dwComponentType;
      if (source.cControls == 0 || (type != MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER &&
                                    type != MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC &&
                                    type != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT))
        continue;
      AddLine(source);
    }
  }
}

// Describes the buffer for one get or set call. The structure keeps the values pointer, so the
// buffer must outlive the call and have one DWORD per channel; cbDetails is the size of one such
// value, not of the whole buffer.
MIXERCONTROLDETAILS VolumeDetails(const CMixerControl2& control, DWORD* values) {
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = control.m_id;
  details.cChannels = control.m_channels;
  details.cMultipleItems = control.m_count;
  details.cbDetails = sizeof(DWORD);
  details.paDetails = values;
  return details;
}

}  // namespace

// --- controls and lines -------------------------------------------------------------

CMixerControl::CMixerControl(DWORD id, DWORD type, DWORD count, const char* name)
    : m_id(id), m_type(type), m_count(count) {
  CopyName(m_name, name);
}

CMixerControl2::CMixerControl2(const MIXERCONTROLA& control, DWORD channels)
    : CMixerControl(control.dwControlID, control.dwControlType, control.cMultipleItems,
                    control.szName),
      m_channels(channels),
      m_minimum(control.Bounds.s1.lMinimum),
      m_maximum(control.Bounds.s1.lMaximum) {}

CMixerLine::CMixerLine(DWORD lineId, DWORD componentType, const char* name)
    : CMixerControl(lineId, componentType, 0, name) {}

// The controls were created by CheckControls and belong to the line, so they go with it.
CMixerLine::~CMixerLine() { m_controls.DeleteAll(); }

CMixerControl2* CMixerLine::FindControl(DWORD type) const {
  for (CChain* node = m_controls.First(); node; node = m_controls.Following(node)) {
    auto* control = static_cast<CMixerControl2*>(node);
    if (control->m_type == type) return control;
  }
  return nullptr;
}

// --- CMixerHandy ------------------------------------------------------------------------

CMixerHandy::~CMixerHandy() { Release(); }

// The mixer id counts only for the object that opens the device; later objects share that device
// and just have their id range checked. Calling Init again on an open object changes nothing,
// whatever type is asked for.
bool CMixerHandy::Init(DWORD componentType, UINT mixerId) {
  KP_FAIL_IF(mixerId >= mixerGetNumDevs(), false);
  if (m_open) return true;
  if (g_users == 0) {
    MIXERCAPSA caps{};
    if (LogMixerError(mixerGetDevCapsA(mixerId, &caps, sizeof caps), nullptr) != MMSYSERR_NOERROR)
      return false;
    if (LogMixerError(mixerOpen(&g_mixer, mixerId, 0, 0, MIXER_OBJECTF_MIXER), nullptr) !=
        MMSYSERR_NOERROR) {
      // Resetting the handle keeps g_mixer null whenever no object is open.
      g_mixer = nullptr;
      return false;
    }
    GetDstLine(caps.cDestinations);
    if (Lines().IsAlone()) {
      mixerClose(g_mixer);
      g_mixer = nullptr;
      LOG_INFO("CMixerHandy::Init( ラインがありません )\n");
      return false;
    }
  }
  // The object counts as a user before its line is searched, so that the failure path below can
  // call Release to undo everything, including closing the mixer if this was the only user.
  ++g_users;
  m_open = true;
  if (componentType == 0) return true;

  for (CChain* node = Lines().First(); node; node = Lines().Following(node)) {
    auto* line = static_cast<CMixerLine*>(node);
    if (line->m_type == componentType) {
      m_line = line;
      break;
    }
  }
  if (!m_line) {
    Release();
    LOG_INFO("CMixerHandy::Init( 目的のタイプがありません )\n");
    return false;
  }
  // Taking the line out of the ring hides it from other objects. If the ring has one wave-out
  // line, a second object asking for that type fails until the first is released.
  m_line->Unlink();
  m_mute = m_line->FindControl(MIXERCONTROL_CONTROLTYPE_MUTE);
  m_volume = m_line->FindControl(MIXERCONTROL_CONTROLTYPE_VOLUME);
  if (m_volume) {
    // Without this buffer the line is still held and Init still returns true, but the volume calls
    // then return false.
    m_values = new (std::nothrow) DWORD[m_volume->m_channels];
    if (!m_values) {
      m_mute = nullptr;
      m_volume = nullptr;
      LOG_INFO("CMixerHandy::Init( ヴォリューム用にメモリを確保できませんでした )\n");
    }
  }
  return true;
}

void CMixerHandy::Release() {
  if (!m_open) return;
  m_open = false;
  if (m_line) {
    // The line goes back before the user count is tested, so that DeleteAll below also frees it
    // when this is the last user.
    Lines().Append(m_line);
    m_line = nullptr;
  }
  m_mute = nullptr;
  m_volume = nullptr;
  delete[] m_values;
  m_values = nullptr;
  if (--g_users == 0) {
    Lines().DeleteAll();
    mixerClose(g_mixer);
    g_mixer = nullptr;
  }
}

bool CMixerHandy::GetVolume(DWORD* value) {
  // A non-null buffer also proves that m_volume is set, so this one test covers a closed object,
  // type 0 and a line without a volume control.
  KP_FAIL_IF(!m_values, false);
  MIXERCONTROLDETAILS details = VolumeDetails(*m_volume, m_values);
  const MMRESULT result = mixerGetControlDetailsA(
      MixerObject(), &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
  if (LogMixerError(result, nullptr) != MMSYSERR_NOERROR) return false;
  *value = m_values[0];
  return true;
}

bool CMixerHandy::SetVolume(DWORD value) {
  KP_FAIL_IF(!m_values, false);
  // The buffer is filled for all channels because the set call reads one value per channel: on a
  // stereo line, 0x8000 is written twice and both sides get the same level.
  for (DWORD i = 0; i < m_volume->m_channels; ++i) m_values[i] = value;
  const MIXERCONTROLDETAILS details = VolumeDetails(*m_volume, m_values);
  const MMRESULT result = mixerSetControlDetails(
      MixerObject(), &details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
  return LogMixerError(result, nullptr) == MMSYSERR_NOERROR;
}

// Lines currently held by a CMixerHandy are not counted, since Init unlinked them from the ring.
// Before the first Init and after the last Release the answer is 0.
int CountMixerLines(DWORD componentType) {
  int count = 0;
  for (CChain* node = Lines().First(); node; node = Lines().Following(node))
    if (static_cast<CMixerLine*>(node)->m_type == componentType) ++count;
  return count;
}

// Handing the result back lets callers wrap a mixer call and compare it in one expression. A code
// without a text, such as 1, is logged as 0x00000001.
MMRESULT LogMixerError(MMRESULT result, const char* label) {
  if (result == MMSYSERR_NOERROR) return result;
  if (const char* text = MixerResultText(result)) {
    if (label)
      LOG_ERROR("%s( %s )\n", label, text);
    else
      LOG_ERROR("MMRESULT( %s )\n", text);
  } else if (label) {
    LOG_ERROR("%s( 0x%08x )\n", label, result);
  } else {
    LOG_ERROR("MMRESULT = 0x%08x\n", result);
  }
  return result;
}
