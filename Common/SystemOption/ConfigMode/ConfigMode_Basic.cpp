// The basic page: screen mode, window opacity, text speed, the two auto-mode
// waits, and the switch and volume of BGM, SE, voice, system sound and BGV.
#include "Common/DirectGraphics/Graphics.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/MainWindow/RunState.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/SystemOption/ConfigMode/ConfigModePage.h"
#include "Common/SystemOption/SettingListPropProc.h"
#include "Lib/app/Guard.h"
#include "window/Window.h"

HRESULT AddConfigPiece(CGsSprite* sprite, const SRcInfoSprite& piece, LONG x, LONG y, WORD alpha);

namespace {

// The ids are also positions: id minus 10 indexes m_items, kBasicItems and the layout's items, so
// all of them must keep the same order. From 15 on, odd ids are checks and even ids are bars.
enum : WORD {
  kScreenMode = 10,
  kOpacity = 11,
  kTextSpeed = 12,
  kWaitBase = 13,
  kWaitPerChar = 14,
  kFirstSound = 15,  // check, bar pairs to 24
  kLastItem = 24,
};

struct SBasicItem {
  DWORD kind;
  int bar;  // bar appearance, -1 none
  GsUIF::SScrollRange range;
};

// Entry i describes id 10 + i. A range is minimum, maximum, step and page. The two waits share bar
// appearance 2 and the five volumes share appearance 3.
constexpr SBasicItem kBasicItems[CConfigModePgae_Basic::kItems] = {
    {CONFIG_ITEM_RADIO, -1, {}},           {CONFIG_ITEM_BAR, 0, {0, 256, 1, 10}},
    {CONFIG_ITEM_BAR, 1, {0, 100, 10, 3}}, {CONFIG_ITEM_BAR, 2, {0, 5000, 500, 3}},
    {CONFIG_ITEM_BAR, 2, {0, 200, 20, 3}}, {CONFIG_ITEM_CHECK, -1, {}},
    {CONFIG_ITEM_BAR, 3, {0, 255, 1, 10}}, {CONFIG_ITEM_CHECK, -1, {}},
    {CONFIG_ITEM_BAR, 3, {0, 255, 1, 10}}, {CONFIG_ITEM_CHECK, -1, {}},
    {CONFIG_ITEM_BAR, 3, {0, 255, 1, 10}}, {CONFIG_ITEM_CHECK, -1, {}},
    {CONFIG_ITEM_BAR, 3, {0, 255, 1, 10}}, {CONFIG_ITEM_CHECK, -1, {}},
    {CONFIG_ITEM_BAR, 3, {0, 255, 1, 10}},
};

// The sound channel of items 15..24 (a check and a bar each).
constexpr DWORD kSoundChannels[5] = {SOUND_CHANNEL_BGM, SOUND_CHANNEL_SE, SOUND_CHANNEL_VOICE,
                                     SOUND_CHANNEL_SYSTEM, SOUND_CHANNEL_BGV};
// Both items of a pair give the same channel: 17 and 18 both give index 1, SE. The id is not
// checked, so callers must pass 15 to 24.
DWORD ChannelOf(WORD id) { return kSoundChannels[(id - kFirstSound) / 2]; }

// As the pop-up menus: no window on a desktop too shallow or too small for it.
bool WindowModeAvailable() {
  return (GetRunFlags() & RUN_FLAG_COLOR_DEPTH) != 0 && !IsFullScreenOnly();
}

}  // namespace

// The order matters: items first, then their ranges, then the values through Refresh, and last the
// option frame, which needs the selected option.
HRESULT CConfigModePgae_Basic::CreateItems(GsUIF::CControl* control, GsUIF::CItem* parent,
                                           CTWork_ConfigMode* screen) {
  KP_FAIL_IF(control == nullptr || parent == nullptr || screen == nullptr, E_INVALIDARG);
  // Set before the first item is made, so that after a failure halfway DeleteItems can still
  // remove the items already created.
  m_control = control;
  m_parent = parent;
  m_screen = screen;
  const SConfigModeLayout& layout = GetConfigModeLayout();
  for (DWORD i = 0; i < kItems; ++i) {
    const SConfigItemLayout& place = layout.basic.items[i];
    // The item keeps the record's address as its user word; m_items is a member array, so that
    // address stays good as long as the page lives.
    const GsUIF::SItemCreateInfo info = ConfigPageItemInfo(
        static_cast<WORD>(kConfigFirstPageItem + i), place.rect, 0, 0, &m_items[i]);
    const SBasicItem& def = kBasicItems[i];
    // The check and radio layouts are passed for each kind; CreateItem uses only the one that
    // fits.
    KP_RETURN_IF_FAILED(CreateItem(&m_items[i], &info, def.kind, &layout.basic.check,
                                   def.bar >= 0 ? &layout.basic.bars[def.bar] : nullptr,
                                   &layout.basic.radio));
    m_items[i].text = place.text;
  }
  // Without a window mode there is nothing to choose, so the group is disabled. FirstItem makes
  // the same test and starts at the opacity bar instead.
  if (!WindowModeAvailable()) {
    m_items[0].item->Enable(false);
    m_items[0].state = CONFIG_LOOK_DISABLED;
  }
  // Must come before Refresh: CreateItem left each bar at 0 to 255, and a page wait of 3000 does
  // not fit that range.
  for (DWORD i = 0; i < kItems; ++i) {
    const GsUIF::SScrollRange& r = kBasicItems[i].range;
    if (kBasicItems[i].kind == CONFIG_ITEM_BAR)
      SetScrollRange(&m_items[i], r.minimum, r.maximum, r.step, r.page);
  }
  KP_RETURN_IF_FAILED(Refresh());
  // A copy, so that setting the texture leaves the shared layout unchanged.
  SPolyWindowLayout frame = layout.tabHighlight;
  frame.texture = screen->GetPicture();
  KP_RETURN_IF_FAILED(m_optionFrame.SetLayout(&frame));
  const auto* form = static_cast<GsUIF::CRadioButtonForm*>(m_items[0].item->GetFormData());
  PlaceOptionFrame(form ? form->GetSelected() : 0);
  return S_OK;
}

void CConfigModePgae_Basic::DeleteItems() { DeleteRecords(m_items, kItems); }

// Moves the highlight frame onto an option. Option rectangles are relative to the group, so the
// group's absolute position is added. The page offset is left out, as Draw applies it. An option
// out of range leaves the frame where it was.
void CConfigModePgae_Basic::PlaceOptionFrame(LONG option) {
  const SConfigRadioList& radio = GetConfigModeLayout().basic.radio;
  if (!m_items[0].item || option < 0 || option >= radio.count) return;
  const SConfigRect& r = radio.options[option].rect;
  m_optionFrame.SetPosition(m_items[0].item->GetAbsoluteX() + r.x,
                            m_items[0].item->GetAbsoluteY() + r.y);
  m_optionFrame.SetSize(r.width, r.height);
}

HRESULT CConfigModePgae_Basic::Refresh() {
  if (!m_screen) return S_OK;
  const CGameSystemInf* edited = m_screen->GetEdited();
  // Option 0 is full screen and 1 is window. This value comes from the global settings, while the
  // others below come from the edited copy.
  SetRadioSelection(&m_items[0], g_GameSystemInf.IsFullScreen() ? 0 : 1);
  SetScrollValue(Record(kOpacity), edited->GetWindowOpacity());
  SetScrollValue(Record(kTextSpeed), static_cast<LONG>(edited->GetTextSpeed()));
  SetScrollValue(Record(kWaitBase), static_cast<LONG>(edited->GetPageWaitBase()));
  SetScrollValue(Record(kWaitPerChar), static_cast<LONG>(edited->GetPageWaitPerChar()));
  // Steps over the checks 15, 17, 19, 21 and 23; the bar of each pair is the next id, so the last
  // pass also fills 24.
  for (WORD id = kFirstSound; id <= kLastItem; id += 2) {
    Record(id)->on = edited->IsChannelEnabled(ChannelOf(id)) ? 1 : 0;
    SetScrollValue(Record(static_cast<WORD>(id + 1)), edited->GetChannelVolume(ChannelOf(id)));
  }
  return S_OK;
}

WORD CConfigModePgae_Basic::FirstItem(SConfigItem** item) {
  const WORD id = WindowModeAvailable() ? kScreenMode : kOpacity;
  if (item) *item = Record(id);
  return id;
}

WORD CConfigModePgae_Basic::LastItem(SConfigItem** item) {
  if (item) *item = Record(kLastItem);
  return kLastItem;
}

// The item test covers a call made before CreateItems or after DeleteItems, when the record exists
// but has no item.
void CConfigModePgae_Basic::FocusFirstItem() {
  SConfigItem* first = nullptr;
  FirstItem(&first);
  if (first && first->item) first->item->SetFocus(false);
}

void CConfigModePgae_Basic::ButtonClicked(WORD id) {
  // Lets through only the check ids: 17 gives (17 - 15) % 2 = 0, while the bar 18 gives 1 and is
  // refused.
  KP_FAIL_IF(!m_screen || id < kFirstSound || id > kLastItem || (id - kFirstSound) % 2 != 0);
  m_screen->SetChanged();
  const bool on = Record(id)->on != 0;
  // Written to the global settings as well as the edited ones, and both before the play state is
  // applied again, so that the switch works while the screen is still open.
  g_GameSystemInf.SetChannelEnabled(ChannelOf(id), on);
  m_screen->GetEdited()->SetChannelEnabled(ChannelOf(id), on);
  ReapplySheetSoundPlayState();
}

void CConfigModePgae_Basic::ValueChanged(WORD id, LONG value) {
  // Record gives null for an id outside the page, so that test must come before the kind is read.
  KP_FAIL_IF(!m_screen || !Record(id) || Record(id)->kind != CONFIG_ITEM_BAR);
  m_screen->SetChanged();
  CGameSystemInf* edited = m_screen->GetEdited();
  switch (id) {
    case kOpacity:
      g_GameSystemInf.SetWindowOpacity(static_cast<DWORD>(value));
      edited->SetWindowOpacity(static_cast<DWORD>(value));
      break;
    // Text speed and the two waits go to the edited settings only; opacity and volumes also change
    // the global ones.
    case kTextSpeed: edited->SetTextSpeed(static_cast<DWORD>(value)); break;
    case kWaitBase: edited->SetPageWaitBase(static_cast<DWORD>(value)); break;
    case kWaitPerChar: edited->SetPageWaitPerChar(static_cast<DWORD>(value)); break;
    default:
      // Only the volume bars get here, as the kind test has removed the checks. The id before a
      // bar is its check, so 20 becomes 19 and gives channel index 2, the voice.
      g_GameSystemInf.SetChannelVolume(ChannelOf(static_cast<WORD>(id - 1)), value);
      edited->SetChannelVolume(ChannelOf(static_cast<WORD>(id - 1)), value);
      RecomputeSheetSoundVolumes();
      break;
  }
}

// Changes no setting itself. It moves the frame and posts a message that does not carry the
// option; being posted, it is handled after this call has returned.
void CConfigModePgae_Basic::OptionChosen(WORD id, LONG option) {
  KP_FAIL_IF(id != kScreenMode);
  PlaceOptionFrame(option);
  PostMessageA(GetMainWindow(), WM_APP, 0, 0);
}

// Sets both the selection and the frame from the real mode, so a chosen option that did not take
// effect is put back.
void CConfigModePgae_Basic::SyncScreenMode() {
  if (!m_items[0].item) return;
  const LONG option = g_GameSystemInf.IsFullScreen() ? 0 : 1;
  SetRadioSelection(&m_items[0], option);
  PlaceOptionFrame(option);
}

// The background comes first, then the items in one sprite batch, and the option frame last so
// that it lies on top.
HRESULT CConfigModePgae_Basic::Draw() {
  if (!m_screen) return S_OK;
  CGsSprite* sprite = m_screen->GetSprite();
  sprite->Clear();
  sprite->SetTexture(m_screen->GetPicture());
  sprite->SetBlendMode(0);
  const SRcInfoSprite* pieces = GetConfigModePieces(CONFIG_PIECES_BASIC_BACKGROUND);
  for (DWORD i = 0; i < GetConfigModePieceCount(CONFIG_PIECES_BASIC_BACKGROUND); ++i)
    AddConfigPiece(sprite, pieces[i], m_x, m_y, m_alpha);
  for (const SConfigItem& record : m_items) DrawItem(record);
  KP_RETURN_IF_FAILED(sprite->Draw(&g_Graphics, nullptr));
  m_optionFrame.SetAlpha(m_alpha);
  // With m_x at 20 this passes -20, which moves the frame 20 to the right along with the items.
  m_optionFrame.SetOffset(static_cast<float>(-m_x), static_cast<float>(-m_y));  // subtracted
  KP_RETURN_IF_FAILED(m_optionFrame.Draw(&g_Graphics, nullptr));
  return S_OK;
}
