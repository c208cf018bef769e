// Mixer lines on scripted mixer devices: which lines are collected, a line
// taken by one user at a time, all channels set and channel 0 read, and the
// mixer closed by the last release.
#include <gtest/gtest.h>

#include "Lib/user/MixerHandy.h"
#include "support/LogCapture.h"

namespace {

using kp::platform::MixerControlLayout;
using kp::platform::MixerDeviceLayout;
using kp::platform::MixerLineLayout;

// The number of volumes sets the number of channels, so an empty list gives a line with no
// channels. The mute control has a single value whatever the channel count, and leaving it out
// makes a line with only a volume control.
MixerLineLayout Line(DWORD type, std::vector<DWORD> volumes, bool mute = true) {
  MixerLineLayout line;
  line.componentType = type;
  line.name = "line";
  line.channels = static_cast<DWORD>(volumes.size());
  line.controls.push_back({MIXERCONTROL_CONTROLTYPE_VOLUME, "Volume", 0, 65535, volumes});
  if (mute) line.controls.push_back({MIXERCONTROL_CONTROLTYPE_MUTE, "Mute", 0, 1, {0}});
  return line;
}

// Speakers (2 channels) with two wave-out sources, a microphone and a
// synthesizer without controls; headphones that are not collected.
std::vector<MixerDeviceLayout> Layout() {
  MixerLineLayout speakers = Line(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, {100, 200});
  speakers.sources.push_back(Line(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, {1, 2}));
  speakers.sources.push_back(Line(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, {3}));
  speakers.sources.push_back(Line(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, {4}, false));
  MixerLineLayout silent = Line(MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER, {});
  // Line has already added a volume and a mute control; both are removed so that the missing
  // controls alone keep this source out of the list.
  silent.controls.clear();
  speakers.sources.push_back(silent);
  std::vector<MixerDeviceLayout> devices(1);
  // The headphones come first, so the speakers are found only if the search goes on past the first
  // destination.
  devices[0].destinations.push_back(Line(MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, {5, 5}));
  devices[0].destinations.push_back(speakers);
  return devices;
}

class ScriptedMixer : public ::testing::Test {
 protected:
  void Use(const std::vector<MixerDeviceLayout>& devices) {
    kp::platform::SetMixerDevicesForTest(&devices);
  }
  // Passing null drops the scripted devices, so that BuiltInMixer below, which scripts none, meets
  // the built-in ones.
  void TearDown() override { kp::platform::SetMixerDevicesForTest(nullptr); }
  kptest::LogCapture log_;
};

TEST_F(ScriptedMixer, WithoutADeviceOrALineNothingOpens) {
  Use({});
  CMixerHandy handy;
  EXPECT_FALSE(handy.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
  EXPECT_EQ(log_.Count("error"), 1);
  EXPECT_FALSE(handy.IsOpen());

  std::vector<MixerDeviceLayout> headphonesOnly(1);
  headphonesOnly[0].destinations.push_back(Line(MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, {1, 1}));
  Use(headphonesOnly);
  // A device exists this time but has no line worth collecting. The failed Init must also close
  // the mixer again, which the open count of 0 confirms.
  EXPECT_FALSE(handy.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
  EXPECT_EQ(log_.Count("CMixerHandy::Init( ラインがありません )\n"), 1);
  EXPECT_EQ(kp::platform::GetOpenMixerCount(), 0u);
}

TEST_F(ScriptedMixer, CollectsSpeakersAndTheirWaveSynthAndDiscSourcesWithControls) {
  Use(Layout());
  CMixerHandy probe;
  // Type 0 opens the mixer and collects the lines without taking one. The counts below therefore
  // show the full list, and GetVolume has nothing to read.
  ASSERT_TRUE(probe.Init(0, 0));
  EXPECT_TRUE(probe.IsOpen());
  EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS), 1);
  // Both wave-out sources count, including the one without a mute control, so a volume control is
  // enough.
  EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT), 2);
  EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE), 0);
  EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER), 0);
  EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_DST_HEADPHONES), 0);
  DWORD value = 0;
  EXPECT_FALSE(probe.GetVolume(&value));  // no line taken
  probe.Release();
  EXPECT_FALSE(probe.IsOpen());
}

TEST_F(ScriptedMixer, ALineServesOneUserAtATime) {
  Use(Layout());
  CMixerHandy first, second;
  ASSERT_TRUE(first.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
  // The speakers line left the list when first took it, so this search finds none. The failed Init
  // leaves second closed, and the same object can be used again once the line is free.
  EXPECT_FALSE(second.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
  EXPECT_EQ(log_.Count("CMixerHandy::Init( 目的のタイプがありません )\n"), 1);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS), 0);
  first.Release();
  EXPECT_TRUE(second.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
  EXPECT_FALSE(second.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 1));  // no mixer 1
}

TEST_F(ScriptedMixer, SetWritesEveryChannelAndGetReadsChannelZero) {
  Use(Layout());
  CMixerHandy speakers;
  ASSERT_TRUE(speakers.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
  DWORD value = 0;
  ASSERT_TRUE(speakers.GetVolume(&value));
  // The layout gives the speakers 100 and 200, so this is channel 0 and not an average or a
  // maximum.
  EXPECT_EQ(value, 100u);
  ASSERT_TRUE(speakers.SetVolume(300));
  std::vector<DWORD> values;
  ASSERT_TRUE(kp::platform::GetMixerControlValues(0, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                                                  MIXERCONTROL_CONTROLTYPE_VOLUME, &values));
  // Both channels get the same value; the earlier difference between 100 and 200 is not kept.
  EXPECT_EQ(values, (std::vector<DWORD>{300, 300}));
  ASSERT_TRUE(speakers.GetVolume(&value));
  EXPECT_EQ(value, 300u);
}

TEST_F(ScriptedMixer, TheLastReleaseEmptiesTheListAndClosesTheMixer) {
  Use(Layout());
  CMixerHandy speakers, wave;
  ASSERT_TRUE(speakers.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
  ASSERT_TRUE(wave.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0));
  // Two users share a single open mixer, whose lifetime depends on how many of them are left.
  EXPECT_EQ(kp::platform::GetOpenMixerCount(), 1u);
  // One of the two wave-out lines is taken, and only free lines are counted.
  EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT), 1);
  speakers.Release();
  EXPECT_EQ(kp::platform::GetOpenMixerCount(), 1u);
  EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS), 1);  // back in the list
  wave.Release();
  EXPECT_EQ(kp::platform::GetOpenMixerCount(), 0u);
  // Even the lines that were given back are gone, since the list is emptied together with the
  // mixer. The next Init has to open the mixer and collect the lines afresh.
  EXPECT_EQ(CountMixerLines(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS), 0);
  ASSERT_TRUE(wave.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0));  // opens again
  EXPECT_EQ(kp::platform::GetOpenMixerCount(), 1u);
}

// Runs outside the ScriptedMixer fixture and sets no devices, so it depends on no script being
// left over. The built-in speakers must start at 65535, the top of the volume range used in Line.
TEST(BuiltInMixer, HasTheSpeakersAndWaveLinesOfTheSoundOutput) {
  CMixerHandy speakers, wave;
  ASSERT_TRUE(speakers.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
  ASSERT_TRUE(wave.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0));
  DWORD value = 0;
  ASSERT_TRUE(speakers.GetVolume(&value));
  EXPECT_EQ(value, 65535u);
}

}  // namespace
