// Inside the movie layer: one opened movie file on FFmpeg (demultiplexer,
// the first video and audio streams' decoders, the colour and sample-rate
// converters), used by one graph's streaming thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dshow/DShow.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace kp::dshow {

constexpr DWORD kAudioRate = 44100;
constexpr LONGLONG kUnits = 10000000;  // REFERENCE_TIME units per second

class MediaFile {
 public:
  ~MediaFile();
  // Opens a host path (UTF-8); the format is found by content alone.
  // VFW_E_NOT_FOUND (0x80070002 when the file is missing), or
  // VFW_E_INVALID_FILE_FORMAT / VFW_E_UNSUPPORTED_STREAM.
  static HRESULT Open(const std::string& hostPath, std::unique_ptr<MediaFile>* out);

  bool HasVideo() const { return video_ != nullptr; }
  bool HasAudio() const { return audio_ != nullptr; }
  LONG Width() const { return width_; }
  LONG Height() const { return height_; }
  double FramesPerSecond() const { return fps_; }
  // Whole frames of the movie (at least 1 with video).
  LONGLONG DurationFrames() const { return durationFrames_; }
  REFERENCE_TIME FrameTime(LONGLONG frame) const;

  // Positions both streams at the frame: later reads give frames from it on
  // and audio from its time on.
  void Seek(LONGLONG frame);

  // Decodes the next video frame at or after the seek target and holds it
  // as the picture the conversions below read. False at the end of the
  // video stream.
  bool NextVideoFrame(LONGLONG* index);
  // The held picture as RGB24 DIB rows (stride rounded up to 4 bytes;
  // bottom-up unless topDown). False without a picture.
  bool PictureToRows(bool topDown, std::vector<BYTE>* rows);
  // The held picture straight into 32-bit rows (blue, green, red, alpha 255;
  // top row first) of a width x height surface that must be the movie's.
  bool PictureToBgra(BYTE* bits, INT pitch, LONG width, LONG height);
  // Appends up to maxFrames of 44100 Hz stereo samples to pcm, the first
  // after a seek landing at the seek target's time; false when the audio
  // stream has ended and nothing was appended.
  bool NextAudio(std::vector<int16_t>* pcm, size_t maxFrames);

 private:
  MediaFile() = default;
  bool ReadPacket();  // one packet into its stream's queue; false at the end
  bool DecodeVideo();
  bool DecodeAudio();

  FILE* file_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  int videoIndex_ = -1;
  int audioIndex_ = -1;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  SwsContext* sws_ = nullptr;      // to RGB24 rows
  SwsContext* swsBgra_ = nullptr;  // to 32-bit rows
  SwrContext* swr_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* picture_ = nullptr;  // the decoded video frame last taken
  std::deque<AVPacket*> videoPackets_;
  std::deque<AVPacket*> audioPackets_;
  bool demuxEnded_ = false;
  bool videoFlushed_ = false;
  bool audioFlushed_ = false;
  LONG width_ = 0;
  LONG height_ = 0;
  double fps_ = 25.0;
  LONGLONG durationFrames_ = 0;
  double origin_ = 0.0;  // seconds of the movie's first time stamp
  LONGLONG nextIndex_ = 0;
  LONGLONG seekFrame_ = 0;
  // Audio: samples owed at the start after a seek (silence), or to drop.
  bool audioStarted_ = false;
  std::vector<int16_t> audioPending_;
};

}  // namespace kp::dshow
