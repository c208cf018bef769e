// The functions through which the game plays scenario sound: the five sound
// types and banks of the live sound manager, requests to play, stop or change
// the volume of sound n of a type, fades, state queries and character voices.
// Sounds are numbered from 1; the object id and file code of sound n of type
// t are both (t << 24) | (n - 1). Main thread only.
#pragma once

#include "Common/SoundControl/SndManager.h"
#include "win32/Win32Types.h"

namespace AdvSound {

enum : DWORD {
  SOUND_TYPE_BGM = 0,
  SOUND_TYPE_SE = 1,
  SOUND_TYPE_VOICE = 2,
  SOUND_TYPE_CGVOICE = 3,
  SOUND_TYPE_BGV = 4,
};

enum : INT32 { SOUND_REQUEST_STOP = 0, SOUND_REQUEST_PLAY = 1, SOUND_REQUEST_VOLUME = 2 };

INT32 BgmTypeCallback(DWORD operation, INT32 argument);
INT32 SeTypeCallback(DWORD operation, INT32 argument);
INT32 VoiceTypeCallback(DWORD operation, INT32 argument);
INT32 CgVoiceTypeCallback(DWORD operation, INT32 argument);
INT32 BgvTypeCallback(DWORD operation, INT32 argument);

HRESULT LoadBgmSound(DWORD number, COV* wave, char* description);
HRESULT LoadSeSound(DWORD number, COV* wave, char* description);
HRESULT LoadVoiceSound(DWORD number, COV* wave, char* description);
HRESULT LoadCgVoiceSound(DWORD number, COV* wave, char* description);

bool RegisterSoundTypes(CSndManager* manager);
bool RegisterSoundBanks(CSndManager* manager);
inline bool RegisterScriptSoundTypes(CSndManager* manager) { return RegisterSoundBanks(manager); }

HRESULT StartSoundFade(CSndManager* manager, CSndObject* object, DWORD time, INT32 endVolume,
                       bool stopAtEnd);
HRESULT FadeInSound(CSndManager* manager, CSndObject* object, DWORD time);
HRESULT FadeOutSound(CSndManager* manager, CSndObject* object, DWORD time);
HRESULT StopSoundsOfType(CSndManager* manager, DWORD type, DWORD time);
// 1 when no object has the id (and after stopping one); 0 for a null manager.
HRESULT StopSoundById(CSndManager* manager, DWORD id, DWORD time);
HRESULT PlaySoundObject(CSndManager* manager, DWORD id, INT32 fileCode, INT32 param, DWORD fadeTime,
                        INT32 volume, bool loop, bool restart);
bool IsSoundFading(CSndManager* manager, CSndObject* object);

HRESULT SoundRequest(INT32 operation, INT32 number, INT32 param, bool loop, INT32 fadeTime,
                     INT32 volume, DWORD type);
HRESULT BgmRequest(INT32 operation, INT32 number, bool loop, INT32 fadeTime, INT32 volume);
HRESULT SeRequest(INT32 operation, INT32 number, bool loop, INT32 fadeTime, INT32 volume);
HRESULT VoiceRequest(INT32 operation, INT32 number, INT32 param, bool loop, INT32 fadeTime);
HRESULT BgvRequest(INT32 operation, INT32 number, INT32 param, bool loop, INT32 fadeTime,
                   INT32 volume);
inline HRESULT StopVoices() { return VoiceRequest(SOUND_REQUEST_STOP, 0, 0, false, 0); }
bool StopOtherVoices(INT32 keep, INT32 fadeTime);

// 0 none, 1 stopped, 2 playing, 3 fading.
INT32 GetSoundState(INT32 number, DWORD type);
bool IsBgmPlaying(INT32 number);
bool IsSePlaying(INT32 number);
bool IsVoiceNumberPlaying(INT32 number);
bool IsVoicePlaying();

// Voice id: character × 100000 + voice number.
// A voice id is character * kVoiceIdBase + the voice's number.
constexpr DWORD kVoiceIdBase = 100000;
HRESULT PlayCharacterVoice(DWORD voiceId);

}  // namespace AdvSound
