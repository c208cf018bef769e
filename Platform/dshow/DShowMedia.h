// Inside the movie layer: one opened movie file (demultiplexer, the first
// video and audio streams' decoders, the colour and sample-rate converters),
// used by one graph's streaming thread at a time.
//
// The files are read with FFmpeg, whose libraries (and the codecs' behind
// them) cost the dynamic loader a good part of a program's start. The
// reading lives in a module of its own, libplatform_movie.so beside
// libplatform.so, loaded the first time a movie is opened. Without the
// module (or when it cannot be loaded) a movie that exists opens as one of
// an unknown format (VFW_E_INVALID_FILE_FORMAT); one line with the loader's
// reason is logged, once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dshow/DShow.h"

// The module's file name (in the folder of libplatform.so) and the one
// function it exports, which hands back its table.
#define KP_MOVIE_MODULE_FILE "libplatform_movie.so"
#define KP_MOVIE_MODULE_ENTRY "KpMovieModuleTable"

namespace kp::dshow {

constexpr DWORD kAudioRate = 44100;
constexpr LONGLONG kUnits = 10000000;  // REFERENCE_TIME units per second

class MediaFile {
 public:
  virtual ~MediaFile() = default;
  // Opens a host path (UTF-8); the format is found by content alone.
  // VFW_E_NOT_FOUND (0x80070002 when the file is missing), or
  // VFW_E_INVALID_FILE_FORMAT / VFW_E_UNSUPPORTED_STREAM.
  static HRESULT Open(const std::string& hostPath, std::unique_ptr<MediaFile>* out);

  virtual bool HasVideo() const = 0;
  virtual bool HasAudio() const = 0;
  virtual LONG Width() const = 0;
  virtual LONG Height() const = 0;
  virtual double FramesPerSecond() const = 0;
  // Whole frames of the movie (at least 1 with video).
  virtual LONGLONG DurationFrames() const = 0;
  REFERENCE_TIME FrameTime(LONGLONG frame) const;

  // Positions both streams at the frame: later reads give frames from it on
  // and audio from its time on.
  virtual void Seek(LONGLONG frame) = 0;

  // Decodes the next video frame at or after the seek target and holds it
  // as the picture the conversions below read. False at the end of the
  // video stream.
  virtual bool NextVideoFrame(LONGLONG* index) = 0;
  // The held picture as RGB24 DIB rows (stride rounded up to 4 bytes;
  // bottom-up unless topDown). False without a picture.
  virtual bool PictureToRows(bool topDown, std::vector<BYTE>* rows) = 0;
  // The held picture straight into 32-bit rows (blue, green, red, alpha 255;
  // top row first) of a width x height surface that must be the movie's.
  virtual bool PictureToBgra(BYTE* bits, INT pitch, LONG width, LONG height) = 0;
  // Appends up to maxFrames of 44100 Hz stereo samples to pcm, the first
  // after a seek landing at the seek target's time; false when the audio
  // stream has ended and nothing was appended.
  virtual bool NextAudio(std::vector<int16_t>* pcm, size_t maxFrames) = 0;

 protected:
  MediaFile() = default;
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;
};

// The movie module is unloaded once no movie has been open for this long
// (five seconds unless set; tests make it short), and loaded again by the
// next movie. Whether it is loaded now.
void SetMovieModuleIdleDelay(unsigned milliseconds);
bool MovieModuleLoaded();

// For tests: while it lives, the platform layer looks for the movie module
// under a file name that does not exist, as if it were missing (the real
// module, when loaded, stays loaded but unused).
class ScopedMissingMovieModule {
 public:
  ScopedMissingMovieModule();
  ~ScopedMissingMovieModule();
  ScopedMissingMovieModule(const ScopedMissingMovieModule&) = delete;
  ScopedMissingMovieModule& operator=(const ScopedMissingMovieModule&) = delete;
};

}  // namespace kp::dshow

// What the module does.
struct KpMovieTable {
  uint32_t size;  // sizeof(KpMovieTable) of the module's build
  // MediaFile::Open with the module's reader.
  HRESULT (*open)(const std::string& hostPath, std::unique_ptr<kp::dshow::MediaFile>* out);
};

extern "C" const KpMovieTable* KpMovieModuleTable();
