// One line of the audio mixer, for the volume slider of the settings sheet.
// The first CMixerHandy to open the mixer collects every speakers
// destination and its synthesizer, compact-disc and wave-out sources that
// have a volume or mute control into a list; each CMixerHandy then takes the
// first line of its component type out of that list (returning it when
// released) and works on that line's volume control, all channels at once.
// The last release empties the list and closes the mixer. Main thread only.
#pragma once

#include "Lib/user/Chain.h"
#include "winmm/MMSystem.h"

class CMixerControl : public CChain {
 public:
  CMixerControl(DWORD id, DWORD type, DWORD count, const char* name);
  ~CMixerControl() override = default;

  DWORD m_id;     // control id, or line id
  DWORD m_type;   // control type, or component type
  DWORD m_count;  // the control's multiple-item count
  char m_name[MIXER_LONG_NAME_CHARS];
};

// A volume or mute control of a line.
class CMixerControl2 : public CMixerControl {
 public:
  CMixerControl2(const MIXERCONTROLA& control, DWORD channels);
  ~CMixerControl2() override = default;

  DWORD m_channels;  // 1 for a mute control
  LONG m_minimum;
  LONG m_maximum;
};

// A line with the ring of its controls (owned).
class CMixerLine : public CMixerControl {
 public:
  CMixerLine(DWORD lineId, DWORD componentType, const char* name);
  ~CMixerLine() override;

  // The first control of a type, or null.
  CMixerControl2* FindControl(DWORD type) const;

  CChain m_controls;
};

class CMixerHandy {
 public:
  CMixerHandy() = default;
  ~CMixerHandy();
  CMixerHandy(const CMixerHandy&) = delete;
  CMixerHandy& operator=(const CMixerHandy&) = delete;

  // Opens the mixer on the first use and takes the first line of the
  // component type (0: no line); true when open.
  bool Init(DWORD componentType, UINT mixerId);
  void Release();
  bool IsOpen() const { return m_open; }
  // Channel 0 of the volume control.
  bool GetVolume(DWORD* value);
  // Every channel of the volume control.
  bool SetVolume(DWORD value);

 private:
  bool m_open = false;
  CMixerLine* m_line = nullptr;
  CMixerControl2* m_mute = nullptr;
  CMixerControl2* m_volume = nullptr;
  DWORD* m_values = nullptr;
};

// Lines of a component type in the mixer module's list.
int CountMixerLines(DWORD componentType);

// Logs a failed mixer result at error level with its text ("label( text )",
// or "MMRESULT( text )" without a label); returns the result unchanged.
MMRESULT LogMixerError(MMRESULT result, const char* label);
