#include "Lib/user/gaf004/JpegLoader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/JpegCommon.h"
#include "win32/Win32Text.h"

// Every operation runs in RunDecompressor, which arms the error trap (setjmp);
// libjpeg leaves through longjmp, so only plain values live in the operations'
// bodies.

// --- Error manager -------------------------------------------------------------------

namespace {

void JpegOutputMessage(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  char text[220];
  std::snprintf(text, sizeof(text), "libjpeg : %.200s\n", message);
  OutputDebugStringA(text);
}

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

}  // namespace

jpeg_error_mgr* SetupJpegErrorManager(JpegErrorManager* manager) {
  jpeg_error_mgr* err = jpeg_std_error(&manager->pub);
  err->error_exit = JpegErrorExit;
  err->output_message = JpegOutputMessage;
  return err;
}

// --- Source manager ------------------------------------------------------------------

namespace {

struct JpegSource {
  jpeg_source_mgr pub;
  JOCTET* buffer;
  UINT delivered;
  CJpegLoader* loader;
};

void JpegSourceInit(j_decompress_ptr cinfo) {
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  src->delivered = 0;
  const UINT r = src->loader->RewindFunction()(src->loader->UserData());
  if (r != 0) {
    LOG_ERROR_HERE();
    ERREXIT(cinfo, JERR_FILE_READ);
  }
}

boolean JpegSourceFill(j_decompress_ptr cinfo) {
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  CJpegLoader* loader = src->loader;
  UINT length = JPEG_READ_BLOCK;
  const UINT r = loader->ReadFunction()(src->buffer, &length, loader->Phase(), loader->UserData());
  if (r != 0) {
    LOG_ERROR_HERE();
    ERREXIT(cinfo, JERR_FILE_READ);
  }
  if (length > JPEG_READ_BLOCK) length = JPEG_READ_BLOCK;  // never past the buffer
  if (length == 0) {
    if (src->delivered == 0) {
      LOG_ERROR_HERE();
      ERREXIT(cinfo, JERR_INPUT_EMPTY);
    }
    // The stream ended early: end it with a fake end-of-image marker.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    length = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = length;
  src->delivered += length;
  return TRUE;
}

void JpegSourceSkip(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (n > static_cast<long>(src->bytes_in_buffer)) {
    n -= static_cast<long>(src->bytes_in_buffer);
    (void)(*src->fill_input_buffer)(cinfo);
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= static_cast<size_t>(n);
}

void JpegSourceTerm(j_decompress_ptr) {}

void InstallJpegSource(j_decompress_ptr cinfo, CJpegLoader* loader) {
  KP_FAIL_IF(cinfo->src);
  JpegSource* src = static_cast<JpegSource*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
  src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, JPEG_READ_BLOCK));
  src->pub.init_source = JpegSourceInit;
  src->pub.fill_input_buffer = JpegSourceFill;
  src->pub.skip_input_data = JpegSourceSkip;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = JpegSourceTerm;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->delivered = 0;
  src->loader = loader;
  cinfo->src = &src->pub;
}

inline ImageResult PollProgress(ImageProgressFunc progress, void* data) {
  if (progress && progress(data) != 0) {
    LOG_TRACE("cancel");
    return IMAGE_E_CANCELLED;
  }
  return IMAGE_OK;
}

}  // namespace

// --- Operations -------------------------------------------------------------------

namespace {

// The rows a decode asks libjpeg for at once.
constexpr JDIMENSION kJpegRowsPerRead = 16;
// Rows that pass through the row buffer are read a few at a time, so that the
// buffer stays in the first-level cache between libjpeg's writing and the
// rows' placing.
constexpr JDIMENSION kJpegBufferedRows = 4;
// Rows merged into a destination that keeps a byte of every pixel are read
// one at a time: each merge then asks for the destination's next row, which
// arrives while libjpeg decodes it, instead of waiting for every row's lines.
constexpr JDIMENSION kJpegMergedRows = 1;
// libjpeg's vector colour conversion writes a row that starts on a 16- or
// 32-byte boundary with stores that bypass the cache. The row buffer is read
// right after it is written, so its rows start this many bytes past such a
// boundary and are written through the cache.
constexpr JDIMENSION kJpegRowSkew = 4;

}  // namespace

ImageResult CJpegLoader::Setup(JpegReadFunc read, ImageRewindFunc rewind, UINT_PTR reservedA,
                               UINT_PTR reservedB, void* user) {
  m_source.Store(read, rewind, reservedA, reservedB, user);
  KP_FAIL_IF(!m_source.IsSet(), IMAGE_E_INVALIDARG);
  return IMAGE_OK;
}

// Runs body(&cinfo) over a new decompressor that reads through the loader's
// source, and destroys it after. A libjpeg error leaves through longjmp, past
// body, back to the trap armed here and ends the run with IMAGE_E_JPEG; so
// only plain values live in body.
template <class Body>
ImageResult CJpegLoader::RunDecompressor(Body body) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  PrepareJpegCodec(&cinfo, &err);
  if (setjmp(err.jump)) {
    LOG_ERROR_HERE();
    jpeg_destroy_decompress(&cinfo);
    m_phase = IMAGE_PHASE_IDLE;
    return IMAGE_E_JPEG;
  }
  jpeg_create_decompress(&cinfo);
  InstallJpegSource(&cinfo, this);
  const ImageResult result = body(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  m_phase = IMAGE_PHASE_IDLE;
  return result;
}

ImageResult CJpegLoader::ReadInfo() {
  KP_FAIL_IF(!m_source.IsSet(), IMAGE_E_NOT_SETUP);
  return RunDecompressor([this](jpeg_decompress_struct* cinfo) {
    m_phase = IMAGE_PHASE_INFO;
    jpeg_read_header(cinfo, TRUE);
    m_phase = IMAGE_PHASE_IDLE;
    m_width = cinfo->image_width;
    m_height = cinfo->image_height;
    m_progressive = cinfo->progressive_mode ? 1 : 0;
    m_colorSpace = static_cast<UINT>(cinfo->out_color_space);
    return IMAGE_OK;
  });
}

ImageResult CJpegLoader::DecodeToCallback(ImagePixelFunc pixel, void* user) {
  KP_FAIL_IF(!m_source.IsSet(), IMAGE_E_NOT_SETUP);
  KP_FAIL_IF(!pixel, IMAGE_E_INVALIDARG);
  return RunDecompressor([&](jpeg_decompress_struct* cinfo) -> ImageResult {
    jpeg_read_header(cinfo, TRUE);
    jpeg_start_decompress(cinfo);
    JSAMPARRAY rows = (*cinfo->mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
        cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components), 1);
    ImageResult result = IMAGE_OK;
    if (!rows) {
      LOG_ERROR_HERE();
      result = IMAGE_E_OUTOFMEMORY;
    }
    m_width = cinfo->output_width;
    m_height = cinfo->output_height;
    // The recorded colour space says whether the picture can be decoded at
    // all; the rows are read by the layout of the picture actually decoded.
    const UINT space = static_cast<UINT>(cinfo->out_color_space);
    if (result == IMAGE_OK &&
        ((m_colorSpace != JPEG_SPACE_GRAY && m_colorSpace != JPEG_SPACE_RGB) ||
         (space != JPEG_SPACE_GRAY && space != JPEG_SPACE_RGB))) {
      LOG_ERROR_HERE();
      return IMAGE_E_JPEG_COLOR_SPACE;
    }
    if (result != IMAGE_OK) return result;
    SDecodedPixel p{};
    p.width = cinfo->output_width;
    p.height = cinfo->output_height;
    const bool gray = space == JPEG_SPACE_GRAY;
    while (cinfo->output_scanline < cinfo->output_height) {
      p.y = cinfo->output_scanline;
      jpeg_read_scanlines(cinfo, rows, 1);
      const JSAMPLE* s = rows[0];
      for (UINT x = 0; x < p.width; ++x) {
        p.x = x;
        if (gray) {
          p.red = p.green = p.blue = s[0];
          s += 1;
        } else {
          p.red = s[0];
          p.green = s[1];
          p.blue = s[2];
          s += 3;
        }
        p.alpha = 255;
        pixel(&p, user);
      }
    }
    jpeg_finish_decompress(cinfo);
    return IMAGE_OK;
  });
}

ImageResult CJpegLoader::Decode(SImageDestination* destinations, UINT count,
                                ImageProgressFunc progress, void* progressData) {
  KP_FAIL_IF(!m_source.IsSet(), IMAGE_E_NOT_SETUP);
  return RunDecompressor([&](jpeg_decompress_struct* cinfo) -> ImageResult {
    ImageResult result = PrepareImageDestinations(destinations, count, IMAGE_DESTS_JPEG);
    if (result == IMAGE_OK) {
      jpeg_read_header(cinfo, TRUE);
      result = PollProgress(progress, progressData);
    }
    if (result != IMAGE_OK) return result;
    // A lone destination in a plain byte order of the four channels is
    // written by libjpeg's colour conversion itself, straight into the
    // destination rows (through the row buffer when the fourth byte of each
    // pixel is kept).
    const ImageByteOrder direct = count == 1 && cinfo->out_color_space == JCS_RGB
                                      ? GetDirectByteOrder(destinations)
                                      : IMAGE_ORDER_NONE;
    switch (DecodedByteOrder(direct)) {
      case IMAGE_ORDER_RGBA: cinfo->out_color_space = JCS_EXT_RGBA; break;
      case IMAGE_ORDER_BGRA: cinfo->out_color_space = JCS_EXT_BGRA; break;
      case IMAGE_ORDER_ARGB: cinfo->out_color_space = JCS_EXT_ARGB; break;
      case IMAGE_ORDER_ABGR: cinfo->out_color_space = JCS_EXT_ABGR; break;
      default: break;
    }
    jpeg_start_decompress(cinfo);
    // Rows are read a band at a time: libjpeg then upsamples and converts
    // straight into them, without its spare row and its per-call work for
    // every row.
    JSAMPARRAY allocated = (*cinfo->mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
        cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components) + kJpegRowSkew,
        kJpegBufferedRows);
    if (!allocated) {
      // libjpeg would refuse to finish a picture whose rows were not read.
      LOG_ERROR_HERE();
      return IMAGE_E_OUTOFMEMORY;
    }
    JSAMPROW rows[kJpegBufferedRows];
    for (JDIMENSION i = 0; i < kJpegBufferedRows; ++i) {
      const bool aligned = reinterpret_cast<uintptr_t>(allocated[i]) % 16 == 0;
      rows[i] = allocated[i] + (aligned ? kJpegRowSkew : 0);
    }
    m_width = cinfo->output_width;
    m_height = cinfo->output_height;
    ImageSourceLayout layout = IMAGE_SRC_GRAY;
    if (cinfo->out_color_space == JCS_GRAYSCALE) {
      layout = IMAGE_SRC_GRAY;
    } else if (cinfo->out_color_space == JCS_RGB || direct != IMAGE_ORDER_NONE) {
      layout = IMAGE_SRC_RGB;
    } else {
      LOG_ERROR_HERE();
      return IMAGE_E_UNSUPPORTED_CODING;
    }
    const UINT width = cinfo->output_width;
    JSAMPROW targets[kJpegRowsPerRead];
    // Without a progress function rows in the destination's own order are
    // read straight into it; with one, every row is polled for before it is
    // placed, so that a cancelled decode has written only the rows before.
    const bool straight =
        direct != IMAGE_ORDER_NONE && !KeepsFourthByte(direct) && progress == nullptr;
    const JDIMENSION band = straight                  ? kJpegRowsPerRead
                            : KeepsFourthByte(direct) ? kJpegMergedRows
                                                      : kJpegBufferedRows;
    while (cinfo->output_scanline < cinfo->output_height) {
      const UINT y = cinfo->output_scanline;
      const JDIMENSION wanted = std::min<JDIMENSION>(band, cinfo->output_height - y);
      if (straight) {
        for (JDIMENSION i = 0; i < wanted; ++i)
          targets[i] = destinations->bits + static_cast<ptrdiff_t>(y + i) * destinations->pitch;
        jpeg_read_scanlines(cinfo, targets, wanted);
        continue;
      }
      result = PollProgress(progress, progressData);
      if (result != IMAGE_OK) return result;
      const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, wanted);
      for (JDIMENSION i = 0; i < got; ++i) {
        if (i > 0) {
          result = PollProgress(progress, progressData);
          if (result != IMAGE_OK) return result;
        }
        if (KeepsFourthByte(direct)) {
          MergeKeptByteRow(destinations, rows[i], y + i, width, y + i + 1 < cinfo->output_height);
        } else if (direct != IMAGE_ORDER_NONE) {
          std::memcpy(destinations->bits + static_cast<ptrdiff_t>(y + i) * destinations->pitch,
                      rows[i], static_cast<size_t>(width) * 4);
        } else {
          result = ConvertImageRow(destinations, count, layout, rows[i], y + i, width, nullptr);
          if (result != IMAGE_OK) return result;
        }
      }
    }
    jpeg_finish_decompress(cinfo);
    return IMAGE_OK;
  });
}
