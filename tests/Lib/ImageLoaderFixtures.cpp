/*
 * Makes PNG and JPEG pictures in memory and supplies the values a loader's output can be compared
 * with. FillPattern puts samples into a PngSpec, EncodePng packs them into a file and ExpectedRgba
 * reads the same samples, so all three rely on one sample order. For JPEG, EncodeJpeg compresses
 * JpegPattern, and ReferenceJpegDecode gives libjpeg's own result, as the format is lossy. The
 * read, write and progress callbacks keep their state in the record passed as user pointer, while
 * LogCapture works through one global pointer.
 */
#include "ImageLoaderFixtures.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#ifndef XMD_H
#define XMD_H  // the engine's INT32 stands; libjpeg's public records do not use it
#endif
#include <jpeglib.h>

#include "Lib/app/Log.h"

namespace imgtest {

// Palette pictures count as 1, the index. An unknown type gives 0, which leaves FillPattern with
// no samples to make.
int SamplesPerPixel(int colorType) {
  switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// Deterministic: the same seed gives the same samples. Values run from 0 to 2^bitDepth - 1, for
// example 0..15 at depth 4, and the first two pixels are forced to the two extremes in every
// channel, alpha included.
void FillPattern(PngSpec& spec, unsigned seed) {
  const int n = SamplesPerPixel(spec.colorType);
  const uint32_t top = (1u << spec.bitDepth) - 1;
  spec.samples.resize(static_cast<size_t>(spec.width) * spec.height * n);
  uint32_t state = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < spec.samples.size(); ++i) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are dropped before the
    // modulo.
    uint32_t v = (state >> 8) % (top + 1);
    if (i < static_cast<size_t>(n)) v = top;               // first pixel: all ones
    if (i >= static_cast<size_t>(n) && i < 2u * n) v = 0;  // second: all zeros
    spec.samples[i] = static_cast<uint16_t>(v);
  }
}

namespace {

void AppendData(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
// libpng's default flush takes the io pointer for a FILE, but here it is a string, so an empty
// function has to be given.
void NoFlush(png_structp) {}

}  // namespace

std::string EncodePng(const PngSpec& spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("png fixture");
  }
  png_set_write_fn(png, &out, AppendData, NoFlush);
  png_set_check_for_invalid_index(png, 0);  // pictures with indices past the palette
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // Stops before an incomplete last triple: 7 values make 2 entries.
  for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
    palette.push_back(png_color{spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  // The transparent colour for grayTrns is 1 in each channel. libpng uses gray or the three
  // colours depending on the colour type, and a non-empty trns takes precedence.
  png_color_16 transColor{};
  transColor.gray = 1;
  transColor.red = transColor.green = transColor.blue = 1;
  if (!spec.trns.empty())
    png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
  else if (spec.grayTrns)
    png_set_tRNS(png, info, nullptr, 0, &transColor);
  png_write_info(png, info);

  const int n = SamplesPerPixel(spec.colorType);
  // Rounded up to whole bytes: 5 samples of 2 bits are 10 bits and take 2 bytes.
  const size_t rowBytes = (static_cast<size_t>(spec.width) * n * spec.bitDepth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(spec.height, std::vector<png_byte>(rowBytes, 0));
  for (UINT y = 0; y < spec.height; ++y) {
    for (UINT i = 0; i < spec.width * n; ++i) {
      const uint16_t v = spec.samples[static_cast<size_t>(y) * spec.width * n + i];
      png_byte* r = rows[y].data();
      if (spec.bitDepth == 16) {
        r[i * 2] = static_cast<png_byte>(v >> 8);
        r[i * 2 + 1] = static_cast<png_byte>(v);
      } else if (spec.bitDepth == 8) {
        r[i] = static_cast<png_byte>(v);
      } else {
        // Samples below 8 bits are packed from the high bits down. At depth 2, sample 5 starts at
        // bit 10, so it goes into byte 1, shifted left by 8 - 2 - 2 = 4. The OR needs the rows to
        // start zeroed.
        const size_t bit = static_cast<size_t>(i) * spec.bitDepth;
        r[bit / 8] |= static_cast<png_byte>(v << (8 - spec.bitDepth - bit % 8));
      }
    }
  }
  // png_write_image wants every row at once, because an Adam7 picture is written in several passes
  // over the rows.
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

uint8_t ScaledSample(uint16_t sample, int bitDepth) {
  if (bitDepth == 16) return static_cast<uint8_t>(sample >> 8);
  if (bitDepth == 8) return static_cast<uint8_t>(sample);
  // Stretches the depth's maximum to 255: at depth 4 a sample of 7 gives 7 * 255 / 15 = 119.
  return static_cast<uint8_t>(sample * 255u / ((1u << bitDepth) - 1));
}

// Alpha is 255 for types 0, 2 and 3, whatever trns or grayTrns hold. The caller keeps x and y
// inside the picture; they are not checked.
void ExpectedRgba(const PngSpec& spec, UINT x, UINT y, uint8_t out[4]) {
  const int n = SamplesPerPixel(spec.colorType);
  const uint16_t* s = &spec.samples[(static_cast<size_t>(y) * spec.width + x) * n];
  switch (spec.colorType) {
    case 0:
      out[0] = out[1] = out[2] = ScaledSample(s[0], spec.bitDepth);
      out[3] = 255;
      break;
    case 2:
      for (int c = 0; c < 3; ++c) out[c] = ScaledSample(s[c], spec.bitDepth);
      out[3] = 255;
      break;
    case 3: {
      const size_t e = static_cast<size_t>(s[0]) * 3;
      // An index past the palette gives black.
      for (int c = 0; c < 3; ++c) out[c] = e + 2 < spec.palette.size() ? spec.palette[e + c] : 0;
      out[3] = 255;
      break;
    }
    case 4:
      out[0] = out[1] = out[2] = ScaledSample(s[0], spec.bitDepth);
      out[3] = ScaledSample(s[1], spec.bitDepth);
      break;
    case 6:
      for (int c = 0; c < 4; ++c) out[c] = ScaledSample(s[c], spec.bitDepth);
      break;
  }
}

// The returned offset is that of the chunk's length field, the form FixChunkCrc takes. The search
// starts behind the 8-byte signature, and each step skips length, type, data and CRC: IHDR at 8
// has 13 data bytes, so the next chunk is at 8 + 12 + 13 = 33.
size_t FindChunk(const std::string& png, const char* type) {
  size_t pos = 8;
  while (pos + 8 <= png.size()) {
    const uint32_t length =
        (static_cast<uint8_t>(png[pos]) << 24) | (static_cast<uint8_t>(png[pos + 1]) << 16) |
        (static_cast<uint8_t>(png[pos + 2]) << 8) | static_cast<uint8_t>(png[pos + 3]);
    if (png.compare(pos + 4, 4, type) == 0) return pos;
    pos += 12 + length;
  }
  return std::string::npos;
}

void FixChunkCrc(std::string& png, size_t offset) {
  const uint32_t length =
      (static_cast<uint8_t>(png[offset]) << 24) | (static_cast<uint8_t>(png[offset + 1]) << 16) |
      (static_cast<uint8_t>(png[offset + 2]) << 8) | static_cast<uint8_t>(png[offset + 3]);
  uint32_t crc = 0xFFFFFFFFu;
  // The CRC covers type and data but not the length field. For IHDR at offset 8 that is bytes 12
  // to 28, and the result goes to 29 to 32, high byte first. The whole chunk must lie inside the
  // string.
  for (size_t i = offset + 4; i < offset + 8 + length; ++i) {
    crc ^= static_cast<uint8_t>(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFFu;
  const size_t at = offset + 8 + length;
  png[at] = static_cast<char>(crc >> 24);
  png[at + 1] = static_cast<char>(crc >> 16);
  png[at + 2] = static_cast<char>(crc >> 8);
  png[at + 3] = static_cast<char>(crc);
}

// --- JPEG ----------------------------------------------------------------------

std::vector<uint8_t> JpegPattern(const JpegSpec& spec) {
  std::vector<uint8_t> pixels(static_cast<size_t>(spec.width) * spec.height * spec.components);
  size_t i = 0;
  for (UINT y = 0; y < spec.height; ++y)
    for (UINT x = 0; x < spec.width; ++x)
      for (int c = 0; c < spec.components; ++c)
        pixels[i++] =
            static_cast<uint8_t>((x * 255 / spec.width + y * 97 / spec.height + c * 60) & 0xFF);
  return pixels;
}

namespace {
// libjpeg requires that error_exit does not return, and its default ends the process; the
// exception lets a test fail instead.
void JpegThrow(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  throw std::runtime_error(message);
}
void JpegQuiet(j_common_ptr) {}
}  // namespace

std::string EncodeJpeg(const JpegSpec& spec) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // jpeg_std_error fills the whole table, so the two replacements have to come after it.
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = JpegThrow;
  err.output_message = JpegQuiet;
  jpeg_create_compress(&cinfo);
  // With a null buffer, jpeg_mem_dest allocates the memory itself and grows it as needed; the
  // caller has to free it.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = spec.width;
  cinfo.image_height = spec.height;
  cinfo.input_components = spec.components;
  // Must be set before jpeg_set_defaults, which derives the file's colour space from it. The
  // quality and progression calls then change those defaults.
  cinfo.in_color_space = spec.components == 1   ? JCS_GRAYSCALE
                         : spec.components == 3 ? JCS_RGB
                                                : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const std::vector<uint8_t> pixels = JpegPattern(spec);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        &pixels[static_cast<size_t>(cinfo.next_scanline) * spec.width * spec.components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Buffer and size are final only after jpeg_finish_compress, and the copy must be made before
  // the buffer is freed.
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return out;
}

std::vector<uint8_t> ReferenceJpegDecode(const std::string& jpeg, int* components, UINT* width,
                                         UINT* height) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = JpegThrow;
  err.output_message = JpegQuiet;
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // The output sizes are settled by jpeg_start_decompress, so they are not read earlier.
  const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
  std::vector<uint8_t> out(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out[cinfo.output_scanline * stride];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  *components = cinfo.output_components;
  // Width and height may be null; components is written in any case.
  if (width) *width = cinfo.output_width;
  if (height) *height = cinfo.output_height;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// --- Sources and sinks -----------------------------------------------------------

UINT MemPngRead(void* buffer, UINT length, UINT phase, void* user) {
  MemSource* s = static_cast<MemSource*>(user);
  ++s->reads;
  s->phases.push_back(phase);
  if (s->failReads) return 7;
  const size_t n = std::min<size_t>(length, s->data.size() - s->pos);
  std::memcpy(buffer, s->data.data() + s->pos, n);
  s->pos += n;
  return n == length ? 0 : 1;
}

// Here length is the capacity on entry and the delivered count on return. The end of the data is a
// success with 0 bytes, not an error as in MemPngRead.
UINT MemJpegRead(void* buffer, UINT* length, UINT phase, void* user) {
  MemSource* s = static_cast<MemSource*>(user);
  ++s->reads;
  s->phases.push_back(phase);
  if (s->failReads) return 7;
  size_t n = std::min<size_t>(*length, s->data.size() - s->pos);
  if (s->block) n = std::min<size_t>(n, s->block);
  std::memcpy(buffer, s->data.data() + s->pos, n);
  s->pos += n;
  *length = static_cast<UINT>(n);
  return 0;
}

UINT MemRewind(void* user) {
  MemSource* s = static_cast<MemSource*>(user);
  s->pos = 0;
  ++s->rewinds;
  return 0;
}

UINT MemWrite(const void* data, UINT length, UINT, void* user) {
  MemSink* s = static_cast<MemSink*>(user);
  // A block that would pass the limit is refused whole: with failAfter 10 and 8 bytes held, 4 more
  // fail and nothing is stored, while 2 more still fit.
  if (s->data.size() + length > s->failAfter) return 5;
  s->data.append(static_cast<const char*>(data), length);
  s->blockSizes.push_back(length);
  return 0;
}

UINT MemFlush(void* user) {
  MemSink* s = static_cast<MemSink*>(user);
  ++s->flushes;
  return s->failFlush ? 3 : 0;
}

// Starting from 2, the calls return 0, 0 and then 1 from there on; the counter does not go below
// 0.
UINT CountdownProgress(void* data) {
  int* left = static_cast<int*>(data);
  if (*left <= 0) return 1;
  --*left;
  return 0;
}

// The destination points into the vector's storage, so the vector must not be resized or destroyed
// while it is in use. The pitch is in bytes, and width is that of the buffer, which may exceed the
// picture's.
SImageDestination ArgbDestination(std::vector<uint32_t>& pixels, UINT width) {
  SImageDestination d{};
  d.size = sizeof(d);
  d.bits = reinterpret_cast<BYTE*>(pixels.data());
  d.pitch = static_cast<INT>(width * 4);
  d.kind = IMAGE_DEST_PIXELS;
  d.bytesPerPixel = 4;
  d.redMask = 0x00FF0000;
  d.greenMask = 0x0000FF00;
  d.blueMask = 0x000000FF;
  d.alphaMask = 0xFF000000;
  d.channel = -1;
  return d;
}

void CollectPixel(const SDecodedPixel* p, void* user) {
  CallbackPixels* c = static_cast<CallbackPixels*>(user);
  // Pixel (1, 2) of a picture 4 wide must be number 2 * 4 + 1 = 9. One mismatch leaves orderOk
  // false for good.
  if (p->y * p->width + p->x != c->next++) c->orderOk = false;
  c->pixels.push_back((static_cast<uint32_t>(p->alpha) << 24) | (p->red << 16) | (p->green << 8) |
                      p->blue);
}

// On a little-endian machine the rows are the memory orders RGBA, BGRA, ARGB and ABGR, then the
// same four without an alpha mask.
const UINT kByteOrderMasks[8][4] = {{0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
                                    {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                                    {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
                                    {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},
                                    {0x000000FF, 0x0000FF00, 0x00FF0000, 0},
                                    {0x00FF0000, 0x0000FF00, 0x000000FF, 0},
                                    {0x0000FF00, 0x00FF0000, 0xFF000000, 0},
                                    {0xFF000000, 0x00FF0000, 0x0000FF00, 0}};

// --- Log capture -----------------------------------------------------------------

namespace {
LogCapture* g_capture = nullptr;
int CaptureLine(DWORD level, const char* text, uintptr_t) {
  if (g_capture) g_capture->lines.push_back({level, text});
  return 0;
}
}  // namespace

// The pointer is set before the hook and cleared after it, so the hook finds a live object.
// Captures cannot be nested, since the inner one's end removes the hook.
LogCapture::LogCapture() {
  g_capture = this;
  SetLogLineHook(&CaptureLine);
}

LogCapture::~LogCapture() {
  SetLogLineHook(nullptr);
  g_capture = nullptr;
}

// The level must match exactly; a more severe line with the same text does not count.
bool LogCapture::Contains(const std::string& part, DWORD level) const {
  for (const auto& line : lines)
    if (line.level == level && line.text.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace imgtest
