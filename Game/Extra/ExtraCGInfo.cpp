/*
 * Turns a packed little-endian table into the gallery's layout numbers and its groups of entries
 * with their picture variations. The loader fetches the table from an archive and hands its bytes
 * to the parser, which walks them once, front to back, through a bounds-checked cursor. Counts and
 * indices are checked before anything relies on them, and the caller gets either a complete result
 * or an empty one with a failure code.
 */
#include "Game/Extra/ExtraCGInfo.h"

#include <new>

#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr HRESULT kMalformed = static_cast<HRESULT>(0x8007049Cu);

// Cursor over bytes it does not own, so the buffer must outlive it. A failed read moves nothing
// and leaves the output untouched; m_at therefore never passes m_size and Left() cannot wrap.
class Reader {
 public:
  Reader(const BYTE* data, DWORD size) : m_data(data), m_size(size) {}
  bool U32(DWORD* out) {
    if (m_at > m_size || m_size - m_at < 4) return false;
    const BYTE* p = m_data + m_at;
    *out = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
    m_at += 4;
    return true;
  }
  bool U8(BYTE* out) {
    if (m_at >= m_size) return false;
    *out = m_data[m_at++];
    return true;
  }
  DWORD Left() const { return m_size - m_at; }

 private:
  const BYTE* m_data;
  DWORD m_size;
  DWORD m_at = 0;
};

HRESULT Malformed(const SourceLocation* where, DWORD value) {
  return LogHResult(kMalformed, where, LOG_LEVEL_ERROR, "error : param=0x%08X, (0n%d)", value,
                    static_cast<INT32>(value));
}

// Fills info in place and stops at the first bad value, leaving it partly filled; ReadExtraCGInfo
// discards that remainder.
HRESULT Read(Reader& r, SExtraCGInfo* info) {
  DWORD* header[] = {&info->groupCount,   &info->columns,    &info->rows,   &info->cellWidth,
                     &info->cellHeight,   &info->gapX,       &info->gapY,   &info->left,
                     &info->top,          &info->sheetCount, &info->sheetX, &info->sheetY,
                     &info->sheetColumns, &info->sheetRows};
  for (DWORD* value : header)
    if (!r.U32(value)) return Malformed(KP_HERE, r.Left());
  if (info->groupCount == 0 || info->groupCount > kExtraCGMaxGroups)
    return Malformed(KP_HERE, info->groupCount);
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits and pass the limit.
  if (info->columns == 0 || info->rows == 0 ||
      static_cast<ULONGLONG>(info->columns) * info->rows > 0xFFFF)
    return Malformed(KP_HERE, info->columns);
  if (info->sheetCount > kExtraCGMaxSheets) return Malformed(KP_HERE, info->sheetCount);
  const ULONGLONG thumbnails = static_cast<ULONGLONG>(info->sheetColumns) * info->sheetRows;
  info->groups.resize(info->groupCount);
  for (std::vector<SExtraCGEntry>& group : info->groups) {
    DWORD count = 0;
    // An entry takes at least 16 bytes: a count above what is left overruns.
    if (!r.U32(&count) || count > r.Left() / 16) return Malformed(KP_HERE, count);
    group.resize(count);
    for (SExtraCGEntry& entry : group) {
      DWORD variations = 0;
      if (!r.U32(&variations) || !r.U32(&entry.voice) || !r.U32(&entry.sheet) ||
          !r.U32(&entry.thumbnail))
        return Malformed(KP_HERE, r.Left());
      // Sheet and thumbnail count from 0, so with no sheets any entry is rejected.
      if (entry.sheet >= info->sheetCount) return Malformed(KP_HERE, entry.sheet);
      if (entry.thumbnail >= thumbnails) return Malformed(KP_HERE, entry.thumbnail);
      // A variation takes 5 bytes, one for the type and four for the picture: 12 bytes left allow
      // at most 2. Checking before the resize keeps a corrupt count from causing a huge
      // allocation.
      if (variations > r.Left() / 5) return Malformed(KP_HERE, variations);
      entry.variations.resize(variations);
      for (SExtraCGVariation& v : entry.variations) {
        if (!r.U8(&v.type) || !r.U32(&v.picture)) return Malformed(KP_HERE, r.Left());
        if (v.type > kExtraCGMaxType) return Malformed(KP_HERE, v.type);
        // Picture numbers start at 1, and the maximum itself is valid.
        if (v.picture < 1 || v.picture > kExtraCGMaxPicture) return Malformed(KP_HERE, v.picture);
      }
    }
  }
  return S_OK;
}

}  // namespace

HRESULT ReadExtraCGInfo(const BYTE* data, DWORD size, SExtraCGInfo* out) {
  KP_FAIL_IF(out == nullptr || (data == nullptr && size != 0), E_INVALIDARG);
  SExtraCGInfo info;
  Reader reader(data, size);
  HRESULT hr = S_OK;
  // The vector resizes in Read can throw; callers see only an HRESULT.
  try {
    hr = Read(reader, &info);
  } catch (const std::bad_alloc&) {
    hr = LOG_HR(E_OUTOFMEMORY);
  }
  *out = SUCCEEDED(hr) ? std::move(info) : SExtraCGInfo{};
  return hr;
}

namespace {
constexpr char kInfoArchive[] = "kp7340.bin";
constexpr char kInfoMember[] = "ExtraCG.CGInfo.cd3";
}  // namespace

HRESULT LoadExtraCGInfo(SExtraCGInfo* out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  CCdReader3Factor table;
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, kInfoMember, kInfoArchive));
  // The parsed info holds copies of the values, so it stays valid after table is destroyed.
  const HRESULT hr = ReadExtraCGInfo(table.GetData(), table.GetDataSize(), out);
  if (FAILED(hr)) {
    // The table was read but its records do not hold: the member is named.
    NoteDataContentFailure(kInfoArchive, kInfoMember, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                      kInfoArchive, kInfoMember);
  }
  return S_OK;
}
