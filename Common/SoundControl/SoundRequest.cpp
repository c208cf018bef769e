/*
 * Turns requests for sound n of a type into operations on the objects of a sound manager.
 * RegisterSoundTypes and RegisterSoundBanks hand the manager one callback and one loader per type:
 * the callbacks answer volume and mute questions from the game settings, the loaders open an entry
 * of a bank file. Requests pass through SoundRequest, which builds the object id and goes on to
 * play, stop or fade. A fade is a module attached to the object under one fixed key, so its
 * presence also answers whether the sound is fading. The request and query functions work on the
 * shared g_SndManager, while the lower helpers take the manager as an argument.
 */
#include "Common/SoundControl/SoundRequest.h"

#include <cstdio>
#include <string>

#include "Common/SaveControl/GlobalSave.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/Log.h"

namespace AdvSound {

namespace {

// The common shape of the type callbacks over one settings channel.
INT32 ChannelCallback(DWORD channel, DWORD operation, INT32 argument, INT32 volume) {
  // Operation 0 asks for the volume, 1 asks whether the channel is muted (1 when it is disabled),
  // and 2 sets the mute state. The argument of operation 2 is a mute flag, so 0 enables the
  // channel.
  switch (operation) {
    case 0: return volume;
    case 1: return g_GameSystemInf.IsChannelEnabled(channel) ? 0 : 1;
    case 2: g_GameSystemInf.SetChannelEnabled(channel, argument == 0); return 1;
    default: return 0;
  }
}

HRESULT OpenBankEntry(const std::string& path, DWORD entry, DWORD shown, COV* wave,
                      char* description, HRESULT failure) {
  // The description is written before the open, so the caller has the path even when the open
  // fails. The number shown is passed apart from the entry that is opened.
  if (description != nullptr)
    std::snprintf(description, SND_DESCRIPTION_SIZE, "%s(%u)", path.c_str(), shown);
  KP_FAIL_IF(wave->Open(path.c_str(), entry) != 0, failure);
  return S_OK;
}

// The name is appended to the folder as it is, so the folder string must already end with its
// separator.
std::string BankPath(const char* folder, const char* format, DWORD file) {
  char name[32];
  std::snprintf(name, sizeof(name), format, file);
  return std::string(folder) + name;
}

}  // namespace

INT32 BgmTypeCallback(DWORD operation, INT32 argument) {
  return ChannelCallback(SOUND_CHANNEL_BGM, operation, argument,
                         GetDuckedBgmVolume(g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGM)));
}

INT32 SeTypeCallback(DWORD operation, INT32 argument) {
  return ChannelCallback(SOUND_CHANNEL_SE, operation, argument,
                         g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_SE));
}

// The argument is a character only for operation 0. For operation 2 it is the mute flag, so the
// character settings are not consulted then.
INT32 VoiceTypeCallback(DWORD operation, INT32 argument) {
  INT32 volume = 0;
  if (operation == 0 && g_GameSystemInf.IsCharacterVoiceEnabled(static_cast<DWORD>(argument))) {
    // Multiplying before dividing keeps the precision: channel volume 200 and character volume 128
    // give 25600 / 255 = 100. A disabled character keeps the volume 0 set above.
    volume = g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_VOICE) *
             g_GameSystemInf.GetCharacterVolume(static_cast<DWORD>(argument)) / 255;
  }
  return ChannelCallback(SOUND_CHANNEL_VOICE, operation, argument, volume);
}

INT32 CgVoiceTypeCallback(DWORD operation, INT32 argument) {
  return ChannelCallback(SOUND_CHANNEL_VOICE, operation, argument,
                         g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_VOICE));
}

INT32 BgvTypeCallback(DWORD operation, INT32 argument) {
  LONG volume = g_GameSystemInf.GetChannelVolume(SOUND_CHANNEL_BGV);
  // Adjusts the local copy in place, so the stored channel setting stays as it is.
  LowerVVApply(g_LowerVVTask, &volume);
  return ChannelCallback(SOUND_CHANNEL_BGV, operation, argument, volume);
}

HRESULT LoadBgmSound(DWORD number, COV* wave, char* description) {
  KP_FAIL_IF(wave == nullptr, E_INVALIDARG);
  // The low byte is the entry and the bits above it select the bank file: number 0x0312 opens
  // entry 18 of BM0003.bin.
  const std::string path = BankPath(GetHdDataFolder(), "BM%04d.bin", number >> 8);
  return OpenBankEntry(path, number & 0xFF, number & 0xFF, wave, description, E_FAIL);
}

HRESULT LoadSeSound(DWORD number, COV* wave, char* description) {
  KP_FAIL_IF(wave == nullptr, E_INVALIDARG);
  const std::string path = BankPath(GetHdDataFolder(), "K%04d.bin", number >> 8);
  // A failed open gives 1 here, not E_FAIL. FAILED does not count 1 as an error, so a caller must
  // compare the value to notice it.
  return OpenBankEntry(path, number & 0xFF, number & 0xFF, wave, description, 1);
}

HRESULT LoadVoiceSound(DWORD number, COV* wave, char* description) {
  KP_FAIL_IF(wave == nullptr, E_INVALIDARG);
  const std::string path = BankPath(GetCdDataFolder(), "BV%04d", number >> 8);
  return OpenBankEntry(path, number & 0xFF, number >> 8, wave, description, E_FAIL);
}

HRESULT LoadCgVoiceSound(DWORD number, COV* wave, char* description) {
  KP_FAIL_IF(wave == nullptr, E_INVALIDARG);
  // There is a single bank for this type, so the whole number is the entry and is not split.
  const std::string path = std::string(GetHdDataFolder()) + "cgv.bin";
  return OpenBankEntry(path, number, number, wave, description, E_FAIL);
}

namespace {

struct SSoundTypeRow {
  const char* name;
  SoundTypeCallback callback;
  SoundBankLoader loader;
};

// The row index is the type number and the bank number, so the order must follow the SOUND_TYPE
// values, and both registration loops must cover the same number of rows. BGV shares the loader of
// Voice but has its own callback, and so its own volume and mute setting.
constexpr SSoundTypeRow kSoundTypes[] = {
    {"BGM", &BgmTypeCallback, &LoadBgmSound},
    {"SE", &SeTypeCallback, &LoadSeSound},
    {"Voice", &VoiceTypeCallback, &LoadVoiceSound},
    {"CgVoice", &CgVoiceTypeCallback, &LoadCgVoiceSound},
    {"BGV", &BgvTypeCallback, &LoadVoiceSound},
};

}  // namespace

bool RegisterSoundTypes(CSndManager* manager) {
  KP_FAIL_IF(manager == nullptr, false);
  // The first refusal ends the loop, and the types registered before it are not taken back.
  for (DWORD i = 0; i < 5; ++i) {
    KP_FAIL_IF(!manager->RegisterType(i, kSoundTypes[i].name, kSoundTypes[i].callback), false);
  }
  return true;
}

bool RegisterSoundBanks(CSndManager* manager) {
  KP_FAIL_IF(manager == nullptr, false);
  for (DWORD i = 0; i < 5; ++i) {
    KP_FAIL_IF(!manager->RegisterBank(i, kSoundTypes[i].name, kSoundTypes[i].loader), false);
  }
  return true;
}

HRESULT StartSoundFade(CSndManager* manager, CSndObject* object, DWORD time, INT32 endVolume,
                       bool stopAtEnd) {
  KP_FAIL_IF(manager == nullptr || object == nullptr || time == 0, E_INVALIDARG);
  // An earlier fade is removed first, so two fades never compete for the volume under this key.
  object->RemoveModuleByKey(SND_MODULE_KEY_FADE);
  CSndModule* module = manager->CreateModule(SND_MODULE_KIND_FADE);
  KP_FAIL_IF(module == nullptr, E_FAIL);
  if (!object->AttachModule(SND_MODULE_KEY_FADE, module)) {
    // The object did not take the module, so it is destroyed here.
    module->Destroy();
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  // The module gets its settings as a state record: start volume, end volume, time, stop flag.
  // Fading out over 1000 from volume 256 gives {256, 0, 1000, 1}. Starting from the current volume
  // lets a new fade go on from where a replaced one had got to.
  INT32 record[4] = {object->GetVolume(), endVolume, static_cast<INT32>(time), stopAtEnd ? 1 : 0};
  const BYTE* cursor = reinterpret_cast<const BYTE*>(record);
  DWORD remaining = sizeof(record);
  HRESULT hr = module->ReadState(&cursor, &remaining, nullptr);
  if (SUCCEEDED(hr)) hr = module->Restart();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// Rises from the object's current volume, not from 0, to the full 256. It does not start playback
// itself.
HRESULT FadeInSound(CSndManager* manager, CSndObject* object, DWORD time) {
  return StartSoundFade(manager, object, time, 256, false);
}

HRESULT FadeOutSound(CSndManager* manager, CSndObject* object, DWORD time) {
  return StartSoundFade(manager, object, time, 0, true);
}

HRESULT StopSoundsOfType(CSndManager* manager, DWORD type, DWORD time) {
  KP_FAIL_IF(manager == nullptr, E_INVALIDARG);
  // GetNextObject takes no position, so the manager keeps the place of the walk, and the loop body
  // must not begin another one. A fade that cannot start ends the walk and leaves the remaining
  // objects as they were.
  for (CSndObject* o = manager->GetFirstObject(); o != nullptr; o = manager->GetNextObject()) {
    if (o->GetType() != static_cast<BYTE>(type)) continue;
    if (time != 0) {
      KP_RETURN_IF_FAILED(FadeOutSound(manager, o, time));
    } else {
      o->Stop(false);
    }
  }
  return S_OK;
}

HRESULT StopSoundById(CSndManager* manager, DWORD id, DWORD time) {
  KP_FAIL_IF(manager == nullptr, 0);
  CSndObject* object = manager->FindObject(id);
  if (object == nullptr) return 1;
  if (time != 0) {
    KP_RETURN_IF_FAILED(FadeOutSound(manager, object, time));
  } else {
    object->Stop(false);
  }
  return 1;
}

HRESULT PlaySoundObject(CSndManager* manager, DWORD id, INT32 fileCode, INT32 param, DWORD fadeTime,
                        INT32 volume, bool loop, bool restart) {
  KP_FAIL_IF(manager == nullptr, 0);
  // The unsigned comparison also catches negative volumes: -1 becomes 0xFFFFFFFF and is set to
  // 256, not to 0.
  if (static_cast<DWORD>(volume) > 256) volume = 256;
  CSndObject* object = manager->FindObject(id);
  if (object != nullptr) {
    if (object->GetFileCode() != fileCode) object->SetFileCode(fileCode);
    if (object->GetParam() != param) object->SetParam(param);
    // A playing sound is stopped only on a requested restart or a different loop setting;
    // otherwise a repeated request leaves it running and changes just its volume.
    if ((restart || object->IsLoop() != loop) && object->IsPlaying()) object->Stop(true);
  } else {
    char name[64];
    // The top byte of the id is the bank and the rest the zero-based number, so id 0x01000004 is
    // named "SE-4" when the banks above are registered.
    std::snprintf(name, sizeof(name), "%s-%u", manager->GetBankName(id >> 24), id & 0xFFFFFF);
    object = manager->CreateObject(id, 0, name);
    KP_FAIL_IF(object == nullptr, 0);
    object->SetFileCode(fileCode);
    object->SetParam(param);
    object->SetLoop(loop);
    // A new object starts silent, so a fade below rises from 0 to the requested volume.
    object->SetVolume(0);
    object->SetPan(0);
    KP_RETURN_IF_FAILED(object->Restore());
  }
  if (fadeTime != 0) {
    KP_RETURN_IF_FAILED(StartSoundFade(manager, object, fadeTime, volume, false));
  } else {
    // A running fade has to go first, or it could move the volume away from the value set here.
    object->RemoveModuleByKey(SND_MODULE_KEY_FADE);
    object->SetVolume(volume);
  }
  return object->Play();
}

bool IsSoundFading(CSndManager* manager, CSndObject* object) {
  KP_FAIL_IF(manager == nullptr || object == nullptr, false);
  return object->FindModule(SND_MODULE_KEY_FADE) != nullptr;
}

HRESULT SoundRequest(INT32 operation, INT32 number, INT32 param, bool loop, INT32 fadeTime,
                     INT32 volume, DWORD type) {
  // Sound 5 of type 1 becomes 0x01000004. The mask keeps the number out of the type byte; for
  // number 0 the id is meaningless, and no case below uses it.
  const DWORD id = (type << 24) | (static_cast<DWORD>(number - 1) & 0xFFFFFF);
  CSndManager* manager = &g_SndManager;
  switch (operation) {
    case SOUND_REQUEST_STOP: {
      // Number 0 or below stops the whole type.
      const HRESULT hr = number <= 0 ? StopSoundsOfType(manager, type, fadeTime)
                                     : StopSoundById(manager, id, fadeTime);
      if (FAILED(hr)) LOG_HR(hr);
      return hr;
    }
    case SOUND_REQUEST_PLAY: {
      KP_FAIL_IF(number < 0, E_INVALIDARG);
      // Number 0 means no sound and succeeds without doing anything.
      if (number == 0) return S_OK;
      // The id doubles as the file code. Restart is false, so asking again for a sound that
      // already plays does not begin it anew.
      KP_RETURN_IF_FAILED(PlaySoundObject(manager, id, static_cast<INT32>(id), param, fadeTime,
                                          volume, loop, false));
      return S_OK;
    }
    case SOUND_REQUEST_VOLUME: {
      KP_FAIL_IF(number <= 0, E_INVALIDARG);
      CSndObject* object = manager->FindObject(id);
      if (object == nullptr) return 1;
      if (fadeTime <= 0) {
        KP_FAIL_IF(!object->SetVolume(volume), E_FAIL);
      } else {
        KP_RETURN_IF_FAILED(StartSoundFade(manager, object, fadeTime, volume, false));
      }
      return S_OK;
    }
    default: LOG_ERROR_HERE(); return E_INVALIDARG;
  }
}

HRESULT BgmRequest(INT32 operation, INT32 number, bool loop, INT32 fadeTime, INT32 volume) {
  return SoundRequest(operation, number, 0, loop, fadeTime, volume, SOUND_TYPE_BGM);
}

HRESULT SeRequest(INT32 operation, INT32 number, bool loop, INT32 fadeTime, INT32 volume) {
  return SoundRequest(operation, number, 0, loop, fadeTime, volume, SOUND_TYPE_SE);
}

HRESULT VoiceRequest(INT32 operation, INT32 number, INT32 param, bool loop, INT32 fadeTime) {
  return SoundRequest(operation, number, param, loop, fadeTime, 256, SOUND_TYPE_VOICE);
}

HRESULT BgvRequest(INT32 operation, INT32 number, INT32 param, bool loop, INT32 fadeTime,
                   INT32 volume) {
  return SoundRequest(operation, number, param, loop, fadeTime, volume, SOUND_TYPE_BGV);
}

// The walk does not test the type. Each number is rebuilt into a voice id, so an SE object
// numbered 7 leads to a stop request for voice 7, which is either unwanted as well or absent, and
// absence is no error. Sounds of other types keep playing.
bool StopOtherVoices(INT32 keep, INT32 fadeTime) {
  CSndManager* manager = &g_SndManager;
  for (CSndObject* o = manager->GetFirstObject(); o != nullptr; o = manager->GetNextObject()) {
    const INT32 number = static_cast<INT32>((o->GetId() & 0xFFFFFF) + 1);
    if (number == keep) continue;
    KP_FAIL_IF_FAILED(VoiceRequest(SOUND_REQUEST_STOP, number, 0, false, fadeTime), false);
  }
  return true;
}

INT32 GetSoundState(INT32 number, DWORD type) {
  if (number < 0) return 0;
  CSndManager* manager = &g_SndManager;
  // Number 0 asks about the whole type: 2 when one of its sounds plays, otherwise 1, even if the
  // type has no objects. Fading is not reported apart here.
  if (number == 0) {
    for (CSndObject* o = manager->GetFirstObject(); o != nullptr; o = manager->GetNextObject()) {
      if (o->GetType() == static_cast<BYTE>(type) && o->IsPlaying()) return 2;
    }
    return 1;
  }
  const DWORD id = (type << 24) | (static_cast<DWORD>(number - 1) & 0xFFFFFF);
  CSndObject* object = manager->FindObject(id);
  if (object == nullptr) return 0;
  // Tested before playback, so a fading sound gives 3 whether or not it is playing.
  if (IsSoundFading(manager, object)) return 3;
  return object->IsPlaying() ? 2 : 1;
}

// States 2 and 3 both count, so a sound that is fading still passes as playing.
bool IsBgmPlaying(INT32 number) { return GetSoundState(number, SOUND_TYPE_BGM) >= 2; }
bool IsSePlaying(INT32 number) { return GetSoundState(number, SOUND_TYPE_SE) >= 2; }
bool IsVoiceNumberPlaying(INT32 number) { return GetSoundState(number, SOUND_TYPE_VOICE) >= 2; }
bool IsVoicePlaying() { return IsVoiceNumberPlaying(0); }

HRESULT PlayCharacterVoice(DWORD voiceId) {
  // Voice id 1234567 is voice 34567 of character 12.
  const DWORD character = voiceId / kVoiceIdBase;
  // Marked before the enabled test, so the voice counts as heard even when the character is
  // switched off.
  SetCharacterVoiceHeard(character);
  if (!g_GameSystemInf.IsCharacterVoiceEnabled(character)) return 1;
  return VoiceRequest(SOUND_REQUEST_PLAY, static_cast<INT32>(voiceId % kVoiceIdBase),
                      static_cast<INT32>(character), false, 0);
}

}  // namespace AdvSound
