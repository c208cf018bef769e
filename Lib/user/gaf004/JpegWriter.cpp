/*
 * Encodes a rectangle of pixels as JPEG through libjpeg. Setup must come first, since Write
 * refuses to run without both functions. Write gathers one row at a time from the pixel function
 * and passes it to libjpeg, which fills the destination's buffer and has JpegDestEmpty and
 * JpegDestTerm send it on. A libjpeg error, or a nonzero result from the write or flush function,
 * jumps back into Write, which cleans up and returns IMAGE_E_JPEG.
 */
#include "Lib/user/gaf004/JpegWriter.h"

#include <cstdlib>
#include <cstring>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/JpegCommon.h"

// As in the loader: only plain values live across the error trap.

namespace {

// pub must stay the first member: libjpeg holds only a pointer to it, and the callbacks cast that
// pointer back to the whole struct.
struct JpegDestination {
  jpeg_destination_mgr pub;
  JOCTET* buffer;
  UINT written;
  CJpegWriter* writer;
};

constexpr UINT kJpegWriteBlock = 4096;

void JpegDestInit(j_compress_ptr cinfo) {
  JpegDestination* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  // The image pool is released by libjpeg at finish or destroy, so neither path through Write
  // frees this buffer.
  dest->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kJpegWriteBlock));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegWriteBlock;
  dest->written = 0;
}

boolean JpegDestEmpty(j_compress_ptr cinfo) {
  JpegDestination* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  CJpegWriter* w = dest->writer;
  // Libjpeg expects the whole buffer to be taken here, so a full block goes out whatever
  // free_in_buffer says.
  if (w->WriteFunction()(dest->buffer, kJpegWriteBlock, w->Phase(), w->UserData()) != 0) {
    LOG_ERROR_HERE();
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kJpegWriteBlock;
  dest->written += kJpegWriteBlock;
  return TRUE;
}

void JpegDestTerm(j_compress_ptr cinfo) {
  JpegDestination* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
  CJpegWriter* w = dest->writer;
  // For a 10000-byte file, two full blocks (8192 bytes) have already gone out; free_in_buffer is
  // then 2288, so 1808 bytes remain.
  const UINT remaining = kJpegWriteBlock - static_cast<UINT>(dest->pub.free_in_buffer);
  if (remaining > 0) {
    if (w->WriteFunction()(dest->buffer, remaining, w->Phase(), w->UserData()) != 0) {
      LOG_ERROR_HERE();
      ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    dest->written += remaining;
  }
  if (w->FlushFunction()(w->UserData()) != 0) {
    LOG_ERROR_HERE();
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

void InstallJpegDestination(j_compress_ptr cinfo, CJpegWriter* writer) {
  KP_FAIL_IF(cinfo->dest);
  JpegDestination* dest = static_cast<JpegDestination*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegDestination)));
  dest->pub.init_destination = JpegDestInit;
  dest->pub.empty_output_buffer = JpegDestEmpty;
  dest->pub.term_destination = JpegDestTerm;
  dest->buffer = nullptr;
  dest->written = 0;
  dest->writer = writer;
  cinfo->dest = &dest->pub;
}

}  // namespace

ImageResult CJpegWriter::Setup(ImageWriteFunc write, ImageFlushFunc flush, void* user,
                               UINT_PTR reservedA, UINT_PTR reservedB, UINT_PTR reservedC) {
  m_write = write;
  m_flush = flush;
  m_user = user;
  m_reserved[0] = reservedA;
  m_reserved[1] = reservedB;
  m_reserved[2] = reservedC;
  // The members are stored before this check, so after a failed Setup the null function is still
  // in place and Write returns IMAGE_E_NOT_SETUP.
  KP_FAIL_IF(!write || !flush, IMAGE_E_INVALIDARG);
  return IMAGE_OK;
}

ImageResult CJpegWriter::Write(const RECT* rect, ImageEncodePixelFunc pixel, void* user, UINT kind,
                               int quality) {
  KP_FAIL_IF(!m_write || !m_flush, IMAGE_E_NOT_SETUP);
  KP_FAIL_IF(!pixel || !rect, IMAGE_E_INVALIDARG);
  UINT components = 0;
  if (kind == JPEG_WRITE_GRAY) {
    components = 1;
  } else if (kind == JPEG_WRITE_RGB) {
    components = 3;
  } else {
    LOG_ERROR_HERE();
    return IMAGE_E_UNSUPPORTED;
  }
  KP_FAIL_IF(rect->left >= rect->right || rect->top >= rect->bottom, IMAGE_E_EMPTY_RECT);
  // Subtracting in 64 bits keeps a rectangle from -2147483648 to 2147483647 from overflowing LONG;
  // its width of 4294967295 still fits a UINT.
  const UINT width = static_cast<UINT>(static_cast<int64_t>(rect->right) - rect->left);
  const UINT height = static_cast<UINT>(static_cast<int64_t>(rect->bottom) - rect->top);
  // Allocated before setjmp and never reassigned, so the pointer is still valid to free after a
  // jump.
  JSAMPLE* const row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * components));
  KP_FAIL_IF(!row, IMAGE_E_OUTOFMEMORY);

  jpeg_compress_struct cinfo;
  JpegErrorManager err;
  PrepareJpegCodec(&cinfo, &err);
  if (setjmp(err.jump)) {
    LOG_ERROR_HERE();
    jpeg_destroy_compress(&cinfo);
    std::free(row);
    return IMAGE_E_JPEG;
  }
  jpeg_create_compress(&cinfo);
  InstallJpegDestination(&cinfo, this);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = static_cast<int>(components);
  // The colour space must be set before jpeg_set_defaults, which derives the file's own colour
  // space from it.
  cinfo.in_color_space = kind == JPEG_WRITE_GRAY ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);

  SEncodePixel p{};
  p.width = width;
  p.height = height;
  p.left = rect->left;
  p.top = rect->top;
  JSAMPROW rows[1] = {row};
  while (cinfo.next_scanline < cinfo.image_height) {
    // jpeg_write_scanlines advances next_scanline. x and y count from the rectangle's corner, so
    // the pixel function has to add left and top itself.
    p.y = cinfo.next_scanline;
    JSAMPLE* out = row;
    for (UINT x = 0; x < width; ++x, out += components) {
      p.x = x;
      pixel(&p, user);
      out[0] = p.pixel[0];
      if (components == 3) {
        out[1] = p.pixel[1];
        out[2] = p.pixel[2];
      }
    }
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::free(row);
  return IMAGE_OK;
}
