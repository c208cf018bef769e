// The multimedia calls around the sound output: wave-out device count, codec
// count, the mixer model, thread COM initialisation and DirectSound result names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "dsound/DSound.h"
#include "dxerr/DxErr.h"
#include "msacm/MsAcm.h"
#include "support/ScopedEnv.h"
#include "win32/Win32Com.h"
#include "winmm/MMSystem.h"

namespace {

using kp::platform::MixerDeviceLayout;
using kp::platform::MixerLineLayout;

// The tests call the Windows entry points directly and compare return codes and filled structures
// with fixed values. Overrides set through the kp::platform hooks stay in force after the call, so
// a test that sets one takes it back before it ends: -1 for the two counts, nullptr for the
// mixer's device list. The mixer tests share LineInfo, which builds a line query and hands back
// both the line and the result code.
TEST(WaveOut, TheNullBackendHasOneDeviceAndTestsMayForceTheCount) {
  kptest::ScopedEnv backend("KP_DSOUND_BACKEND", "null");
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
  // Zero is a real forced count (no device at all); -1 is the value that lifts the override.
  kp::platform::SetWaveOutDeviceCountOverride(0);
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  kp::platform::SetWaveOutDeviceCountOverride(-1);
  EXPECT_EQ(waveOutGetNumDevs(), 1u);
}

TEST(Acm, CountsOneCodecUnlessToldOtherwise) {
  DWORD count = 0;
  ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_CODECS, &count), MMSYSERR_NOERROR);
  EXPECT_EQ(count, 1u);
  kp::platform::SetAcmCodecCountOverride(0);
  ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_CODECS, &count), MMSYSERR_NOERROR);
  EXPECT_EQ(count, 0u);
  kp::platform::SetAcmCodecCountOverride(-1);
  // A known metric with no place for the answer and an unknown metric with a good pointer fail
  // with different codes.
  EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_CODECS, nullptr), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmMetrics(nullptr, 99, &count), MMSYSERR_NOTSUPPORTED);
}

// Runs on a thread of its own so that the count starts at zero, whatever the main thread has
// initialised.
TEST(Com, InitialisationCountsPerThreadAndKeepsItsModel) {
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // The refused change of model adds nothing: S_OK and S_FALSE count, RPC_E_CHANGED_MODE does
    // not, which makes 2.
    EXPECT_EQ(kp::platform::GetComInitCount(), 2u);
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many changes nothing
    EXPECT_EQ(kp::platform::GetComInitCount(), 0u);
    // With the count back at zero the thread's model is forgotten, so the apartment model refused
    // above is now accepted.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
  }).join();
  EXPECT_EQ(kp::platform::GetComInitCount(), 0u);  // another thread's count
}

TEST(DxErr, NamesDirectSoundResults) {
  EXPECT_STREQ(DXGetErrorStringA(DSERR_BADFORMAT), "DSERR_BADFORMAT");
  EXPECT_STREQ(DXGetErrorStringA(DSERR_NODRIVER), "DSERR_NODRIVER");
  EXPECT_STREQ(DXGetErrorStringA(DSERR_INVALIDCALL), "DSERR_INVALIDCALL");
  EXPECT_STREQ(DXGetErrorStringA(DSERR_PRIOLEVELNEEDED), "DSERR_PRIOLEVELNEEDED");
}

// Asks for one line by index. The result code goes out through the pointer so that callers can
// test failures too; the returned line means something only when the code is MMSYSERR_NOERROR.
MIXERLINEA LineInfo(HMIXEROBJ mixer, DWORD flags, DWORD destination, DWORD source,
                    MMRESULT* result) {
  MIXERLINEA line{};
  line.cbStruct = sizeof line;
  line.dwDestination = destination;
  line.dwSource = source;
  *result = mixerGetLineInfoA(mixer, &line, flags);
  return line;
}

TEST(Mixer, TheBuiltInDeviceHasSpeakersWithAWaveSource) {
  ASSERT_EQ(mixerGetNumDevs(), 1u);
  MIXERCAPSA caps{};
  ASSERT_EQ(mixerGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.cDestinations, 1u);
  EXPECT_EQ(mixerGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);

  HMIXER mixer = nullptr;
  ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, 0), MMSYSERR_NOERROR);
  // Passed with MIXER_OBJECTF_HMIXER the value is read as an open handle; without that flag the
  // same parameter is a device number.
  auto object = reinterpret_cast<HMIXEROBJ>(mixer);
  MMRESULT result = 0;
  const MIXERLINEA speakers =
      LineInfo(object, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION, 0, 0, &result);
  ASSERT_EQ(result, MMSYSERR_NOERROR);
  EXPECT_EQ(speakers.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  EXPECT_EQ(speakers.cChannels, 2u);
  EXPECT_EQ(speakers.cConnections, 1u);
  EXPECT_EQ(speakers.cControls, 2u);
  const MIXERLINEA wave =
      LineInfo(object, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE, 0, 0, &result);
  ASSERT_EQ(result, MMSYSERR_NOERROR);
  EXPECT_EQ(wave.dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
  EXPECT_NE(wave.fdwLine & MIXERLINE_LINEF_SOURCE, 0u);
  // The speakers have one connection, so source 0 is the only valid index and 1 is past the end.
  LineInfo(object, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE, 0, 1, &result);
  EXPECT_EQ(result, MIXERR_INVALLINE);

  MIXERCONTROLA controls[2] = {};
  MIXERLINECONTROLSA query{};
  query.cbStruct = sizeof query;
  query.dwLineID = wave.dwLineID;
  // The count must match the room in the controls array, and cbmxctrl gives the size of one entry.
  query.cControls = 2;
  query.cbmxctrl = sizeof(MIXERCONTROLA);
  query.pamxctrl = controls;
  ASSERT_EQ(
      mixerGetLineControlsA(object, &query, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL),
      MMSYSERR_NOERROR);
  EXPECT_EQ(controls[0].dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
  EXPECT_EQ(controls[0].Bounds.s1.lMaximum, 65535);
  EXPECT_EQ(controls[1].dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);

  // One value sets every channel; values outside the range are clamped.
  DWORD value = 70000;
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof details;
  details.dwControlID = controls[0].dwControlID;
  details.cChannels = 1;
  details.cbDetails = sizeof(DWORD);
  details.paDetails = &value;
  ASSERT_EQ(mixerSetControlDetails(object, &details, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
  DWORD both[2] = {};
  details.cChannels = 2;
  details.paDetails = both;
  ASSERT_EQ(mixerGetControlDetailsA(object, &details, MIXER_OBJECTF_HMIXER), MMSYSERR_NOERROR);
  // The 70000 written through one channel reads back as the maximum, 65535, on both channels.
  EXPECT_EQ(both[0], 65535u);
  EXPECT_EQ(both[1], 65535u);
  // One channel more than the line has is refused.
  details.cChannels = 3;
  EXPECT_EQ(mixerGetControlDetailsA(object, &details, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALPARAM);
  // The channel count is made valid again first, so that only the unknown control id can cause the
  // next failure.
  details.cChannels = 2;
  details.dwControlID = 999;
  EXPECT_EQ(mixerGetControlDetailsA(object, &details, MIXER_OBJECTF_HMIXER), MIXERR_INVALCONTROL);

  EXPECT_EQ(kp::platform::GetOpenMixerCount(), 1u);
  ASSERT_EQ(mixerClose(mixer), MMSYSERR_NOERROR);
  // A closed handle is refused and does not lower the open count a second time.
  EXPECT_EQ(mixerClose(mixer), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(kp::platform::GetOpenMixerCount(), 0u);
}

TEST(Mixer, TestsReplaceTheDeviceList) {
  MixerLineLayout line;
  line.componentType = MIXERLINE_COMPONENTTYPE_DST_HEADPHONES;
  line.channels = 1;
  // The range runs from -10 to 10, and the last list holds the starting value for the line's one
  // channel, read back below as 3.
  line.controls.push_back({MIXERCONTROL_CONTROLTYPE_VOLUME, "Level", -10, 10, {3}});
  // Device 0 is left without destinations, so asking for its first line fails; device 1 gets the
  // headphones.
  std::vector<MixerDeviceLayout> devices(2);
  devices[1].destinations.push_back(line);
  kp::platform::SetMixerDevicesForTest(&devices);
  EXPECT_EQ(mixerGetNumDevs(), 2u);
  MMRESULT result = 0;
  // No object flag is given, so the first argument is a device number: nullptr means device 0 and
  // the cast 1 further down means device 1.
  LineInfo(nullptr, MIXER_GETLINEINFOF_DESTINATION, 0, 0, &result);
  EXPECT_EQ(result, MIXERR_INVALLINE);
  const MIXERLINEA headphones = LineInfo(reinterpret_cast<HMIXEROBJ>(uintptr_t{1}),
                                         MIXER_GETLINEINFOF_DESTINATION, 0, 0, &result);
  ASSERT_EQ(result, MMSYSERR_NOERROR);
  EXPECT_EQ(headphones.cChannels, 1u);
  std::vector<DWORD> values;
  ASSERT_TRUE(kp::platform::GetMixerControlValues(1, MIXERLINE_COMPONENTTYPE_DST_HEADPHONES,
                                                  MIXERCONTROL_CONTROLTYPE_VOLUME, &values));
  EXPECT_EQ(values, std::vector<DWORD>{3});
  // Brings back the built-in device, so the count returns from 2 to 1 for the tests that follow.
  kp::platform::SetMixerDevicesForTest(nullptr);
  EXPECT_EQ(mixerGetNumDevs(), 1u);
}

}  // namespace
