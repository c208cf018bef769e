/*
 * PrepareImageDestinations checks the caller's records once and turns their masks into shifts, a
 * keep mask and a converter index. ConvertImageRow then hands each decoded row to the converter
 * found under the source layout and that index, so preparation has to come first. The packers are
 * templates over layout and pixel size and work from lookup tables cached per thread. For
 * four-byte pixels in a plain byte order, GetDirectByteOrder lets a decoder produce the pixels
 * itself, and MergeKeptByteRow places such a row where bits of the old pixels must survive.
 */
#include "Lib/user/gaf004/ImageLoader.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

// The masks describe pixels as 32-bit values, while rows are loaded and stored in memory order;
// the two agree only on a little-endian machine.
static_assert(std::endian::native == std::endian::little,
              "pixels are stored as little-endian values");

void AnalyzeImageChannel(UINT mask, UINT bytesPerPixel, BYTE* leftShift, BYTE* rightShift) {
  const int top = static_cast<int>(bytesPerPixel * 8) - 1;
  int highest = top;
  while (highest > 0 && !(mask & (1u << highest))) --highest;
  // An empty mask drives the two searches to opposite ends: with 4 bytes highest is 0 and lowest
  // 31, so width is -30 and the test below gives both shifts 0.
  int lowest = 0;
  while (lowest < top && !(mask & (1u << lowest))) ++lowest;
  // The span from lowest to highest bit, gaps included. Mask 0xF800 in 2 bytes gives width 5, left
  // 11 and right 3, so 255 becomes 31 << 11 = 0xF800.
  const int width = highest - lowest + 1;
  if (width >= 1 && width <= 8) {
    *leftShift = static_cast<BYTE>(lowest);
    *rightShift = static_cast<BYTE>(8 - width);
  } else {
    *leftShift = 0;
    *rightShift = 0;
  }
}

ImageResult PrepareImageDestinations(SImageDestination* destinations, UINT count,
                                     ImageDestinationSet set) {
  KP_FAIL_IF(count != 0 && !destinations, IMAGE_E_INVALIDARG);
  for (UINT i = 0; i < count; ++i) {
    SImageDestination& d = destinations[i];
    KP_FAIL_IF(d.size != sizeof(SImageDestination), IMAGE_E_RECORD_SIZE);
    if (!d.bits || d.pitch == 0 || d.bytesPerPixel == 0 || d.bytesPerPixel > 4) {
      LOG_ERROR_HERE();
      return IMAGE_E_INVALID_DATA;
    }
    const bool png = set == IMAGE_DESTS_PNG;
    // Inside the switch, continue accepts the record and moves to the next, while break leads to
    // the error after the switch.
    switch (d.kind) {
      case IMAGE_DEST_PIXELS:
      case IMAGE_DEST_PALETTE:
        if (d.kind == IMAGE_DEST_PALETTE && !png) break;
        AnalyzeImageChannel(d.redMask, d.bytesPerPixel, &d.leftShift[IMAGE_CH_RED],
                            &d.rightShift[IMAGE_CH_RED]);
        AnalyzeImageChannel(d.greenMask, d.bytesPerPixel, &d.leftShift[IMAGE_CH_GREEN],
                            &d.rightShift[IMAGE_CH_GREEN]);
        AnalyzeImageChannel(d.blueMask, d.bytesPerPixel, &d.leftShift[IMAGE_CH_BLUE],
                            &d.rightShift[IMAGE_CH_BLUE]);
        AnalyzeImageChannel(d.alphaMask, d.bytesPerPixel, &d.leftShift[IMAGE_CH_ALPHA],
                            &d.rightShift[IMAGE_CH_ALPHA]);
        // For pixels under 4 bytes this also has the bits above the pixel set: 565 masks give
        // 0xFFFF0000. PackRow trims them to the pixel's width.
        d.keepMask = ~(d.redMask | d.greenMask | d.blueMask | d.alphaMask);
        // The pack converters are numbered 1 to 4 so that the pixel size is the index. A palette
        // destination takes nothing from pixel rows, but the palette set-up packers need its
        // shifts.
        d.converter = d.kind == IMAGE_DEST_PIXELS ? d.bytesPerPixel : IMAGE_CONVERT_NOTHING;
        continue;
      case IMAGE_DEST_RED_GREEN:
        if (!png) break;
        d.converter = IMAGE_CONVERT_NOTHING;
        continue;  // refused once the header has been read
      case IMAGE_DEST_INDICES:
        if (!png) break;
        KP_FAIL_IF(d.bytesPerPixel != 1, IMAGE_E_INVALID_DATA);
        d.converter = IMAGE_CONVERT_INDICES;
        continue;
      case IMAGE_DEST_NONE: d.converter = IMAGE_CONVERT_NOTHING; continue;
      default: break;
    }
    LOG_ERROR_HERE();
    return IMAGE_E_INVALID_DATA;
  }
  return IMAGE_OK;
}

ImageByteOrder GetDirectByteOrder(const SImageDestination* d) {
  if (d->kind != IMAGE_DEST_PIXELS || d->bytesPerPixel != 4 || d->channel != -1)
    return IMAGE_ORDER_NONE;
  struct Order {
    UINT red, green, blue, alpha;
    ImageByteOrder order;
  };
  // Masks are values, so 0x000000FF is the first byte in memory. No two entries share their colour
  // masks, so at most one can match.
  static constexpr Order kOrders[] = {
      {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, IMAGE_ORDER_RGBA},
      {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, IMAGE_ORDER_BGRA},
      {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF, IMAGE_ORDER_ARGB},
      {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, IMAGE_ORDER_ABGR},
  };
  for (const Order& o : kOrders) {
    if (d->redMask != o.red || d->greenMask != o.green || d->blueMask != o.blue) continue;
    if (d->alphaMask == o.alpha) return o.order;
    // Relies on the enum keeping each order without alpha 4 above its partner: BGRA 2 becomes BGRX
    // 6. Any other alpha mask ends in IMAGE_ORDER_NONE.
    if (d->alphaMask == 0) return static_cast<ImageByteOrder>(o.order + 4);
  }
  return IMAGE_ORDER_NONE;
}

namespace {

// Asks for the cache line at p ahead of writing it. Rows a decoder hands over
// are merged in one quick pass, which would otherwise wait on every line of a
// destination row that is not cached; the lines of the next row, asked for
// during this pass, arrive while the decoder works on that row.
inline void FetchLine(const BYTE* p) {
#if defined(__SSE2__)
  _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
#else
  __builtin_prefetch(p, 1);
#endif
}

#if defined(__x86_64__)
// Stores only the bytes of the decoded pixels outside the keep mask (whole
// bytes): the destination is not read at all. `next`, when set, is the
// following destination row, fetched a line at a time alongside.
__attribute__((target("avx512f,avx512bw"))) void MergeByMaskedStores(BYTE* out, const BYTE* source,
                                                                     UINT count, uint32_t keep,
                                                                     const BYTE* next) {
  uint64_t pattern = 0;
  // One bit per byte to be written. Keep mask 0xFF000000 gives the pattern 0111 in binary, and
  // repeated for 16 pixels the mask 0x7777777777777777.
  for (int b = 0; b < 4; ++b)
    if (!((keep >> (8 * b)) & 0xFF)) pattern |= uint64_t{1} << b;
  uint64_t mask = 0;
  for (int p = 0; p < 16; ++p) mask |= pattern << (4 * p);
  UINT i = 0;
  for (; i + 16 <= count; i += 16) {
    if (next) FetchLine(next + 4 * i);
    _mm512_mask_storeu_epi8(out + 4 * i, mask, _mm512_loadu_si512(source + 4 * i));
  }
  if (i < count) {
    if (next) FetchLine(next + 4 * i);
    // Here 1 to 15 pixels remain, so the shift is at most 60. For 3 pixels and that same keep mask
    // the tail is 0x777, and the masked load and store touch no byte past the row.
    const __mmask64 tail = mask & ((uint64_t{1} << (4 * (count - i))) - 1);
    _mm512_mask_storeu_epi8(out + 4 * i, tail, _mm512_maskz_loadu_epi8(tail, source + 4 * i));
  }
}

bool HasMaskedStores() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

// The function above is compiled for AVX-512 whatever the build's own target, so calling it
// without this check could hit an illegal instruction.
const bool kMaskedStores = HasMaskedStores();
#endif

// Whether every byte of the mask is either all set or all clear.
bool WholeBytes(uint32_t mask) {
  // A byte kept only in part, as in 0x00F00000, rules out byte stores and needs the old pixel to
  // be read.
  for (int b = 0; b < 4; ++b) {
    const uint32_t byte = (mask >> (8 * b)) & 0xFF;
    if (byte != 0 && byte != 0xFF) return false;
  }
  return true;
}

}  // namespace

void MergeKeptByteRow(const SImageDestination* d, const BYTE* source, UINT row, UINT count,
                      bool nextRow) {
  // The cast keeps the product signed, so a negative pitch works.
  BYTE* out = d->bits + static_cast<ptrdiff_t>(row) * d->pitch;
  const uint32_t keep = d->keepMask;
  const BYTE* next = nextRow ? out + d->pitch : nullptr;
#if defined(__x86_64__)
  if (kMaskedStores && WholeBytes(keep)) {
    MergeByMaskedStores(out, source, count, keep, next);
    return;
  }
#endif
  UINT i = 0;
#if defined(__SSE2__)
  const __m128i kept = _mm_set1_epi32(static_cast<int>(keep));
  for (; i + 4 <= count; i += 4) {
    if (next && i % 16 == 0) FetchLine(next + 4 * i);
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + 4 * i));
    const __m128i decoded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                     _mm_or_si128(_mm_and_si128(old, kept), _mm_andnot_si128(kept, decoded)));
  }
#endif
  // Takes the up to 3 pixels left over, or the whole row without SSE2. Old 0xAB000000, keep
  // 0xFF000000 and decoded 0xFF112233 merge to 0xAB112233.
  for (; i < count; ++i) {
    uint32_t old, decoded;
    std::memcpy(&old, out + 4 * i, 4);
    std::memcpy(&decoded, source + 4 * i, 4);
    const uint32_t merged = (old & keep) | (decoded & ~keep);
    std::memcpy(out + 4 * i, &merged, 4);
  }
}

namespace {

constexpr BYTE kZeroPalette[256 * 3] = {};

// Channel tables of one destination: entry v of table c is the 8-bit value v
// placed into channel c, ((v >> right) << left) & mask, so that packing a pixel
// is four lookups and ORs. Tables are built once per destination layout and
// kept in a small per-thread cache, so a decode builds them before its first
// row and reuses them for every other row.
struct PackKey {
  // All that the table contents depend on. Whatever else they come to depend on must join the key,
  // or the cache returns tables of another layout.
  UINT mask[4];
  BYTE left[4];
  BYTE right[4];
  bool operator==(const PackKey&) const = default;
};

struct PackTables {
  PackKey key;
  bool valid;
  uint32_t channel[4][256];
};

constexpr int kPackCacheSize = 4;

struct PackCache {
  PackTables entries[kPackCacheSize];
  int next;
};

// Being thread-local, it needs no lock, and it starts zeroed, so every entry begins as not valid.
thread_local PackCache t_packCache;

// The reference stays good until later calls on this thread reuse the slot, so a caller should
// finish its row before asking for other tables.
template <UINT N>
const PackTables& TablesFor(const SImageDestination* d) {
  constexpr UINT width = N >= 4 ? 0xFFFFFFFFu : ((1u << (N * 8)) - 1);
  PackKey key;
  key.mask[0] = d->redMask & width;
  key.mask[1] = d->greenMask & width;
  key.mask[2] = d->blueMask & width;
  key.mask[3] = d->alphaMask & width;
  for (int c = 0; c < 4; ++c) {
    // Shifts of 32 or more would be undefined; they come only from a record
    // that was not prepared, and place nothing.
    key.left[c] = d->leftShift[c] < 32 ? d->leftShift[c] : 32;
    key.right[c] = d->rightShift[c] < 32 ? d->rightShift[c] : 32;
  }
  PackCache& cache = t_packCache;
  // The valid flag is tested too, as a destination with empty masks has a key of zeros like an
  // unused slot.
  for (const PackTables& t : cache.entries)
    if (t.valid && t.key == key) return t;
  PackTables& t = cache.entries[cache.next];
  cache.next = (cache.next + 1) % kPackCacheSize;
  t.key = key;
  for (int c = 0; c < 4; ++c) {
    for (UINT v = 0; v < 256; ++v) {
      // With mask 0xF800, left 11 and right 3, the value 200 becomes 25 << 11 = 0xC800.
      const uint64_t placed = key.left[c] >= 32 || key.right[c] >= 32
                                  ? 0
                                  : (static_cast<uint64_t>(v >> key.right[c]) << key.left[c]);
      t.channel[c][v] = static_cast<uint32_t>(placed) & key.mask[c];
    }
  }
  t.valid = true;
  return t;
}

template <UINT N>
inline UINT LoadPixel(const BYTE* p) {
  if constexpr (N == 1) {
    return p[0];
  } else if constexpr (N == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (N == 3) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    // The third byte is read alone: a 4-byte load would reach into the next pixel, or past the
    // row's end.
    return v | (static_cast<UINT>(p[2]) << 16);
  } else {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

template <UINT N>
inline void StorePixel(BYTE* p, UINT v) {
  if constexpr (N == 1) {
    p[0] = static_cast<BYTE>(v);
  } else if constexpr (N == 2) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
  } else if constexpr (N == 3) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
    p[2] = static_cast<BYTE>(v >> 16);
  } else {
    const uint32_t w = v;
    std::memcpy(p, &w, 4);
  }
}

// Bytes a source pixel occupies, by layout.
template <ImageSourceLayout L>
constexpr UINT kSourceStep = L == IMAGE_SRC_GRAY || L == IMAGE_SRC_PALETTE_INDEX ? 1
                             : L == IMAGE_SRC_GRAY_ALPHA                         ? 2
                             : L == IMAGE_SRC_RGBA                               ? 4
                                                                                 : 3;

// Layouts whose alpha is always 255.
template <ImageSourceLayout L>
constexpr bool kOpaque = L != IMAGE_SRC_GRAY_ALPHA&& L != IMAGE_SRC_RGBA;

// The packed value of one source pixel (selector -1), without the alpha term
// of opaque layouts.
template <ImageSourceLayout L>
inline UINT PackPixel(const PackTables& t, const BYTE* s, const BYTE* palette) {
  if constexpr (L == IMAGE_SRC_GRAY) {
    return t.channel[0][s[0]] | t.channel[1][s[0]] | t.channel[2][s[0]];
  } else if constexpr (L == IMAGE_SRC_GRAY_ALPHA) {
    return t.channel[0][s[0]] | t.channel[1][s[0]] | t.channel[2][s[0]] | t.channel[3][s[1]];
  } else if constexpr (L == IMAGE_SRC_RGBA) {
    return t.channel[0][s[0]] | t.channel[1][s[1]] | t.channel[2][s[2]] | t.channel[3][s[3]];
  } else if constexpr (L == IMAGE_SRC_PALETTE_INDEX) {
    // Three bytes an entry: index 10 reads bytes 30 to 32, so an 8-bit index stays inside 768
    // bytes.
    const BYTE* e = palette + s[0] * 3u;
    return t.channel[0][e[0]] | t.channel[1][e[1]] | t.channel[2][e[2]];
  } else {  // RGB and the palette set-up list
    return t.channel[0][s[0]] | t.channel[1][s[1]] | t.channel[2][s[2]];
  }
}

// The one source byte a selector n >= 0 picks.
template <ImageSourceLayout L>
inline UINT FetchSelected(const BYTE* s, const BYTE* palette, UINT n) {
  if constexpr (L == IMAGE_SRC_GRAY) {
    return s[0];
  } else if constexpr (L == IMAGE_SRC_GRAY_ALPHA) {
    return s[n & 1];
  } else if constexpr (L == IMAGE_SRC_RGBA) {
    return s[n & 3];
  } else if constexpr (L == IMAGE_SRC_PALETTE_INDEX) {
    return palette[s[0] * 3u + n % 3];
  } else {
    return s[n % 3];
  }
}

template <ImageSourceLayout L, UINT N, bool Keep>
void PackLoop(const PackTables& t, UINT keep, BYTE* out, const BYTE* src, UINT count,
              const BYTE* palette) {
  constexpr UINT step = kSourceStep<L>;
  // Opaque layouts have the same alpha in every pixel, so it is looked up once. For the others
  // PackPixel has already added it.
  const UINT alpha = kOpaque<L> ? t.channel[3][255] : 0;
  for (UINT i = 0; i < count; ++i, src += step, out += N) {
    UINT v = PackPixel<L>(t, src, palette) | alpha;
    // Table entries are clipped to their masks and the keep mask lies outside those, so OR is
    // enough to join them.
    if constexpr (Keep) v |= LoadPixel<N>(out) & keep;
    StorePixel<N>(out, v);
  }
}

template <ImageSourceLayout L, UINT N, bool Keep>
void PackSelectedLoop(const PackTables& t, UINT keep, BYTE* out, const BYTE* src, UINT count,
                      const BYTE* palette, UINT n) {
  constexpr UINT step = kSourceStep<L>;
  for (UINT i = 0; i < count; ++i, src += step, out += N) {
    const UINT c = FetchSelected<L>(src, palette, n);
    UINT v = t.channel[0][c] | t.channel[1][c] | t.channel[2][c] | t.channel[3][c];
    if constexpr (Keep) v |= LoadPixel<N>(out) & keep;
    StorePixel<N>(out, v);
  }
}

template <ImageSourceLayout L, UINT N>
ImageResult PackRow(const SImageDestination* d, const BYTE* source, UINT row, UINT count,
                    const BYTE* palette) {
  if (!palette) palette = kZeroPalette;
  const PackTables& t = TablesFor<N>(d);
  constexpr UINT width = N >= 4 ? 0xFFFFFFFFu : ((1u << (N * 8)) - 1);
  const UINT keep = d->keepMask & width;
  BYTE* out = d->bits;
  // Palette entries form one list at bits, so the row index plays no part.
  if constexpr (L != IMAGE_SRC_PALETTE_SETUP) out += static_cast<ptrdiff_t>(row) * d->pitch;
  if (d->channel < 0) {
    // Chosen once per row, so that without kept bits the loop never reads the destination, and no
    // pixel pays for the test.
    if (keep)
      PackLoop<L, N, true>(t, keep, out, source, count, palette);
    else
      PackLoop<L, N, false>(t, keep, out, source, count, palette);
  } else {
    const UINT n = static_cast<UINT>(d->channel);
    if (keep)
      PackSelectedLoop<L, N, true>(t, keep, out, source, count, palette, n);
    else
      PackSelectedLoop<L, N, false>(t, keep, out, source, count, palette, n);
  }
  return IMAGE_OK;
}

ImageResult ConvertNothing(const SImageDestination*, const BYTE*, UINT, UINT, const BYTE*) {
  return IMAGE_OK;
}

ImageResult ConvertRefused(const SImageDestination*, const BYTE*, UINT, UINT, const BYTE*) {
  LOG_ERROR_HERE();
  return IMAGE_E_NO_CONVERTER;
}

ImageResult CopyIndices(const SImageDestination* d, const BYTE* source, UINT row, UINT count,
                        const BYTE*) {
  std::memcpy(d->bits + static_cast<ptrdiff_t>(row) * d->pitch, source, count);
  return IMAGE_OK;
}

// The positions are the IMAGE_CONVERT_ values. The last one copies indices, so a pixel layout
// without them refuses it instead of writing wrong data.
template <ImageSourceLayout L>
constexpr ImageRowConverter kPackTable[6] = {
    ConvertNothing,
    PackRow<L, 1>,
    PackRow<L, 2>,
    PackRow<L, 3>,
    PackRow<L, 4>,
    L == IMAGE_SRC_PALETTE_INDEX   ? CopyIndices
    : L == IMAGE_SRC_PALETTE_SETUP ? ConvertNothing
                                   : ConvertRefused,
};

// Ordered as the ImageSourceLayout values; a new layout needs its table at the same place.
constexpr const ImageRowConverter* kConverterTables[IMAGE_SRC_LAYOUT_COUNT] = {
    kPackTable<IMAGE_SRC_GRAY>,          kPackTable<IMAGE_SRC_GRAY_ALPHA>,
    kPackTable<IMAGE_SRC_RGB>,           kPackTable<IMAGE_SRC_RGBA>,
    kPackTable<IMAGE_SRC_PALETTE_INDEX>, kPackTable<IMAGE_SRC_PALETTE_SETUP>,
};

}  // namespace

ImageRowConverter GetImageRowConverter(ImageSourceLayout layout, UINT converter) {
  if (layout >= IMAGE_SRC_LAYOUT_COUNT || converter > IMAGE_CONVERT_INDICES) return nullptr;
  return kConverterTables[layout][converter];
}

ImageResult ConvertImageRow(const SImageDestination* destinations, UINT count,
                            ImageSourceLayout layout, const BYTE* source, UINT row, UINT width,
                            const BYTE* palette) {
  // Callers must pass a layout below IMAGE_SRC_LAYOUT_COUNT, as it is the index here.
  const ImageRowConverter* table = kConverterTables[layout];
  for (UINT i = 0; i < count; ++i) {
    const SImageDestination& d = destinations[i];
    const ImageResult r = d.converter <= IMAGE_CONVERT_INDICES
                              ? table[d.converter](&d, source, row, width, palette)
                              : IMAGE_E_NO_CONVERTER;
    // Destinations before the failing one have received the row by now; later ones have not.
    KP_FAIL_IF(r != IMAGE_OK, r);
  }
  return IMAGE_OK;
}
