/*
 * Keeps rendered glyphs in memory, keyed by font, code, quality and rotation, so that a repeated
 * glyph need not be rendered again. Store copies a surface's bytes in and Find copies them out
 * into a fresh surface; one mutex guards the map and the byte total m_bytes, which must change
 * together.
 */
#include "Common/TextControl/GlyphCache.h"

#include <cstring>

#include "Common/DirectGraphics/Surface.h"

CGlyphCache g_GlyphCache;

namespace {
// The alignment of a body plane's rows.
constexpr UINT kBodyAlignment = 4;
}  // namespace

bool CGlyphCache::Find(const SGlyphFontKey& font, UINT code, UINT quality, bool rotate,
                       SGlyphMetrics* metrics, ABC* widths, CAlphaSurface* body) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_entries.find(KeyOf(font, code, quality, rotate));
  if (it == m_entries.end()) return false;
  const SEntry& entry = it->second;
  body->Release();
  if (entry.metrics.blackBoxX != 0 && entry.metrics.blackBoxY != 0) {
    if (!body->Create(entry.metrics.blackBoxX, entry.metrics.blackBoxY, kBodyAlignment, false))
      return false;
    const size_t bytes = static_cast<size_t>(body->GetPitch()) * body->GetHeight();
    // The bytes are copied as one block including row padding, so a different total means a
    // different row layout. That counts as a miss.
    if (bytes != entry.bits.size()) {
      body->Release();
      return false;
    }
    std::memcpy(body->GetBits(), entry.bits.data(), bytes);
  }
  *metrics = entry.metrics;
  *widths = entry.widths;
  return true;
}

void CGlyphCache::Store(const SGlyphFontKey& font, UINT code, UINT quality, bool rotate,
                        const SGlyphMetrics& metrics, const ABC& widths,
                        const CAlphaSurface& body) {
  SEntry entry{metrics, widths, {}};
  if (metrics.blackBoxX != 0 && metrics.blackBoxY != 0) {
    // A body that does not match its metrics is silently not cached.
    if (!body.GetBits() || body.GetWidth() != metrics.blackBoxX ||
        body.GetHeight() != metrics.blackBoxY || body.GetPitch() <= 0)
      return;
    const BYTE* bits = body.GetBits();
    entry.bits.assign(bits, bits + static_cast<size_t>(body.GetPitch()) * body.GetHeight());
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // At either limit the whole cache is emptied instead of choosing entries to drop.
  if (m_entries.size() >= kMaxEntries || m_bytes + entry.bits.size() > kMaxBytes) {
    m_entries.clear();
    m_bytes = 0;
  }
  // The size is taken before the move empties the entry. For a key already present, emplace keeps
  // the old glyph and the total stays unchanged.
  const size_t bytes = entry.bits.size();
  if (m_entries.emplace(KeyOf(font, code, quality, rotate), std::move(entry)).second)
    m_bytes += bytes;
}

void CGlyphCache::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
  m_bytes = 0;
}

size_t CGlyphCache::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.size();
}
