// PNG and JPEG decoding through the picture loaders into a 32-bit ARGB
// destination, each timed against the libraries' own plain decode of the same
// bytes in the same run:
//   PNG:  ratio = CPngLoader::Decode time / libpng simplified read (png_image_*, BGRA)
//   JPEG: ratio = CJpegLoader::Decode time / libjpeg-turbo decode to RGB scanlines
// (1.0 is the library's own speed; lower is better). The main cases decode into
// A8R8G8B8 pixels; the "Converted" cases decode into X8R8G8B8 pixels (the top
// byte kept), which go through the loaders' row converters.
#include <benchmark/benchmark.h>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lib/user/gaf004/JpegCommon.h"
#include "Lib/user/gaf004/JpegLoader.h"
#include "Lib/user/gaf004/PngLoader.h"
#include "bench/BenchSupport.h"

namespace {

using kpbench::NowSeconds;

// The encoders, the pixel buffers, the pitch and the item count all depend on this size: 1024 x
// 576 is 589,824 pixels, with 4096 bytes to a 32-bit row.
constexpr UINT kWidth = 1024;
constexpr UINT kHeight = 576;

// A photo-like RGBA picture: gradients, soft shapes and some noise.
std::vector<uint8_t> MakePicture() {
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  // The seed must not be zero, since a xorshift generator started at zero stays there. Being
  // fixed, it gives the same picture in every run.
  uint32_t x = 2463534242u;
  size_t i = 0;
  for (UINT py = 0; py < kHeight; ++py) {
    for (UINT px = 0; px < kWidth; ++px) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      // The low three bits, 0 to 7, become noise from -3 to 4, and all three colours of a pixel
      // share it.
      const int noise = static_cast<int>(x & 7) - 3;
      const int dx = static_cast<int>(px) - 500, dy = static_cast<int>(py) - 300;
      // A disc of radius 150 around (500, 300) gains 60 in red and loses 60 in blue. At its
      // centre, without noise, the pixel is red 100 + 60 = 160, green 100, blue 114 - 60 = 54.
      const int disc = dx * dx + dy * dy < 150 * 150 ? 60 : 0;
      rgba[i++] = static_cast<uint8_t>(std::clamp(static_cast<int>(px / 5) + disc + noise, 0, 255));
      rgba[i++] = static_cast<uint8_t>(std::clamp(static_cast<int>(py / 3) + noise, 0, 255));
      rgba[i++] =
          static_cast<uint8_t>(std::clamp(static_cast<int>((px + py) / 7) - disc + noise, 0, 255));
      // Alpha is 255 inside the disc and cycles from 200 to 231 outside it, so the PNG comparison
      // also covers varying alpha.
      rgba[i++] = static_cast<uint8_t>(disc ? 255 : 200 + (px & 31));
    }
  }
  return rgba;
}

void AppendPng(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

const std::string& PngFile() {
  // Encoding happens once, on the first call. The benchmarks decode once before their timed loop,
  // which keeps this cost out of the figures.
  static const std::string file = [] {
    const std::vector<uint8_t> rgba = MakePicture();
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error handler is passed above, so libpng reports an error by jumping back to this point,
    // where it becomes an exception.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png");
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (UINT y = 0; y < kHeight; ++y)
      png_write_row(png, &rgba[static_cast<size_t>(y) * kWidth * 4]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
  }();
  return file;
}

const std::string& JpegFile() {
  static const std::string file = [] {
    const std::vector<uint8_t> rgba = MakePicture();
    std::vector<uint8_t> rgb;
    // Copies three bytes of every four, since the JPEG gets no alpha channel.
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates the memory itself and enlarges it as needed. The
    // pointer and size are final only after jpeg_finish_compress, and the caller has to free the
    // buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * kWidth * 3];
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
  }();
  return file;
}

struct MemoryStream {
  const std::string* data;
  size_t pos;
};

UINT StreamRewind(void* user) {
  static_cast<MemoryStream*>(user)->pos = 0;
  return 0;
}

UINT StreamReadPng(void* buffer, UINT length, UINT, void* user) {
  MemoryStream* s = static_cast<MemoryStream*>(user);
  // A read is all or nothing: if fewer bytes are left than asked for, it returns 1 and leaves the
  // position alone.
  if (s->data->size() - s->pos < length) return 1;
  std::memcpy(buffer, s->data->data() + s->pos, length);
  s->pos += length;
  return 0;
}

UINT StreamReadJpeg(void* buffer, UINT* length, UINT, void* user) {
  MemoryStream* s = static_cast<MemoryStream*>(user);
  // Unlike the PNG reader, this one accepts a short read and reports the true count through
  // length. With 100 bytes left and 4096 asked for, it copies 100 and stores 100; at the end it
  // stores 0 and still returns 0.
  const size_t n = std::min<size_t>(*length, s->data->size() - s->pos);
  std::memcpy(buffer, s->data->data() + s->pos, n);
  s->pos += n;
  *length = static_cast<UINT>(n);
  return 0;
}

// Chosen by each benchmark before its first decode and read by Argb on every decode, so it must
// not change between the check and the timed loop.
bool g_keepTopByte = false;

// The result points into the caller's vector, which must hold kWidth * kHeight values and must not
// be resized while the loader uses it.
SImageDestination Argb(std::vector<uint32_t>& pixels) {
  SImageDestination d{};
  d.size = sizeof(d);
  d.bits = reinterpret_cast<BYTE*>(pixels.data());
  d.pitch = static_cast<INT>(kWidth * 4);
  d.kind = IMAGE_DEST_PIXELS;
  d.bytesPerPixel = 4;
  d.redMask = 0x00FF0000;
  d.greenMask = 0x0000FF00;
  d.blueMask = 0x000000FF;
  // A zero mask describes pixels without alpha, which is how the converted cases are selected.
  d.alphaMask = g_keepTopByte ? 0 : 0xFF000000;
  d.channel = -1;
  return d;
}

void DecodePngOurs(std::vector<uint32_t>& pixels) {
  // The stream and the loader are new on every call, so each decode starts at byte 0 and loader
  // setup is part of our time.
  MemoryStream stream{&PngFile(), 0};
  CPngLoader loader;
  loader.Setup(StreamReadPng, StreamRewind, 0, 0, &stream);
  SImageDestination d = Argb(pixels);
  if (loader.Decode(&d, 1, nullptr, nullptr) != IMAGE_OK) throw std::runtime_error("png ours");
}

void DecodePngReference(std::vector<uint32_t>& pixels) {
  png_image image;
  // The simplified API needs the structure cleared and its version set before the first call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  const std::string& file = PngFile();
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
    throw std::runtime_error("png reference");
  image.format = PNG_FORMAT_BGRA;  // the bytes of a little-endian ARGB value
  // A row stride of 0 means tightly packed rows, the same layout that Argb describes.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    throw std::runtime_error("png reference");
}

void DecodeJpegOurs(std::vector<uint32_t>& pixels) {
  MemoryStream stream{&JpegFile(), 0};
  CJpegLoader loader;
  loader.Setup(StreamReadJpeg, StreamRewind, 0, 0, &stream);
  SImageDestination d = Argb(pixels);
  if (loader.Decode(&d, 1, nullptr, nullptr) != IMAGE_OK) throw std::runtime_error("jpeg ours");
}

void DecodeJpegReference(std::vector<uint8_t>& rgb) {
  const std::string& file = JpegFile();
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    // The row step assumes three bytes per pixel, which is libjpeg's default output for a colour
    // file.
    JSAMPROW row = &rgb[static_cast<size_t>(cinfo.output_scanline) * kWidth * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

// Runs ours and the reference alternately; the benchmark's time is ours.
template <typename Ours, typename Reference>
void RunPair(benchmark::State& state, Ours ours, Reference reference, size_t fileSize) {
  double oursTotal = 0, referenceTotal = 0;
  for (auto _ : state) {
    const double t0 = NowSeconds();
    ours();
    const double t1 = NowSeconds();
    reference();
    const double t2 = NowSeconds();
    oursTotal += t1 - t0;
    referenceTotal += t2 - t1;
    // Reports only our part of the iteration. It takes effect because the registrations below ask
    // for UseManualTime.
    state.SetIterationTime(t1 - t0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursTotal / n * 1e3;
  state.counters["library_ms"] = referenceTotal / n * 1e3;
  // A ratio of totals and not a mean of ratios: 30 ms against 20 ms gives 1.5, that is, slower
  // than the library.
  state.counters["ratio"] = oursTotal / referenceTotal;
  state.counters["file_bytes"] = static_cast<double>(fileSize);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_PngDecodeVsLibpng(benchmark::State& state) {
  g_keepTopByte = state.range(0) != 0;
  std::vector<uint32_t> ours(kWidth * kHeight), reference(kWidth * kHeight);
  // One decode each before timing builds the file and lets the pixels be compared, so a fast but
  // wrong decode is not reported as a result.
  DecodePngOurs(ours);
  DecodePngReference(reference);
  // In the converted case our top byte keeps its old value while libpng writes the alpha there, so
  // only the colours are compared.
  const uint32_t compared = g_keepTopByte ? 0x00FFFFFFu : 0xFFFFFFFFu;
  for (size_t i = 0; i < ours.size(); ++i) {
    if ((ours[i] ^ reference[i]) & compared) {
      state.SkipWithError("PNG decodes differ");
      break;
    }
  }
  RunPair(
      state, [&] { DecodePngOurs(ours); }, [&] { DecodePngReference(reference); },
      PngFile().size());
}
BENCHMARK(BM_PngDecodeVsLibpng)
    ->ArgName("converted")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_JpegDecodeVsLibjpeg(benchmark::State& state) {
  g_keepTopByte = state.range(0) != 0;
  // The check below expects a top byte of 0xFF. A converted decode leaves that byte alone, so it
  // is filled in beforehand; otherwise it starts at 0 and the loader itself has to write it.
  std::vector<uint32_t> ours(kWidth * kHeight, g_keepTopByte ? 0xFF000000u : 0u);
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  DecodeJpegOurs(ours);
  DecodeJpegReference(rgb);
  for (size_t i = 0; i < ours.size(); ++i) {
    // Packs the library's bytes as ARGB, so that 10, 20, 30 becomes 0xFF0A141E. The match must be
    // exact, with no tolerance for rounding.
    const uint32_t want = 0xFF000000u | (rgb[i * 3] << 16) | (rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2];
    if (ours[i] != want) {
      state.SkipWithError("JPEG decodes differ");
      break;
    }
  }
  RunPair(
      state, [&] { DecodeJpegOurs(ours); }, [&] { DecodeJpegReference(rgb); }, JpegFile().size());
}
BENCHMARK(BM_JpegDecodeVsLibjpeg)
    ->ArgName("converted")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
