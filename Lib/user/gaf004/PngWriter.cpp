/*
 * Encodes 8-bit gray, gray-alpha, RGB or RGBA pictures with libpng and sends the bytes to the
 * write function stored by Setup. Write asks a pixel function for each pixel of a rectangle,
 * WriteRows asks a row function for whole rows; both check their arguments and end in Encode,
 * which runs the libpng calls from header to final flush under one error trap. The write and flush
 * callbacks share a context on Encode's stack, so a failure of the caller's functions can be told
 * from an error of libpng's own. Setup must succeed before either entry point is used.
 */
#include "Lib/user/gaf004/PngWriter.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Text.h"

// As in the loader: only plain values live across libpng's error trap.

namespace {

constexpr char kPngVersion[] = "1.6.1";

// Carried through libpng's io pointer: the writer and whether the caller's
// write or flush function failed.
struct PngWriteContext {
  ImageWriteFunc write;
  ImageFlushFunc flush;
  void* user;
  UINT phase;
  // Set before png_error jumps away, and read at the trap in Encode to choose IMAGE_E_WRITE over
  // IMAGE_E_PNG.
  bool failed;
};

}  // namespace

CPngWriter::~CPngWriter() { DestroyPngWriteStruct(); }

void CPngWriter::DestroyPngWriteStruct() {
  if (m_png) {
    png_structp png = m_png;
    png_infop info = m_info;
    png_destroy_write_struct(&png, info ? &info : nullptr);
  }
  m_png = nullptr;
  m_info = nullptr;
}

ImageResult CPngWriter::Setup(ImageWriteFunc write, ImageFlushFunc flush, UINT_PTR reservedA,
                              UINT_PTR reservedB, void* user) {
  // Stored even when the check below fails; a null function then makes Write and WriteRows answer
  // IMAGE_E_NOT_SETUP.
  m_write = write;
  m_flush = flush;
  m_reserved[0] = reservedA;
  m_reserved[1] = reservedB;
  m_user = user;
  KP_FAIL_IF(!write || !flush, IMAGE_E_INVALIDARG);
  return IMAGE_OK;
}

void CPngWriter::PngWriteData(png_struct_def* png, unsigned char* data, size_t length) {
  PngWriteContext* c = static_cast<PngWriteContext*>(png_get_io_ptr(png));
  const UINT r = c->write(data, static_cast<UINT>(length), c->phase, c->user);
  if (r != 0) {
    // A lost block would leave a broken file behind a successful result.
    LOG_ERROR("gr=%u", r);
    c->failed = true;
    png_error(png, "write error");
  }
}

void CPngWriter::PngFlushData(png_struct_def* png) {
  PngWriteContext* c = static_cast<PngWriteContext*>(png_get_io_ptr(png));
  const UINT r = c->flush(c->user);
  if (r != 0) {
    LOG_ERROR("gr=%u", r);
    c->failed = true;
    png_error(png, "write error");
  }
}

// Records no code, unlike the loader's handler: the message goes to the debugger output and Encode
// derives the result from the context. It must not return to libpng.
void CPngWriter::PngWriterError(png_struct_def* png, const char* message) {
  char text[256];
  std::snprintf(text, sizeof(text), "CPngWriter : PngError : \"%s\"\n", message ? message : "");
  OutputDebugStringA(text);
  png_longjmp(png, 1);
}

void CPngWriter::PngWriterWarning(png_struct_def*, const char* message) {
  char text[256];
  std::snprintf(text, sizeof(text), "CPngWriter : PngWarning : \"%s\"\n", message ? message : "");
  OutputDebugStringA(text);
}

namespace {

// Bytes per pixel at 8 bits a sample. Zero marks a colour type the writer refuses, palette
// pictures among them.
UINT SamplesOf(UINT colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
  }
}

// Builds a row from the caller's pixel function.
struct PixelRows {
  ImageEncodePixelFunc pixel;
  void* user;
  // Kept from pixel to pixel without clearing, so a pixel function that leaves a sample unset
  // repeats the previous pixel's value.
  SEncodePixel p;
  UINT samples;

  // Matches the row function type of Encode, with self as the user pointer. x and y count from the
  // rectangle's corner, whose position is in left and top. Samples beyond the colour type's count
  // are dropped: for RGB three bytes are copied and the fourth ignored.
  static void Fill(UINT y, BYTE* row, void* self) {
    PixelRows& r = *static_cast<PixelRows*>(self);
    r.p.y = y;
    for (UINT x = 0; x < r.p.width; ++x, row += r.samples) {
      r.p.x = x;
      r.pixel(&r.p, r.user);
      for (UINT b = 0; b < r.samples; ++b) row[b] = r.p.pixel[b];
    }
  }
};

}  // namespace

void CPngWriter::SetCompression(int level, int filters) {
  m_level = level;
  m_filters = filters;
}

ImageResult CPngWriter::Write(const RECT* rect, ImageEncodePixelFunc pixel, void* user,
                              UINT colorType) {
  KP_FAIL_IF(!m_write || !m_flush, IMAGE_E_NOT_SETUP);
  KP_FAIL_IF(!pixel || !rect, IMAGE_E_INVALIDARG);
  const UINT samples = SamplesOf(colorType);
  KP_FAIL_IF(samples == 0, IMAGE_E_UNSUPPORTED);
  KP_FAIL_IF(rect->left >= rect->right || rect->top >= rect->bottom, IMAGE_E_EMPTY_RECT);
  PixelRows rows{pixel, user, {}, samples};
  // Subtracts in 64 bits because the span of two LONG values can exceed a signed 32-bit result;
  // from -2000000000 to 2000000000 it is 4000000000, which fits in a UINT.
  rows.p.width = static_cast<UINT>(static_cast<int64_t>(rect->right) - rect->left);
  rows.p.height = static_cast<UINT>(static_cast<int64_t>(rect->bottom) - rect->top);
  rows.p.left = rect->left;
  rows.p.top = rect->top;
  return Encode(rows.p.width, rows.p.height, colorType, &PixelRows::Fill, &rows);
}

ImageResult CPngWriter::WriteRows(UINT width, UINT height, ImageEncodeRowFunc row, void* user,
                                  UINT colorType) {
  KP_FAIL_IF(!m_write || !m_flush, IMAGE_E_NOT_SETUP);
  KP_FAIL_IF(!row, IMAGE_E_INVALIDARG);
  KP_FAIL_IF(SamplesOf(colorType) == 0, IMAGE_E_UNSUPPORTED);
  KP_FAIL_IF(width == 0 || height == 0, IMAGE_E_EMPTY_RECT);
  return Encode(width, height, colorType, row, user);
}

ImageResult CPngWriter::Encode(UINT width, UINT height, UINT colorType, ImageEncodeRowFunc rowFunc,
                               void* user) {
  DestroyPngWriteStruct();
  m_png = png_create_write_struct(kPngVersion, this, PngWriterError, PngWriterWarning);
  KP_FAIL_IF(!m_png, IMAGE_E_PNG_WRITE_STRUCT);
  m_info = png_create_info_struct(m_png);
  if (!m_info) {
    DestroyPngWriteStruct();
    LOG_ERROR_HERE();
    return IMAGE_E_PNG_INFO_STRUCT;
  }
  // Lives on this stack frame, so the libpng struct that points to it has to be destroyed before
  // the function returns, as each exit below does.
  PngWriteContext context{m_write, m_flush, m_user, m_phase, false};
  png_set_write_fn(m_png, &context, PngWriteData, PngFlushData);
  // Volatile since it is assigned after setjmp and freed after a jump; it is null until allocated,
  // and freeing null does nothing.
  BYTE* volatile row = nullptr;
  if (setjmp(png_jmpbuf(m_png))) {
    std::free(row);
    DestroyPngWriteStruct();
    LOG_ERROR_HERE();
    return context.failed ? IMAGE_E_WRITE : IMAGE_E_PNG;
  }
  // A negative level or a zero filter mask leaves libpng's own default in force.
  if (m_level >= 0) png_set_compression_level(m_png, m_level);
  if (m_filters != 0) png_set_filter(m_png, PNG_FILTER_TYPE_BASE, m_filters);
  png_set_IHDR(m_png, m_info, width, height, 8, static_cast<int>(colorType), PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  row = static_cast<BYTE*>(std::malloc(static_cast<size_t>(width) * SamplesOf(colorType)));
  if (!row) {
    DestroyPngWriteStruct();
    LOG_ERROR_HERE();
    return IMAGE_E_OUTOFMEMORY;
  }
  png_write_info(m_png, m_info);
  for (UINT y = 0; y < height; ++y) {
    // The row function must fill width times the sample count in bytes, for example 300 for 100
    // RGB pixels. The same buffer serves all rows and still holds the previous row on entry.
    rowFunc(y, row, user);
    png_write_row(m_png, row);
  }
  png_write_end(m_png, m_info);
  // Called while the trap is still armed, so a failing flush takes the same clean-up path and
  // returns IMAGE_E_WRITE.
  PngFlushData(m_png);  // libpng does not flush after the end chunk itself
  std::free(row);
  row = nullptr;
  DestroyPngWriteStruct();
  return IMAGE_OK;
}
