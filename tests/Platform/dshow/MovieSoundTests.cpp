// The sound of movies whose sound stream changes its channels on the way or
// lies far before the pictures, read as the sound path reads it. The movies
// are the movie reader's fuzz seeds that once broke it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dshow/DShowMedia.h"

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

// An MPEG program stream whose MP2 sound is stereo in its first frame (1152
// samples) and mono in the next (384 samples), both at 44100 Hz: each frame
// is heard whole, the mono one on both channels. After a seek back the
// decoder takes the first frame for one at 32000 Hz: that is followed too.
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
    } else {
      EXPECT_NEAR(static_cast<double>(frames), 1152.0 * 44100 / 32000 + 384, 8);
    }
    ASSERT_GT(frames, 384u);
    const size_t mono = frames - 384;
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
