/*
 * Decodes PNG pictures with libpng, pulling file bytes from the read function stored by Setup and
 * giving pixels to a pixel function or to destination records. ReadInfo, DecodeToCallback and
 * Decode each build a fresh libpng struct, rewind the source, read the header into the members,
 * and destroy the struct before returning. The two decoders run their rows inside RunRowPass,
 * which arms the error trap again and frees the row buffer. A libpng error records its code in
 * m_lastError and jumps to the trap armed last. Setup must succeed first; the other operations
 * answer IMAGE_E_NOT_SETUP without it.
 */
#include "Lib/user/gaf004/PngLoader.h"

#include <png.h>

#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Text.h"

// Every function below that arms libpng's error trap (setjmp) keeps only plain
// values alive across it: libpng leaves through longjmp, which runs no
// destructors. Values changed after the trap is armed and read after a jump
// are volatile.

namespace {

// The version text handed to libpng; libpng checks its major and minor numbers.
constexpr char kPngVersion[] = "1.6.1";

struct PngMessageCode {
  const char* text;
  ImageResult code;
};

// Entries must be lower case, because the message is lower-cased before the search. The first
// match wins, and "read error" and "write error" are also the texts our own callbacks pass to
// png_error.
constexpr PngMessageCode kPngMessageCodes[] = {
    {"oversubscribed", IMAGE_E_BROKEN_DATA},
    {"crc error", IMAGE_E_BROKEN_DATA},
    {"not a png file", IMAGE_E_BROKEN_DATA},
    {"invalid chunk length", IMAGE_E_BROKEN_DATA},
    {"incorrect data check", IMAGE_E_BROKEN_DATA},
    {"read error", IMAGE_E_READ},
    {"write error", IMAGE_E_WRITE},
};

// A non-zero answer from the progress function means cancel; without a function the operation runs
// on.
inline ImageResult PollProgress(ImageProgressFunc progress, void* data) {
  if (progress && progress(data) != 0) {
    LOG_TRACE("cancel");
    return IMAGE_E_CANCELLED;
  }
  return IMAGE_OK;
}

// The returned layout means something only when *known is true; an unlisted colour type gets
// IMAGE_SRC_GRAY as a mere filler value.
ImageSourceLayout LayoutOfColorType(UINT colorType, bool* known) {
  *known = true;
  switch (colorType) {
    case PNG_KIND_GRAY: return IMAGE_SRC_GRAY;
    case PNG_KIND_RGB: return IMAGE_SRC_RGB;
    case PNG_KIND_PALETTE: return IMAGE_SRC_PALETTE_INDEX;
    case PNG_KIND_GRAY_ALPHA: return IMAGE_SRC_GRAY_ALPHA;
    case PNG_KIND_RGBA: return IMAGE_SRC_RGBA;
    default: *known = false; return IMAGE_SRC_GRAY;
  }
}

}  // namespace

ImageResult MapPngErrorMessage(const char* message) {
  // Longer messages are cut to 1023 characters so the terminator fits, and a null message becomes
  // an empty string, which matches no entry and gives IMAGE_E_PNG. "IDAT: CRC error" becomes
  // "idat: crc error" and yields IMAGE_E_BROKEN_DATA.
  char lower[1024];
  size_t n = 0;
  if (message) {
    for (; n < sizeof(lower) - 1 && message[n]; ++n)
      lower[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[n])));
  }
  lower[n] = '\0';
  for (const PngMessageCode& entry : kPngMessageCodes)
    if (std::strstr(lower, entry.text)) return entry.code;
  return IMAGE_E_PNG;
}

// --- libpng callbacks ---------------------------------------------------------------

void CPngLoader::PngReadData(png_struct_def* png, unsigned char* buffer, size_t length) {
  CPngLoader* self = static_cast<CPngLoader*>(png_get_io_ptr(png));
  // m_phase tells the caller's function whether the bytes are for the header query or for a
  // decode, so the operations set it before libpng's first read.
  const UINT r =
      self->m_source.read(buffer, static_cast<UINT>(length), self->m_phase, self->m_source.user);
  if (r != 0) {
    LOG_ERROR("gr=%u", r);
    // The buffer holds nothing usable: end the operation through libpng's
    // error path rather than decoding whatever bytes were there before.
    png_error(png, "read error");
  }
}

// libpng requires that an error handler does not return. The code has to be stored before the
// jump, since the code at the trap picks it up through GetLastPngError.
void CPngLoader::PngLoaderError(png_struct_def* png, const char* message) {
  CPngLoader* self = static_cast<CPngLoader*>(png_get_error_ptr(png));
  LOG_ERROR_HERE();
  self->m_lastError = MapPngErrorMessage(message);
  LOG_ERROR("CPngLoader : PngError : \"%s\"", message ? message : "");
  png_longjmp(png, 1);
}

// Warnings go to the debugger output and decoding continues; m_lastError stays untouched.
void CPngLoader::PngLoaderWarning(png_struct_def*, const char* message) {
  char text[256];
  std::snprintf(text, sizeof(text), "CPngLoader : PngWarning : \"%s\"\n", message ? message : "");
  OutputDebugStringA(text);
}

// --- Set-up and header ----------------------------------------------------------------

CPngLoader::~CPngLoader() { DestroyPngReadStruct(); }

// Falls back to IMAGE_E_PNG so that a jump to the trap can't be reported as success.
ImageResult CPngLoader::GetLastPngError() const {
  return m_lastError != IMAGE_OK ? m_lastError : IMAGE_E_PNG;
}

void CPngLoader::DestroyPngReadStruct() {
  if (m_png) {
    // libpng clears the pointers it is given, so it gets local copies. The members are cleared
    // below, which makes a repeated call do nothing.
    png_structp png = m_png;
    png_infop info = m_info;
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
  m_png = nullptr;
  m_info = nullptr;
}

ImageResult CPngLoader::Setup(PngReadFunc read, ImageRewindFunc rewind, UINT_PTR reservedA,
                              UINT_PTR reservedB, void* user) {
  // The functions are stored before they are checked, so a failed Setup replaces an earlier good
  // one.
  m_source.Store(read, rewind, reservedA, reservedB, user);
  KP_FAIL_IF(!m_source.IsSet(), IMAGE_E_INVALIDARG);
  return IMAGE_OK;
}

// Drops any struct left over and starts the source from its beginning, which lets ReadInfo be
// followed by Decode, or Decode be repeated, on the same source.
ImageResult CPngLoader::CreatePngReadStruct() {
  DestroyPngReadStruct();
  m_source.rewind(m_source.user);  // a failed rewind shows up as damaged data
  // Passing this as the error pointer here, not later, lets the handlers find the loader even for
  // errors during creation.
  m_png = png_create_read_struct(kPngVersion, this, PngLoaderError, PngLoaderWarning);
  KP_FAIL_IF(!m_png, IMAGE_E_PNG_READ_STRUCT);
  m_info = png_create_info_struct(m_png);
  if (!m_info) {
    DestroyPngReadStruct();
    LOG_ERROR_HERE();
    return IMAGE_E_PNG_INFO_STRUCT;
  }
  png_set_read_fn(m_png, this, PngReadData);
  return IMAGE_OK;
}

// Arms the trap for its own libpng calls only: once this function returns, the jump target is
// dead, so later libpng work that can fail must run under RunRowPass. The members are assigned
// after the header was read, so a failed read leaves the previous picture's values in place.
ImageResult CPngLoader::ReadPngHeader() {
  KP_FAIL_IF(setjmp(png_jmpbuf(m_png)), GetLastPngError());
  png_read_info(m_png, m_info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0;
  png_get_IHDR(m_png, m_info, &width, &height, &bitDepth, &colorType, &interlace, &compression,
               &filter);
  m_width = width;
  m_height = height;
  // This is the depth stored in the file, not the depth of the rows delivered; SetRowTransforms
  // needs the stored one.
  m_bitDepth = static_cast<UINT>(bitDepth);
  m_colorType = static_cast<UINT>(colorType);
  m_interlace = static_cast<UINT>(interlace);
  m_compression = static_cast<UINT>(compression);
  m_filter = static_cast<UINT>(filter);
  return IMAGE_OK;
}

// Runs a row pass with the error trap armed: a libpng error leaves through
// longjmp, past the pass, back here; the row buffer the pass allocated is
// freed either way, and an error ends the pass with the recorded code. Only
// plain values live in a pass.
template <class Pass>
ImageResult CPngLoader::RunRowPass(Pass pass) {
  // Volatile because the pass sets it after setjmp; without that, the value read after a jump
  // could be stale and the buffer would leak or a wrong pointer be freed.
  png_bytep volatile row = nullptr;
  if (setjmp(png_jmpbuf(m_png))) {
    if (row) png_free(m_png, row);
    LOG_ERROR_HERE();
    return GetLastPngError();
  }
  const ImageResult result = pass(&row);
  if (row) png_free(m_png, row);
  return result;
}

// --- Operations -------------------------------------------------------------------

ImageResult CPngLoader::ReadInfo() {
  // Cleared at the start of each operation so that an old error isn't reported for a new failure.
  m_lastError = IMAGE_OK;
  KP_FAIL_IF(!m_source.IsSet(), IMAGE_E_NOT_SETUP);
  ImageResult r = CreatePngReadStruct();
  KP_FAIL_IF(r != IMAGE_OK, r);
  m_phase = IMAGE_PHASE_INFO;
  r = ReadPngHeader();
  m_phase = IMAGE_PHASE_IDLE;
  DestroyPngReadStruct();
  if (r != IMAGE_OK) LOG_ERROR_HERE();
  return r;
}

ImageResult CPngLoader::DecodeToCallback(ImagePixelFunc pixel, void* user) {
  KP_FAIL_IF(!m_source.IsSet(), IMAGE_E_NOT_SETUP);
  KP_FAIL_IF(!pixel, IMAGE_E_INVALIDARG);
  m_lastError = IMAGE_OK;
  ImageResult r = CreatePngReadStruct();
  if (r != IMAGE_OK) return r;
  m_phase = IMAGE_PHASE_DECODE;
  r = ReadPngHeader();
  if (r == IMAGE_OK) {
    r = RunRowPass([&](png_bytep volatile* row) { return DecodeRowsToCallback(row, pixel, user); });
  }
  if (r != IMAGE_OK) LOG_ERROR_HERE();
  m_phase = IMAGE_PHASE_IDLE;
  DestroyPngReadStruct();
  return r;
}

ImageResult CPngLoader::Decode(SImageDestination* destinations, UINT count,
                               ImageProgressFunc progress, void* progressData) {
  KP_FAIL_IF(!destinations || count == 0, IMAGE_E_INVALIDARG);
  KP_FAIL_IF(!m_source.IsSet(), IMAGE_E_NOT_SETUP);
  // Runs before the struct is created, so refused destinations end the call before the source is
  // rewound or read.
  ImageResult r = PrepareImageDestinations(destinations, count, IMAGE_DESTS_PNG);
  if (r != IMAGE_OK) return r;
  m_lastError = IMAGE_OK;
  r = CreatePngReadStruct();
  if (r != IMAGE_OK) return r;
  // Cancelling is possible before the header, after it, and then around each row in DecodeRows.
  // Every exit from here on passes the phase reset and the struct's destruction.
  r = PollProgress(progress, progressData);
  if (r == IMAGE_OK) {
    m_phase = IMAGE_PHASE_DECODE;
    r = ReadPngHeader();
    if (r != IMAGE_OK) LOG_ERROR_HERE();
  }
  if (r == IMAGE_OK) r = PollProgress(progress, progressData);
  if (r == IMAGE_OK) {
    r = RunRowPass([&](png_bytep volatile* row) {
      return DecodeRows(row, destinations, count, progress, progressData);
    });
  }
  m_phase = IMAGE_PHASE_IDLE;
  DestroyPngReadStruct();
  return r;
}

// Unpacks samples below 8 bits to one byte each (gray levels scaled to the full
// range, palette indices kept as they are) and cuts 16-bit samples to 8.
static void SetRowTransforms(png_structp png, UINT bitDepth, UINT colorType) {
  // Transforms must be requested before png_read_update_info, which fixes the row size. A 2-bit
  // gray level 2 becomes 170, while a 4-bit palette byte 0x3A becomes the indices 3 and 10, since
  // scaling an index would select another colour.
  if (bitDepth == 16) png_set_strip_16(png);
  if (bitDepth < 8) {
    if (colorType == PNG_KIND_GRAY)
      png_set_expand_gray_1_2_4_to_8(png);
    else
      png_set_packing(png);
  }
}

// Byte reordering (and an opaque alpha for RGB) that makes libpng's rows the
// pixels of a destination in that byte order.
static void SetDirectTransforms(png_structp png, UINT colorType, ImageByteOrder order) {
  // An RGB pixel 10, 20, 30 in ABGR order gets both the swap and a leading filler: 255, 30, 20,
  // 10. An RGBA picture already has alpha, so its own alpha byte is moved to the front instead.
  const bool alphaFirst = order == IMAGE_ORDER_ARGB || order == IMAGE_ORDER_ABGR;
  if (order == IMAGE_ORDER_BGRA || order == IMAGE_ORDER_ABGR) png_set_bgr(png);
  if (colorType == PNG_KIND_RGB)
    png_set_add_alpha(png, 0xFF, alphaFirst ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
  else if (alphaFirst)
    png_set_swap_alpha(png);
}

// Fills a 256-entry palette; entries past the stored ones stay black.
static void FetchPalette(png_structp png, png_infop info, BYTE* palette, UINT* entries) {
  // All 256 entries are cleared because a pixel index can be larger than the stored count: with 16
  // entries, index 200 reads bytes 600 to 602, which are zero.
  std::memset(palette, 0, 256 * 3);
  *entries = 0;
  png_colorp stored = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &stored, &count) && stored) {
    if (count > 256) count = 256;
    for (int i = 0; i < count; ++i) {
      palette[i * 3 + 0] = stored[i].red;
      palette[i * 3 + 1] = stored[i].green;
      palette[i * 3 + 2] = stored[i].blue;
    }
    *entries = static_cast<UINT>(count);
  }
}

ImageResult CPngLoader::DecodeRowsToCallback(png_bytep volatile* row, ImagePixelFunc pixel,
                                             void* user) {
  // The loop reads each row once, top to bottom, whereas libpng delivers an interlaced picture in
  // several passes over the rows.
  KP_FAIL_IF(m_interlace != 0, IMAGE_E_UNSUPPORTED);
  SetRowTransforms(m_png, m_bitDepth, m_colorType);
  // Must come after the transforms and before png_get_rowbytes, so the buffer fits the converted
  // rows: 100 pixels of 16-bit RGB need 300 bytes, not 600. png_malloc_warn returns null instead
  // of raising a libpng error, which keeps IMAGE_E_OUTOFMEMORY distinct.
  png_read_update_info(m_png, m_info);
  *row = static_cast<png_bytep>(png_malloc_warn(m_png, png_get_rowbytes(m_png, m_info)));
  KP_FAIL_IF(!*row, IMAGE_E_OUTOFMEMORY);
  const png_bytep buffer = *row;
  BYTE palette[256 * 3];
  UINT entries = 0;
  if (m_colorType == PNG_KIND_PALETTE) FetchPalette(m_png, m_info, palette, &entries);

  ImageResult result = IMAGE_OK;
  // One record is reused for all pixels, so a pixel function that wants to keep values must copy
  // them.
  SDecodedPixel p{};
  p.width = m_width;
  p.height = m_height;
  for (UINT y = 0; y < m_height && result == IMAGE_OK; ++y) {
    png_read_row(m_png, buffer, nullptr);
    const BYTE* s = buffer;
    p.y = y;
    for (UINT x = 0; x < m_width; ++x) {
      p.x = x;
      switch (m_colorType) {
        case PNG_KIND_GRAY:
          p.red = p.green = p.blue = s[0];
          p.alpha = 255;
          s += 1;
          break;
        case PNG_KIND_RGB:
          p.red = s[0];
          p.green = s[1];
          p.blue = s[2];
          p.alpha = 255;
          s += 3;
          break;
        case PNG_KIND_PALETTE:
          p.red = palette[s[0] * 3 + 0];
          p.green = palette[s[0] * 3 + 1];
          p.blue = palette[s[0] * 3 + 2];
          p.alpha = 255;
          s += 1;
          break;
        case PNG_KIND_GRAY_ALPHA:
          p.red = p.green = p.blue = s[0];
          p.alpha = s[1];
          s += 2;
          break;
        case PNG_KIND_RGBA:
          p.red = s[0];
          p.green = s[1];
          p.blue = s[2];
          p.alpha = s[3];
          s += 4;
          break;
        default:
          LOG_ERROR_HERE();
          result = IMAGE_E_UNSUPPORTED;
          // Ends the inner loop, as continue applies to the loop and not to the switch; the outer
          // loop then stops on the result.
          x = m_width;
          continue;
      }
      pixel(&p, user);
    }
  }
  // Reads the chunks after the image data. A libpng error here fails the operation although the
  // pixels have been handed out.
  if (result == IMAGE_OK) png_read_end(m_png, nullptr);
  return result;
}

ImageResult CPngLoader::DecodeRows(png_bytep volatile* row, SImageDestination* destinations,
                                   UINT count, ImageProgressFunc progress, void* progressData) {
  KP_FAIL_IF(m_interlace != 0, IMAGE_E_UNSUPPORTED);
  png_set_strip_16(m_png);
  SetRowTransforms(m_png, m_bitDepth, m_colorType);
  // A lone destination in a plain byte order of the four channels is written
  // by libpng itself, straight into the destination rows (through the row
  // buffer when the fourth byte of each pixel is kept).
  const ImageByteOrder direct =
      count == 1 && (m_colorType == PNG_KIND_RGB || m_colorType == PNG_KIND_RGBA)
          ? GetDirectByteOrder(destinations)
          : IMAGE_ORDER_NONE;
  // Added before png_read_update_info so the row size counts four bytes per pixel, for RGB
  // pictures too.
  if (direct != IMAGE_ORDER_NONE) SetDirectTransforms(m_png, m_colorType, DecodedByteOrder(direct));
  png_read_update_info(m_png, m_info);
  *row = static_cast<png_bytep>(png_malloc_warn(m_png, png_get_rowbytes(m_png, m_info)));
  KP_FAIL_IF(!*row, IMAGE_E_OUTOFMEMORY);
  const png_bytep buffer = *row;

  ImageResult result = IMAGE_OK;
  BYTE palette[256 * 3];
  UINT entries = 0;
  // Of the five PNG colour types only the palette one, 3, has this bit.
  const bool hasPalette = (m_colorType & PNG_COLOR_MASK_PALETTE) != 0;
  if (hasPalette) FetchPalette(m_png, m_info, palette, &entries);
  result = PollProgress(progress, progressData);

  for (UINT i = 0; i < count && result == IMAGE_OK; ++i) {
    const SImageDestination& d = destinations[i];
    if (d.kind == IMAGE_DEST_PALETTE) {
      if (hasPalette && entries != 0) {
        // The palette is converted once, ahead of the rows, from RGB triples and the entry count.
        // A palette destination is passed over here without an error when the picture has no
        // palette.
        result = GetImageRowConverter(IMAGE_SRC_PALETTE_SETUP, d.bytesPerPixel)(&d, palette, 0,
                                                                                entries, nullptr);
      }
    } else if (d.kind == IMAGE_DEST_RED_GREEN) {
      LOG_ERROR_HERE();
      result = IMAGE_E_NOT_IMPLEMENTED;
    }
  }
  if (result == IMAGE_OK) result = PollProgress(progress, progressData);

  bool known = false;
  const ImageSourceLayout layout = LayoutOfColorType(m_colorType, &known);
  if (result == IMAGE_OK && !known) {
    LOG_ERROR_HERE();
    result = IMAGE_E_UNSUPPORTED;
  }
  const BYTE* rowPalette = m_colorType == PNG_KIND_PALETTE ? palette : nullptr;
  for (UINT y = 0; y < m_height && result == IMAGE_OK; ++y) {
    result = PollProgress(progress, progressData);
    if (result != IMAGE_OK) break;
    // The row goes through the buffer because libpng would overwrite the fourth byte that must
    // survive. The last argument is false for the bottom row.
    if (KeepsFourthByte(direct)) {
      png_read_row(m_png, buffer, nullptr);
      MergeKeptByteRow(destinations, buffer, y, m_width, y + 1 < m_height);
      continue;
    }
    if (direct != IMAGE_ORDER_NONE) {
      // libpng writes the full row in place, so each destination row needs room for 4 * m_width
      // bytes. With a pitch of 400, row 3 starts 1200 bytes after bits.
      png_read_row(m_png, destinations->bits + static_cast<ptrdiff_t>(y) * destinations->pitch,
                   nullptr);
      continue;
    }
    png_read_row(m_png, buffer, nullptr);
    result = ConvertImageRow(destinations, count, layout, buffer, y, m_width, rowPalette);
  }
  // A cancel after the last row still turns the result into IMAGE_E_CANCELLED, with the rows
  // already in the destinations.
  if (result == IMAGE_OK) result = PollProgress(progress, progressData);
  if (result == IMAGE_OK) png_read_end(m_png, nullptr);
  return result;
}

// --- Reading from an open file ------------------------------------------------------

UINT ReadPngFromHandle(void* buffer, UINT length, UINT, void* source) {
  const SPngHandleSource* s = static_cast<const SPngHandleSource*>(source);
  DWORD read = 0;
  // At the end of a file ReadFile succeeds with fewer bytes, so the count has to be compared as
  // well.
  KP_FAIL_IF(!ReadFile(s->handle, buffer, length, &read, nullptr) || read != length, IMAGE_E_READ);
  return IMAGE_OK;
}

UINT RewindPngHandle(void* source) {
  const SPngHandleSource* s = static_cast<const SPngHandleSource*>(source);
  LONG high = 0;
  // With a high part given, Win32 takes the low part as unsigned, so a start of 3000000000 works
  // although the cast makes it negative. INVALID_SET_FILE_POINTER can also be a valid low part,
  // hence the GetLastError check.
  if (SetFilePointer(s->handle, static_cast<LONG>(s->start), &high, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    LOG_ERROR_HERE();
    return IMAGE_E_SEEK;
  }
  return IMAGE_OK;
}
