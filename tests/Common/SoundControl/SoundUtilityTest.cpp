// Volume conversions, voice ids, the volume slider set-up and playing one
// bank entry on a stream.
#include <gtest/gtest.h>

#include <vector>

#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/SoundUtility.h"
#include "Platform/WindowTestSupport.h"
#include "dialogs/CommonControls.h"
#include "support/LogCapture.h"
#include "support/SoundTestSupport.h"

namespace {

// Checks the sound helpers against fixed numbers: volume conversion both ways, the parts of a
// voice id, the messages that set up a slider, and playing a bank entry. The slider test records
// messages through a global pointer and the playback test sets SoundAvailable by hand, so each
// puts its global back before it ends.
TEST(SoundVolumes, ConvertBetweenSettingsAndHundredthsOfADecibel) {
  // The values fit 4000 * log10(volume / 255) cut toward zero: 128 gives -1197.3, so -1197, and
  // 254 gives -6.8, so -6. Settings outside 0 to 255 are clamped, and 0, which has no logarithm,
  // maps to -10000.
  const std::pair<LONG, LONG> toDecibel[] = {{-5, -10000}, {0, -10000}, {1, -9626}, {3, -7717},
                                             {128, -1197}, {254, -6},   {255, 0},   {300, 0}};
  for (const auto& [volume, hundredths] : toDecibel)
    EXPECT_EQ(VolumeToDecibel(volume), hundredths) << volume;
  // The way back is cut as well: -1 gives 254.85 and so 254, which leaves 255 for 0 and above.
  const std::pair<LONG, LONG> toVolume[] = {{-20000, 0}, {-10000, 0}, {-1197, 128},
                                            {-1, 254},   {0, 255},    {5, 255}};
  for (const auto& [hundredths, volume] : toVolume)
    EXPECT_EQ(DecibelToVolume(hundredths), volume) << hundredths;
}

TEST(SoundVolumes, VoiceIdsJoinCharacterAndNumber) {
  // An id is character * 100000 + number, so 1200345 splits into 12 and 345, and changing the
  // character to 3 keeps the 345.
  EXPECT_EQ(GetVoiceNumber(1200345), 345u);
  EXPECT_EQ(GetVoiceCharacter(1200345), 12u);
  EXPECT_EQ(SetVoiceCharacter(1200345, 3), 300345u);
}

// Set only around InitVolumeTrackbar, so messages from creating and destroying the window are not
// recorded.
std::vector<MSG>* g_trackbarMessages = nullptr;
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Trackbar messages are numbered from WM_USER up; ordinary window messages lie below it and are
  // skipped.
  if (g_trackbarMessages && message >= WM_USER)
    g_trackbarMessages->push_back({window, message, wParam, lParam, 0, {}});
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(SoundVolumes, TheVolumeSliderRunsFrom0To255) {
  windowtest::OffscreenVideo video;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &RecordingProc;
  wc.lpszClassName = "KpTrackbarProbe";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  const HWND trackbar = CreateWindowExA(0, "KpTrackbarProbe", "", 0, 0, 0, 100, 20, nullptr,
                                        nullptr, nullptr, nullptr);
  ASSERT_NE(trackbar, nullptr);
  std::vector<MSG> messages;
  g_trackbarMessages = &messages;
  InitVolumeTrackbar(trackbar);
  g_trackbarMessages = nullptr;
  DestroyWindow(trackbar);
  UnregisterClassA("KpTrackbarProbe", nullptr);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].message, TBM_SETRANGEMIN);
  EXPECT_EQ(messages[0].lParam, 0);
  EXPECT_EQ(messages[1].message, TBM_SETRANGEMAX);
  EXPECT_EQ(messages[1].lParam, 255);
  EXPECT_EQ(messages[2].message, TBM_SETPAGESIZE);
  EXPECT_EQ(messages[2].lParam, 51);
  EXPECT_EQ(messages[3].message, TBM_SETTICFREQ);
  // This message carries its value in wParam, unlike the three before it.
  EXPECT_EQ(messages[3].wParam, 43u);
}

// Returns null like a failed CreateThread, so that the thread error of PlayWaveFile can be
// reached.
HANDLE NoThread(LPTHREAD_START_ROUTINE, LPVOID) { return nullptr; }

TEST(PlayWaveFile, PlaysAnEntryAndReportsWhatFailed) {
  kptest::TempDir dir;
  const std::string tone = kptest::MakeTone(dir, "a.ogg", 0.5);
  ASSERT_FALSE(kptest::MakeBank(dir, "bank.bin", {tone}).empty());
  const std::string bank = kptest::EnginePath(dir, "bank.bin");
  COV stream;
  EXPECT_EQ(PlayStreamSound(&stream, bank.c_str(), 0, 255, 0), 0);  // no sound: nothing plays
  EXPECT_EQ(stream.m_lpdsb, nullptr);

  kptest::NullSoundDevice device;
  SoundAvailable = 1;
  kptest::LogCapture log;
  // The result names the stage that failed: 1 for a bank that cannot be opened, 2 for a thread
  // that does not start, and 0 for success.
  EXPECT_EQ(PlayWaveFile(&stream, kptest::EnginePath(dir, "none.bin").c_str(), 0, 255, 0), 1);
  ASSERT_EQ(PlayWaveFile(&stream, bank.c_str(), 0, 128, 1), 0);
  EXPECT_TRUE(stream.IsPlaying());
  EXPECT_EQ(stream.GetVolume(), -1197);
  // Again while it plays: the old sound is stopped and its thread awaited first.
  ASSERT_EQ(PlayWaveFile(&stream, bank.c_str(), 0, 255, 0), 0);
  EXPECT_EQ(stream.GetVolume(), 0);
  // One live buffer shows that the replay did not leave the first one behind.
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), 1u);
  stream.Stop();
  // The running thread must have ended before the failing starter is installed, so that the next
  // call has to start a new one.
  stream.WaitThread(INFINITE);
  COV::SetThreadStarterForTest(&NoThread);
  EXPECT_EQ(PlayWaveFile(&stream, bank.c_str(), 0, 255, 0), 2);
  COV::SetThreadStarterForTest(nullptr);
  EXPECT_EQ(stream.m_lpdsb, nullptr);  // released
  SoundAvailable = 0;
}

}  // namespace
