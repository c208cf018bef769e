// The multimedia system calls the sound code makes: the wave format record,
// the count of wave-out devices and the audio mixer of the sound output.
//
// There is one mixer device. Its speakers destination and its wave-out
// source each have a two-channel volume control (0..65535) and a mute
// control; the product of the two volumes (mute: 0) scales everything the
// DirectSound layer plays. Tests may replace the device list, the line
// layout and the wave-out device count (see the platform extensions below).
#pragma once

#include <string>
#include <vector>

#include "win32/Win32Types.h"

// --- results ---------------------------------------------------------------------

typedef UINT MMRESULT;

#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_BADDEVICEID 2u
#define MMSYSERR_ALLOCATED 4u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NODRIVER 6u
#define MMSYSERR_NOMEM 7u
#define MMSYSERR_NOTSUPPORTED 8u
#define MMSYSERR_INVALFLAG 10u
#define MMSYSERR_INVALPARAM 11u
#define MIXERR_INVALLINE 1024u
#define MIXERR_INVALCONTROL 1025u
#define MIXERR_INVALVALUE 1026u

// --- wave format -----------------------------------------------------------------------

#define WAVE_FORMAT_PCM 1u

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
typedef WAVEFORMATEX* LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

// 16-bit PCM of a channel count and rate (block align, bytes per second filled in).
inline WAVEFORMATEX MakePcm16Format(WORD channels, DWORD rate) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  format.nBlockAlign = static_cast<WORD>(2 * channels);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  return format;
}

// Playback devices of the sound output (SDL's list; 1 for the null backend
// of the DirectSound layer).
UINT waveOutGetNumDevs();

// --- mixer ---------------------------------------------------------------------------------

struct HMIXER__;
typedef HMIXER__* HMIXER;
struct HMIXEROBJ__;
typedef HMIXEROBJ__* HMIXEROBJ;

#define MAXPNAMELEN 32
#define MIXER_SHORT_NAME_CHARS 16
#define MIXER_LONG_NAME_CHARS 64

// How the object argument names the mixer: by device id or by open handle.
#define MIXER_OBJECTF_MIXER 0x00000000u
#define MIXER_OBJECTF_HANDLE 0x80000000u
#define MIXER_OBJECTF_HMIXER (MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER)
#define CALLBACK_NULL 0x00000000u

#define MIXER_GETLINEINFOF_DESTINATION 0x00000000u
#define MIXER_GETLINEINFOF_SOURCE 0x00000001u
#define MIXER_GETLINEINFOF_LINEID 0x00000002u
#define MIXER_GETLINEINFOF_COMPONENTTYPE 0x00000003u
#define MIXER_GETLINEINFOF_QUERYMASK 0x0000000Fu

#define MIXER_GETLINECONTROLSF_ALL 0x00000000u
#define MIXER_GETLINECONTROLSF_ONEBYID 0x00000001u
#define MIXER_GETLINECONTROLSF_ONEBYTYPE 0x00000002u
#define MIXER_GETLINECONTROLSF_QUERYMASK 0x0000000Fu

#define MIXER_GETCONTROLDETAILSF_VALUE 0x00000000u
#define MIXER_GETCONTROLDETAILSF_QUERYMASK 0x0000000Fu
#define MIXER_SETCONTROLDETAILSF_VALUE 0x00000000u
#define MIXER_SETCONTROLDETAILSF_QUERYMASK 0x0000000Fu

#define MIXERLINE_LINEF_ACTIVE 0x00000001u
#define MIXERLINE_LINEF_SOURCE 0x80000000u

#define MIXERLINE_COMPONENTTYPE_DST_UNDEFINED 0x00000000u
#define MIXERLINE_COMPONENTTYPE_DST_DIGITAL 0x00000001u
#define MIXERLINE_COMPONENTTYPE_DST_LINE 0x00000002u
#define MIXERLINE_COMPONENTTYPE_DST_MONITOR 0x00000003u
#define MIXERLINE_COMPONENTTYPE_DST_SPEAKERS 0x00000004u
#define MIXERLINE_COMPONENTTYPE_DST_HEADPHONES 0x00000005u
#define MIXERLINE_COMPONENTTYPE_DST_WAVEIN 0x00000007u
#define MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED 0x00001000u
#define MIXERLINE_COMPONENTTYPE_SRC_DIGITAL 0x00001001u
#define MIXERLINE_COMPONENTTYPE_SRC_LINE 0x00001002u
#define MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE 0x00001003u
#define MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER 0x00001004u
#define MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC 0x00001005u
#define MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT 0x00001008u

#define MIXERCONTROL_CONTROLF_UNIFORM 0x00000001u
#define MIXERCONTROL_CONTROLTYPE_MUTE 0x20010002u
#define MIXERCONTROL_CONTROLTYPE_VOLUME 0x50030001u

struct MIXERCAPSA {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  CHAR szPname[MAXPNAMELEN];
  DWORD fdwSupport;
  DWORD cDestinations;
};

struct MIXERLINEA {
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD_PTR dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;
  DWORD cControls;
  CHAR szShortName[MIXER_SHORT_NAME_CHARS];
  CHAR szName[MIXER_LONG_NAME_CHARS];
  struct {
    DWORD dwType;
    DWORD dwDeviceID;
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
  } Target;
};

struct MIXERCONTROLA {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  CHAR szShortName[MIXER_SHORT_NAME_CHARS];
  CHAR szName[MIXER_LONG_NAME_CHARS];
  union {
    struct {
      LONG lMinimum;
      LONG lMaximum;
    } s1;
    struct {
      DWORD dwMinimum;
      DWORD dwMaximum;
    } s2;
    DWORD dwReserved[6];
  } Bounds;
  union {
    DWORD cSteps;
    DWORD cbCustomData;
    DWORD dwReserved[6];
  } Metrics;
};
static_assert(sizeof(MIXERCONTROLA) == 148, "a control record is 148 bytes");

struct MIXERLINECONTROLSA {
  DWORD cbStruct;
  DWORD dwLineID;
  union {
    DWORD dwControlID;
    DWORD dwControlType;
  };
  DWORD cControls;
  DWORD cbmxctrl;
  MIXERCONTROLA* pamxctrl;
};

struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  union {
    HWND hwndOwner;
    DWORD cMultipleItems;
  };
  DWORD cbDetails;
  LPVOID paDetails;
};

struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;
};
struct MIXERCONTROLDETAILS_BOOLEAN {
  LONG fValue;
};

UINT mixerGetNumDevs();
MMRESULT mixerGetDevCapsA(UINT_PTR mixerId, MIXERCAPSA* caps, UINT size);
MMRESULT mixerOpen(HMIXER* mixer, UINT mixerId, DWORD_PTR callback, DWORD_PTR instance,
                   DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
// Destination lines by index, source lines by (destination, source) index,
// any line by id or (first) by component type.
MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags);
// Every control of a line (ALL: cControls records of cbmxctrl bytes), one by
// id or the first of a type.
MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLSA* controls, DWORD flags);
// Values of a control: cChannels 32-bit values (1 reads or writes every
// channel of the control at once), cbDetails 4.
MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, const MIXERCONTROLDETAILS* details, DWORD flags);

// --- platform extensions ---------------------------------------------------------------------

namespace kp::platform {

struct MixerControlLayout {
  DWORD type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  std::string name;
  LONG minimum = 0;
  LONG maximum = 65535;
  // One value per channel of the line (a mute control keeps one value).
  std::vector<DWORD> values;
};

struct MixerLineLayout {
  DWORD componentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  std::string name;
  DWORD channels = 2;
  std::vector<MixerControlLayout> controls;
  std::vector<MixerLineLayout> sources;  // destinations only
};

struct MixerDeviceLayout {
  std::string name;
  std::vector<MixerLineLayout> destinations;
};

// Tests: replaces the mixer devices with copies of these (the sound output's
// own mixer is kept aside and scales the output meanwhile); null restores
// them. Handles still open are closed.
void SetMixerDevicesForTest(const std::vector<MixerDeviceLayout>* devices);
// Open mixer handles.
UINT GetOpenMixerCount();
// The values of the first control of a type on the first line of a
// component type of a device; false when there is none.
bool GetMixerControlValues(UINT mixerId, DWORD componentType, DWORD controlType,
                           std::vector<DWORD>* values);

// Tests: the wave-out device count answered from now on (negative: the
// device list again).
void SetWaveOutDeviceCountOverride(int count);

// The output gains of the built-in mixer (speakers × wave-out volume, 0 when
// either is muted), 65536 for full volume; read by the DirectSound mixer.
void GetMixerOutputGains(int32_t* left, int32_t* right);

}  // namespace kp::platform
