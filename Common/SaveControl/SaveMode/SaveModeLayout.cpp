#include "Common/SaveControl/SaveMode/SaveModeLayout.h"

#include <memory>

#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr char kLayoutArchive[] = "wnd.arc";
constexpr char kLayoutContent[] = "SaveMode.rcinfo.cd3";
constexpr HRESULT kMalformed = static_cast<HRESULT>(0x8007049C);

// The words one after another, counting the bytes they should take: the
// cursor answers 0 past the data block, so a short table shows as a position
// behind the count.
class CWords {
 public:
  explicit CWords(CCdReader31* cursor) : m_cursor(cursor), m_expected(cursor->GetDataOffset()) {}
  LONG Int() {
    m_expected += 4;
    return static_cast<LONG>(m_cursor->ReadParam());
  }
  void Read(SSaveModePiece* p) {
    p->x = Int();
    p->y = Int();
    p->width = Int();
    p->height = Int();
    p->sourceX = Int();
    p->sourceY = Int();
  }
  void Read(DWORD* v) { *v = static_cast<DWORD>(Int()); }
  void Read(LONG* v) { *v = Int(); }
  // A count word and that many entries; false for a count above the room.
  template <class T, DWORD Room>
  bool List(SSaveModeList<T, Room>* list, int number) {
    const DWORD count = static_cast<DWORD>(Int());
    KP_FAIL_IF_MSG(count > Room, false, "error : list %d count=%u, room=%u", number, count, Room);
    list->count = count;
    for (DWORD i = 0; i < count; ++i) Read(&list->entries[i]);
    return true;
  }
  void Frame(SRcInfoWindowFrame* frame) {
    m_expected += 4 * kRcInfoWindowFrameValues;
    ReadRcInfoWindowFrame(m_cursor, frame);
  }
  bool Whole() const { return m_cursor->GetDataOffset() == m_expected; }

 private:
  CCdReader31* m_cursor;
  DWORD m_expected;
};

}  // namespace

HRESULT ReadSaveModeLayout(const CCdReader3Factor& table, SSaveModeLayout* layout) {
  KP_FAIL_IF(layout == nullptr, E_INVALIDARG);
  KP_FAIL_IF(table.GetCodeSize() < kCd3RecordSize, kMalformed);
  CCdReader31 cursor;
  cursor.SetTable(&table);
  const DWORD start = cursor.GetRecordDword(1);
  KP_FAIL_IF(start > table.GetDataSize(), kMalformed);
  cursor.SetDataOffset(start);
  auto read = std::make_unique<SSaveModeLayout>();
  CWords w(&cursor);
  bool fits = w.List(&read->back, 1) && w.List(&read->erase, 2) && w.List(&read->execute, 3) &&
              w.List(&read->slot, 4) && w.List(&read->saveColours, 5) &&
              w.List(&read->loadColours, 6) && w.List(&read->selection, 7) &&
              w.List(&read->page, 8);
  if (fits) {
    w.Int();  // not used
    read->frame = SRcInfoWindowFrame{};
    w.Frame(&read->frame);
    fits = w.List(&read->backB, 10) && w.List(&read->front, 11) && w.List(&read->backA, 12) &&
           w.List(&read->values, 13);
  }
  if (fits) {
    for (LONG& s : read->s) s = w.Int();
    fits = w.List(&read->title, 15);
  }
  KP_FAIL_IF(!fits, E_FAIL);
  KP_FAIL_IF_MSG(!w.Whole(), kMalformed, "error : the layout ends early");
  *layout = *read;
  return S_OK;
}

HRESULT LoadSaveModeLayout(SSaveModeLayout* layout) {
  CCdReader3Factor table;
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, kLayoutContent, kLayoutArchive));
  KP_RETURN_IF_FAILED(ReadSaveModeLayout(table, layout));
  return S_OK;
}
