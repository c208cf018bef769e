// The voice page: a play switch and a volume for each voiced character.
#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/GameRes/ApplicationConfig.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/SystemOption/ConfigMode/ConfigModePage.h"
#include "Lib/app/Guard.h"

HRESULT AddConfigPiece(CGsSprite* sprite, const SRcInfoSprite& piece, LONG x, LONG y, WORD alpha);

namespace {

// The first character that can be listed: 0, 1 and 2 never are.
constexpr DWORD kFirstListedCharacter = 3;

// Puts a plate from the application's configuration into the form AddConfigPiece takes. The values
// are matched by position, so a change in the order of SRcInfoSprite's fields would mix them up.
SRcInfoSprite PlatePiece(const SAppSpriteRecord& plate) {
  return {plate.x,
          plate.y,
          static_cast<LONG>(plate.source[0]),
          static_cast<LONG>(plate.source[1]),
          static_cast<LONG>(plate.source[2]),
          static_cast<LONG>(plate.source[3]),
          nullptr};
}

}  // namespace

// Must not run while items exist: they hold the addresses of their records as user words, and the
// new array frees the old one.
HRESULT CConfigModePgae_Voice::Build() {
  const SApplicationConfig& config = GetApplicationConfig();
  // Two records a row, a check and a bar, and one more, so that the array is never of length zero.
  // The nothrow form gives null on failure, which the next test needs.
  m_items.reset(new (std::nothrow) SConfigItem[static_cast<size_t>(config.voicePageRows) * 2 + 1]);
  KP_FAIL_IF_MSG(!m_items, E_OUTOFMEMORY, "error : param=0x%08X, (0n%d)",
                 static_cast<unsigned>(E_OUTOFMEMORY), 1);
  m_characters.clear();
  // The list keeps rising character order. Without a character table it stays empty, and the page
  // then has no rows.
  for (DWORD c = kFirstListedCharacter; c < config.characterCount; ++c)
    if (config.characters && config.characters[c].voiceListed) m_characters.push_back(c);
  m_firstRow = 0;
  // With 8 rows configured and 5 characters listed, 5 rows are shown; with 12 listed, 8 are.
  m_rows = std::min<DWORD>(config.voicePageRows, static_cast<DWORD>(m_characters.size()));
  return S_OK;
}

SConfigItem* CConfigModePgae_Voice::Record(WORD id) {
  // With three rows the valid ids are 10 to 15. The spare record at the end of the array cannot be
  // reached by an id.
  if (!m_items || id < kConfigFirstPageItem || id >= kConfigFirstPageItem + 2 * m_rows)
    return nullptr;
  return &m_items[id - kConfigFirstPageItem];
}

LONG CConfigModePgae_Voice::CharacterOf(WORD id) const {
  KP_FAIL_IF(id < kConfigFirstPageItem || id >= kConfigFirstPageItem + 2 * m_rows, -1);
  // The division joins both items of a row: ids 12 and 13 both give row 1.
  return static_cast<LONG>(m_characters[m_firstRow + (id - kConfigFirstPageItem) / 2]);
}

HRESULT CConfigModePgae_Voice::CreateItems(GsUIF::CControl* control, GsUIF::CItem* parent,
                                           CTWork_ConfigMode* screen) {
  KP_FAIL_IF(control == nullptr || parent == nullptr || screen == nullptr, E_INVALIDARG);
  // Built only once; DeleteItems keeps the array and the list, so creating the page again uses the
  // same rows.
  if (!m_items) KP_RETURN_IF_FAILED(Build());
  m_control = control;
  m_parent = parent;
  m_screen = screen;
  const SConfigModeLayout& layout = GetConfigModeLayout();
  const SConfigVoiceLayout& voice = layout.voice;
  for (DWORD r = 0; r < m_rows; ++r) {
    const SConfigItemLayout* places[2] = {&voice.check, &voice.bar};
    for (DWORD k = 0; k < 2; ++k) {
      SConfigItem* record = &m_items[2 * r + k];
      // Check ids are even and bar ids odd here: row 2 has 14 and 15. With voice.y at 100 and a
      // pitch of 40, that row starts at 180, and each item's own rectangle is added to it.
      const GsUIF::SItemCreateInfo info =
          ConfigPageItemInfo(static_cast<WORD>(kConfigFirstPageItem + 2 * r + k), places[k]->rect,
                             voice.x, voice.y + static_cast<LONG>(r) * voice.pitch, record);
      // The look is borrowed from the basic page: its check appearance and bar appearance 3, the
      // one its volume bars use.
      KP_RETURN_IF_FAILED(CreateItem(record, &info, k == 0 ? CONFIG_ITEM_CHECK : CONFIG_ITEM_BAR,
                                     &layout.basic.check, &layout.basic.bars[3], nullptr));
      record->text = places[k]->text;
      if (k == 1) SetScrollRange(record, 0, 255, 1, 10);
    }
  }
  return Refresh();
}

void CConfigModePgae_Voice::DeleteItems() {
  // Before the first Build there is no array. Afterwards m_rows must still be the number the items
  // were created with, or some would stay in the control.
  if (m_items) DeleteRecords(m_items.get(), 2 * m_rows);
}

HRESULT CConfigModePgae_Voice::Refresh() {
  if (!m_screen) return S_OK;
  const CGameSystemInf* edited = m_screen->GetEdited();
  for (DWORD r = 0; r < m_rows; ++r) {
    const DWORD c = m_characters[m_firstRow + r];
    // The count is tested first, so a character beyond the edited settings shows as off instead of
    // being looked up.
    m_items[2 * r].on =
        c < edited->GetCharacterCount() && edited->IsCharacterVoiceEnabled(c) ? 1 : 0;
    SetScrollValue(&m_items[2 * r + 1], edited->GetCharacterVolume(c));
  }
  return S_OK;
}

WORD CConfigModePgae_Voice::FirstItem(SConfigItem** item) {
  // With no rows the page reports id 0 and a null record, as the base class does.
  if (item) *item = m_rows ? &m_items[0] : nullptr;
  return m_rows ? kConfigFirstPageItem : 0;
}

WORD CConfigModePgae_Voice::LastItem(SConfigItem** item) {
  if (item) *item = m_rows ? &m_items[2 * m_rows - 1] : nullptr;
  // The last item is the bar of the last row: three rows give id 15 and record 5.
  return m_rows ? static_cast<WORD>(kConfigFirstPageItem + 2 * m_rows - 1) : 0;
}

void CConfigModePgae_Voice::FocusFirstItem() {
  if (m_rows && m_items[0].item) m_items[0].item->SetFocus(false);
}

void CConfigModePgae_Voice::ButtonClicked(WORD id) {
  const LONG character = CharacterOf(id);
  if (character < 0 || !m_screen) return;
  m_screen->SetChanged();
  // Only the checks, at an even distance from 10, are accepted. The on flag has already been
  // flipped when this runs, so it is stored as it is.
  KP_FAIL_IF((id - kConfigFirstPageItem) % 2 != 0);
  m_screen->GetEdited()->SetCharacterVoiceEnabled(static_cast<DWORD>(character),
                                                  Record(id)->on != 0);
}

// The counterpart for the bars, at odd distances from 10. The volume goes to the edited settings
// only, unlike the basic page's volumes, which also change the global ones.
void CConfigModePgae_Voice::ValueChanged(WORD id, LONG value) {
  const LONG character = CharacterOf(id);
  if (character < 0 || !m_screen) return;
  m_screen->SetChanged();
  KP_FAIL_IF((id - kConfigFirstPageItem) % 2 != 1);
  m_screen->GetEdited()->SetCharacterVolume(static_cast<DWORD>(character), value);
}

HRESULT CConfigModePgae_Voice::Draw() {
  if (!m_screen) return S_OK;
  const SApplicationConfig& config = GetApplicationConfig();
  const SConfigVoiceLayout& voice = GetConfigModeLayout().voice;
  CGsSprite* sprite = m_screen->GetSprite();
  sprite->Clear();
  sprite->SetTexture(m_screen->GetPicture());
  sprite->SetBlendMode(0);
  for (DWORD r = 0; r < m_rows; ++r) {
    const DWORD c = m_characters[m_firstRow + r];
    // The character's own plates are used only if both tables exist; otherwise both plates come
    // from the default pair, so the two are never mixed.
    const bool heard = IsCharacterVoiceHeard(c) && config.plates1 && config.plates2;
    const SAppSpriteRecord& first = heard ? config.plates1[c] : config.defaultPlates[0];
    const SAppSpriteRecord& second = heard ? config.plates2[c] : config.defaultPlates[1];
    // The same row origin as in CreateItems, so the plates line up with the widgets. The page
    // offset is added here because DrawItem adds it only for the items.
    const LONG x = voice.x + m_x;
    const LONG y = voice.y + static_cast<LONG>(r) * voice.pitch + m_y;
    // The plates are added before the row's check and bar so that they lie beneath them.
    AddConfigPiece(sprite, PlatePiece(first), x, y, m_alpha);
    AddConfigPiece(sprite, PlatePiece(second), x, y, m_alpha);
    DrawItem(m_items[2 * r]);
    DrawItem(m_items[2 * r + 1]);
  }
  // One draw call after the loop covers the pieces of all the rows.
  KP_RETURN_IF_FAILED(sprite->Draw(&g_Graphics, nullptr));
  return S_OK;
}
