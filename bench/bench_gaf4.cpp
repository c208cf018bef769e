// GAF4 decode overhead: decoding a 1024x576 picture out of a GAF4 container
// (offset table, chunk directory, coding word, unscrambling every stream
// byte) against decoding the same PNG or JPEG stream from a plain file with
// the same loader, in the same run. Both read through file handles.
// Counter overhead_ratio = GAF4 time / plain stream time (1.0: no overhead).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Lib/user/gaf004/Gaf004Keys.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "Lib/user/gaf004/Gaf004Writer.h"
#include "Lib/user/gaf004/JpegWriter.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "bench/BenchSupport.h"
#include "win32/Win32.h"

namespace {

using kpbench::NowSeconds;

constexpr UINT kWidth = 1024;
constexpr UINT kHeight = 576;

// Write callback for both encoders: user must be the byte vector given to Setup, and every call
// adds to its end. Returning 0 reports success.
UINT Append(const void* data, UINT length, UINT, void* user) {
  auto* out = static_cast<std::vector<BYTE>*>(user);
  const BYTE* b = static_cast<const BYTE*>(data);
  out->insert(out->end(), b, b + length);
  return 0;
}
// The bytes already sit in memory, so there is nothing to flush.
UINT NoFlush(void*) { return 0; }

// Smooth gradients with a little noise: compresses like a background picture.
void ScenePixel(SEncodePixel* p, void*) {
  // The colour depends on the position alone, so both encoders get the same picture in every run.
  // The noise is the top four bits of a wrapping 32-bit sum, 0 to 15: x 1, y 0 gives 4, and so the
  // bytes 4, 8, 4, 255.
  const UINT x = p->x, y = p->y;
  const UINT noise = (x * 1103515245u + y * 12345u) >> 28;
  // May pass 255 and wrap: at x 1023 the sum is 255 plus noise, and noise 15 leaves 14.
  p->pixel[0] = static_cast<BYTE>((x >> 2) + noise);
  p->pixel[1] = static_cast<BYTE>((y * 255 / kHeight) ^ (noise << 1));
  p->pixel[2] = static_cast<BYTE>(((x + y) >> 3) + noise);
  p->pixel[3] = 255;
}

bool WriteFileBytes(const std::string& path, const std::vector<BYTE>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, since buffered bytes may reach the disk only then.
  return fclose(f) == 0 && ok;
}

// The streams as plain files and inside one GAF4 container, removed at exit.
class BenchFiles {
 public:
  // Encodes the picture to memory once per format, then writes those same bytes into the container
  // and into plain files. Both decodes thus work on identical streams, and the difference in time
  // comes from the container.
  BenchFiles() {
    m_dir = std::filesystem::temp_directory_path() / ("kp_bench_gaf4_" + std::to_string(getpid()));
    std::filesystem::create_directories(m_dir);
    RECT rect = {0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
    std::vector<BYTE> png, jpeg;
    CPngWriter pngWriter;
    pngWriter.Setup(Append, NoFlush, 0, 0, &png);
    CJpegWriter jpegWriter;
    jpegWriter.Setup(Append, NoFlush, &jpeg, 0, 0, 0);
    m_ok = pngWriter.Write(&rect, ScenePixel, nullptr, 2) == IMAGE_OK &&
           jpegWriter.Write(&rect, ScenePixel, nullptr, JPEG_WRITE_RGB, 90) == IMAGE_OK;
    CGaf004Writer writer;
    // The order of the AddPicture calls sets the numbers used everywhere below: 0 is the PNG, 1
    // the JPEG. Stream() and the benchmark's argument follow the same numbering.
    writer.AddPicture().chunks.push_back(
        MakeGaf4StreamChunk(kGaf4TagPicture, kGaf4CodingPng, png.data(), png.size()));
    writer.AddPicture().chunks.push_back(
        MakeGaf4StreamChunk(kGaf4TagPicture, kGaf4CodingJpeg, jpeg.data(), jpeg.size()));
    m_container = (m_dir / "bg0000.4ag").string();
    // The keys have to be set before WriteFile. They are made from this path, and the benchmark
    // derives its opening key from the same string, so the two must stay alike.
    writer.SetKeysFor4ag(m_container.c_str());
    // A failed encode stops the chain here, and nothing is written.
    m_ok = m_ok && writer.WriteFile(m_container.c_str()) == IMAGE_OK &&
           WriteFileBytes(Stream(0), png) && WriteFileBytes(Stream(1), jpeg);
  }
  ~BenchFiles() {
    std::error_code error;
    std::filesystem::remove_all(m_dir, error);
  }
  bool ok() const { return m_ok; }
  const std::string& container() const { return m_container; }
  std::string Stream(int picture) const {
    return (m_dir / (picture == 0 ? "plain.png" : "plain.jpg")).string();
  }

 private:
  std::filesystem::path m_dir;
  std::string m_container;
  bool m_ok = false;
};

const BenchFiles& Files() {
  static const BenchFiles files;
  return files;
}

// JPEG-form read over a handle (the PNG form is the library's ReadPngFromHandle).
UINT ReadJpegFromHandle(void* buffer, UINT* length, UINT, void* source) {
  DWORD read = 0;
  // length goes in as the space available and comes back as the bytes read. At the end of the file
  // ReadFile succeeds with fewer bytes or none, so only a real failure returns the error.
  if (!ReadFile(static_cast<SPngHandleSource*>(source)->handle, buffer, *length, &read, nullptr))
    return IMAGE_E_READ;
  *length = read;
  return 0;
}

// Describes 32-bit pixels with alpha in the top byte and rows of 4096 bytes. The result points
// into the vector, which must neither be resized nor go away while a decode uses it.
SImageDestination PlainDestination(std::vector<BYTE>& pixels) {
  SImageDestination d;
  memset(&d, 0, sizeof d);
  d.size = sizeof d;
  d.bits = pixels.data();
  d.pitch = static_cast<INT>(kWidth * 4);
  d.kind = IMAGE_DEST_PIXELS;
  d.bytesPerPixel = 4;
  d.redMask = 0x00FF0000;
  d.greenMask = 0x0000FF00;
  d.blueMask = 0x000000FF;
  d.alphaMask = 0xFF000000;
  d.channel = -1;
  return d;
}

void BM_Gaf4DecodeOverhead(benchmark::State& state) {
  const int picture = static_cast<int>(state.range(0));
  if (!Files().ok()) {
    state.SkipWithError("cannot write the bench files");
    return;
  }
  std::vector<BYTE> pixels(kWidth * kHeight * 4);

  // The plain stream and its loader.
  HANDLE plain = CreateFileA(Files().Stream(picture).c_str(), GENERIC_READ, FILE_SHARE_READ,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Both loaders share this source and its one file position. Only the loader that matches the
  // picture is run, and repeated decodes rely on the rewind callback to get back to the start.
  SPngHandleSource source = {plain, 0};
  CPngLoader png;
  CJpegLoader jpeg;
  png.Setup(ReadPngFromHandle, RewindPngHandle, 0, 0, &source);
  jpeg.Setup(ReadJpegFromHandle, RewindPngHandle, 0, 0, &source);

  // The container, opened once as a picture set is.
  CGaf004Loader gaf4;
  // One buffer serves for two keys in turn: the key from the path opens the file, then the key
  // from the generic content id replaces it through SetKey. The second step is skipped if opening
  // failed, so r keeps the first error.
  BYTE key[k4agKeyMaxLength];
  DWORD length = Derive4agKeyFromPath(Files().container().c_str(), key);
  ImageResult r = gaf4.OpenFile(Files().container().c_str(), key, length);
  length = Derive4agKey(k4agGenericContentId, key);
  if (r == IMAGE_OK) r = gaf4.SetKey(key, length);
  // Both openings are checked together here, before anything reads. The plain handle is closed
  // only if it was really opened.
  if (plain == INVALID_HANDLE_VALUE || r != IMAGE_OK) {
    if (plain != INVALID_HANDLE_VALUE) CloseHandle(plain);
    state.SkipWithError("cannot open the bench files");
    return;
  }

  double plainSeconds = 0, gaf4Seconds = 0;
  bool failed = false;
  unsigned turn = 0;
  for (auto _ : state) {
    // The destinations are filled in anew for each iteration, outside the timed part. Layout and
    // buffer are the same for both, so neither side pays for a different pixel conversion.
    SImageDestination plainDestination = PlainDestination(pixels);
    SGaf4Destination destination;
    memset(&destination, 0, sizeof destination);
    destination.size = sizeof destination;
    destination.kind = GAF4_DEST_PIXELS;
    destination.pitch = plainDestination.pitch;
    destination.redMask = plainDestination.redMask;
    destination.greenMask = plainDestination.greenMask;
    destination.blueMask = plainDestination.blueMask;
    destination.alphaMask = plainDestination.alphaMask;
    destination.bytesPerPixel = 4;
    destination.bits = pixels.data();

    // Alternate which decode runs first, so that neither gains from the other's caches.
    ImageResult a = IMAGE_OK, b = IMAGE_OK;
    // Even turns run the plain decode first, odd turns the GAF4 one.
    const bool gaf4First = (turn++ & 1) != 0;
    double t0 = 0, t1 = 0, t2 = 0;
    auto decodePlain = [&] {
      a = picture == 0 ? png.Decode(&plainDestination, 1, nullptr, nullptr)
                       : jpeg.Decode(&plainDestination, 1, nullptr, nullptr);
    };
    auto decodeGaf4 = [&] {
      b = gaf4.Decode(static_cast<UINT>(picture), &destination, 1, nullptr, nullptr);
    };
    t0 = NowSeconds();
    gaf4First ? decodeGaf4() : decodePlain();
    t1 = NowSeconds();
    gaf4First ? decodePlain() : decodeGaf4();
    t2 = NowSeconds();
    // The three time stamps bound two decodes, and the order decides whose is whose: on an odd
    // turn t1 - t0 belongs to GAF4 and t2 - t1 to the plain stream.
    plainSeconds += gaf4First ? t2 - t1 : t1 - t0;
    gaf4Seconds += gaf4First ? t1 - t0 : t2 - t1;
    benchmark::DoNotOptimize(pixels.data());
    // A failure is only noted here and reported after the loop, once the handle has been closed.
    if (a != IMAGE_OK || b != IMAGE_OK) failed = true;
  }
  CloseHandle(plain);
  if (failed) {
    state.SkipWithError("a decode failed");
    return;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = plainSeconds / n * 1e3;
  state.counters["gaf4_ms"] = gaf4Seconds / n * 1e3;
  // Dividing the sums equals dividing the means, as both cover the same iterations: 12 ms against
  // 10 ms gives 1.2.
  state.counters["overhead_ratio"] = gaf4Seconds / plainSeconds;
  state.SetLabel(picture == 0 ? "png 1024x576" : "jpeg 1024x576");
}
BENCHMARK(BM_Gaf4DecodeOverhead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
