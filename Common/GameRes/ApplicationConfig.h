// The application configuration: the values read once at start-up from the
// table "Application.Config.cd3" of the common data archive "kp7340.bin".
#pragma once

#include "win32/Win32Types.h"

// A name-plate picture: where it is drawn (x, y offsets) and its source
// rectangle in the name-plate picture; the last word is always 0.
struct SAppSpriteRecord {
  LONG x;
  LONG y;
  DWORD source[4];
  DWORD reserved;
};

// A character of the character table.
struct SAppCharacter {
  const char* name;  // the character's 32-byte name buffer
  bool colorListed;  // listed in the text-colour list of the settings sheet
  bool voiceListed;  // listed on the voice settings page
  bool hasVoice;
  DWORD color;  // default text colour, 24-bit
};

struct SApplicationConfig {
  static constexpr DWORD kChannelCount = 7;
  static constexpr DWORD kNameSize = 32;

  char entryScenario[64];               // scenario of game mode 1
  DWORD channelFlags;                   // bit n: sound channel n on by default
  DWORD channelVolumes[kChannelCount];  // 0..255
  DWORD voiceFadeTime;                  // ms
  DWORD duckRestoreTime;                // ms
  DWORD titleMusic;                     // BGM number of the title and extras screens
  DWORD characterCount;                 // N
  DWORD voicePageRows;
  SAppSpriteRecord defaultPlates[2];  // for a character not known yet
  // The four character arrays, N entries each (null while not loaded).
  SAppSpriteRecord* plates1;
  SAppSpriteRecord* plates2;
  char (*names)[kNameSize];
  SAppCharacter* characters;
};

// The configuration (all zero, no characters, until loaded).
const SApplicationConfig& GetApplicationConfig();

// Start-up hook 0: reads the table and lets the global save and the settings
// allocate their per-character arrays. A table that is missing or unreadable
// gives 0x80070002; a malformed one gives 0x8007049C; each is logged with a
// message that names the problem.
HRESULT LoadApplicationConfig();

// Shut-down hook 3: frees the settings' and the global save's per-character
// arrays and the four character arrays.
void ReleaseGameGlobal();
