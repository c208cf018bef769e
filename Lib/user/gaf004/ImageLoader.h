// What the picture loaders share: the callbacks of a decode, the decoded-pixel
// record, the destination record SImageDestination with its kinds, the channel
// analysis and the row converters that pack decoded rows into the caller's own
// pixel layout.
//
// A loader never builds a picture of its own: each decoded row is converted at
// once into every destination the caller gave (usually locked texture memory).
#pragma once

#include <cstddef>

#include "Lib/user/gaf004/ImageResult.h"
#include "win32/Win32Types.h"

// --- Callbacks ------------------------------------------------------------------
//
// The user data is handed back unchanged. Every function that returns a UINT
// answers 0 for success and anything else for a failure.

// Phase passed to every read call.
enum : UINT {
  IMAGE_PHASE_IDLE = 0,
  IMAGE_PHASE_INFO = 1,    // ReadInfo reads the header
  IMAGE_PHASE_DECODE = 2,  // the PNG loader decodes pixels (the JPEG loader passes 0)
};

// PNG form: places exactly `length` bytes in the buffer (0), or fails (non-zero).
typedef UINT (*PngReadFunc)(void* buffer, UINT length, UINT phase, void* user);
// JPEG form: *length holds the buffer's capacity on entry and the number of
// bytes delivered on return; 0 bytes delivered means the end of the data.
typedef UINT (*JpegReadFunc)(void* buffer, UINT* length, UINT phase, void* user);
// Puts the source back at the picture's first byte; called at the start of
// every codec run.
typedef UINT (*ImageRewindFunc)(void* user);
// 0 to go on, anything else cancels the decode (result IMAGE_E_CANCELLED).
typedef UINT (*ImageProgressFunc)(void* data);

// The read function, the rewind function and the user data a loader reads
// through, as its Setup stores them (the reserved values are kept, never read).
template <class ReadFunc>
struct SImageSource {
  ReadFunc read = nullptr;
  ImageRewindFunc rewind = nullptr;
  void* user = nullptr;
  UINT_PTR reserved[2] = {0, 0};

  // Stores every value, a null function too.
  void Store(ReadFunc readFunc, ImageRewindFunc rewindFunc, UINT_PTR reservedA, UINT_PTR reservedB,
             void* userData) {
    *this = SImageSource{readFunc, rewindFunc, userData, {reservedA, reservedB}};
  }
  // Both functions were given.
  bool IsSet() const { return read && rewind; }
};

// One decoded pixel, handed to the pixel function of DecodeToCallback.
struct SDecodedPixel {
  UINT width;  // of the picture
  UINT height;
  UINT x;  // column
  UINT y;  // row, counted from the top
  BYTE red;
  BYTE green;
  BYTE blue;
  BYTE alpha;
};

typedef void (*ImagePixelFunc)(const SDecodedPixel* pixel, void* user);

// --- Destination records --------------------------------------------------------

// Destination kinds of SImageDestination (0 to 6 belong to the GAF4 loader's
// own destination record and are refused here).
enum : UINT {
  IMAGE_DEST_PIXELS = 7,     // every pixel, packed by the four masks
  IMAGE_DEST_PALETTE = 8,    // the palette, one packed pixel per entry at bits (PNG only)
  IMAGE_DEST_RED_GREEN = 9,  // not implemented (PNG: refused with 38)
  IMAGE_DEST_INDICES = 10,   // the palette index of every pixel, 1 byte (PNG only)
  IMAGE_DEST_NONE = 11,      // receives nothing
};

// Converter indices (index into a row-converter table).
enum : UINT {
  IMAGE_CONVERT_NOTHING = 0,
  IMAGE_CONVERT_PACK1 = 1,
  IMAGE_CONVERT_PACK2 = 2,
  IMAGE_CONVERT_PACK3 = 3,
  IMAGE_CONVERT_PACK4 = 4,
  IMAGE_CONVERT_INDICES = 5,
};

// Channel order of the per-channel shift arrays.
enum : UINT { IMAGE_CH_RED = 0, IMAGE_CH_GREEN = 1, IMAGE_CH_BLUE = 2, IMAGE_CH_ALPHA = 3 };

// One destination of a decode. The caller fills size to
// sizeof(SImageDestination), bits, pitch, kind, bytesPerPixel, the masks and
// the channel selector (the rest may be zero); Decode works out the shifts,
// the keep mask and the converter index before the first row.
struct SImageDestination {
  UINT size;           // sizeof(SImageDestination)
  BYTE* bits;          // first byte of the top row
  INT pitch;           // bytes from one row to the next
  UINT kind;           // IMAGE_DEST_*
  UINT bytesPerPixel;  // 1 to 4
  UINT redMask;
  UINT greenMask;
  UINT blueMask;
  UINT alphaMask;
  INT channel;         // -1 each channel from its own; n >= 0 one source byte into all four
  BYTE leftShift[4];   // red, green, blue, alpha (loader's)
  BYTE rightShift[4];  // (loader's)
  UINT keepMask;       // bits outside the four masks, kept from the old pixel (loader's)
  UINT reserved;
  UINT converter;  // IMAGE_CONVERT_* (loader's)
};

// --- Channel analysis and destination checks --------------------------------------

// Shifts that place an 8-bit value into the channel `mask` of a pixel of
// `bytesPerPixel` bytes: value lands as ((v >> right) << left) & mask. A mask
// wider than 8 bits, or empty, gets both shifts 0.
void AnalyzeImageChannel(UINT mask, UINT bytesPerPixel, BYTE* leftShift, BYTE* rightShift);

// Which destination kinds a codec takes; the converter index of each kind.
enum ImageDestinationSet : UINT {
  IMAGE_DESTS_PNG = 0,   // kinds 7 to 11 (9 is refused later, once the header is read)
  IMAGE_DESTS_JPEG = 1,  // kinds 7 and 11
};

// Checks every record and works out its shifts, keep mask and converter index.
// Fails with 22 (size word), 5 (bits, pitch, pixel size or kind). Logs "error".
ImageResult PrepareImageDestinations(SImageDestination* destinations, UINT count,
                                     ImageDestinationSet set);

// Byte orders in which a decoder can write a destination's pixels itself,
// bypassing the row converters with the same result.
enum ImageByteOrder : UINT {
  IMAGE_ORDER_NONE = 0,
  IMAGE_ORDER_RGBA = 1,  // bytes red, green, blue, alpha
  IMAGE_ORDER_BGRA = 2,  // the little-endian value 0xAARRGGBB
  IMAGE_ORDER_ARGB = 3,
  IMAGE_ORDER_ABGR = 4,
  // The same orders without an alpha mask: the fourth byte of every pixel
  // keeps its old value (X8R8G8B8 is IMAGE_ORDER_BGRX).
  IMAGE_ORDER_RGBX = 5,
  IMAGE_ORDER_BGRX = 6,
  IMAGE_ORDER_XRGB = 7,
  IMAGE_ORDER_XBGR = 8,
};

// The byte order of a prepared destination whose pixels are exactly the three
// colour channels at one byte each and alpha in the fourth byte or no alpha
// (kind 7, 4 bytes a pixel, selector -1, the masks whole bytes);
// IMAGE_ORDER_NONE for any other.
ImageByteOrder GetDirectByteOrder(const SImageDestination* destination);

// Whether the order keeps the fourth byte of the old pixels. A decoder then
// writes its rows in the order with alpha (DecodedByteOrder) into a row
// buffer, and MergeKeptByteRow places them.
inline bool KeepsFourthByte(ImageByteOrder order) { return order >= IMAGE_ORDER_RGBX; }
inline ImageByteOrder DecodedByteOrder(ImageByteOrder order) {
  return KeepsFourthByte(order) ? static_cast<ImageByteOrder>(order - 4) : order;
}

// Writes a row of count four-byte pixels (decoded in the destination's byte
// order) into row `row` of the destination, keeping the bits of every old
// pixel outside the channel masks (its keep mask). When `nextRow` is set the
// destination's following row is fetched into the cache meanwhile, for its
// writing.
void MergeKeptByteRow(const SImageDestination* destination, const BYTE* source, UINT row,
                      UINT count, bool nextRow = false);

// --- Row converters ---------------------------------------------------------------

// Source layouts of the converter tables.
enum ImageSourceLayout : UINT {
  IMAGE_SRC_GRAY = 0,           // 1 byte a pixel
  IMAGE_SRC_GRAY_ALPHA = 1,     // 2 bytes
  IMAGE_SRC_RGB = 2,            // 3 bytes
  IMAGE_SRC_RGBA = 3,           // 4 bytes
  IMAGE_SRC_PALETTE_INDEX = 4,  // 1 byte, with a palette of 256 (r, g, b) triples
  IMAGE_SRC_PALETTE_SETUP = 5,  // a list of (r, g, b) triples, written once at bits
  IMAGE_SRC_LAYOUT_COUNT = 6,
};

// (destination, source row, row index, pixel count, palette or null) -> code.
typedef ImageResult (*ImageRowConverter)(const SImageDestination* destination, const BYTE* source,
                                         UINT row, UINT count, const BYTE* palette);

// The converter at `converter` (0 to 5) of the table of `layout`; null outside
// the tables.
ImageRowConverter GetImageRowConverter(ImageSourceLayout layout, UINT converter);

// Converts one decoded row into every destination in order; stops at the first
// failing converter and returns its code (logged "error").
ImageResult ConvertImageRow(const SImageDestination* destinations, UINT count,
                            ImageSourceLayout layout, const BYTE* source, UINT row, UINT width,
                            const BYTE* palette);

// --- Loaders ---------------------------------------------------------------------

// What every picture loader offers; ReadFunc is the form of its read
// function (PngReadFunc or JpegReadFunc).
template <class ReadFunc>
class IImageLoaderOf {
 public:
  virtual ~IImageLoaderOf() = default;
  // Stores the functions and the user data; 4 when either function is null.
  // The reserved values are stored and never read (callers pass 0).
  virtual ImageResult Setup(ReadFunc read, ImageRewindFunc rewind, UINT_PTR reservedA,
                            UINT_PTR reservedB, void* user) = 0;
  // Reads the picture's header and records what it says.
  virtual ImageResult ReadInfo() = 0;
  // Decodes the whole picture, one call of `pixel` per pixel, rows from the top.
  virtual ImageResult DecodeToCallback(ImagePixelFunc pixel, void* user) = 0;
  // Decodes the whole picture into every destination.
  virtual ImageResult Decode(SImageDestination* destinations, UINT count,
                             ImageProgressFunc progress, void* progressData) = 0;
  virtual UINT GetWidth() = 0;
  virtual UINT GetHeight() = 0;
};
