// movgen: writes test movies whose frames show their index, with tone bursts
// at chosen frames, or story movies of pictures, and lists the streams of a
// movie (tools/README.md).
//
//   movgen create OUT --codec mpeg1|mpeg4|theora|vp8 [--size WxH] [--fps N]
//                 [--frames N | --story FILE [--pictures DIR]]
//                 [--audio none|tone] [--burst FRAME]...
//                 [--audio-delay MS]
//   movgen probe FILE
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "tools/common/Tool.h"
#include "tools/movgen/MovieFrames.h"
#include "tools/movgen/Story.h"

namespace {

// The defaults and ranges given here repeat the initial values in Options and the checks in
// Create, and the codec list repeats PlanFor, so a change there has to be made here too.
const char kUsage[] =
    "usage: movgen create OUT --codec mpeg1|mpeg4|theora|vp8 [--size WxH] [--fps N]\n"
    "                     [--frames N | --story FILE [--pictures DIR]]\n"
    "                     [--audio none|tone] [--burst FRAME]...\n"
    "                     [--audio-delay MS]\n"
    "       movgen probe FILE\n"
    "\n"
    "create writes a movie whose frames show their index in large blocks:\n"
    "mpeg1 as MPEG program stream (MPEG-1 video, MP2 sound), mpeg4 as AVI\n"
    "(MPEG-4 part 2, MP2), theora as Ogg (Theora, Vorbis), vp8 as WebM (VP8,\n"
    "Vorbis). Defaults: 320x180, 30 fps, 30 frames, no sound. --audio tone adds\n"
    "44100 Hz stereo sound: 1 kHz bursts of 100 ms starting at each --burst\n"
    "frame (without bursts, one at frame 0); --audio-delay starts the sound\n"
    "stream MS milliseconds after the pictures (0 to 4000000). --story draws\n"
    "the frames from a story of pictures instead (its shots set the frame\n"
    "count; the pictures are found in --pictures DIR, else beside the story).\n"
    "probe lists the streams.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

constexpr kptool::Tool kTool("movgen", kUsage);

struct Options {
  std::string out;
  std::string codec;
  int width = 320;
  int height = 180;
  int fps = 30;
  int frames = 30;
  bool tone = false;
  int audioDelayMs = 0;
  // Frame numbers at which a burst starts. Left empty, EncodeAudioFrame puts a single burst at
  // frame 0.
  std::vector<int> bursts;
  // Not owned: it points at a local of Create, which outlives the Writer's work.
  const movgen::Story* story = nullptr;  // else frames showing their index
};

struct Plan {
  const char* container;
  const char* video;
  const char* audio;
};

// Turns the --codec word into FFmpeg's names for the muxer and the two encoders. An unknown word,
// or none given, returns false and leaves the plan untouched; Create then shows the usage text.
bool PlanFor(const std::string& codec, Plan* plan) {
  if (codec == "mpeg1")
    *plan = {"mpeg", "mpeg1video", "mp2"};
  else if (codec == "mpeg4")
    *plan = {"avi", "mpeg4", "mp2"};
  else if (codec == "theora")
    *plan = {"ogg", "libtheora", "libvorbis"};
  else if (codec == "vp8")
    *plan = {"webm", "libvpx", "libvorbis"};
  else
    return false;
  return true;
}

// Takes the whole text as a decimal number from low to high, both included. Text without digits or
// with something after them, such as 30x, fails and leaves *value alone. strtol clamps a number
// too big for long to the ends of long, which lie outside the ranges used here, so it is refused
// as well.
bool ParseInt(const char* text, int low, int high, int* value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Encodes and muxes one movie. Write sets up the FFmpeg pointers step by step and may stop at any
// step; as they start out null, the destructor can free whatever exists by then. frame_ and
// packet_ serve pictures and sound in turn. Use a new object for each movie, because Write
// overwrites the pointers without freeing them.
class Writer {
 public:
  ~Writer() {
    avcodec_free_context(&video_);
    avcodec_free_context(&audio_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    sws_freeContext(sws_);
    if (format_ != nullptr) {
      // The handle is stored in format_, so it has to be closed before format_ is freed. Muxers
      // flagged AVFMT_NOFILE have no handle to close here.
      if (format_->pb != nullptr && !(format_->oformat->flags & AVFMT_NOFILE))
        avio_closep(&format_->pb);
      avformat_free_context(format_);
    }
  }

  // FFmpeg fixes this order: the streams and their codec parameters must be complete before the
  // header, and the encoders must be drained before the trailer. On failure the output may be
  // partly written; Create then removes it.
  bool Write(const Options& o, const Plan& plan, std::string* error) {
    int r = avformat_alloc_output_context2(&format_, nullptr, plan.container, o.out.c_str());
    if (r < 0 || format_ == nullptr) return Fail("no muxer " + std::string(plan.container), error);
    if (!OpenVideo(o, plan, error)) return false;
    if (o.tone && !OpenAudio(plan, error)) return false;
    if ((r = avio_open(&format_->pb, o.out.c_str(), AVIO_FLAG_WRITE)) < 0)
      return Fail("cannot create " + o.out + ": " + AvError(r), error);
    // The muxer may choose another time_base for a stream here, which is why Drain rescales the
    // times of each packet.
    if ((r = avformat_write_header(format_, nullptr)) < 0)
      return Fail("cannot write the header: " + AvError(r), error);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    // Sound and pictures go in time order so the muxer interleaves them.
    const int64_t totalSamples =
        static_cast<int64_t>(std::llround(static_cast<double>(o.frames) * 44100.0 / o.fps));
    // Example with 30 frames at 30 fps and sound blocks of 1152 samples: totalSamples is 44100.
    // After picture 0 until is 1470, so two blocks go out and samplesDone is 2304; after picture 1
    // until is 2940 and one more block brings it to 3456.
    int64_t samplesDone = 0;
    for (int f = 0; f < o.frames; ++f) {
      if (!EncodeVideoFrame(o, f, error)) return false;
      // Worked out from the start each time instead of adding a rounded step, so rounding errors
      // do not pile up when fps does not divide 44100. For the last frame it equals totalSamples,
      // so no sound is left over.
      const int64_t until = static_cast<int64_t>(std::llround((f + 1) * 44100.0 / o.fps));
      while (audio_ != nullptr && samplesDone < std::min(until, totalSamples)) {
        if (!EncodeAudioFrame(o, &samplesDone, totalSamples, error)) return false;
      }
    }
    if (!Drain(video_, videoStream_, nullptr, error)) return false;
    if (audio_ != nullptr && !Drain(audio_, audioStream_, nullptr, error)) return false;
    if ((r = av_write_trailer(format_)) < 0)
      return Fail("cannot finish the file: " + AvError(r), error);
    return true;
  }

 private:
  static bool Fail(const std::string& message, std::string* error) {
    *error = message;
    return false;
  }

  bool OpenVideo(const Options& o, const Plan& plan, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(plan.video);
    if (codec == nullptr) return Fail("no encoder " + std::string(plan.video), error);
    videoStream_ = avformat_new_stream(format_, nullptr);
    video_ = avcodec_alloc_context3(codec);
    video_->width = o.width;
    video_->height = o.height;
    video_->time_base = AVRational{1, o.fps};
    video_->framerate = AVRational{o.fps, 1};
    // This format shares one colour sample between 2 x 2 pixels. Create accepts only even sizes,
    // so the blocks come out whole.
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->gop_size = 12;
    video_->max_b_frames = 0;
    // Grows with the pixels per second: 320 x 180 at 30 fps gives 1728000 / 4 + 200000 = 632000.
    video_->bit_rate = static_cast<int64_t>(o.width) * o.height * o.fps / 4 + 200000;
    video_->thread_count = 1;
    // Some containers keep the codec headers in the file header instead of in the stream. The
    // encoder must know this before it is opened, so that it puts them in its extradata.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Private options of the libvpx encoder, unknown to the others. They favour speed over
    // compression, and without look-ahead or alternate reference frames the encoder does not hold
    // pictures back.
    if (std::strcmp(plan.video, "libvpx") == 0) {
      av_opt_set(video_->priv_data, "deadline", "realtime", 0);
      av_opt_set_int(video_->priv_data, "cpu-used", 8, 0);
      av_opt_set_int(video_->priv_data, "auto-alt-ref", 0, 0);
      av_opt_set_int(video_->priv_data, "lag-in-frames", 0, 0);
    }
    int r = avcodec_open2(video_, codec, nullptr);
    if (r < 0) return Fail("cannot open " + std::string(plan.video) + ": " + AvError(r), error);
    // Has to follow avcodec_open2, which fills in the extradata that the muxer reads from
    // codecpar.
    avcodec_parameters_from_context(videoStream_->codecpar, video_);
    videoStream_->time_base = video_->time_base;
    videoStream_->avg_frame_rate = video_->framerate;
    sws_ = sws_getContext(o.width, o.height, AV_PIX_FMT_RGB24, o.width, o.height,
                          AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    return sws_ != nullptr || Fail("no colour converter", error);
  }

  bool OpenAudio(const Plan& plan, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder_by_name(plan.audio);
    if (codec == nullptr) return Fail("no encoder " + std::string(plan.audio), error);
    audioStream_ = avformat_new_stream(format_, nullptr);
    audio_ = avcodec_alloc_context3(codec);
    audio_->sample_rate = 44100;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&audio_->ch_layout, &stereo);
    // Takes the first format the encoder lists. EncodeAudioFrame can fill planar float and
    // interleaved 16-bit and refuses the rest.
    audio_->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    audio_->bit_rate = 192000;
    audio_->time_base = AVRational{1, 44100};
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = avcodec_open2(audio_, codec, nullptr);
    if (r < 0) return Fail("cannot open " + std::string(plan.audio) + ": " + AvError(r), error);
    avcodec_parameters_from_context(audioStream_->codecpar, audio_);
    audioStream_->time_base = audio_->time_base;
    return true;
  }

  bool EncodeVideoFrame(const Options& o, int index, std::string* error) {
    std::vector<uint8_t> rgb;
    if (o.story != nullptr)
      o.story->DrawFrame(index, o.width, o.height, &rgb);
    else
      movgen::DrawIndexFrame(index, o.width, o.height, &rgb);
    // The encoder may still hold a reference to the last buffer, so the frame gives it up and gets
    // a new one instead of being drawn over. Unref also resets the fields, so format and size must
    // be set again before av_frame_get_buffer, which needs them.
    av_frame_unref(frame_);
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = o.width;
    frame_->height = o.height;
    if (av_frame_get_buffer(frame_, 0) < 0) return Fail("out of memory", error);
    const uint8_t* src[1] = {rgb.data()};
    const int srcStride[1] = {o.width * 3};
    sws_scale(sws_, src, srcStride, 0, o.height, frame_->data, frame_->linesize);
    frame_->pts = index;
    return Send(video_, videoStream_, frame_, error);
  }

  // Encodes the block that starts at sample *done and moves *done on by the real samples in it.
  // The loop in Write keeps *done below total, so n is at least 1.
  bool EncodeAudioFrame(const Options& o, int64_t* done, int64_t total, std::string* error) {
    const int size = audio_->frame_size > 0 ? audio_->frame_size : 1024;
    const int n = static_cast<int>(std::min<int64_t>(size, total - *done));
    av_frame_unref(frame_);
    frame_->format = audio_->sample_fmt;
    // An encoder with a fixed block size gets full blocks, the last one filled up with silence: of
    // 44100 samples in blocks of 1152, the 39th block holds 324 and then 828 zeros.
    frame_->nb_samples = audio_->frame_size > 0 ? size : n;
    av_channel_layout_copy(&frame_->ch_layout, &audio_->ch_layout);
    frame_->sample_rate = 44100;
    if (av_frame_get_buffer(frame_, 0) < 0) return Fail("out of memory", error);
    const std::vector<int> bursts = o.bursts.empty() ? std::vector<int>{0} : o.bursts;
    for (int i = 0; i < frame_->nb_samples; ++i) {
      const int64_t t = *done + i;
      const float v = i < n ? movgen::ToneSample(t, o.fps, bursts) : 0.0f;
      if (audio_->sample_fmt == AV_SAMPLE_FMT_FLTP) {
        reinterpret_cast<float*>(frame_->data[0])[i] = v;
        reinterpret_cast<float*>(frame_->data[1])[i] = v;
      } else if (audio_->sample_fmt == AV_SAMPLE_FMT_S16) {
        const int16_t s = static_cast<int16_t>(std::lround(v * 32767.0f));
        reinterpret_cast<int16_t*>(frame_->data[0])[i * 2] = s;
        reinterpret_cast<int16_t*>(frame_->data[0])[i * 2 + 1] = s;
      } else {
        return Fail("unexpected sample format of the sound encoder", error);
      }
    }
    // The delay moves the timestamps, not the bursts within the sound: 500 ms adds 22050 ticks.
    // The product is taken in 64 bits, because 4000000 times 44100 does not fit in an int.
    frame_->pts = *done + static_cast<int64_t>(o.audioDelayMs) * 44100 / 1000;
    *done += n;
    return Send(audio_, audioStream_, frame_, error);
  }

  // Draining after each frame keeps the encoder's output queue from filling up. Otherwise
  // avcodec_send_frame could return EAGAIN, which counts as a failure here.
  bool Send(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* error) {
    const int r = avcodec_send_frame(codec, frame);
    if (r < 0) return Fail("cannot encode: " + AvError(r), error);
    return Drain(codec, stream, frame, error);
  }

  // Writes the packets the encoder has ready (all of them when frame is null).
  bool Drain(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* error) {
    // Ends the input so that the encoder gives out what it held back; no frame may follow.
    if (frame == nullptr) avcodec_send_frame(codec, nullptr);
    for (;;) {
      const int r = avcodec_receive_packet(codec, packet_);
      // EAGAIN means the encoder wants more input, EOF that a flush has delivered its last packet.
      // Both are normal ends.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return Fail("cannot encode: " + AvError(r), error);
      // From encoder ticks to the muxer's: frame 30 at 30 fps becomes 90000 in a stream that
      // counts 1/90000 s.
      av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      // Takes over the packet's data and leaves packet_ blank, so the next round can fill it
      // without an unref.
      const int w = av_interleaved_write_frame(format_, packet_);
      if (w < 0) return Fail("cannot write: " + AvError(w), error);
    }
  }

  AVFormatContext* format_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
};

// Reads the switches, checks that they fit together, loads the story if there is one and runs the
// Writer. argv starts after the command word. A switch without its value, an unknown switch or a
// second output name ends in the usage text.
int Create(int argc, char** argv) {
  Options o;
  std::string storyFile, picturesDir;
  bool framesGiven = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--codec" && hasValue) {
      o.codec = argv[++i];
    } else if (arg == "--size" && hasValue) {
      const std::string size = argv[++i];
      const size_t x = size.find('x');
      if (x == std::string::npos || !ParseInt(size.substr(0, x).c_str(), 2, 4096, &o.width) ||
          !ParseInt(size.substr(x + 1).c_str(), 2, 4096, &o.height) || o.width % 2 != 0 ||
          o.height % 2 != 0)
        return kTool.Fail("--size wants WxH, even numbers from 2 to 4096");
    } else if (arg == "--fps" && hasValue) {
      if (!ParseInt(argv[++i], 1, 120, &o.fps)) return kTool.Fail("--fps wants 1 to 120");
    } else if (arg == "--frames" && hasValue) {
      if (!ParseInt(argv[++i], 1, 100000, &o.frames))
        return kTool.Fail("--frames wants 1 to 100000");
      framesGiven = true;
    } else if (arg == "--story" && hasValue) {
      storyFile = argv[++i];
    } else if (arg == "--pictures" && hasValue) {
      picturesDir = argv[++i];
    } else if (arg == "--audio" && hasValue) {
      const std::string audio = argv[++i];
      if (audio != "none" && audio != "tone") return kTool.Fail("--audio wants none or tone");
      o.tone = audio == "tone";
    } else if (arg == "--audio-delay" && hasValue) {
      if (!ParseInt(argv[++i], 0, 4000000, &o.audioDelayMs))
        return kTool.Fail("--audio-delay wants 0 to 4000000 milliseconds");
    } else if (arg == "--burst" && hasValue) {
      int frame = 0;
      if (!ParseInt(argv[++i], 0, 100000, &frame))
        return kTool.Fail("--burst wants a frame number");
      o.bursts.push_back(frame);
    } else if (o.out.empty() && !arg.starts_with("--")) {
      o.out = arg;
    } else {
      return kTool.Usage();
    }
  }
  Plan plan{};
  if (o.out.empty() || !PlanFor(o.codec, &plan)) return kTool.Usage();
  // --pictures makes sense only with --story, and --story excludes --frames, as the shots set the
  // count.
  if (storyFile.empty() ? !picturesDir.empty() : framesGiven) return kTool.Usage();
  std::string error;
  movgen::Story story;
  if (!storyFile.empty()) {
    const std::filesystem::path file(storyFile);
    const std::filesystem::path pictures =
        picturesDir.empty() ? file.parent_path() : std::filesystem::path(picturesDir);
    if (!movgen::ReadStory(file, pictures, &story, &error))
      return kTool.Fail(storyFile + ": " + error);
    o.story = &story;
    o.frames = story.FrameCount();
  }
  Writer writer;
  if (!writer.Write(o, plan, &error)) {
    std::remove(o.out.c_str());
    return kTool.Fail(error);
  }
  return 0;
}

int Probe(int argc, char** argv) {
  if (argc != 1) return kTool.Usage();
  AVFormatContext* format = nullptr;
  // On failure avformat_open_input frees the context itself, so only the paths after it have to
  // close it.
  int r = avformat_open_input(&format, argv[0], nullptr, nullptr);
  if (r < 0) return kTool.Fail(std::string("cannot open ") + argv[0] + ": " + AvError(r));
  if ((r = avformat_find_stream_info(format, nullptr)) < 0) {
    avformat_close_input(&format);
    return kTool.Fail("cannot read the streams: " + AvError(r));
  }
  std::printf("format %s\n", format->iformat->name);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* s = format->streams[i];
    const AVCodecParameters* p = s->codecpar;
    const char* name = avcodec_get_name(p->codec_id);
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
      // The rate may be unknown; the check on den keeps av_q2d from dividing by zero.
      const AVRational rate = av_guess_frame_rate(format, const_cast<AVStream*>(s), nullptr);
      std::printf("stream %u video %s %dx%d %.3f fps\n", i, name, p->width, p->height,
                  rate.den != 0 ? av_q2d(rate) : 0.0);
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      std::printf("stream %u audio %s %d Hz %d channels\n", i, name, p->sample_rate,
                  p->ch_layout.nb_channels);
    } else {
      std::printf("stream %u other %s\n", i, name);
    }
  }
  avformat_close_input(&format);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  return kTool.RunCommand(argc, argv, {{"create", &Create}, {"probe", &Probe}});
}
