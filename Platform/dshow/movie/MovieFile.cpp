// The movie module (libplatform_movie.so): MediaFile on FFmpeg, loaded by the
// platform layer the first time a movie is opened (dshow/DShowMedia.h).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include "dshow/DShowMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace kp::dshow {

namespace {

// One opened file on the demultiplexer and decoders of FFmpeg.
class MovieFile final : public MediaFile {
 public:
  ~MovieFile() override;
  static HRESULT Open(const std::string& hostPath, std::unique_ptr<MediaFile>* out);

  bool HasVideo() const override { return video_ != nullptr; }
  bool HasAudio() const override { return audio_ != nullptr; }
  LONG Width() const override { return width_; }
  LONG Height() const override { return height_; }
  double FramesPerSecond() const override { return fps_; }
  LONGLONG DurationFrames() const override { return durationFrames_; }
  void Seek(LONGLONG frame) override;
  bool NextVideoFrame(LONGLONG* index) override;
  bool PictureToRows(bool topDown, std::vector<BYTE>* rows) override;
  bool PictureToBgra(BYTE* bits, INT pitch, LONG width, LONG height) override;
  bool NextAudio(std::vector<int16_t>* pcm, size_t maxFrames) override;

 private:
  MovieFile() = default;
  bool ReadPacket();  // one packet into its stream's queue; false at the end
  bool DecodeVideo();
  bool DecodeAudio();
  // A resampler to the output's stereo 16-bit sound at kAudioRate from sound
  // of this layout, format and rate; false (and none) when none can be made.
  bool MakeResampler(const AVChannelLayout& layout, int format, int rate);
  // The resampler fits frame_: sound may change its channels, format or rate
  // from one frame to the next (MPEG audio changes its mode frame by frame).
  // What the one made before still holds goes to audioPending_ first, when
  // the sound has started. False when frame_ cannot be converted.
  bool FitResampler();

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
  // What swr_ was made for.
  AVChannelLayout swrLayout_{};
  int swrFormat_ = AV_SAMPLE_FMT_NONE;
  int swrRate_ = 0;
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
  // Audio: after a seek the first samples land at the target's time. A
  // stream that starts later owes silence first, counted rather than held
  // and never more than the rest of the movie.
  bool audioStarted_ = false;
  size_t silenceOwed_ = 0;  // frames
  std::vector<int16_t> audioPending_;
};

constexpr int kIoBufferSize = 32768;
// Frames larger than this are not decoded (no texture holds them).
constexpr int kMaxEdge = 8192;
// Packets queued for one stream while the other is read ahead.
constexpr size_t kMaxQueuedPackets = 4096;

int ReadFile(void* opaque, uint8_t* buffer, int size) {
  const size_t n = std::fread(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(opaque));
  if (n == 0) return AVERROR_EOF;
  return static_cast<int>(n);
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  FILE* file = static_cast<FILE*>(opaque);
  if (whence == AVSEEK_SIZE) {
    const long here = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size;
  }
  whence &= ~AVSEEK_FORCE;
  if (std::fseek(file, static_cast<long>(offset), whence) != 0) return -1;
  return std::ftell(file);
}

void FreePackets(std::deque<AVPacket*>& packets) {
  for (AVPacket* p : packets) av_packet_free(&p);
  packets.clear();
}

AVCodecContext* OpenDecoder(AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) return nullptr;
  if (avcodec_parameters_to_context(context, stream->codecpar) < 0) {
    avcodec_free_context(&context);
    return nullptr;
  }
  context->pkt_timebase = stream->time_base;
  context->thread_count = 1;
  if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
  return context;
}

MovieFile::~MovieFile() {
  FreePackets(videoPackets_);
  FreePackets(audioPackets_);
  av_frame_free(&frame_);
  av_frame_free(&picture_);
  sws_freeContext(sws_);
  sws_freeContext(swsBgra_);
  swr_free(&swr_);
  av_channel_layout_uninit(&swrLayout_);
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  if (format_ != nullptr) avformat_close_input(&format_);
  if (io_ != nullptr) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (file_ != nullptr) std::fclose(file_);
}

HRESULT MovieFile::Open(const std::string& hostPath, std::unique_ptr<MediaFile>* out) {
  av_log_set_level(AV_LOG_QUIET);
  std::unique_ptr<MovieFile> media(new MovieFile());
  media->file_ = std::fopen(hostPath.c_str(), "rb");
  if (media->file_ == nullptr) return errno == ENOENT ? HRESULT_FROM_WIN32(2u) : VFW_E_NOT_FOUND;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return E_OUTOFMEMORY;
  media->io_ =
      avio_alloc_context(buffer, kIoBufferSize, 0, media->file_, &ReadFile, nullptr, &SeekFile);
  if (media->io_ == nullptr) {
    av_free(buffer);
    return E_OUTOFMEMORY;
  }
  // The format is found by the content alone: no file name takes part.
  const AVInputFormat* input = nullptr;
  if (av_probe_input_buffer2(media->io_, &input, "", nullptr, 0, 0) < 0 || input == nullptr)
    return VFW_E_INVALID_FILE_FORMAT;
  media->format_ = avformat_alloc_context();
  if (media->format_ == nullptr) return E_OUTOFMEMORY;
  media->format_->pb = media->io_;
  media->format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&media->format_, "", input, nullptr) < 0) {
    media->format_ = nullptr;  // freed by the failed open
    return VFW_E_INVALID_FILE_FORMAT;
  }
  if (avformat_find_stream_info(media->format_, nullptr) < 0) return VFW_E_INVALID_FILE_FORMAT;
  media->videoIndex_ = av_find_best_stream(media->format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  media->audioIndex_ = av_find_best_stream(media->format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (media->videoIndex_ < 0) return VFW_E_UNSUPPORTED_STREAM;
  AVStream* video = media->format_->streams[media->videoIndex_];
  media->video_ = OpenDecoder(video);
  if (media->video_ == nullptr) return VFW_E_UNSUPPORTED_STREAM;
  media->width_ = media->video_->width;
  media->height_ = media->video_->height;
  if (media->width_ <= 0 || media->height_ <= 0 || media->width_ > kMaxEdge ||
      media->height_ > kMaxEdge)
    return VFW_E_UNSUPPORTED_STREAM;
  const AVRational rate = av_guess_frame_rate(media->format_, video, nullptr);
  if (rate.num > 0 && rate.den > 0) media->fps_ = av_q2d(rate);
  if (!(media->fps_ > 0.1 && media->fps_ < 1000.0)) media->fps_ = 25.0;
  if (media->format_->start_time != AV_NOPTS_VALUE)
    media->origin_ = static_cast<double>(media->format_->start_time) / AV_TIME_BASE;
  else if (video->start_time != AV_NOPTS_VALUE)
    media->origin_ = static_cast<double>(video->start_time) * av_q2d(video->time_base);
  double seconds = 0.0;
  if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
    seconds = static_cast<double>(video->duration) * av_q2d(video->time_base);
  else if (media->format_->duration != AV_NOPTS_VALUE && media->format_->duration > 0)
    seconds = static_cast<double>(media->format_->duration) / AV_TIME_BASE;
  media->durationFrames_ = video->nb_frames > 0
                               ? video->nb_frames
                               : static_cast<LONGLONG>(std::llround(seconds * media->fps_));
  if (video->nb_frames <= 0) {
    // Containers without a frame count (program streams, Ogg, WebM): the
    // video packets are counted once; the first run seeks back to the start.
    LONGLONG packets = 0;
    LONGLONG lastIndex = -1;
    AVPacket* packet = av_packet_alloc();
    while (packet != nullptr && av_read_frame(media->format_, packet) >= 0) {
      if (packet->stream_index == media->videoIndex_) {
        ++packets;
        if (packet->pts != AV_NOPTS_VALUE) {
          const double at =
              static_cast<double>(packet->pts) * av_q2d(video->time_base) - media->origin_;
          lastIndex = std::max<LONGLONG>(lastIndex, std::llround(at * media->fps_));
        }
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (packets > 0) media->durationFrames_ = std::max(packets, lastIndex + 1);
    media->demuxEnded_ = true;
  }
  media->durationFrames_ = std::max<LONGLONG>(media->durationFrames_, 1);

  if (media->audioIndex_ >= 0) {
    AVStream* audio = media->format_->streams[media->audioIndex_];
    media->audio_ = OpenDecoder(audio);
    if (media->audio_ != nullptr &&
        !media->MakeResampler(media->audio_->ch_layout, media->audio_->sample_fmt,
                              media->audio_->sample_rate))
      avcodec_free_context(&media->audio_);
    if (media->audio_ == nullptr) media->audioIndex_ = -1;
  }
  media->frame_ = av_frame_alloc();
  media->picture_ = av_frame_alloc();
  if (media->frame_ == nullptr || media->picture_ == nullptr) return E_OUTOFMEMORY;
  *out = std::move(media);
  return S_OK;
}

bool MovieFile::ReadPacket() {
  if (demuxEnded_) return false;
  if (videoPackets_.size() + audioPackets_.size() > kMaxQueuedPackets) {
    // A stream read far ahead of the other: drop the oldest audio.
    if (!audioPackets_.empty()) {
      av_packet_free(&audioPackets_.front());
      audioPackets_.pop_front();
    }
  }
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return false;
  for (;;) {
    if (av_read_frame(format_, packet) < 0) {
      av_packet_free(&packet);
      demuxEnded_ = true;
      return false;
    }
    if (packet->stream_index == videoIndex_) {
      videoPackets_.push_back(packet);
      return true;
    }
    if (packet->stream_index == audioIndex_ && audio_ != nullptr) {
      audioPackets_.push_back(packet);
      return true;
    }
    av_packet_unref(packet);
  }
}

void MovieFile::Seek(LONGLONG frame) {
  frame = std::clamp<LONGLONG>(frame, 0, std::max<LONGLONG>(durationFrames_ - 1, 0));
  FreePackets(videoPackets_);
  FreePackets(audioPackets_);
  av_frame_unref(picture_);
  avcodec_flush_buffers(video_);
  if (audio_ != nullptr) avcodec_flush_buffers(audio_);
  if (swr_ != nullptr) swr_init(swr_);
  const double seconds = origin_ + static_cast<double>(frame) / fps_;
  AVStream* video = format_->streams[videoIndex_];
  const int64_t target = static_cast<int64_t>(seconds / av_q2d(video->time_base));
  if (av_seek_frame(format_, videoIndex_, target, AVSEEK_FLAG_BACKWARD) < 0)
    av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);
  demuxEnded_ = false;
  videoFlushed_ = false;
  audioFlushed_ = false;
  seekFrame_ = frame;
  nextIndex_ = 0;
  audioStarted_ = false;
  silenceOwed_ = 0;
  audioPending_.clear();
}

bool MovieFile::DecodeVideo() {
  for (;;) {
    const int r = avcodec_receive_frame(video_, frame_);
    if (r == 0) return true;
    if (r == AVERROR_EOF) return false;
    if (r != AVERROR(EAGAIN)) return false;
    if (videoPackets_.empty() && !ReadPacket()) {
      if (!videoPackets_.empty()) continue;
      if (videoFlushed_) return false;
      videoFlushed_ = true;
      avcodec_send_packet(video_, nullptr);
      continue;
    }
    if (videoPackets_.empty()) continue;
    AVPacket* packet = videoPackets_.front();
    videoPackets_.pop_front();
    avcodec_send_packet(video_, packet);  // a damaged packet is skipped
    av_packet_free(&packet);
  }
}

bool MovieFile::NextVideoFrame(LONGLONG* index) {
  av_frame_unref(picture_);
  for (;;) {
    if (!DecodeVideo()) return false;
    const AVStream* video = format_->streams[videoIndex_];
    const int64_t pts = frame_->best_effort_timestamp;
    LONGLONG frameIndex = nextIndex_;
    if (pts != AV_NOPTS_VALUE) {
      const double seconds = static_cast<double>(pts) * av_q2d(video->time_base) - origin_;
      frameIndex = static_cast<LONGLONG>(std::llround(seconds * fps_));
    }
    if (frameIndex < nextIndex_) frameIndex = nextIndex_;
    nextIndex_ = frameIndex + 1;
    if (frameIndex < seekFrame_) {
      av_frame_unref(frame_);
      continue;
    }
    if (frame_->width != width_ || frame_->height != height_) {
      av_frame_unref(frame_);
      continue;  // a change of size mid-stream is not followed
    }
    // A picture no converter takes ends the video as the end of the stream does.
    sws_ = sws_getCachedContext(sws_, width_, height_, static_cast<AVPixelFormat>(frame_->format),
                                width_, height_, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr,
                                nullptr);
    if (sws_ == nullptr) {
      av_frame_unref(frame_);
      return false;
    }
    av_frame_move_ref(picture_, frame_);
    *index = frameIndex;
    return true;
  }
}

bool MovieFile::PictureToRows(bool topDown, std::vector<BYTE>* rows) {
  if (picture_->data[0] == nullptr || sws_ == nullptr) return false;
  const int stride = (width_ * 3 + 3) & ~3;
  rows->resize(static_cast<size_t>(stride) * height_);
  uint8_t* planes[4] = {rows->data(), nullptr, nullptr, nullptr};
  int strides[4] = {stride, 0, 0, 0};
  if (!topDown) {
    planes[0] = rows->data() + static_cast<size_t>(stride) * (height_ - 1);
    strides[0] = -stride;
  }
  sws_scale(sws_, picture_->data, picture_->linesize, 0, height_, planes, strides);
  return true;
}

bool MovieFile::PictureToBgra(BYTE* bits, INT pitch, LONG width, LONG height) {
  if (picture_->data[0] == nullptr || bits == nullptr || width != width_ || height != height_ ||
      pitch < width * 4)
    return false;
  swsBgra_ =
      sws_getCachedContext(swsBgra_, width_, height_, static_cast<AVPixelFormat>(picture_->format),
                           width_, height_, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  if (swsBgra_ == nullptr) return false;
  uint8_t* planes[4] = {bits, nullptr, nullptr, nullptr};
  int strides[4] = {pitch, 0, 0, 0};
  sws_scale(swsBgra_, picture_->data, picture_->linesize, 0, height_, planes, strides);
  return true;
}

bool MovieFile::DecodeAudio() {
  for (;;) {
    const int r = avcodec_receive_frame(audio_, frame_);
    if (r == 0) return true;
    if (r != AVERROR(EAGAIN)) return false;
    if (audioPackets_.empty()) {
      while (audioPackets_.empty() && ReadPacket()) {
      }
    }
    if (audioPackets_.empty()) {
      if (audioFlushed_) return false;
      audioFlushed_ = true;
      avcodec_send_packet(audio_, nullptr);
      continue;
    }
    AVPacket* packet = audioPackets_.front();
    audioPackets_.pop_front();
    avcodec_send_packet(audio_, packet);
    av_packet_free(&packet);
  }
}

bool MovieFile::MakeResampler(const AVChannelLayout& layout, int format, int rate) {
  swr_free(&swr_);
  av_channel_layout_uninit(&swrLayout_);
  swrFormat_ = AV_SAMPLE_FMT_NONE;
  swrRate_ = 0;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (av_channel_layout_copy(&swrLayout_, &layout) < 0 ||
      swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_S16, kAudioRate, &swrLayout_,
                          static_cast<AVSampleFormat>(format), rate, 0, nullptr) < 0 ||
      swr_init(swr_) < 0) {
    swr_free(&swr_);
    av_channel_layout_uninit(&swrLayout_);
    return false;
  }
  swrFormat_ = format;
  swrRate_ = rate;
  return true;
}

bool MovieFile::FitResampler() {
  if (swr_ != nullptr && frame_->format == swrFormat_ && frame_->sample_rate == swrRate_ &&
      av_channel_layout_compare(&frame_->ch_layout, &swrLayout_) == 0)
    return true;
  if (swr_ != nullptr && audioStarted_) {
    // The samples the resampler still holds come before this frame's.
    const int held = swr_get_out_samples(swr_, 0);
    if (held > 0) {
      std::vector<int16_t> rest(static_cast<size_t>(held) * 2);
      uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(rest.data())};
      const int got = swr_convert(swr_, outPlanes, held, nullptr, 0);
      if (got > 0) audioPending_.insert(audioPending_.end(), rest.begin(), rest.begin() + got * 2);
    }
  }
  return MakeResampler(frame_->ch_layout, frame_->format, frame_->sample_rate);
}

bool MovieFile::NextAudio(std::vector<int16_t>* pcm, size_t maxFrames) {
  if (audio_ == nullptr) return false;
  const size_t before = pcm->size();
  // Silence owed comes before any sample decoded after it.
  const auto payOwed = [&] {
    const size_t n = std::min(silenceOwed_, maxFrames);
    pcm->insert(pcm->end(), n * 2, 0);
    silenceOwed_ -= n;
    return n > 0;
  };
  if (silenceOwed_ > 0) return payOwed();
  while (audioPending_.size() / 2 < maxFrames) {
    if (!DecodeAudio()) break;
    if (!FitResampler()) {
      av_frame_unref(frame_);  // sound no resampler takes is left out
      continue;
    }
    const AVStream* stream = format_->streams[audioIndex_];
    const int64_t pts = frame_->best_effort_timestamp;
    const int outCapacity = swr_get_out_samples(swr_, frame_->nb_samples) + 32;
    std::vector<int16_t> converted(static_cast<size_t>(outCapacity) * 2);
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(converted.data())};
    const int got =
        swr_convert(swr_, outPlanes, outCapacity,
                    const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
    av_frame_unref(frame_);
    if (got <= 0) continue;
    converted.resize(static_cast<size_t>(got) * 2);
    if (!audioStarted_) {
      // The first samples after a seek start at the target's time: silence
      // fills a gap before the stream's first sample, earlier samples go.
      audioStarted_ = true;
      const double target = static_cast<double>(seekFrame_) / fps_;
      double first = target;
      if (pts != AV_NOPTS_VALUE)
        first = static_cast<double>(pts) * av_q2d(stream->time_base) - origin_;
      // A stream starting past the movie's end is heard after its end, not
      // after the whole gap; one starting before the movie's start by more
      // than its length has nothing left to drop beyond that length.
      const double rest = static_cast<double>(durationFrames_ - seekFrame_) / fps_;
      const double length = static_cast<double>(durationFrames_) / fps_;
      const double gap = std::clamp(first - target, -length, rest);
      const long long offset = std::llround(gap * kAudioRate);
      if (offset > 0) {
        silenceOwed_ = static_cast<size_t>(offset);
      } else if (offset < 0) {
        const size_t drop = std::min(converted.size(), static_cast<size_t>(-offset) * 2);
        converted.erase(converted.begin(), converted.begin() + static_cast<long>(drop));
        if (converted.empty()) audioStarted_ = false;
      }
    }
    audioPending_.insert(audioPending_.end(), converted.begin(), converted.end());
  }
  if (silenceOwed_ > 0) return payOwed();
  const size_t take = std::min(audioPending_.size(), maxFrames * 2);
  pcm->insert(pcm->end(), audioPending_.begin(), audioPending_.begin() + static_cast<long>(take));
  audioPending_.erase(audioPending_.begin(), audioPending_.begin() + static_cast<long>(take));
  return pcm->size() > before;
}

}  // namespace

}  // namespace kp::dshow

extern "C" const KpMovieTable* KpMovieModuleTable() {
  static constexpr KpMovieTable kTable{sizeof(KpMovieTable), &kp::dshow::MovieFile::Open};
  return &kTable;
}
