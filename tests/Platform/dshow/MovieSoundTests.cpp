// The sound of movies read as the sound path reads it: after a seek it
// starts at the sought time; a sound stream that changes its channels on the
// way, or lies far before the pictures (movies that are the movie reader's
// fuzz seeds that once broke it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dshow/DShowMedia.h"
#include "support/MovieFixtures.h"

namespace {

std::string SeedMovie(const char* name) {
  return (std::filesystem::path(KP_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "movie_file" / name)
      .string();
}

// All the sound from the start, pulled a piece at a time (stereo samples).
std::vector<int16_t> SoundFromTheStart(kp::dshow::MediaFile& media) {
  media.Seek(0);
  std::vector<int16_t> pcm;
  int pulls = 0;
  for (size_t before = 0; media.NextAudio(&pcm, 256); before = pcm.size()) {
    EXPECT_LE(pcm.size() - before, 256u * 2);  // never more than asked for
    if (++pulls > 10000) {
      ADD_FAILURE() << "the sound does not end";
      break;
    }
  }
  return pcm;
}

// One MPEG audio frame: the most the reader may be off the sought time.
constexpr long long kDecoderFrame = 1152;

// The first loud sample (a burst of movgen's tone), or -1.
long long FirstLoud(const std::vector<int16_t>& pcm) {
  for (size_t i = 0; i < pcm.size() / 2; ++i)
    if (std::abs(pcm[2 * i]) > 3000) return static_cast<long long>(i);
  return -1;
}

// After a seek, forward or back, the sound starts at the sought frame's time:
// a tone burst is heard as far after the start as its frame lies after the
// sought one, within one decoder frame; a seek into a burst hears it at once,
// one past the last burst hears none.
TEST(MovieSound, AfterASeekTheSoundStartsAtTheSoughtTime) {
  for (const std::string& codec : movietest::Codecs()) {
    SCOPED_TRACE(codec);
    const auto movie = movietest::Movie(
        "seek-" + codec + ".bin",
        "--codec " + codec + " --size 64x36 --frames 90 --audio tone --burst 15 --burst 60");
    std::unique_ptr<kp::dshow::MediaFile> media;
    ASSERT_EQ(kp::dshow::MediaFile::Open(movie.string(), &media), S_OK);
    ASSERT_TRUE(media->HasAudio());
    const struct {
      LONGLONG target;
      int burst;  // the first burst heard after the seek, -1 none
    } seeks[] = {{30, 60}, {0, 15}, {62, 62}, {30, 60}, {70, -1}};
    for (const auto& seek : seeks) {
      SCOPED_TRACE(seek.target);
      media->Seek(seek.target);
      std::vector<int16_t> pcm;
      for (int pulls = 0; media->NextAudio(&pcm, 2205); ++pulls)
        ASSERT_LT(pulls, 1000) << "the sound does not end";
      const long long onset = FirstLoud(pcm);
      if (seek.burst < 0) {
        EXPECT_EQ(onset, -1);
        continue;
      }
      const long long expected = movgen::BurstStart(seek.burst, 30) -
                                 movgen::BurstStart(static_cast<int>(seek.target), 30);
      ASSERT_GE(onset, 0) << "the burst of frame " << seek.burst << " is not heard";
      EXPECT_LT(std::llabs(onset - expected), kDecoderFrame)
          << "the burst of frame " << seek.burst << " is heard at " << onset << ", not "
          << expected;
    }
  }
}

// An MPEG program stream whose MP2 sound is stereo in its first frame (1152
// samples) and mono in the next (384 samples), both at 44100 Hz: each frame
// is heard whole, the mono one on both channels, at its time. A seek back
// hears the stream again from its first frame; the decoder may take that
// (damaged) frame for one of another rate the second time, which its length
// follows, but the mono frame still comes within one decoder frame of its
// time.
TEST(MovieSound, ChannelsChangingFromFrameToFrameAreAllHeard) {
  std::unique_ptr<kp::dshow::MediaFile> media;
  ASSERT_EQ(kp::dshow::MediaFile::Open(SeedMovie("swr_mono_after_stereo.mpg"), &media), S_OK);
  ASSERT_TRUE(media->HasAudio());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::vector<int16_t> pcm = SoundFromTheStart(*media);
    const size_t frames = pcm.size() / 2;
    if (round == 0) {
      EXPECT_EQ(frames, 1152u + 384u);
    }
    ASSERT_GT(frames, 384u);
    const size_t mono = frames - 384;
    EXPECT_LT(std::llabs(static_cast<long long>(mono) - 1152), kDecoderFrame)
        << "the mono frame is heard at " << mono << ", not 1152";
    bool stereo = false;
    for (size_t i = 0; i < mono; ++i) stereo = stereo || pcm[2 * i] != pcm[2 * i + 1];
    EXPECT_TRUE(stereo) << "the first frame's channels differ";
    bool heard = false;
    for (size_t i = mono; i < frames; ++i) {
      ASSERT_EQ(pcm[2 * i], pcm[2 * i + 1]) << "sample " << i << " of the mono frame";
      heard = heard || pcm[2 * i] != 0;
    }
    EXPECT_TRUE(heard) << "the mono frame is silent";
  }
}

// A one-second movie whose sound is stamped 3e14 s before its first picture:
// all of it lies before the movie's start and none of it is heard, the
// reader passing over it in a bounded number of pulls.
TEST(MovieSound, SoundFarBeforeThePicturesIsNotHeard) {
  std::unique_ptr<kp::dshow::MediaFile> media;
  ASSERT_EQ(kp::dshow::MediaFile::Open(SeedMovie("audio_far_before_video.webm"), &media), S_OK);
  ASSERT_TRUE(media->HasAudio());
  EXPECT_EQ(SoundFromTheStart(*media).size(), 0u);
}

}  // namespace
