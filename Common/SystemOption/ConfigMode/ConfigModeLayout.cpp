/*
 * Turns the "Config1.rcinfo.cd3" table from "wnd.arc" into the configuration screen's positions,
 * sizes, sprite pieces and texts. The table's six record offsets are checked first and give the
 * lengths of the variable piece lists; everything else is read as one unbroken run of values, so
 * the order of the reads is the file format. A new layout is built in local storage and replaces
 * the shared one when the whole run has been read. The getters then hand out that shared layout
 * and its lists until they are released or loaded again.
 */
#include "Common/SystemOption/ConfigMode/ConfigModeLayout.h"

#include <memory>

#include "Common/BackLogControl/RecordArray.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/Guard.h"
#include "window/MessageBox.h"

namespace {

constexpr char kLayoutArchive[] = "wnd.arc";
constexpr char kLayoutContent[] = "Config1.rcinfo.cd3";
constexpr DWORD kRecordCount = 6;
constexpr HRESULT kMalformed = static_cast<HRESULT>(0x8007049C);

// Owns one variable-length run of sprite pieces. Assigning over it frees the old array, so a
// pointer handed out earlier ends with it.
struct SPieceList {
  std::unique_ptr<SRcInfoSprite[]> pieces;
  DWORD count = 0;
};

SConfigModeLayout g_layout{};
SPieceList g_lists[CONFIG_PIECE_LISTS];

// Shows the message and returns the code in one step, so a failing check can return its result
// directly. Running out of memory takes another path and shows no box here.
HRESULT Malformed() {
  ShowMessageBox(nullptr, MB_OK | MB_ICONERROR, nullptr,
                 "「Config1.rcinfo」ファイルの書式が不正です。%s", "Ａ");
  return kMalformed;
}

// Reads the layout's values one after another, counting the bytes they should
// take: the cursor answers 0 past the data block, so a short table shows as a
// position behind the count.
class CValues {
 public:
  // The expected position starts from the cursor's present one, so the cursor must be placed
  // before this object is made.
  explicit CValues(CCdReader31* cursor) : m_cursor(cursor), m_expected(cursor->GetDataOffset()) {}

  LONG Int() {
    m_expected += 4;
    return static_cast<LONG>(m_cursor->ReadParam());
  }
  BYTE Byte() {
    m_expected += 1;
    return m_cursor->ReadByte();
  }
  void Rect(SConfigRect* r) {
    r->x = Int();
    r->y = Int();
    r->width = Int();
    r->height = Int();
  }
  void Frame(SRcInfoWindowFrame* frame) {
    m_expected += 4 * kRcInfoWindowFrameValues;
    ReadRcInfoWindowFrame(m_cursor, frame);
  }
  // The caller provides room for count pieces; a count of 0 leaves the expected position
  // unchanged.
  void Sprites(SRcInfoSprite* pieces, DWORD count) {
    m_expected += kRcInfoSpriteTableSize * count;
    ReadRcInfoSprites(m_cursor, pieces, count);
  }
  // A length byte and that many bytes, closed with a NUL.
  void Text(char (&text)[kConfigTextSize]) {
    const BYTE length = Byte();
    m_expected += length;
    m_cursor->ReadXorString(text, length, 0);
  }
  void Item(SConfigItemLayout* item) {
    Rect(&item->rect);
    Text(item->text);
  }
  // Ten integers read from offset 40 should end at 80; if the data stopped at 76, the positions
  // differ and the read counts as short. Data left over after the last value is not noticed, as
  // the block's size plays no part.
  bool Whole() const { return m_cursor->GetDataOffset() == m_expected; }

 private:
  CCdReader31* m_cursor;
  DWORD m_expected;
};

void ReadButton(CValues& v, SConfigButtonLayout* button) {
  v.Rect(&button->hot);
  for (SConfigButtonPiece& piece : button->states) {
    piece.x = v.Int();
    piece.y = v.Int();
    piece.sourceX = v.Int();
    piece.sourceY = v.Int();
    v.Int();  // the piece's own size: a button's pieces take the button's
    v.Int();
  }
  v.Text(button->text);
}

void ReadBar(CValues& v, SConfigBarAppearance* bar) {
  v.Rect(&bar->rect1);
  v.Sprites(bar->pieces1, kConfigVisualStates);
  v.Rect(&bar->rect2);
  v.Sprites(bar->pieces2, kConfigVisualStates);
  v.Rect(&bar->track);
}

// False for a list of more options than the group has room for.
bool ReadRadio(CValues& v, SConfigRadioList* radio) {
  // The count comes from the file and is checked before it indexes the fixed options array. On
  // false the values after it are unread, so the caller must give up the whole layout.
  const BYTE count = v.Byte();
  KP_FAIL_IF_MSG(count > kConfigRadioOptions, false, "error : radio options=%u",
                 static_cast<unsigned>(count));
  radio->count = count;
  for (DWORD i = 0; i < count; ++i) {
    v.Rect(&radio->options[i].rect);
    // Two sets of visual states are stored per option, one after the other.
    v.Sprites(radio->options[i].pieces, 2 * kConfigVisualStates);
  }
  return true;
}

bool ReadBasic(CValues& v, SConfigBasicLayout* basic) {
  if (!ReadRadio(v, &basic->radio)) return false;
  for (SConfigBarAppearance& bar : basic->bars) ReadBar(v, &bar);
  // Any non-zero byte turns the flag on.
  basic->check.overlay = v.Byte() != 0;
  v.Sprites(basic->check.off, kConfigVisualStates);
  v.Sprites(basic->check.on, kConfigVisualStates);
  for (SConfigItemLayout& item : basic->items) v.Item(&item);
  return true;
}

void ReadVoice(CValues& v, SConfigVoiceLayout* voice) {
  voice->x = v.Int();
  voice->y = v.Int();
  voice->pitch = v.Int();
  v.Item(&voice->check);
  v.Item(&voice->bar);
}

}  // namespace

HRESULT ReadConfigModeLayout(const CCdReader3Factor& table) {
  // The old piece lists go first, so after a failed read the getters answer null and 0. The fixed
  // part in g_layout is not cleared and keeps its earlier values.
  ReleaseConfigModeLayout();
  CCdReader31 cursor;
  cursor.SetTable(&table);
  const DWORD records = table.GetCodeSize() / kCd3RecordSize;
  KP_FAIL_IF_MSG(records != kRecordCount, Malformed(), "error : records=%u", records);
  DWORD offsets[kRecordCount];
  for (DWORD i = 0; i < kRecordCount; ++i, cursor.Next()) {
    offsets[i] = cursor.GetRecordDword(1);
    // The records' data follow one another inside the data block.
    KP_FAIL_IF_MSG(offsets[i] > table.GetDataSize() || (i > 0 && offsets[i] < offsets[i - 1]),
                   Malformed(), "error : param=0x%08X, (0n%d)", offsets[i], static_cast<int>(i));
  }

  SPieceList lists[CONFIG_PIECE_LISTS];
  for (DWORD k = 0; k < CONFIG_PIECE_LISTS; ++k) {
    // List k lies between records k + 1 and k + 2: with offsets 200 and 200 plus three piece
    // sizes, the count is 3. The gap must be a whole number of pieces, because reading goes on
    // straight after the last counted piece.
    lists[k].count = (offsets[k + 2] - offsets[k + 1]) / kRcInfoSpriteTableSize;
    KP_FAIL_IF_MSG(FAILED(NewRecordArray(E_OUTOFMEMORY, &lists[k].pieces, lists[k].count)),
                   E_OUTOFMEMORY, "error : param=0x%08X, (0n%d)", k + 1, static_cast<int>(k + 1));
  }

  auto layout = std::make_unique<SConfigModeLayout>();
  // The cursor is placed once, at the first record. The later offsets serve for the checks and
  // list lengths, not for further jumps.
  cursor.SetDataOffset(offsets[0]);
  CValues v(&cursor);
  v.Frame(&layout->background);
  for (SPieceList& list : lists) v.Sprites(list.pieces.get(), list.count);
  v.Frame(&layout->cursor);
  v.Frame(&layout->tabHighlight);
  for (SConfigButtonLayout& button : layout->buttons) ReadButton(v, &button);
  layout->tabGeometry.left = v.Int();
  layout->tabGeometry.top = v.Int();
  layout->tabGeometry.height = v.Int();
  layout->tabGeometry.gap = v.Int();
  for (SConfigTabLayout& tab : layout->tabs) {
    v.Sprites(tab.states, kConfigVisualStates);
    v.Text(tab.text);
  }
  v.Sprites(layout->track, kConfigVisualStates);
  v.Sprites(layout->thumb, kConfigVisualStates);
  if (!ReadBasic(v, &layout->basic)) return Malformed();
  ReadVoice(v, &layout->voice);
  v.Rect(&layout->description);
  KP_FAIL_IF_MSG(!v.Whole(), Malformed(), "error : the layout ends early");

  // From here on nothing can fail, so the fixed layout and the lists change together and come from
  // the same table.
  g_layout = *layout;
  for (DWORD k = 0; k < CONFIG_PIECE_LISTS; ++k) g_lists[k] = std::move(lists[k]);
  return S_OK;
}

HRESULT LoadConfigModeLayout() {
  CCdReader3Factor table;
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, kLayoutContent, kLayoutArchive));
  KP_RETURN_IF_FAILED(ReadConfigModeLayout(table));
  return S_OK;
}

void ReleaseConfigModeLayout() {
  // Frees the arrays and sets the counts to 0; calling it again does no harm.
  for (SPieceList& list : g_lists) list = SPieceList{};
}

HRESULT ConfigModeStartup() { return LoadConfigModeLayout(); }

void ConfigModeShutdown() { ReleaseConfigModeLayout(); }

const SConfigModeLayout& GetConfigModeLayout() { return g_layout; }

// The pointer stays owned here and holds until the next release or load. Pair it with
// GetConfigModePieceCount for the same list; before a load it is null and the count is 0, as for a
// list number past the end.
const SRcInfoSprite* GetConfigModePieces(EConfigPieceList list) {
  return list < CONFIG_PIECE_LISTS ? g_lists[list].pieces.get() : nullptr;
}

DWORD GetConfigModePieceCount(EConfigPieceList list) {
  return list < CONFIG_PIECE_LISTS ? g_lists[list].count : 0;
}
