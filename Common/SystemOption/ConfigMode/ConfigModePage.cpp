/*
 * Makes, updates, draws and deletes the widgets that the pages share. CreateItem turns a piece of
 * the layout into a GsUIF item and fills an SConfigItem, whose pointers keep pointing into that
 * layout; DrawItem later picks pictures through them by state. A derived page must set m_control,
 * m_parent and m_screen before it creates items, and DeleteRecords clears all three again. The
 * scroll and radio helpers are static and work on a record alone, refusing one of the wrong kind
 * or without an item.
 */
#include "Common/SystemOption/ConfigMode/ConfigModePage.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Lib/app/Guard.h"

namespace {

constexpr GsUIF::SScrollBarCreateInfo kBarCreate = {0x111, 10, 7};
constexpr DWORD kRadioCreateFlags = 0x12;  // left/right keys, hit test by options

// Turns a size into far edges: {10, 20, 30, 5} becomes {10, 20, 40, 25}.
GsUIF::SScrollRect Edges(const SConfigRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

}  // namespace

// Adds one piece at (x, y) plus its own offset.
HRESULT AddConfigPiece(CGsSprite* sprite, const SRcInfoSprite& piece, LONG x, LONG y, WORD alpha) {
  // The source rectangle also needs far edges: a 16 by 8 piece at (64, 32) in the picture gives
  // {64, 32, 80, 40}.
  const RECT source{piece.sourceX, piece.sourceY, piece.sourceX + piece.width,
                    piece.sourceY + piece.height};
  return sprite->AddSprite(x + piece.x, y + piece.y, &source, alpha);
}

CConfigModePgae::CConfigModePgae()
    : m_x(0), m_y(0), m_alpha(255), m_screen(nullptr), m_control(nullptr), m_parent(nullptr) {}

// Deletes no items: the records belong to the derived pages, so each derived destructor calls its
// own DeleteItems while they still exist.
CConfigModePgae::~CConfigModePgae() = default;

void CConfigModePgae::SetAlpha(DWORD alpha) {
  // The limit is applied before the cast to WORD; a plain cast would turn 65536 into 0 and hide
  // the page.
  m_alpha = static_cast<WORD>(alpha >= 256 ? 255 : alpha);
}

// Only stored here and added at drawing time; the items themselves keep their positions.
void CConfigModePgae::SetOffset(LONG x, LONG y) {
  m_x = x;
  m_y = y;
}

WORD CConfigModePgae::FirstItem(SConfigItem** item) {
  // Clears the caller's pointer as well, so that an old record is not mistaken for a result.
  if (item) *item = nullptr;
  return 0;
}

WORD CConfigModePgae::LastItem(SConfigItem** item) {
  if (item) *item = nullptr;
  return 0;
}

// Each case checks its own appearance argument before it creates anything, so the arguments for
// other kinds may be null. The common fields are written at the end, so after a failure
// record->item is unchanged and DeleteRecords finds nothing new to delete.
HRESULT CConfigModePgae::CreateItem(SConfigItem* record, const GsUIF::SItemCreateInfo* info,
                                    DWORD kind, const SConfigCheckAppearance* check,
                                    const SConfigBarAppearance* bar,
                                    const SConfigRadioList* radio) {
  KP_FAIL_IF(record == nullptr || info == nullptr || m_control == nullptr, E_INVALIDARG);
  GsUIF::CItem* item = nullptr;
  switch (kind) {
    case CONFIG_ITEM_CHECK:
      KP_FAIL_IF(check == nullptr, E_INVALIDARG);
      item = m_control->CreateItem(m_parent, "Button", info, nullptr);
      KP_FAIL_IF(item == nullptr, E_FAIL);
      // These are pointers into the layout, not copies, so the check appearance must outlive the
      // record.
      record->pieces = check->off;
      record->onPieces = check->on;
      record->overlay = check->overlay ? 1 : 0;
      break;
    case CONFIG_ITEM_BAR: {
      KP_FAIL_IF(bar == nullptr, E_INVALIDARG);
      // kBarCreate is a constant shared by all the bars; the cast only fits the parameter type,
      // and nothing may write through it.
      item = m_control->CreateItem(m_parent, "ScrollBar", info,
                                   const_cast<GsUIF::SScrollBarCreateInfo*>(&kBarCreate));
      KP_FAIL_IF(item == nullptr, E_FAIL);
      auto* form = static_cast<GsUIF::CScrollBarForm*>(item->GetFormData());
      const GsUIF::SScrollRect parts[3] = {Edges(bar->rect2), Edges(bar->rect1), Edges(bar->track)};
      for (DWORD p = 0; p < 3; ++p) form->SetPartRect(p, &parts[p]);
      form->Refresh();
      record->bar = bar;
      // A starting range that a page can replace through SetScrollRange. It is kept in the record
      // because each later set or get passes the same range to the form.
      record->range = {0, 255, 1, 10};
      GsUIF::ScrollBarSetRange(form, &record->range);
      GsUIF::ScrollBarSetValue(form, &record->range, 0);
      break;
    }
    case CONFIG_ITEM_RADIO: {
      // The count test protects the fixed array below, which has room for three options.
      KP_FAIL_IF(radio == nullptr || radio->count > kConfigRadioOptions, E_INVALIDARG);
      GsUIF::SRadioChoice choices[kConfigRadioOptions] = {};
      for (WORD i = 0; i < radio->count; ++i) {
        const SConfigRect& r = radio->options[i].rect;
        // Option rectangles are narrowed to SHORT, so layout values must fit in 16 bits.
        choices[i] = {0, static_cast<SHORT>(r.x), static_cast<SHORT>(r.y),
                      static_cast<SHORT>(r.width), static_cast<SHORT>(r.height)};
      }
      // This record and its choices are locals and are gone once the case ends.
      GsUIF::SRadioCreateInfo create{kRadioCreateFlags, radio->count, choices};
      item = m_control->CreateItem(m_parent, "Radio", info, &create);
      KP_FAIL_IF(item == nullptr, E_FAIL);
      record->radio = radio;
      break;
    }
    default: LOG_ERROR_HERE(); return E_INVALIDARG;
  }
  // An active value of -1 means that no bar part or radio option is singled out. The on flag is
  // left for Refresh to fill.
  record->item = item;
  record->kind = kind;
  record->state = CONFIG_LOOK_NORMAL;
  record->active = -1;
  return S_OK;
}

bool CConfigModePgae::SetScrollRange(SConfigItem* record, LONG minimum, LONG maximum, LONG step,
                                     LONG page) {
  // The kind test comes before the cast, as the form data is a CScrollBarForm only for a bar.
  KP_FAIL_IF(record == nullptr || record->kind != CONFIG_ITEM_BAR || !record->item, false);
  record->range = {minimum, maximum, step, page};
  return GsUIF::ScrollBarSetRange(static_cast<GsUIF::CScrollBarForm*>(record->item->GetFormData()),
                                  &record->range);
}

bool CConfigModePgae::SetScrollValue(SConfigItem* record, LONG value) {
  KP_FAIL_IF(record == nullptr || record->kind != CONFIG_ITEM_BAR || !record->item, false);
  return GsUIF::ScrollBarSetValue(static_cast<GsUIF::CScrollBarForm*>(record->item->GetFormData()),
                                  &record->range, value);
}

LONG CConfigModePgae::GetScrollValue(const SConfigItem* record) {
  // A refused record also gives 0, which can be a real value, so the result alone does not show a
  // failure.
  KP_FAIL_IF(record == nullptr || record->kind != CONFIG_ITEM_BAR || !record->item, 0);
  return GsUIF::ScrollBarGetValue(
      static_cast<const GsUIF::CScrollBarForm*>(record->item->GetFormData()), &record->range);
}

bool CConfigModePgae::SetRadioSelection(SConfigItem* record, LONG option) {
  KP_FAIL_IF(record == nullptr || record->kind != CONFIG_ITEM_RADIO || !record->item, false);
  auto* form = static_cast<GsUIF::CRadioButtonForm*>(record->item->GetFormData());
  // With three options, 0 to 2 are accepted; -1 cannot be used to clear the selection.
  KP_FAIL_IF(form == nullptr || option < 0 || option >= form->GetCount(), false);
  form->SetSelected(option);
  return true;
}

// Only adds pieces to the screen's sprite. The page must clear the sprite and set its picture
// beforehand, and draw it afterwards.
HRESULT CConfigModePgae::DrawItem(const SConfigItem& record) {
  if (!record.item || !m_screen) return S_OK;
  CGsSprite* sprite = m_screen->GetSprite();
  const LONG x = record.item->GetAbsoluteX() + m_x;
  const LONG y = record.item->GetAbsoluteY() + m_y;
  // Keeps the index within the four pieces of a state array.
  const LONG s = record.state & 3;
  switch (record.kind) {
    case CONFIG_ITEM_CHECK:
      // Without overlay exactly one of the two pieces is drawn; with overlay the off piece stays
      // underneath and the on piece is added over it.
      if (record.overlay || !record.on) AddConfigPiece(sprite, record.pieces[s], x, y, m_alpha);
      if (record.on) AddConfigPiece(sprite, record.onPieces[s], x, y, m_alpha);
      break;
    case CONFIG_ITEM_BAR: {
      const SConfigBarAppearance& bar = *record.bar;
      const SConfigModeLayout& layout = GetConfigModeLayout();
      // Only the active part shows the record's state. With state 2 and active 2, the thumb uses
      // its pressed piece and the rest their normal ones.
      const auto partState = [&](LONG part) { return record.active == part ? s : 0; };
      // Two part numbers, 3 and 4, stand for the track, and either one changes the look of the
      // whole track.
      const LONG trackState = (record.active == 3 || record.active == 4) ? s : 0;
      const auto* form = static_cast<const GsUIF::CScrollBarForm*>(record.item->GetFormData());
      const LONG thumb = form ? form->GetThumbOffset() : 0;
      AddConfigPiece(sprite, layout.track[trackState], x + bar.track.x, y + bar.track.y, m_alpha);
      AddConfigPiece(sprite, bar.pieces1[partState(0)], x + bar.rect1.x, y + bar.rect1.y, m_alpha);
      // Added after the track so that it lies on top. The offset moves it along x only: a track at
      // 100 with an offset of 40 puts it at 140.
      AddConfigPiece(sprite, layout.thumb[partState(2)], x + bar.track.x + thumb, y + bar.track.y,
                     m_alpha);
      AddConfigPiece(sprite, bar.pieces2[partState(1)], x + bar.rect2.x, y + bar.rect2.y, m_alpha);
      break;
    }
    case CONFIG_ITEM_RADIO: {
      const auto* form = static_cast<const GsUIF::CRadioButtonForm*>(record.item->GetFormData());
      const LONG selected = form ? form->GetSelected() : -1;
      const bool disabled = record.item->IsDisabled();
      for (WORD i = 0; i < record.radio->count; ++i) {
        const SConfigRadioOption& option = record.radio->options[i];
        // Disabled wins over the active option. The selected option then moves on by four pieces:
        // pressed gives 2 + 4 = 6, disabled gives 3 + 4 = 7.
        const LONG look = disabled ? CONFIG_LOOK_DISABLED : (i == record.active ? s : 0);
        const LONG piece = look + (i == selected ? 4 : 0);
        AddConfigPiece(sprite, option.pieces[piece], x + option.rect.x, y + option.rect.y, m_alpha);
      }
      break;
    }
    default: break;
  }
  return S_OK;
}

// The control must still exist if it is set here. Resetting each record clears its item pointer,
// so a second call, such as the one from the destructor, deletes nothing twice.
void CConfigModePgae::DeleteRecords(SConfigItem* records, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (records[i].item && m_control) m_control->DeleteItem(records[i].item);
    records[i] = SConfigItem{};
  }
  m_control = nullptr;
  m_parent = nullptr;
  m_screen = nullptr;
}
