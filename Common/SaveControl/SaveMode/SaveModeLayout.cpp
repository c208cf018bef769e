/*
 * Turns the screen's layout table into an SSaveModeLayout and refuses one whose values do not
 * hold. LoadSaveModeLayout fetches the table, ReadSaveModeLayout has ReadSaveModeValues take the
 * words in sequence and then checks the resulting places with SaveModePlaceFaults. Both readers
 * fill a copy of their own and assign it to the caller's layout as the last step, so a failure
 * leaves the caller's values as they were.
 */
#include "Common/SaveControl/SaveMode/SaveModeLayout.h"

#include <cstdio>
#include <memory>

#include "Common/DirectGraphics/Graphics.h"
#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr char kLayoutArchive[] = "wnd.arc";
constexpr char kLayoutContent[] = "SaveMode.rcinfo.cd3";
// The answer for a table that is too short or places something off the screen; a list count above
// its room gives E_FAIL instead.
constexpr HRESULT kMalformed = static_cast<HRESULT>(0x8007049C);

// The words one after another, counting the bytes they should take: the
// cursor answers 0 past the data block, so a short table shows as a position
// behind the count.
class CWords {
 public:
  // The count starts at the cursor's present offset, so the cursor must be placed on the data
  // before this is built.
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
    // Taken as unsigned, so a negative word becomes a huge count and is refused below. A list of
    // two pieces takes 1 + 2 x 6 = 13 words, which moves m_expected by 52 bytes.
    const DWORD count = static_cast<DWORD>(Int());
    KP_FAIL_IF_MSG(count > Room, false, "error : list %d count=%u, room=%u", number, count, Room);
    list->count = count;
    for (DWORD i = 0; i < count; ++i) Read(&list->entries[i]);
    return true;
  }
  void Frame(SRcInfoWindowFrame* frame) {
    // The frame reader moves the cursor itself, past Int(), so its words are added to the count
    // here in one go.
    m_expected += 4 * kRcInfoWindowFrameValues;
    ReadRcInfoWindowFrame(m_cursor, frame);
  }
  bool Whole() const { return m_cursor->GetDataOffset() == m_expected; }

 private:
  CCdReader31* m_cursor;
  DWORD m_expected;
};

// A place of the screen's own: a size of zero or more, every part on the
// screen. Empty when it holds, else what is wrong.
std::string PlaceFault(const SSaveModePlace& place) {
  // Tested first, because a negative size could pull the far edge back into range: x = 1100 with
  // width -200 ends at 900 and would pass the test below.
  if (place.width < 0 || place.height < 0) return place.Text() + " has a negative size";
  // The far edge is exclusive: x + width may equal the screen width.
  if (place.x < 0 || place.y < 0 || place.x + place.width > CGraphics::kScreenWidth ||
      place.y + place.height > CGraphics::kScreenHeight)
    return place.Text() + " leaves the screen";
  return std::string();
}

}  // namespace

bool SSaveModePlace::Meets(const SSaveModePlace& other) const {
  // Strict comparisons, so places that only share an edge do not meet: x 0 with width 10 and x 10
  // are apart. A place of zero size strictly inside another does meet it.
  return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
         other.y < y + height;
}

std::string SSaveModePlace::Text() const {
  // Four 64-bit numbers of at most 20 characters each and the punctuation come to less than 128.
  char text[128];
  std::snprintf(text, sizeof text, "(%lld, %lld, %lld x %lld)", x, y, width, height);
  return text;
}

SSaveModePlace SaveModeSlotPlace(const SSaveModeLayout& layout, LONG position) {
  const LONG* s = layout.s;
  // Widened before the multiplication. With S13 = 72 and S17 = 1073741824, position 4 gives
  // 4294967368; in 32 bits that would wrap to 72 and seem to be on the screen.
  const long long k = position;
  return SSaveModePlace{s[SM_SLOT_X] + s[SM_SLOT_STEP_X] * k, s[SM_SLOT_Y] + s[SM_SLOT_STEP_Y] * k,
                        s[SM_SLOT_W], s[SM_SLOT_H]};
}

SSaveModePlace SaveModeLargeThumbnailPlace(const SSaveModeLayout& layout) {
  const LONG* s = layout.s;
  return SSaveModePlace{s[SM_LARGE_X], s[SM_LARGE_Y], s[SM_LARGE_W], s[SM_LARGE_H]};
}

std::vector<std::string> SaveModePlaceFaults(const SSaveModeLayout& layout) {
  std::vector<std::string> faults;
  const std::string large = PlaceFault(SaveModeLargeThumbnailPlace(layout));
  if (!large.empty()) faults.push_back("the large thumbnail " + large);
  const LONG* s = layout.s;
  for (LONG position = 0; position < 5; ++position) {
    const SSaveModePlace place = SaveModeSlotPlace(layout, position);
    const std::string name = "slot " + std::to_string(position + 1);
    const std::string slot = PlaceFault(place);
    if (!slot.empty()) faults.push_back(name + " " + slot);
    // The text box is tested apart from its slot, since its offset and size are its own: a slot on
    // the screen can have text that leaves it, and one position can add two faults.
    const std::string text = PlaceFault(SSaveModePlace{
        place.x + s[SM_TEXT_DX], place.y + s[SM_TEXT_DY], s[SM_TEXT_W], s[SM_TEXT_H]});
    if (!text.empty()) faults.push_back(name + "'s text " + text);
  }
  return faults;
}

HRESULT ReadSaveModeValues(const CCdReader3Factor& table, SSaveModeLayout* layout) {
  KP_FAIL_IF(layout == nullptr, E_INVALIDARG);
  // Without one whole record there is no start offset to read.
  KP_FAIL_IF(table.GetCodeSize() < kCd3RecordSize, kMalformed);
  CCdReader31 cursor;
  cursor.SetTable(&table);
  const DWORD start = cursor.GetRecordDword(1);
  KP_FAIL_IF(start > table.GetDataSize(), kMalformed);
  cursor.SetDataOffset(start);
  auto read = std::make_unique<SSaveModeLayout>();
  CWords w(&cursor);
  // The order of the calls is the order of the words in the table, and && stops at the first
  // refused count, after which the position of later items is unknown.
  bool fits = w.List(&read->back, 1) && w.List(&read->erase, 2) && w.List(&read->execute, 3) &&
              w.List(&read->slot, 4) && w.List(&read->saveColours, 5) &&
              w.List(&read->loadColours, 6) && w.List(&read->selection, 7) &&
              w.List(&read->page, 8);
  if (fits) {
    // It still has to be read: skipping the call would shift the frame and all that follows by one
    // word.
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
  // A refused count is answered before the length is judged, since reading stopped early on
  // purpose. A table cut short gets past this test, because its missing counts read as 0, and is
  // caught by Whole() below.
  KP_FAIL_IF(!fits, E_FAIL);
  KP_FAIL_IF_MSG(!w.Whole(), kMalformed, "error : the layout ends early");
  *layout = *read;
  return S_OK;
}

HRESULT ReadSaveModeLayout(const CCdReader3Factor& table, SSaveModeLayout* layout) {
  KP_FAIL_IF(layout == nullptr, E_INVALIDARG);
  auto read = std::make_unique<SSaveModeLayout>();
  KP_RETURN_IF_FAILED(ReadSaveModeValues(table, read.get()));
  // The screen sums its places in 32 bits and draws them where they fall:
  // every place must lie on the screen.
  const std::vector<std::string> faults = SaveModePlaceFaults(*read);
  // Every fault is logged before the refusal, so one run shows all the places to correct.
  for (const std::string& fault : faults) LOG_ERROR("error : %s", fault.c_str());
  KP_FAIL_IF(!faults.empty(), kMalformed);
  *layout = *read;
  return S_OK;
}

HRESULT LoadSaveModeLayout(SSaveModeLayout* layout) {
  KP_FAIL_IF(layout == nullptr, E_INVALIDARG);
  CCdReader3Factor table;
  // A table that cannot be loaded returns here; the naming below is for one that was loaded and
  // then refused.
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, kLayoutContent, kLayoutArchive));
  const HRESULT hr = ReadSaveModeLayout(table, layout);
  if (FAILED(hr)) {
    // The table was read but its values do not hold: the member is named,
    // or the loose file that was read in its place.
    DWORD fromArchive = 1;
    // When the lookup itself fails, the archive is taken as the source.
    if (FAILED(ArchiveContentExists(kLayoutArchive, kLayoutContent, &fromArchive))) fromArchive = 1;
    NoteDataMemberFailure(kLayoutArchive, kLayoutContent, fromArchive, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                      DisplayPath(kLayoutArchive).c_str(), kLayoutContent);
  }
  return S_OK;
}
