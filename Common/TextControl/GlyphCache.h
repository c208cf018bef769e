// Rendered glyph bodies kept for reuse. Texts are laid out again and again
// with the same characters (every page of a scene, a page passed in skip
// mode, a window restyled); each character's body is rasterised once per
// font, quality and direction and copied from here afterwards. A font is
// named as the font table makes it (face id, height, weight, vertical), so
// the cache is emptied whenever the table's faces change. The cache holds at
// most kMaxEntries glyphs and kMaxBytes of bitmaps; it starts afresh when
// either would be passed.
#pragma once

#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "Common/TextControl/GlyphBitmap.h"
#include "gdi/Gdi.h"
#include "win32/Win32Types.h"

class CAlphaSurface;

// A font as the font table makes it (GetFont's arguments).
struct SGlyphFontKey {
  DWORD faceId;
  int height;
  int weight;
  bool vertical;
};

class CGlyphCache {
 public:
  static constexpr size_t kMaxEntries = 4096;
  static constexpr size_t kMaxBytes = size_t{16} << 20;

  CGlyphCache() = default;
  CGlyphCache(const CGlyphCache&) = delete;
  CGlyphCache& operator=(const CGlyphCache&) = delete;

  // The glyph's metrics, widths and body (made anew: an empty black box
  // leaves it released); false when the glyph is not kept.
  bool Find(const SGlyphFontKey& font, UINT code, UINT quality, bool rotate, SGlyphMetrics* metrics,
            ABC* widths, CAlphaSurface* body) const;
  // Keeps a glyph; body is its plane (ignored for an empty black box).
  void Store(const SGlyphFontKey& font, UINT code, UINT quality, bool rotate,
             const SGlyphMetrics& metrics, const ABC& widths, const CAlphaSurface& body);
  void Clear();
  size_t GetCount() const;

 private:
  using Key = std::tuple<DWORD, int, int, bool, UINT, UINT, bool>;
  struct SEntry {
    SGlyphMetrics metrics;
    ABC widths;
    std::vector<BYTE> bits;  // the plane's rows, pitch included
  };
  static Key KeyOf(const SGlyphFontKey& font, UINT code, UINT quality, bool rotate) {
    return Key{font.faceId, font.height, font.weight, font.vertical, code, quality, rotate};
  }

  mutable std::mutex m_mutex;
  std::map<Key, SEntry> m_entries;
  size_t m_bytes = 0;
};

// The program's glyph cache.
extern CGlyphCache g_GlyphCache;
