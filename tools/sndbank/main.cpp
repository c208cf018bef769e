// sndbank: writes, lists and extracts sound banks, and makes the Ogg Vorbis
// files they hold.
//
//   sndbank create OUT FILE.ogg[@LOOPSTART[,SAMPLES]]...
//   sndbank list BANK
//   sndbank extract BANK N OUT.ogg
//   sndbank tone OUT.ogg --seconds S [--rate R] [--channels C] [--hz F]
//   sndbank encode IN.wav OUT.ogg
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/Tool.h"

namespace {

// Packs Ogg Vorbis streams into sound banks, takes them out again, and encodes new streams. Create
// and ReadIndex share one layout: a u32 1, the 16-byte entries, then the streams. The number of
// entries is not stored and has to be worked out from the first entry's offset. List and Extract
// both load a bank with ReadIndex and ask InsideFile about an entry before its stream is read.
// Tone and EncodeWav each prepare interleaved 16-bit samples and hand them to Encode, which
// returns the finished stream in memory.
const char kUsage[] =
    "usage: sndbank create OUT FILE.ogg[@LOOPSTART[,SAMPLES]]...\n"
    "       sndbank list BANK\n"
    "       sndbank extract BANK N OUT.ogg\n"
    "       sndbank tone OUT.ogg --seconds S [--rate R] [--channels C] [--hz F]\n"
    "       sndbank encode IN.wav OUT.ogg\n"
    "\n"
    "create   writes the sound bank OUT: a u32 1, one 16-byte entry per FILE\n"
    "         (stream length, absolute offset, loop start and sample count in\n"
    "         sample frames, little-endian u32 each), then the files' bytes in\n"
    "         the order given. LOOPSTART defaults to 0 and SAMPLES to 0 (the\n"
    "         player then asks the decoder for the length).\n"
    "list     prints one line per entry: INDEX length=L offset=O loop=S\n"
    "         samples=N decoded=D channels=C rate=R, where D, C and R come from\n"
    "         decoding the stream (decoded=error when it does not decode).\n"
    "extract  writes entry N's stream to OUT.ogg.\n"
    "tone     encodes S seconds (rounded to whole frames) of a sine of F Hz\n"
    "         (default 440; the right channel at 5/4 F) at R Hz (default\n"
    "         44100) with C channels (1 or 2, default 2).\n"
    "encode   encodes a 16-bit PCM WAV file.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

constexpr kptool::Tool kTool("sndbank", kUsage);

// Writes the low byte first whatever the byte order of the host: 0x102 becomes 02 01 00 00.
void PutU32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Does no bounds check, so the caller must know that four bytes exist at this position. The cast
// to unsigned char keeps bytes of 0x80 and above from being sign-extended into the value.
uint32_t GetU32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool ParseUnsigned(const std::string& text, unsigned long long limit, unsigned long long* out) {
  // strtoull would skip spaces and accept a sign, even wrapping "-1" to a huge value, so the first
  // character has to be a digit. On failure the output is left as it was.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value > limit) return false;
  *out = value;
  return true;
}

// --- create, list, extract ------------------------------------------------------

struct Entry {
  // Create and ReadIndex fill these by position, and their order is also the order in the file, so
  // it must not change.
  uint32_t length, offset, loopStart, samples;
};

int Create(int argc, char** argv) {
  // The count includes the program name and the command, so 4 means an output and at least one
  // input file.
  if (argc < 4) return kTool.Usage();
  std::vector<Entry> entries;
  std::vector<std::string> streams;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    unsigned long long loopStart = 0, samples = 0;
    const size_t at = arg.rfind('@');
    if (at != std::string::npos) {
      std::string numbers = arg.substr(at + 1);
      arg.resize(at);
      const size_t comma = numbers.find(',');
      // For "x.ogg@100,5000" the part after the comma gives 5000 samples, then the text is cut to
      // "100" for the loop start.
      if (comma != std::string::npos) {
        if (!ParseUnsigned(numbers.substr(comma + 1), 0xFFFFFFFFull, &samples))
          return kTool.Usage();
        numbers.resize(comma);
      }
      if (!ParseUnsigned(numbers, 0xFFFFFFFFull, &loopStart)) return kTool.Usage();
    }
    std::string bytes;
    if (!kptool::ReadWholeFile(arg, &bytes)) return kTool.Fail("cannot read " + arg);
    // The offset stays 0 for now, because it depends on the number of entries, which is known only
    // after the last argument.
    entries.push_back({static_cast<uint32_t>(bytes.size()), 0, static_cast<uint32_t>(loopStart),
                       static_cast<uint32_t>(samples)});
    streams.push_back(std::move(bytes));
  }
  // Streams start right after the index. Two files of 100 and 50 bytes get offsets 4 + 32 = 36 and
  // 136, and the bank is 186 bytes long.
  uint64_t offset = 4 + 16 * uint64_t{entries.size()};
  for (Entry& e : entries) {
    e.offset = static_cast<uint32_t>(offset);
    offset += e.length;
  }
  // The offsets were already cut to 32 bits in the loop, but the 64-bit total is at least as large
  // as each offset and length, so if it fits they all did.
  if (offset > 0xFFFFFFFFull) return kTool.Fail("the bank would be larger than 4 GiB");
  std::string out;
  PutU32(&out, 1);
  for (const Entry& e : entries) {
    PutU32(&out, e.length);
    PutU32(&out, e.offset);
    PutU32(&out, e.loopStart);
    PutU32(&out, e.samples);
  }
  for (const std::string& s : streams) out += s;
  if (!kptool::WriteWholeFile(argv[2], out))
    return kTool.Fail(std::string("cannot write ") + argv[2]);
  return 0;
}

// Reads the index of a bank; false (with a message printed) when it is not one.
bool ReadIndex(const std::string& path, std::string* bytes, std::vector<Entry>* entries) {
  if (!kptool::ReadWholeFile(path, bytes)) {
    kTool.Fail("cannot read " + path);
    return false;
  }
  // Twenty bytes hold the leading u32 and one entry. Position 8 is the first entry's offset, which
  // cannot be below 20 because its stream lies after the index.
  if (bytes->size() < 20 || GetU32(*bytes, 0) != 1 || GetU32(*bytes, 8) < 20) {
    kTool.Fail(path + " is not a sound bank");
    return false;
  }
  // The first stream begins where the index ends, so its offset gives the count: 36 means (36 - 4)
  // / 16 = 2 entries. The division rounds down, so 40 gives 2 as well.
  const uint32_t count = (GetU32(*bytes, 8) - 4) / 16;
  // This has to come before the loop, since GetU32 does not check its position.
  if (4 + 16 * uint64_t{count} > bytes->size()) {
    kTool.Fail(path + ": the index runs past the end of the file");
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = 4 + 16 * size_t{i};
    entries->push_back({GetU32(*bytes, at), GetU32(*bytes, at + 4), GetU32(*bytes, at + 8),
                        GetU32(*bytes, at + 12)});
  }
  return true;
}

bool InsideFile(const Entry& e, const std::string& bytes) {
  // The sum is made in 64 bits. In 32 bits, offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10
  // and pass.
  return uint64_t{e.offset} + e.length <= bytes.size();
}

// A read position over bytes owned by someone else, which must outlive it. position never goes
// above size; MemoryRead relies on that when it subtracts the two.
struct MemoryStream {
  const char* data;
  size_t size;
  size_t position;
};

// Follows fread: it returns the number of whole items, fewer near the end and 0 at the end.
size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
  auto* s = static_cast<MemoryStream*>(source);
  const size_t wanted = size * count;
  const size_t n = std::min(wanted, s->size - s->position);
  std::memcpy(out, s->data + s->position, n);
  s->position += n;
  return size ? n / size : 0;
}

// Follows fseek. A target outside the data returns -1 and leaves the position alone, while a
// target exactly at the end is allowed, which the decoder needs in order to find the length.
int MemorySeek(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(source);
  const ogg_int64_t base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? static_cast<ogg_int64_t>(s->position)
                                                : static_cast<ogg_int64_t>(s->size);
  const ogg_int64_t target = base + offset;
  if (target < 0 || target > static_cast<ogg_int64_t>(s->size)) return -1;
  s->position = static_cast<size_t>(target);
  return 0;
}

long MemoryTell(void* source) {
  return static_cast<long>(static_cast<MemoryStream*>(source)->position);
}

int List(int argc, char** argv) {
  if (argc != 3) return kTool.Usage();
  std::string bytes;
  std::vector<Entry> entries;
  if (!ReadIndex(argv[2], &bytes, &entries)) return 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    std::printf("%zu length=%u offset=%u loop=%u samples=%u", i, e.length, e.offset, e.loopStart,
                e.samples);
    OggVorbis_File vf;
    MemoryStream stream{bytes.data() + e.offset, e.length, 0};
    // There is no close callback because the bytes belong to the string in List.
    const ov_callbacks callbacks{&MemoryRead, &MemorySeek, nullptr, &MemoryTell};
    // InsideFile is tested first so that the decoder never sees a range outside the bank. An entry
    // that fails either test is only marked in its line; the listing goes on and the exit status
    // stays 0.
    if (InsideFile(e, bytes) && ov_open_callbacks(&stream, &vf, nullptr, 0, callbacks) == 0) {
      const vorbis_info* info = ov_info(&vf, -1);
      // With -1, ov_pcm_total counts the sample frames of the entire stream.
      std::printf(" decoded=%lld channels=%d rate=%ld\n",
                  static_cast<long long>(ov_pcm_total(&vf, -1)), info->channels, info->rate);
      ov_clear(&vf);
    } else {
      std::printf(" decoded=error\n");
    }
  }
  return 0;
}

int Extract(int argc, char** argv) {
  if (argc != 5) return kTool.Usage();
  unsigned long long index = 0;
  // A malformed index is a usage error, while a well-formed one past the last entry is reported
  // below as a failure.
  if (!ParseUnsigned(argv[3], 0xFFFFFFFFull, &index)) return kTool.Usage();
  std::string bytes;
  std::vector<Entry> entries;
  if (!ReadIndex(argv[2], &bytes, &entries)) return 1;
  if (index >= entries.size()) return kTool.Fail("no entry " + std::to_string(index));
  const Entry& e = entries[index];
  if (!InsideFile(e, bytes))
    return kTool.Fail("entry " + std::to_string(index) + " runs past the end of the file");
  if (!kptool::WriteWholeFile(argv[4], bytes.substr(e.offset, e.length)))
    return kTool.Fail(std::string("cannot write ") + argv[4]);
  return 0;
}

// --- encoding ---------------------------------------------------------------------

// Encodes interleaved 16-bit samples as one Ogg Vorbis stream (quality 0.4;
// a fixed serial number, so the same input gives the same bytes).
bool Encode(const std::vector<int16_t>& samples, int channels, long rate, std::string* out) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0) {
    // Nothing but info has been set up at this point, so it is all there is to release.
    vorbis_info_clear(&info);
    return false;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x4B53424E);
  ogg_page page;
  ogg_packet packet;
  auto writePage = [&] {
    out->append(reinterpret_cast<char*>(page.header), page.header_len)
        .append(reinterpret_cast<char*>(page.body), page.body_len);
  };

  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  // Vorbis requires these three headers first and in this order. The flush after them closes the
  // page, so that audio data begins on a fresh one.
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &headerComment);
  ogg_stream_packetin(&os, &headerCode);
  while (ogg_stream_flush(&os, &page) != 0) writePage();

  const size_t frames = samples.size() / channels;
  size_t done = 0;
  bool ended = false;
  while (!ended) {
    // Feeds up to 1024 frames at a time, then 0 to mark the end of the input. 2500 frames go in as
    // 1024, 1024, 452 and 0.
    const size_t n = std::min<size_t>(1024, frames - done);
    if (n == 0) {
      vorbis_analysis_wrote(&dsp, 0);
    } else {
      // The encoder wants one float array per channel instead of interleaved samples. Dividing by
      // 32768 maps the 16-bit range to -1.0 up to just below 1.0, so 16384 becomes 0.5.
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
          buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      done += n;
    }
    // Each write may complete no block, one or several, so everything that is ready is drained
    // before more samples go in. Blocks become packets and packets become pages; a page is written
    // only once it is full or ends the stream.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) {
          writePage();
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
    // Without this the loop would go on submitting an empty write if no end page had come out.
    if (n == 0 && !ended) {  // flush whatever is left
      while (ogg_stream_flush(&os, &page) != 0) writePage();
      ended = true;
    }
  }
  // info goes last because dsp still refers to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return true;
}

int Tone(int argc, char** argv) {
  if (argc < 3) return kTool.Usage();
  // A negative value means --seconds was not given; the test after the loop relies on this, since
  // accepted values are 0 or more.
  double seconds = -1, hz = 440;
  unsigned long long rate = 44100, channels = 2;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option takes a value, so one standing last on the line is an error.
    if (i + 1 >= argc) return kTool.Usage();
    const std::string value = argv[++i];
    char* end = nullptr;
    if (arg == "--seconds") {
      seconds = std::strtod(value.c_str(), &end);
      // The negated comparison also refuses "nan", which strtod accepts and which would pass a
      // plain seconds < 0 test.
      if (*end != '\0' || !(seconds >= 0) || seconds > 3600) return kTool.Usage();
    } else if (arg == "--hz") {
      hz = std::strtod(value.c_str(), &end);
      if (*end != '\0' || !(hz > 0)) return kTool.Usage();
    } else if (arg == "--rate") {
      if (!ParseUnsigned(value, 192000, &rate) || rate < 1000) return kTool.Usage();
    } else if (arg == "--channels") {
      if (!ParseUnsigned(value, 2, &channels) || channels < 1) return kTool.Usage();
    } else {
      return kTool.Usage();
    }
  }
  if (seconds < 0) return kTool.Usage();
  // Rounds to the nearest frame: 0.5 seconds at 44100 Hz is 22050 frames, and 1.0001 seconds is
  // 44104.
  const auto frames = static_cast<size_t>(std::llround(seconds * static_cast<double>(rate)));
  std::vector<int16_t> samples(frames * channels);
  const double pi = std::acos(-1.0);
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c) {
      const double f = c == 0 ? hz : hz * 1.25;
      // The peak of 16000 is about half of the 16-bit range, so the rounded value always fits the
      // cast.
      samples[i * channels + c] = static_cast<int16_t>(
          std::lround(16000.0 * std::sin(2 * pi * f * static_cast<double>(i) / rate)));
    }
  std::string out;
  if (!Encode(samples, static_cast<int>(channels), static_cast<long>(rate), &out))
    return kTool.Fail("the encoder does not take this rate and channel count");
  if (!kptool::WriteWholeFile(argv[2], out))
    return kTool.Fail(std::string("cannot write ") + argv[2]);
  return 0;
}

// Reads a RIFF WAVE file of 16-bit PCM.
bool ReadWav(const std::string& bytes, std::vector<int16_t>* samples, int* channels, long* rate,
             std::string* error) {
  // The size field at position 4 is not used; the chunk walk below goes by the real length of the
  // file.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    *error = "not a WAV file";
    return false;
  }
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const uint64_t size = GetU32(bytes, at + 4);
    const size_t body = at + 8;
    if (body + size > bytes.size()) {
      *error = "chunk \"" + id + "\" runs past the end of the file";
      return false;
    }
    // Only the first 16 bytes of the chunk are used, so longer forms are fine. A shorter one is
    // skipped, and a following "data" chunk is then refused.
    if (id == "fmt " && size >= 16) {
      const unsigned tag = static_cast<unsigned char>(bytes[body]) |
                           (static_cast<unsigned char>(bytes[body + 1]) << 8);
      *channels = static_cast<unsigned char>(bytes[body + 2]) |
                  (static_cast<unsigned char>(bytes[body + 3]) << 8);
      *rate = static_cast<long>(GetU32(bytes, body + 4));
      const unsigned bits = static_cast<unsigned char>(bytes[body + 14]) |
                            (static_cast<unsigned char>(bytes[body + 15]) << 8);
      // Tag 1 is plain PCM; other tags are refused even with 16-bit samples. At least one channel
      // is required because the frame count below divides by it.
      if (tag != 1 || bits != 16 || *channels < 1 || *channels > 255) {
        *error = "only 16-bit PCM WAV files are encoded";
        return false;
      }
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) {
        *error = "\"data\" before \"fmt \"";
        return false;
      }
      // A frame takes 2 bytes per channel and an incomplete last one is dropped: 10 bytes of
      // stereo give 2 frames, so 4 samples and 8 bytes are copied.
      const size_t frames = size / (2 * static_cast<size_t>(*channels));
      samples->resize(frames * *channels);
      // WAV samples are little-endian, so this direct copy relies on a host with the same byte
      // order.
      std::memcpy(samples->data(), bytes.data() + body, samples->size() * 2);
      return true;
    }
    // RIFF pads chunks to an even length without counting the pad byte: a chunk at 12 with size 5
    // is followed by one at 12 + 8 + 5 + 1 = 26.
    at = body + size + (size & 1);
  }
  *error = "no \"fmt \" and \"data\" chunks";
  return false;
}

int EncodeWav(int argc, char** argv) {
  if (argc != 4) return kTool.Usage();
  std::string bytes, error;
  if (!kptool::ReadWholeFile(argv[2], &bytes))
    return kTool.Fail(std::string("cannot read ") + argv[2]);
  std::vector<int16_t> samples;
  int channels = 0;
  long rate = 0;
  if (!ReadWav(bytes, &samples, &channels, &rate, &error))
    return kTool.Fail(std::string(argv[2]) + ": " + error);
  std::string out;
  if (!Encode(samples, channels, rate, &out))
    return kTool.Fail("the encoder does not take this rate and channel count");
  if (!kptool::WriteWholeFile(argv[3], out))
    return kTool.Fail(std::string("cannot write ") + argv[3]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return kTool.Usage();
  const std::string command = argv[1];
  // Handlers get the whole command line, so their own arguments start at argv[2].
  if (command == "create") return Create(argc, argv);
  if (command == "list") return List(argc, argv);
  if (command == "extract") return Extract(argc, argv);
  if (command == "tone") return Tone(argc, argv);
  if (command == "encode") return EncodeWav(argc, argv);
  if (command == "--help") return kTool.Help();
  return kTool.Usage();
}
