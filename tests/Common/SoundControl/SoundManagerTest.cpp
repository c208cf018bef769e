// The scenario sound manager, its objects and fade modules, and the requests
// that drive them, on the null sound backend.
#include <gtest/gtest.h>

#include <cstring>

#include "Common/SaveControl/GlobalSave.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SoundManagerTestSupport.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Lib/app/Crc16.h"
#include "support/LogCapture.h"

namespace {

using namespace soundtest;
using kptest::LogCapture;

// Exercises the live sound manager from registration to saved records. Requests such as BgmRequest
// and SeRequest find or create an object by id, set its volume and file code, and start its wave
// or a fade module. Controller frames then run the object's task and remove it once it has ended.
// Most tests work on the global g_SndManager that the fixture prepares, and local managers serve
// where a second or an unregistered one is needed. The record tests write an object to bytes,
// damage them and read them back. These two variables are the state behind the TestType callback.
INT32 g_testVolume = 255;
INT32 g_testMuted = 0;
// Callback for a registered type: operation 0 returns the volume, 1 returns the mute state, and
// any other value sets the mute state, turning a nonzero argument into 1.
INT32 TestType(DWORD operation, INT32 argument) {
  if (operation == 0) return g_testVolume;
  if (operation == 1) return g_testMuted;
  g_testMuted = argument != 0;
  return 1;
}
// Reports success without touching the wave, which is enough for a test that only registers the
// bank.
HRESULT TestLoader(DWORD, COV*, char*) { return S_OK; }

class SoundManager : public SoundFixture {};

TEST_F(SoundManager, RegistryRules) {
  CSndManager m;
  LogCapture log;
  // A name may have at most 15 characters. A type number has to be below 256, as it fills the top
  // byte of an object id.
  EXPECT_TRUE(m.RegisterType(7, "fifteen-chars-x", &TestType));
  EXPECT_FALSE(m.RegisterType(8, "sixteen-chars-xx", &TestType));
  EXPECT_FALSE(m.RegisterType(256, "big", &TestType));
  EXPECT_FALSE(m.RegisterType(9, "none", nullptr));
  EXPECT_FALSE(m.RegisterType(7, "again", &TestType));
  EXPECT_STREQ(m.GetTypeName(7), "fifteen-chars-x");
  EXPECT_TRUE(m.RegisterType(12, nullptr, &TestType));
  // A null name is replaced by one built from the number, so type 12 becomes "Type12".
  EXPECT_STREQ(m.GetTypeName(12), "Type12");
  EXPECT_TRUE(m.RegisterBank(3, nullptr, &TestLoader));
  EXPECT_STREQ(m.GetBankName(3), "Bank3");
  EXPECT_STREQ(m.GetTypeName(8), "not registered");
  EXPECT_STREQ(m.GetBankName(4), "not registered");
  EXPECT_EQ(m.GetTypeVolume(8, 0), 0);
  EXPECT_FALSE(m.IsTypeMuted(8));
  EXPECT_FALSE(m.SetTypeMute(8, true));
  // Four registrations were refused: the long name, number 256, the null callback and the number
  // already in use. Asking for an unregistered type gives a neutral answer and adds no error.
  EXPECT_EQ(log.Count("error"), 4);

  EXPECT_FALSE(m.IsTypeMuted(7));
  // With SoundAvailable at 0 a type counts as muted whatever its callback says. The variable is
  // global, so its value is put back for the code that follows.
  const DWORD saved = SoundAvailable;
  SoundAvailable = 0;
  EXPECT_TRUE(m.IsTypeMuted(7));
  SoundAvailable = saved;
}

TEST_F(SoundManager, ObjectsOfAStoredOrAnotherManager) {
  CSndManager stored;
  ASSERT_EQ(stored.Initialize(nullptr, false), S_OK);
  // A stored manager has no objects, and a live one has no stored image to clear. Becoming live
  // requires a controller.
  EXPECT_EQ(stored.CreateObject(1, 0, "x"), nullptr);
  EXPECT_EQ(stored.ClearStoredImage(), S_OK);
  EXPECT_EQ(g_SndManager.ClearStoredImage(), static_cast<HRESULT>(0x80040203));
  EXPECT_EQ(stored.Initialize(nullptr, true), E_INVALIDARG);

  CSndObject* object = g_SndManager.CreateObject(0x01000004, 0, "SE-4");
  ASSERT_NE(object, nullptr);
  // The task name shows the id in decimal: 0x01000004 is 16777216 + 4 = 16777220.
  EXPECT_STREQ(object->GetTask()->GetName(), "AdvSound-16777220[\"SE-4\"]");
  EXPECT_TRUE(object->GetTask()->IsResident());
  EXPECT_FALSE(object->GetTask()->IsVisible());
  // An id in use is refused by default. With flag 0x200 the existing object is returned instead,
  // and it takes the new name.
  EXPECT_EQ(g_SndManager.CreateObject(0x01000004, 0, "again"), nullptr);
  EXPECT_EQ(g_SndManager.CreateObject(0x01000004, 0x200, "renamed"), object);
  EXPECT_STREQ(object->GetTask()->GetName(), "AdvSound-16777220[\"renamed\"]");

  CSndManager other;
  ASSERT_EQ(other.Initialize(&controller, true), S_OK);
  // A manager deletes only objects of its own. The refused call leaves the object in place for its
  // real manager.
  EXPECT_FALSE(other.DeleteObject(object));
  EXPECT_EQ(g_SndManager.FindObject(0x01000004), object);
  EXPECT_TRUE(g_SndManager.DeleteObject(object));
  EXPECT_EQ(g_SndManager.FindObject(0x01000004), nullptr);
  Frames(1);  // the ended task is released without touching the object
}

// Deleting an object resets the manager's iteration, so GetNextObject returns null although two
// objects remain. A loop that deletes has to start again with GetFirstObject.
TEST_F(SoundManager, ADeleteEndsTheIteration) {
  for (DWORD i = 0; i < 3; ++i) ASSERT_NE(g_SndManager.CreateObject(i, 0, nullptr), nullptr);
  CSndObject* first = g_SndManager.GetFirstObject();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->GetObjectName(), "unknown");
  ASSERT_NE(g_SndManager.GetNextObject(), nullptr);
  EXPECT_TRUE(g_SndManager.DeleteObject(first));
  EXPECT_EQ(g_SndManager.GetNextObject(), nullptr);
  EXPECT_EQ(g_SndManager.GetObjectCount(), 2u);
}

TEST_F(SoundManager, LoadWaveOfAnUnknownBank) {
  COV wave;
  char description[SND_DESCRIPTION_SIZE] = "x";
  LogCapture log;
  // The top byte selects the bank, here 9, which is not registered. The description is still
  // overwritten, so a caller never shows the old text.
  EXPECT_EQ(g_SndManager.LoadWave(0x09000000, &wave, false, description),
            static_cast<HRESULT>(0x80070490));
  EXPECT_STREQ(description, "???");
  EXPECT_EQ(g_SndManager.LoadWave(0, nullptr, false, description), E_INVALIDARG);
}

TEST_F(SoundManager, RequestTable) {
  // Playing number 0 succeeds without creating an object, while a negative number is an error.
  EXPECT_EQ(BgmRequest(1, 0, true, 0, 256), S_OK);
  EXPECT_EQ(g_SndManager.GetObjectCount(), 0u);
  EXPECT_EQ(BgmRequest(1, -1, true, 0, 256), E_INVALIDARG);
  // Changing or stopping a sound that does not exist returns 1, which is a success code in HRESULT
  // terms. Number 0 is refused for a volume change, but for a stop it means every sound of the
  // type.
  EXPECT_EQ(BgmRequest(2, 5, false, 0, 128), 1);
  EXPECT_EQ(BgmRequest(2, 0, false, 0, 128), E_INVALIDARG);
  EXPECT_EQ(BgmRequest(0, 9, false, 0, 128), 1);
  EXPECT_EQ(BgmRequest(7, 1, false, 0, 128), E_INVALIDARG);

  EXPECT_EQ(BgmRequest(1, 3, true, 0, 300), S_OK);
  CSndObject* bgm3 = g_SndManager.FindObject(Id(0, 3));
  ASSERT_NE(bgm3, nullptr);
  // Requests count from 1 and objects from 0, so BGM 3 is named "BGM-2". The volume 300 is cut to
  // 256.
  EXPECT_STREQ(bgm3->GetObjectName(), "BGM-2");
  EXPECT_EQ(bgm3->GetVolume(), 256);
  EXPECT_TRUE(bgm3->IsPlaying());
  EXPECT_TRUE(bgm3->IsWaveRunning());
  // A looping BGM reports 2, and further down 3 while a fade is attached.
  EXPECT_EQ(GetSoundState(3, 0), 2);

  // Again with a fade: the same object and stream, fading from its volume.
  EXPECT_EQ(BgmRequest(2, 3, false, 0, 100), S_OK);
  EXPECT_EQ(BgmRequest(1, 3, true, 500, 200), S_OK);
  EXPECT_EQ(g_SndManager.FindObject(Id(0, 3)), bgm3);
  EXPECT_TRUE(bgm3->IsWaveRunning());
  auto* fade = dynamic_cast<CSndModule_FX_Fade*>(bgm3->FindModule(SND_MODULE_KEY_FADE));
  ASSERT_NE(fade, nullptr);
  // The volume request just before set 100, and the fade takes that as its start because the
  // object is reused.
  EXPECT_EQ(fade->GetBegin(), 100);
  EXPECT_EQ(fade->GetEnd(), 200);
  EXPECT_EQ(GetSoundState(3, 0), 3);
  EXPECT_TRUE(IsBgmPlaying(3));

  // A fade of time 0 is refused and leaves the running fade.
  EXPECT_EQ(StartSoundFade(&g_SndManager, bgm3, 0, 0, true), E_INVALIDARG);
  EXPECT_EQ(bgm3->FindModule(SND_MODULE_KEY_FADE), fade);

  EXPECT_EQ(PlaySoundObject(&g_SndManager, Id(1, 1), Id(1, 1), 0, 0, -1, false, false), S_OK);
  // A volume of -1 leaves the new object at the full 256.
  EXPECT_EQ(g_SndManager.FindObject(Id(1, 1))->GetVolume(), 256);

  EXPECT_EQ(GetSoundState(0, 1), 2);
  EXPECT_EQ(GetSoundState(0, 4), 1);
  EXPECT_EQ(GetSoundState(-1, 0), 0);
  EXPECT_EQ(GetSoundState(2, 0), 0);

  // Stop every BGM with a fade: fade-out with stop at the end.
  EXPECT_EQ(BgmRequest(0, 0, false, 1000, 256), S_OK);
  fade = dynamic_cast<CSndModule_FX_Fade*>(bgm3->FindModule(SND_MODULE_KEY_FADE));
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->GetEnd(), 0);
  EXPECT_TRUE(fade->StopsSoundAtEnd());
  // A sound that is fading out to its stop is no longer saved, so loading a game does not bring it
  // back.
  EXPECT_FALSE(bgm3->IsSaved());
  // Stop every SE at once.
  EXPECT_EQ(SeRequest(0, 0, false, 0, 256), S_OK);
  // Stopping at once ends the playing but not the object, which can still be found until frames
  // run.
  EXPECT_FALSE(g_SndManager.FindObject(Id(1, 1))->IsPlaying());
  EXPECT_EQ(GetSoundState(0, 1), 1);
}

TEST_F(SoundManager, BgmNumberSelectsFileAndEntry) {
  EXPECT_EQ(BgmRequest(1, 257, false, 0, 256), S_OK);
  CSndObject* object = g_SndManager.FindObject(Id(0, 257));
  ASSERT_NE(object, nullptr);
  // 257 - 1 = 256, and with 256 entries to a file this is file 1, entry 0.
  EXPECT_NE(std::string(object->GetFileDescription()).find("BM0001.bin(0)"), std::string::npos);
  EXPECT_TRUE(object->IsWaveRunning());
}

TEST_F(SoundManager, CharacterVoiceIsHeardEvenWhenOff) {
  EXPECT_EQ(PlayCharacterVoice(1200005), S_OK);
  // 1200005 splits into character 12 and voice 5, and counting from zero makes that 4 in the id.
  // The id does not contain the character, so it is kept as the object's parameter.
  CSndObject* voice = g_SndManager.FindObject((2u << 24) | 4);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->GetParam(), 12);
  EXPECT_TRUE(IsCharacterVoiceHeard(12));
  EXPECT_TRUE(IsVoicePlaying());

  g_GameSystemInf.SetCharacterVoiceEnabled(13, false);
  // Voice playback for a switched-off character returns 1 and creates no object, yet the character
  // still counts as heard.
  EXPECT_EQ(PlayCharacterVoice(1300001), 1);
  EXPECT_TRUE(IsCharacterVoiceHeard(13));
  EXPECT_EQ(g_SndManager.FindObject(2u << 24), nullptr);
}

TEST_F(SoundManager, AMissingFileShowsTwoBoxesAndMutesTheType) {
  // Drops boxes recorded earlier so that the count below covers this test alone.
  kp::platform::TakeRecordedMessageBoxes();
  EXPECT_EQ(BgmRequest(1, 600, true, 0, 256), S_OK);  // BM0002.bin does not exist
  CSndObject* object = g_SndManager.FindObject(Id(0, 600));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Play(), S_OK);  // muted now: silent
  EXPECT_FALSE(g_GameSystemInf.IsBgmEnabled());
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  // 600 - 1 = 599 = 2 × 256 + 87, hence entry 87 of file 2. The first box names the file, the
  // second the type that gets switched off.
  EXPECT_NE(boxes[0].text.find("BM0002.bin(87)"), std::string::npos);
  EXPECT_NE(boxes[1].text.find("BGM"), std::string::npos);
  // While its type is muted an object counts as playing without a running wave. Code that needs to
  // know about real sound has to ask IsWaveRunning.
  EXPECT_TRUE(object->IsPlaying());
  EXPECT_FALSE(object->IsWaveRunning());
  // Unmuted again, the looping object plays for real.
  g_GameSystemInf.SetBgmEnabled(true);
  // File 2 does not exist, so the object is pointed at the first BGM before it plays again.
  object->SetFileCode(Id(0, 1));
  object->Play();
  EXPECT_TRUE(object->IsWaveRunning());
}

TEST_F(SoundManager, PlayWithoutFileCodeAndWhileMuted) {
  CSndObject* object = g_SndManager.CreateObject(Id(1, 1), 0, "x");
  ASSERT_NE(object, nullptr);
  // CreateObject sets no file code, and Play refuses to start without one, even before muting
  // matters.
  EXPECT_EQ(object->Play(), static_cast<HRESULT>(0x8007000D));
  EXPECT_FALSE(object->IsPlaying());
  object->SetFileCode(Id(1, 1));
  g_GameSystemInf.SetSeEnabled(false);
  EXPECT_EQ(object->Play(), S_OK);
  EXPECT_TRUE(object->IsPlaying());
  EXPECT_FALSE(object->IsWaveRunning());
  Frames(2);  // not looping, no stream: the task ends and the object goes
  EXPECT_EQ(g_SndManager.FindObject(Id(1, 1)), nullptr);
}

TEST_F(SoundManager, VolumesClampAndCombineWithTheType) {
  CSndObject* object = g_SndManager.CreateObject(Id(0, 1), 0, "x");
  ASSERT_NE(object, nullptr);
  object->SetVolume(300);
  EXPECT_EQ(object->GetVolume(), 256);
  EXPECT_EQ(object->GetAttenuation(), 0);  // 255 × 256 >> 8 = 255
  object->SetVolume(128);
  // 255 × 128 >> 8 = 127, as the shift drops the half.
  EXPECT_EQ(object->GetAttenuation(), VolumeToDecibel(127));
  object->SetVolume(-5);
  EXPECT_EQ(object->GetVolume(), 0);
}

TEST_F(SoundManager, ASoundPlayedOnceEndsWithItsObject) {
  EXPECT_EQ(SeRequest(1, 2, false, 0, 256), S_OK);
  CSndObject* se = g_SndManager.FindObject(Id(1, 2));
  ASSERT_NE(se, nullptr);
  EXPECT_FALSE(se->IsSaved());
  // The tone lasts 0.2 seconds, so this advance goes past its end. Waiting for the wave's thread
  // comes next, because frames run too early could still find the sound alive.
  kptest::AdvanceSound(22050);
  se->GetWave().WaitThread(INFINITE);
  Frames(2);
  EXPECT_EQ(g_SndManager.FindObject(Id(1, 2)), nullptr);
}

TEST_F(SoundManager, FadeSteps) {
  CSndObject* object = g_SndManager.CreateObject(Id(0, 1), 0, "x");
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(StartSoundFade(&g_SndManager, object, 1000, 256, false), S_OK);
  EXPECT_EQ(object->GetVolume(), 0);
  CSndModule* fade = object->FindModule(SND_MODULE_KEY_FADE);
  for (int i = 1; i <= 62; ++i) {
    // Updating the module directly moves the fade but leaves it attached. Only the object's own
    // Update removes a finished module.
    fade->Update(16);
    // Progress is first scaled to 0..256 and then applied to the volume range, cutting off twice.
    // At i = 62 that is 992 × 256 / 1000 = 253.
    ASSERT_EQ(object->GetVolume(), (16 * i * 256 / 1000) * 256 >> 8) << i;
  }
  EXPECT_EQ(object->GetVolume(), 253);
  char text[128];
  EXPECT_TRUE(fade->Describe(text, sizeof(text)));
  EXPECT_STREQ(text, "Begin=0, End=256, Time=1000, Progress=992");
  object->Update(16);  // reaches 1000: the end volume, finished and removed
  EXPECT_EQ(object->GetVolume(), 256);
  EXPECT_EQ(object->FindModule(SND_MODULE_KEY_FADE), nullptr);

  object->SetVolume(256);
  ASSERT_EQ(StartSoundFade(&g_SndManager, object, 500, 0, false), S_OK);
  // Halfway through 500 the factor is 250 × 256 / 500 = 128, so a fade from 256 down to 0 stands
  // at 128.
  object->FindModule(SND_MODULE_KEY_FADE)->Update(250);
  EXPECT_EQ(object->GetVolume(), 128);

  // The stop flag silences the object; its task ends in the next frame.
  ASSERT_EQ(SoundRequest(1, 1, 0, true, 0, 256, 0), S_OK);
  ASSERT_EQ(FadeOutSound(&g_SndManager, object, 100), S_OK);
  // The step equals the fade time exactly, and that already counts as its end.
  object->Update(100);
  EXPECT_FALSE(object->IsPlaying());
  EXPECT_EQ(object->GetVolume(), 0);
  Frames(2);
  EXPECT_EQ(g_SndManager.FindObject(Id(0, 1)), nullptr);
}

TEST_F(SoundManager, FadeOfTimeZeroFinishesAtOnce) {
  CSndObject* object = g_SndManager.CreateObject(Id(0, 1), 0, "x");
  CSndModule* module = g_SndManager.CreateModule(SND_MODULE_KIND_FADE);
  ASSERT_TRUE(object->AttachModule(1, module));
  // A module belongs to one object slot at a time, so attaching it again under another key fails.
  EXPECT_FALSE(object->AttachModule(2, module));
  // The state holds begin, end, time and progress in that order. Restart applies the begin value
  // 10.
  const INT32 state[4] = {10, 200, 0, 0};
  const BYTE* cursor = reinterpret_cast<const BYTE*>(state);
  DWORD remaining = sizeof(state);
  ASSERT_EQ(module->ReadState(&cursor, &remaining, nullptr), S_OK);
  ASSERT_EQ(module->Restart(), S_OK);
  EXPECT_EQ(object->GetVolume(), 10);
  // With a time of 0 there is nothing to divide by, so even an update of 0 goes straight to the
  // end value.
  module->Update(0);
  EXPECT_EQ(object->GetVolume(), 200);
  EXPECT_TRUE(module->IsFinished());
  EXPECT_EQ(g_SndManager.CreateModule(SND_MODULE_KIND_PRESET), nullptr);
}

// --- records ---

std::vector<BYTE> Written(CSndObject* object) {
  // GetSavedSize gives the room needed and the cursor shows how much was really used, so the
  // vector is cut to that. The record has to be written before the modules, since both calls
  // advance the same cursor.
  std::vector<BYTE> bytes(object->GetSavedSize());
  BYTE* cursor = bytes.data();
  DWORD remaining = static_cast<DWORD>(bytes.size());
  EXPECT_EQ(object->WriteRecord(&cursor, &remaining), 1);
  EXPECT_EQ(object->WriteModules(&cursor, &remaining), S_OK);
  bytes.resize(cursor - bytes.data());
  return bytes;
}

TEST_F(SoundManager, RecordsReadBackAndRefuseDamage) {
  ASSERT_EQ(BgmRequest(1, 2, true, 700, 200), S_OK);
  CSndObject* object = g_SndManager.FindObject(Id(0, 2));
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->IsSaved());
  // The size is the 66-byte record, 7 bytes of "OMod" header and 30 bytes for the fade. The
  // written bytes divide those 30 into a 12-byte header, 16 bytes of state and a 2-byte CRC.
  EXPECT_EQ(object->GetSavedSize(), 66u + 7 + 18 + 12);
  const std::vector<BYTE> bytes = Written(object);
  ASSERT_EQ(bytes.size(), 66u + 7 + 12 + 16 + 2);
  EXPECT_EQ(std::memcmp(bytes.data(), "OBJC", 4), 0);
  // Running the CRC over data that ends in its own CRC, high byte first, gives 0, so one pass
  // checks the record.
  EXPECT_EQ(Crc16Update(bytes.data(), 66, nullptr), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 66, "OMod", 4), 0);
  EXPECT_EQ(bytes[70], 100);
  EXPECT_EQ(std::memcmp(bytes.data() + 73, "Modl", 4), 0);

  CSndManager reader;
  ASSERT_EQ(reader.Initialize(&controller, true), S_OK);
  ASSERT_TRUE(RegisterSoundTypes(&reader));
  // This object is in no manager's list. It needs the reader set by hand, because reading modules
  // depends on a manager to create them.
  CSndObject copy;
  copy.SetManager(&reader);
  const BYTE* cursor = bytes.data();
  DWORD remaining = static_cast<DWORD>(bytes.size());
  DWORD count = 0;
  ASSERT_EQ(copy.ReadRecord(&cursor, &remaining, &count), 1);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(copy.GetId(), object->GetId());
  EXPECT_STREQ(copy.GetObjectName(), "BGM-1");
  // ReadRecord delivers the module count and leaves the cursor at the first module, so this call
  // has to follow it with that same count.
  ASSERT_EQ(copy.ReadModules(&cursor, &remaining, count), S_OK);
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(Written(&copy), bytes);

  LogCapture log;
  // Cursor and remaining size are set afresh for each damaged copy, since a read may move them.
  for (size_t i = 0; i < 66; ++i) {
    std::vector<BYTE> damaged(bytes);
    damaged[i] ^= 0x20;
    cursor = damaged.data();
    remaining = 66;
    EXPECT_EQ(copy.ReadRecord(&cursor, &remaining, &count), static_cast<HRESULT>(0x8007049C)) << i;
  }
  cursor = bytes.data();
  // A record that is one byte short gets a different error from one with a wrong CRC.
  remaining = 65;
  EXPECT_EQ(copy.ReadRecord(&cursor, &remaining, &count), static_cast<HRESULT>(0x8007000D));

  // "OMod" of kind 101, of kind 1 (no factory); a "Modl" CRC swapped.
  auto modules = [&](std::vector<BYTE> tail) {
    const BYTE* c = tail.data();
    DWORD r = static_cast<DWORD>(tail.size());
    return copy.ReadModules(&c, &r, 1);
  };
  std::vector<BYTE> tail(bytes.begin() + 66, bytes.end());
  // The CRC is valid for both kinds, so the kind itself is what gets refused: 101 as bad data, 1
  // because nothing can create it.
  std::vector<BYTE> kind = {'O', 'M', 'o', 'd', 101, 0, 0};
  WORD crc = Crc16Update(kind.data(), 5, nullptr);
  kind[5] = static_cast<BYTE>(crc >> 8);
  kind[6] = static_cast<BYTE>(crc);
  EXPECT_EQ(modules(kind), static_cast<HRESULT>(0x8007049C));
  kind[4] = 1;
  crc = Crc16Update(kind.data(), 5, nullptr);
  kind[5] = static_cast<BYTE>(crc >> 8);
  kind[6] = static_cast<BYTE>(crc);
  EXPECT_EQ(modules(kind), E_FAIL);
  std::vector<BYTE> swapped(tail);
  // If the two CRC bytes were equal, swapping them would change nothing and the next check would
  // mean nothing.
  ASSERT_NE(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
  std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
  EXPECT_EQ(modules(swapped), static_cast<HRESULT>(0x8007049C));
  // The refused reads leave the object usable: the undamaged tail still loads into it.
  EXPECT_EQ(modules(tail), S_OK);
}

TEST_F(SoundManager, RecordNameAndVolumeFromAFullRecord) {
  std::vector<BYTE> r(66, 0);
  std::memcpy(r.data(), "OBJC", 4);
  const INT32 volume = 999;
  std::memcpy(r.data() + 20, &volume, 4);
  // All 32 bytes of the name field are filled, with no terminator in the record. The object has to
  // end the string itself, and writing it back must not lose the last character.
  std::memset(r.data() + 28, 'n', 32);
  const WORD crc = Crc16Update(r.data(), 64, nullptr);
  r[64] = static_cast<BYTE>(crc >> 8);
  r[65] = static_cast<BYTE>(crc);
  CSndObject object;
  object.SetManager(&g_SndManager);
  const BYTE* cursor = r.data();
  DWORD remaining = 66;
  DWORD count = 0;
  ASSERT_EQ(object.ReadRecord(&cursor, &remaining, &count), 1);
  // A volume read from a record is limited like one that is set, so 999 becomes 256.
  EXPECT_EQ(object.GetVolume(), 256);
  EXPECT_EQ(std::string(object.GetObjectName()), std::string(32, 'n'));
  const std::vector<BYTE> back = Written(&object);
  EXPECT_EQ(std::memcmp(back.data() + 28, r.data() + 28, 32), 0);
}

}  // namespace

namespace {

TEST_F(SoundManager, ClearScenarioSoundsKeepsPresetSets) {
  ASSERT_EQ(BgmRequest(1, 1, true, 0, 256), S_OK);
  ASSERT_EQ(SeRequest(1, 1, false, 0, 256), S_OK);
  auto* set = new CPresetModuleSet();
  set->SetId(7);
  ASSERT_EQ(g_SndManager.AddPresetSet(set), S_OK);
  ClearScenarioSounds();
  EXPECT_EQ(g_SndManager.GetObjectCount(), 0u);
  // Finding the same pointer shows that clearing a scene drops the sounds but keeps the preset
  // sets loaded in the manager.
  EXPECT_EQ(g_SndManager.FindPresetSet(7), set);
  Frames(2);  // the ended tasks are released without touching the objects
}

}  // namespace
