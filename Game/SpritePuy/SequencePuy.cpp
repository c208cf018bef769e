/*
 * Loads sprite definitions from the archive, checks their record table and plays their timelines
 * on a millisecond clock. Load fetches the table and hands it to Parse, which checks the order of
 * the records, then their offsets, and then fills images, cells and timeline in that order,
 * because parts are checked against the image count and entries against the cell count. A failed
 * Parse leaves the definition empty. The player only borrows a definition by pointer, so that
 * object must outlive its use; Start merely arms the player, and the next Run selects the first
 * entry, from which GetCell takes the cell number.
 */
#include "Game/SpritePuy/SequencePuy.h"

#include <cstdio>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"

namespace {

constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);
constexpr HRESULT kNotFound = MAKE_HRESULT_VALUE(0x80070002);

struct SRecord {
  WORD code;
  DWORD offset;
};

// A structural fault: its message with the file name, 0x8007049C.
HRESULT Refuse(const char* format, const char* file) {
  LogErrorMessageWithFrameworkCaption(KP_HERE, format, file);
  return kBroken;
}

// Data the sprite cannot hold: logged with the file and what is wrong.
HRESULT Bad(const char* file, const char* what, DWORD value) {
  LOG_ERROR("error : %s: %s (%u)", file, what, value);
  return kBroken;
}

WORD U16(const BYTE* p) { return GetLe16(p); }

}  // namespace

void CSequencePuy::Clear() {
  m_images.clear();
  m_cells.clear();
  m_timeline.clear();
  m_loopEntry = 0;
}

HRESULT CSequencePuy::Load(const char* definitionName) {
  KP_FAIL_IF(definitionName == nullptr, E_INVALIDARG);
  Clear();
  char file[64];
  std::snprintf(file, sizeof file, "%s.SpritePuy.cd3", definitionName);
  const HRESULT hr = LoadCd3FromArchive(&m_table, file, kSpriteArchive);
  if (FAILED(hr)) {
    LogErrorMessageWithFrameworkCaption(KP_HERE, "ファイルが見つかりません: \"%s\"", file);
    // A broken table keeps its own code; every other load failure is reported as not found.
    const HRESULT reported = hr == kBroken ? kBroken : kNotFound;
    NoteDataContentFailure(kSpriteArchive, file, reported);
    return reported;
  }
  const HRESULT parsed = Parse(file);
  if (FAILED(parsed)) NoteDataContentFailure(kSpriteArchive, file, parsed);
  return parsed;
}

HRESULT CSequencePuy::Parse(const char* file) {
  Clear();
  const HRESULT hr = [&]() -> HRESULT {
    const BYTE* code = m_table.GetCode();
    const BYTE* data = m_table.GetData();
    const DWORD dataSize = m_table.GetDataSize();
    // A missing code block counts as zero records, which the check for the image record below
    // refuses.
    const DWORD count = code != nullptr ? m_table.GetCodeSize() / kCd3RecordSize : 0;
    std::vector<SRecord> records(count);
    for (DWORD i = 0; i < count; ++i)
      records[i] = {U16(code + i * kCd3RecordSize), GetLe32(code + i * kCd3RecordSize + 4)};
    auto codeAt = [&](DWORD i) { return records[i].code; };

    // The order of the records.
    if (count == 0 || codeAt(0) != SPRITE_IMAGE)
      return Refuse("%s: SPRITE_IMAGE 命令が見つかりません", file);
    if (count == 1) return Refuse("%s: このファイルは完結していません: SPRITE_CELL 命令不足", file);
    // With the codes 101, 102, 102, 201 the scan stops at i = 3, so cellCount is 2.
    DWORD i = 1;
    while (i < count && codeAt(i) == SPRITE_CELL) ++i;
    const DWORD cellCount = i - 1;
    if (i == count)
      return Refuse("%s: このファイルは完結していません: SPRITE_TIMELINE_BEGIN 命令不足", file);
    if (codeAt(i) != SPRITE_TIMELINE_BEGIN || cellCount == 0)
      return Refuse("%s: SPRITE_CELL 命令が見つかりません。", file);
    const DWORD begin = i++;
    // Record 0 is the image table, so 0 is free to mean that there is no loop record.
    DWORD loop = 0;
    for (;; ++i) {
      if (i == count)
        return Refuse("%s: このファイルは完結していません: SPRITE_TIMELINE_END 命令不足", file);
      if (codeAt(i) == SPRITE_TIMELINE_END) break;
      if (codeAt(i) != SPRITE_TIMELINE_LOOP)
        return Refuse("%s: 次の命令が見つかりません: SPRITE_TIMELINE_END, SPRITE_TIMELINE_LOOP",
                      file);
      if (loop != 0) return Refuse("%s: SPRITE_TIMELINE_LOOP 命令は一つまでです", file);
      loop = i;
    }
    const DWORD end = i;

    // Offsets rise and stay inside the data block.
    for (DWORD k = 0; k <= end; ++k) {
      // An offset equal to dataSize passes: the end record may point just past the last byte.
      if (records[k].offset > dataSize) return Bad(file, "offset outside the data", k);
      // Without rising offsets the unsigned differences taken below would wrap round to huge
      // sizes.
      if (k > 0 && records[k].offset < records[k - 1].offset)
        return Bad(file, "offset going back", k);
    }
    // Looks at record k + 1, so k must stay below end.
    auto sizeOf = [&](DWORD k) { return records[k + 1].offset - records[k].offset; };

    // Images.
    if (sizeOf(0) % kSpriteImageEntrySize != 0) return Bad(file, "image table size", sizeOf(0));
    const DWORD imageCount = sizeOf(0) / kSpriteImageEntrySize;
    if (imageCount == 0 || imageCount > kSpriteMaxImages)
      return Bad(file, "image count", imageCount);
    for (DWORD n = 0; n < imageCount; ++n) {
      const BYTE* entry = data + records[0].offset + n * kSpriteImageEntrySize;
      // The length byte takes one of the 65 bytes, so a name has 1 to 64 characters.
      if (entry[0] == 0 || entry[0] >= kSpriteImageEntrySize) return Bad(file, "image name", n + 1);
      m_images.emplace_back(reinterpret_cast<const char*>(entry + 1), entry[0]);
    }

    // Cells.
    for (DWORD c = 1; c <= cellCount; ++c) {
      if (sizeOf(c) % kSpritePartSize != 0) return Bad(file, "cell size", c);
      // 28 bytes give two parts; an empty cell is accepted and gives none.
      std::vector<SSpritePart> parts(sizeOf(c) / kSpritePartSize);
      const BYTE* p = data + records[c].offset;
      for (SSpritePart& part : parts) {
        part.image = U16(p);
        part.width = U16(p + 2);
        part.height = U16(p + 4);
        part.sourceLeft = U16(p + 6);
        part.sourceTop = U16(p + 8);
        part.offsetX = static_cast<SHORT>(U16(p + 10));
        part.offsetY = static_cast<SHORT>(U16(p + 12));
        if (part.image == 0 || part.image > imageCount)
          return Bad(file, "image number", part.image);
        p += kSpritePartSize;
      }
      m_cells.push_back(std::move(parts));
    }

    // The timeline and its loop entry.
    const DWORD first = records[begin].offset;
    const DWORD last = records[end].offset;
    if ((last - first) % kSpriteTimelineEntrySize != 0 || last == first)
      return Bad(file, "timeline size", last - first);
    m_timeline.resize((last - first) / kSpriteTimelineEntrySize);
    for (DWORD e = 0; e < m_timeline.size(); ++e) {
      const BYTE* p = data + first + e * kSpriteTimelineEntrySize;
      m_timeline[e] = {U16(p), U16(p + 2)};
      if (m_timeline[e].cell == 0 || m_timeline[e].cell > cellCount)
        return Bad(file, "cell number", m_timeline[e].cell);
    }
    if (loop != 0) {
      // Cannot wrap, since the loop record lies after the begin record and offsets rise. At 8
      // bytes into the timeline, 8 / 4 + 1 makes entry 3 the loop entry.
      const DWORD at = records[loop].offset - first;
      if (at % kSpriteTimelineEntrySize != 0 || at / kSpriteTimelineEntrySize >= m_timeline.size())
        return Bad(file, "loop entry", at);
      m_loopEntry = at / kSpriteTimelineEntrySize + 1;
    }
    return S_OK;
  }();
  // Drops whatever was filled in before the fault, so IsLoaded is false and no half-read
  // definition can be played.
  if (FAILED(hr)) {
    Clear();
    m_table.Clear();
  }
  return hr;
}

// --- the player ---------------------------------------------------------------------------

void CSequencePuyPlayer::Start(DWORD now) {
  m_start = now;
  m_state = kStarting;
}

// Carries the start time forward by whole durations, so late frames do not stretch the animation.
// With durations 100, 100 and 50 started at 0, a run at 230 passes two entries and stays on entry
// 3, whose start is 200.
void CSequencePuyPlayer::Run(DWORD now) {
  if (m_definition == nullptr || m_definition->GetEntryCount() == 0) return;
  if (m_state == kStarting) {
    m_entry = 1;
    m_state = kPlaying;
  }
  if (m_state != kPlaying) return;
  const DWORD count = m_definition->GetEntryCount();
  for (;;) {
    const DWORD duration = m_definition->GetEntry(m_entry).duration;
    if (now - m_start < duration) return;
    if (m_entry < count) {
      m_start += duration;
      ++m_entry;
      continue;
    }
    if (m_definition->GetLoopEntry() != 0) {
      // m_start stays at the start of the last entry, so the loop entry's duration counts from
      // there. If the last entry began at 200 and lasts 50, a 100 ms loop entry is taken up at 250
      // and ends at 300.
      m_entry = m_definition->GetLoopEntry();
    } else {
      // m_entry is left alone, so GetCell goes on returning the last cell.
      m_state = kStopped;
    }
    return;
  }
}

// The upper bound also covers an entry number left over from a longer definition.
DWORD CSequencePuyPlayer::GetCell() const {
  if (m_definition == nullptr || m_entry == 0 || m_entry > m_definition->GetEntryCount()) return 0;
  return m_definition->GetEntry(m_entry).cell;
}
