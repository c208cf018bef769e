/*
 * Runs the back-log screen as a task: a window of text history lines that can be scrolled, with
 * one button per visible record to highlight it and replay its voice. CreateRecordTask builds
 * everything through Init; after that Update runs the handler of the current state, from fade-in
 * over normal running to fade-out and stop. Widget messages arrive in RootProc and
 * RecordButtonProc, whose handlers change the top line, the highlight and the button states that
 * Draw reads. After a change of m_topLine, RefreshLines and RebuildButtons have to run so that
 * texts and buttons match the window again.
 */
#include "Common/BackLogControl/Record.h"

#include <algorithm>

#include "Common/BackLogControl/BackLogLists.h"
#include "Common/BackLogControl/TextRecord.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/WindowControl/DialogCommon.h"
#include "Common/WindowControl/WindowTaskProcs.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"

namespace {

constexpr DWORD kLinkStay = GsUIF::kLinkSelf;
constexpr DWORD kTextEffects = TEXT_EFFECT_SHADOW;
constexpr WORD kShadowAlpha = 256;

const SBackLogLayout& Layout() { return GetBackLogLayout(); }
LONG Value(DWORD number) { return Layout().Value(number); }

// The cast holds just for an item created as "ScrollBar"; a null item gives null, which the
// callers check.
GsUIF::CScrollBarForm* ScrollForm(GsUIF::CItem* item) {
  return item != nullptr ? static_cast<GsUIF::CScrollBarForm*>(item->GetFormData()) : nullptr;
}

// The colour of a line of a record: without voice always the plain colour.
DWORD LineColour(DWORD voice, bool highlighted) {
  if (voice == 0) return static_cast<DWORD>(Value(BACKLOG_COLOUR_NO_VOICE));
  return static_cast<DWORD>(Value(highlighted ? BACKLOG_COLOUR_HIGHLIGHTED : BACKLOG_COLOUR_VOICE));
}

TaskResult RecordMoveProc(CTaskInfo* task) {
  return MoveTaskWork<CTWork_Record>(
      task, [](CTWork_Record& work) { return work.Update(g_GameClock.GetClampedStep()); });
}

}  // namespace

// Indexed by m_state, so the order must match the BACKLOG_STATE_ numbers. The fade handlers also
// rely on it when they step to the entry after their own.
const CTWork_Record::StateHandler CTWork_Record::kStates[kBackLogStateCount] = {
    &CTWork_Record::StateIdle,    &CTWork_Record::StateShow,     &CTWork_Record::StateFadeIn,
    &CTWork_Record::StateFadedIn, &CTWork_Record::StateReady,    &CTWork_Record::StateClose,
    &CTWork_Record::StateFadeOut, &CTWork_Record::StateFadedOut, &CTWork_Record::StateStop,
    &CTWork_Record::StateRun,
};

CTWork_Record::~CTWork_Record() {
  // The items go first because their procedures reach back into this object and into m_buttons
  // through their user words.
  if (m_root != nullptr) g_UIControl.DeleteItem(m_root);
  m_root = nullptr;
  if (m_texture != nullptr) g_Graphics.DeleteTexture(m_texture);
  m_texture = nullptr;
  // The mark is set before the first slot is made, so after a failure halfway ReleaseHostText also
  // gets pairs that were not created.
  if (m_slotsMade)
    for (DWORD i = 0; i < kBackLogShownLines; ++i) ReleaseHostText(&m_glyphs[i], &m_fields[i]);
}

// --- building ---------------------------------------------------------------------------

HRESULT CTWork_Record::Init(CTaskInfo* task, CTextRecord* history, bool noFocus) {
  KP_FAIL_IF(history == nullptr || task == nullptr, E_INVALIDARG);
  m_history = history;
  m_noFocus = noFocus;
  m_hoveredLine = -1;
  m_highlightRecord = -1;
  m_highlightVoice = 0;
  m_playingRecord = -1;
  m_pendingVoice = 0;
  // -1 means that a slot holds no line yet, which makes RefreshLines fill it.
  std::fill(std::begin(m_slotLines), std::end(m_slotLines), -1);

  // The edge comes from the layout read by LoadBackLogResources. Before that call the layout is
  // all zero, and Init fails here.
  const LONG edge = Value(BACKLOG_PICTURE_EDGE);
  KP_FAIL_IF(edge < 1, E_INVALIDARG);
  KP_RETURN_IF_FAILED(g_Graphics.CreateTexture(&m_texture, static_cast<UINT>(edge), 1,
                                               D3DFMT_UNKNOWN, false, "Log.4ag"));
  KP_RETURN_IF_FAILED(m_texture->SetSource(GetBackLogPicture()));
  KP_RETURN_IF_FAILED(m_texture->Update(true));

  const LONG atlas = Value(BACKLOG_ATLAS_EDGE);
  KP_FAIL_IF(atlas < 1, E_INVALIDARG);
  // Set ahead of the loop so that the destructor frees the slots already made when a later one
  // fails.
  m_slotsMade = true;
  for (DWORD i = 0; i < kBackLogShownLines; ++i)
    KP_RETURN_IF_FAILED(
        CreateHostText(&m_glyphs[i], &m_fields[i], nullptr, 0, static_cast<UINT>(atlas)));

  KP_RETURN_IF_FAILED(CreateItems());
  // The screen opens on the newest lines. The items must exist by now, since RebuildButtons skips
  // missing buttons and SetScrollPosition ignores a missing bar.
  m_topLine = LastTopLine();
  // Kept for StateRun, which takes a downward wheel turn at this position as a wish to close, if
  // that option is on.
  m_initialTopLine = m_topLine;
  RefreshLines();
  RebuildButtons();
  SetScrollPosition();
  KP_RETURN_IF_FAILED(CreateWindows());

  m_task = task;
  // The task stays hidden until StateShow has run, so nothing is drawn before the fade starts at
  // alpha 0.
  task->Hide();
  return SetState(BACKLOG_STATE_SHOW);
}

HRESULT CTWork_Record::CreateItems() {
  GsUIF::SItemCreateInfo info{};
  info.id = BACKLOG_ITEM_ROOT;
  info.width = 1024;
  info.height = 576;
  info.linkUp = info.linkLeft = GsUIF::kLinkWalk | 1;
  info.linkDown = info.linkRight = GsUIF::kLinkWalk;
  // RootProc gets back to this object through the user word.
  info.user0 = reinterpret_cast<DWORD_PTR>(this);
  m_root = g_UIControl.CreateItem(nullptr, "Item", &info, nullptr);
  KP_FAIL_IF(m_root == nullptr, E_FAIL);
  m_root->SetProc(&RootProc);

  GsUIF::SItemCreateInfo button{};
  button.style = 5;
  button.linkUp = button.linkDown = button.linkLeft = button.linkRight = kLinkStay;
  for (DWORD i = 0; i < kBackLogShownLines; ++i) {
    SRecordButton& b = m_buttons[i];
    b = SRecordButton{};
    b.owner = this;
    // The id doubles as the index into m_buttons in RootProc, so the ids of the scroll bar and the
    // close button must lie outside this range.
    button.id = static_cast<WORD>(i);
    button.x = Value(BACKLOG_LINE_X);
    button.y = Value(BACKLOG_FIRST_LINE_Y) + static_cast<LONG>(i) * Value(BACKLOG_LINE_PITCH);
    button.width = Value(BACKLOG_LINE_WIDTH);
    button.height = Value(BACKLOG_LINE_HEIGHT);
    // The item keeps the address of the array entry, so this object must stay where it is while
    // its items live.
    button.user0 = reinterpret_cast<DWORD_PTR>(&b);
    b.item = g_UIControl.CreateItem(m_root, "Button", &button, nullptr);
    KP_FAIL_IF(b.item == nullptr, E_FAIL);
    // Saved before SetProc replaces it: RecordButtonProc passes on to it what it does not handle
    // and puts it back on destruction.
    b.standardProc = b.item->GetProc();
    b.formData = b.item->GetFormData();
    b.item->SetProc(&RecordButtonProc);
  }

  const LONG arrow = Value(BACKLOG_SCROLL_ARROW_HEIGHT);
  const LONG track = Value(BACKLOG_SCROLL_TRACK_LENGTH);
  const LONG partWidth = Value(BACKLOG_SCROLL_PART_WIDTH);
  const LONG gap = Value(BACKLOG_SCROLL_GAP);
  GsUIF::SItemCreateInfo bar{};
  bar.id = BACKLOG_ITEM_SCROLL;
  bar.style = 1;
  bar.x = Value(BACKLOG_SCROLL_X);
  bar.y = Value(BACKLOG_SCROLL_Y);
  bar.width = Value(BACKLOG_SCROLL_WIDTH);
  bar.height = Value(BACKLOG_SCROLL_HEIGHT);
  bar.linkUp = bar.linkDown = bar.linkLeft = bar.linkRight = kLinkStay;
  GsUIF::SScrollBarCreateInfo form{
      GsUIF::CScrollBarForm::kVertical | GsUIF::CScrollBarForm::kStopAtPage,
      std::max<LONG>(0, arrow), 0};
  m_scrollItem = g_UIControl.CreateItem(m_root, "ScrollBar", &bar, &form);
  GsUIF::CScrollBarForm* scroll = ScrollForm(m_scrollItem);
  KP_FAIL_IF(scroll == nullptr, E_FAIL);
  const GsUIF::SScrollRect up{0, 0, partWidth, arrow};
  const GsUIF::SScrollRect trackRect{0, arrow + gap, partWidth, arrow + gap + track};
  // From top to bottom come arrow, gap, track, gap, arrow. With an arrow of 20, a gap of 2 and a
  // track of 100, the up arrow spans 0 to 20, the track 22 to 122 and the down arrow 124 to 144.
  const LONG downTop = arrow + track + 2 * gap;
  const GsUIF::SScrollRect down{0, downTop, partWidth, downTop + arrow};
  // The parts are numbered 0 for the up arrow, 1 for the down arrow and 2 for the track;
  // DrawScrollBar asks for the rectangles by the same numbers.
  scroll->SetPartRect(0, &up);
  scroll->SetPartRect(2, &trackRect);
  scroll->SetPartRect(1, &down);
  scroll->Refresh();
  const GsUIF::SScrollRange range{0, LineCount(), 1, static_cast<LONG>(kBackLogShownLines)};
  GsUIF::ScrollBarSetRange(scroll, &range);
  // With everything visible there is nothing to scroll; the disabled bar is then drawn with its
  // state 3 pictures.
  if (LineCount() <= static_cast<LONG>(kBackLogShownLines)) m_scrollItem->Enable(false);

  GsUIF::SItemCreateInfo close{};
  close.id = BACKLOG_ITEM_CLOSE;
  close.style = 5;
  close.x = Value(BACKLOG_CLOSE_X);
  close.y = Value(BACKLOG_CLOSE_Y);
  close.width = Value(BACKLOG_CLOSE_WIDTH);
  close.height = Value(BACKLOG_CLOSE_HEIGHT);
  close.linkUp = close.linkDown = close.linkLeft = close.linkRight = kLinkStay;
  m_closeItem = g_UIControl.CreateItem(m_root, "Button", &close, nullptr);
  KP_FAIL_IF(m_closeItem == nullptr, E_FAIL);
  return S_OK;
}

HRESULT CTWork_Record::CreateWindows() {
  const SBackLogLayout& l = Layout();
  // A frame of the layout on the screen's texture, with its status points.
  const auto setLayout = [&](CPolyWindow& window, SPolyWindowLayout frame, const POINT* points,
                             UINT pointCount) {
    // frame is a by-value copy, so the texture and the points are filled in without touching the
    // shared layout.
    frame.texture = m_texture;
    frame.statusOffsets = points;
    frame.statusOffsetCount = pointCount;
    return window.SetLayout(&frame);
  };
  KP_RETURN_IF_FAILED(setLayout(m_backPanel, l.backFrame, nullptr, 0));
  m_backPanel.SetPosition(Value(BACKLOG_BACK_X), Value(BACKLOG_BACK_Y));
  m_backPanel.SetSize(Value(BACKLOG_BACK_WIDTH), Value(BACKLOG_BACK_HEIGHT));
  KP_RETURN_IF_FAILED(setLayout(m_frontPanel, l.frontFrame, nullptr, 0));
  m_frontPanel.SetPosition(Value(BACKLOG_FRONT_X), Value(BACKLOG_FRONT_Y));
  m_frontPanel.SetSize(Value(BACKLOG_FRONT_WIDTH), Value(BACKLOG_FRONT_HEIGHT));
  // The thumb gets no position or size here because DrawScrollBar works them out at each draw.
  KP_RETURN_IF_FAILED(setLayout(m_thumb, l.thumbFrame, l.thumbPoints, kBackLogThumbPoints));
  return S_OK;
}

// --- the lines and the record buttons -----------------------------------------------------

LONG CTWork_Record::LineCount() const {
  return m_history != nullptr ? static_cast<LONG>(m_history->GetLineCount()) : 0;
}

// The top line that puts the newest line at the bottom. If 8 lines were shown, 20 lines would give
// 12, and 5 lines would give 0.
LONG CTWork_Record::LastTopLine() const {
  return std::max<LONG>(0, LineCount() - static_cast<LONG>(kBackLogShownLines));
}

void CTWork_Record::RefreshLines() {
  const LONG end = std::min(m_topLine + static_cast<LONG>(kBackLogShownLines), LineCount());
  for (LONG i = m_topLine; i < end; ++i) {
    const DWORD slot = static_cast<DWORD>(i) % kBackLogShownLines;
    // A slot that already holds its line keeps its glyphs and its present colour, so a highlight
    // has to be taken back by ColourRecord and not by a refresh.
    if (m_slotLines[slot] == i) continue;
    const CTextLine* line = m_history->GetLine(static_cast<DWORD>(i));
    CTextField& field = m_fields[slot];
    field.Clear();
    field.SetSize(Value(BACKLOG_LINE_WIDTH), Value(BACKLOG_LINE_HEIGHT));
    field.SetPosition(0, 0);
    field.SetStyle(0);
    STextFieldDesc desc{};
    desc.text = line->GetTextOrEmpty();
    desc.faceId = line->GetFaceId();
    desc.size = static_cast<WORD>(Value(BACKLOG_TEXT_SIZE));
    desc.weight = static_cast<WORD>(Value(BACKLOG_TEXT_WEIGHT));
    desc.style.colour = LineColour(line->GetVoiceId(), false);
    desc.style.effects = kTextEffects;
    desc.style.quality = kBackLogGlyphQuality;
    desc.style.shadowX = static_cast<SHORT>(Value(BACKLOG_SHADOW_X));
    desc.style.shadowY = static_cast<SHORT>(Value(BACKLOG_SHADOW_Y));
    desc.style.shadowColour = static_cast<DWORD>(Value(BACKLOG_SHADOW_COLOUR));
    desc.style.shadowAlpha = kShadowAlpha;
    desc.align = TEXT_ALIGN_DEFAULT;
    KP_LOG_IF_FAILED(field.SetText(&desc));
    // The ruby starts from the style of the line. ApplyTo works on the field that SetText has just
    // filled, hence the order.
    STextCharStyle ruby = desc.style;
    KP_LOG_IF_FAILED(line->GetRuby().ApplyTo(&field, 0, 0,
                                             static_cast<DWORD>(Value(BACKLOG_RUBY_FACE)),
                                             static_cast<WORD>(Value(BACKLOG_RUBY_SIZE)),
                                             static_cast<WORD>(Value(BACKLOG_RUBY_WEIGHT)), &ruby));
    // Noted even when a call above failed, so a faulty line is logged once and not at every
    // refresh.
    m_slotLines[slot] = i;
    KP_LOG_IF_FAILED(m_glyphs[slot].Flush());
  }
}

// Turns the visible lines into one button per run of lines with the same record number. Buttons
// are used from index 0 upwards and the rest are disabled, so a button can stand for another
// record after each scroll; hence the focus is followed by line, not by button.
void CTWork_Record::RebuildButtons() {
  LONG focusedLine = -1;
  for (const SRecordButton& b : m_buttons)
    if (b.item != nullptr && b.item->IsFocused()) focusedLine = b.firstLine;

  // A group starts with a line of its own, so there can be no more groups than shown lines.
  struct SGroup {
    LONG firstLine;
    LONG y;
    LONG height;
  } groups[kBackLogShownLines];
  DWORD used = 0;
  LONG record = -1;
  const LONG pitch = Value(BACKLOG_LINE_PITCH);
  const LONG end = std::min(m_topLine + static_cast<LONG>(kBackLogShownLines), LineCount());
  for (LONG i = m_topLine; i < end; ++i) {
    const CTextLine* line = m_history->GetLine(static_cast<DWORD>(i));
    if (line->GetKind() == TEXT_LINE_BLANK) {
      // A blank line closes the group; the next text line opens a new one even if it has the same
      // record number.
      record = -1;
      continue;
    }
    if (used > 0 && record == static_cast<LONG>(line->GetRecordNumber())) {
      // A further line adds one pitch to the height of the first: a line height of 30 and a pitch
      // of 34 give 98 for three lines.
      groups[used - 1].height += pitch;
      continue;
    }
    record = line->GetRecordNumber();
    groups[used++] = {i, Value(BACKLOG_FIRST_LINE_Y) + (i - m_topLine) * pitch,
                      Value(BACKLOG_LINE_HEIGHT)};
  }

  const LONG margin = Value(BACKLOG_HIGHLIGHT_MARGIN);
  DWORD lastEnabled = kLinkStay;
  for (DWORD i = 0; i < kBackLogShownLines; ++i) {
    SRecordButton& b = m_buttons[i];
    if (b.item == nullptr) continue;
    if (i < used) {
      b.firstLine = groups[i].firstLine;
      // The margin surrounds the group on all four sides, so the position moves out by one margin
      // and the size grows by two.
      b.item->SetPosition(Value(BACKLOG_LINE_X) - margin, groups[i].y - margin);
      b.item->SetSize(Value(BACKLOG_HIGHLIGHT_WIDTH) + 2 * margin, groups[i].height + 2 * margin);
      b.item->Enable(true);
      lastEnabled = i;
    } else {
      // -1 tells DrawRecords and OnRecordNotice that no record belongs to this button. The small
      // rectangle is a mere placeholder for the disabled item.
      b.firstLine = -1;
      b.item->SetPosition(0, 0);
      b.item->SetSize(10, 10);
      b.item->Enable(false);
    }
  }
  // Going up from the close button leads to the lowest record, or stays on the button when no
  // record is visible.
  if (m_closeItem != nullptr) m_closeItem->SetLinkUp(lastEnabled);
  if (focusedLine < 0) return;
  // Unused buttons cannot match, as focusedLine is at least 0 here. If the line has scrolled out,
  // or now lies inside a group that starts higher up, nothing matches and no focus is set.
  for (SRecordButton& b : m_buttons)
    if (b.firstLine == focusedLine) FocusButton(&b);
}

void CTWork_Record::SetScrollPosition() {
  GsUIF::CScrollBarForm* form = ScrollForm(m_scrollItem);
  const GsUIF::SScrollRange range{0, LineCount(), 1, static_cast<LONG>(kBackLogShownLines)};
  if (form != nullptr) GsUIF::ScrollBarSetValue(form, &range, m_topLine);
}

// Takes top as it is, so the caller must keep it between 0 and LastTopLine. The slots are
// refreshed first because focusing a button in RebuildButtons can lead to a highlight, which
// colours lines through m_slotLines.
void CTWork_Record::ScrollTo(LONG top) {
  m_topLine = top;
  RefreshLines();
  RebuildButtons();
  SetScrollPosition();
}

// Scrolls by delta lines, cut off at both ends of the history. A request that changes nothing
// returns false without touching the focus or playing a sound.
bool CTWork_Record::Scroll(LONG delta, bool byWheel) {
  const LONG top = std::clamp<LONG>(m_topLine + delta, 0, LastTopLine());
  if (top == m_topLine) return false;
  const bool barFocused = m_scrollItem != nullptr && m_scrollItem->IsFocused();
  // Dropping the focus before ScrollTo keeps RebuildButtons from carrying it along with the record
  // that had it.
  if (byWheel && !barFocused) g_UIControl.SetFocus(nullptr, 0);
  ScrollTo(top);
  // After a page up the top record gets the focus, after a page down the lowest one. A focused
  // scroll bar keeps the focus.
  if (!byWheel && !barFocused) FocusButton(delta <= 0 ? FirstEnabledButton() : LastEnabledButton());
  RequestSystemSe(0);
  return true;
}

// Null when no button is in use, for example with an empty history or a window of blank lines.
CTWork_Record::SRecordButton* CTWork_Record::FirstEnabledButton() {
  for (SRecordButton& b : m_buttons)
    if (b.item != nullptr && !b.item->IsDisabled()) return &b;
  return nullptr;
}

CTWork_Record::SRecordButton* CTWork_Record::LastEnabledButton() {
  for (DWORD i = kBackLogShownLines; i-- > 0;)
    if (m_buttons[i].item != nullptr && !m_buttons[i].item->IsDisabled()) return &m_buttons[i];
  return nullptr;
}

void CTWork_Record::FocusButton(SRecordButton* button) {
  if (button != nullptr && button->item != nullptr) g_UIControl.SetFocus(button->item, 0);
}

// Moves the focus down by one record: first to a lower button, at the end of the history to the
// close button, and otherwise by scrolling one line.
void CTWork_Record::NextRecord(SRecordButton* from) {
  for (SRecordButton* b = from + 1; b < m_buttons + kBackLogShownLines; ++b) {
    if (b->item == nullptr || b->item->IsDisabled()) continue;
    FocusButton(b);
    return;
  }
  // The window reaches the end of the history: if 8 lines were shown, 20 lines and a top line of
  // 12 would meet this.
  if (m_topLine + static_cast<LONG>(kBackLogShownLines) >= LineCount()) {
    if (m_closeItem != nullptr) g_UIControl.SetFocus(m_closeItem, 0);
    return;
  }
  ScrollTo(m_topLine + 1);
  // The line scrolled in may open a new record, continue the lowest one or be blank; the lowest
  // button is the right target in each case.
  FocusButton(LastEnabledButton());
  RequestSystemSe(0);
}

void CTWork_Record::PreviousRecord(SRecordButton* from) {
  for (SRecordButton* b = from; b-- > m_buttons;) {
    if (b->item == nullptr || b->item->IsDisabled()) continue;
    FocusButton(b);
    return;
  }
  // At the start of the history the focus stays put; there is no item above to go to, unlike the
  // close button below.
  if (m_topLine == 0) return;
  ScrollTo(m_topLine - 1);
  FocusButton(FirstEnabledButton());
  RequestSystemSe(0);
}

void CTWork_Record::ColourRecord(LONG record, bool highlighted) {
  if (record < 0) return;
  for (DWORD slot = 0; slot < kBackLogShownLines; ++slot) {
    const LONG index = m_slotLines[slot];
    // This also sorts out empty slots, whose -1 lies below any m_topLine, before GetLine is asked
    // for them.
    if (index < m_topLine || index >= m_topLine + static_cast<LONG>(kBackLogShownLines)) continue;
    const CTextLine* line = m_history->GetLine(static_cast<DWORD>(index));
    if (line == nullptr || line->GetKind() == TEXT_LINE_BLANK ||
        static_cast<LONG>(line->GetRecordNumber()) != record)
      continue;
    STextStyleRun run{};
    // The largest count makes the run cover a text of any length, and the mask limits the change
    // to the colour, so shadow and size stay.
    run.count = 0xFFFFFFFFu;
    run.style.colour = LineColour(line->GetVoiceId(), highlighted);
    run.mask = TEXT_RUN_COLOUR;
    KP_LOG_IF_FAILED(m_fields[slot].ApplyStyleRun(&run));
  }
}

void CTWork_Record::Highlight(LONG record, DWORD voice) {
  // The old record is put back first, so highlighting the same record again still leaves it
  // coloured. A record of -1 just clears, since ColourRecord ignores negative numbers.
  ColourRecord(m_highlightRecord, false);
  m_highlightRecord = record;
  m_highlightVoice = voice;
  ColourRecord(record, true);
}

void CTWork_Record::StopPlayingVoice() {
  if (AdvSound::IsVoicePlaying())
    AdvSound::VoiceRequest(AdvSound::SOUND_REQUEST_STOP, 0, 0, false,
                           Value(BACKLOG_VOICE_FADE_TIME));
}

// Starts the closing; the fade itself is run by the states from the next Update on. The root item
// is disabled at once so that its widgets take no more input meanwhile.
void CTWork_Record::Close(bool byClick) {
  m_closing = true;
  m_closedByClick = byClick;
  if (m_root != nullptr) m_root->Enable(false);
  StopPlayingVoice();
  SetState(BACKLOG_STATE_CLOSE);
}

// --- widget messages ----------------------------------------------------------------------

DWORD CTWork_Record::RecordButtonProc(GsUIF::CItem* item, DWORD message, void* param,
                                      void* formData) {
  auto* button = reinterpret_cast<SRecordButton*>(item->GetUserWord0());
  // Without an entry or a saved procedure there is nothing to pass on to, so the default handling
  // takes over.
  if (button == nullptr || button->standardProc == nullptr)
    return GsUIF::DefItemProc(item, message, param, formData);
  const GsUIF::ItemProc standard = button->standardProc;
  if (message == GsUIF::kMsgDestroy) {
    // Putting the standard procedure back first lets it finish the destruction, and later messages
    // no longer go through the m_buttons entry.
    item->SetProc(standard);
    return standard(item, message, param, formData);
  }
  if (message == GsUIF::kMsgActions && param != nullptr && button->owner != nullptr) {
    // The repeat bits are used, so a held key goes on moving. The 0 returned below keeps the key
    // from the standard procedure, which would otherwise handle it a second time.
    const DWORD keys = static_cast<const GsUIF::SActionRecord*>(param)->repeat;
    if ((keys & kInputUp) != 0) {
      button->owner->PreviousRecord(button);
      return 0;
    }
    if ((keys & kInputDown) != 0) {
      button->owner->NextRecord(button);
      return 0;
    }
  }
  return standard(item, message, param, formData);
}

DWORD CTWork_Record::RootProc(GsUIF::CItem* item, DWORD message, void* param, void* formData) {
  auto* work = reinterpret_cast<CTWork_Record*>(item->GetUserWord0());
  if (work == nullptr) return GsUIF::DefItemProc(item, message, param, formData);
  switch (message) {
    case GsUIF::kMsgNotify: {
      const auto* notice = static_cast<const GsUIF::SNotice*>(param);
      // Notices of items that are not direct children are dropped, because their ids could
      // coincide with those tested below.
      if (notice == nullptr || notice->item == nullptr || notice->item->GetParent() != item)
        return 0;
      const WORD id = notice->item->GetId();
      if (id == BACKLOG_ITEM_CLOSE) {
        work->OnCloseNotice(notice->code);
      } else if (id == BACKLOG_ITEM_SCROLL) {
        work->OnScrollNotice(notice);
      } else if (id < kBackLogShownLines) {
        work->OnRecordNotice(&work->m_buttons[id], notice->code);
      }
      return 0;
    }
    case GsUIF::kMsgFocusEntered:
      return work->OnFocusEntered(static_cast<GsUIF::SFocusEnteredRecord*>(param));
    case GsUIF::kMsgFocusLeaving:
    case GsUIF::kMsgFocusArriving: return 0;
    default: return GsUIF::DefItemProc(item, message, param, formData);
  }
}

DWORD CTWork_Record::OnFocusEntered(GsUIF::SFocusEnteredRecord* entered) {
  if (entered == nullptr) return 0;
  // A fromEnd of 0 picks the lowest record, any other value the top one. Without a usable record
  // the close button takes the focus.
  SRecordButton* b = entered->fromEnd == 0 ? LastEnabledButton() : FirstEnabledButton();
  entered->item = b != nullptr ? b->item : m_closeItem;
  return 1;
}

// m_closeState is the index of the button picture in Draw: 0 normal, 1 hover, 2 pressed. Click and
// decide both close the screen and differ just in the flag passed on.
void CTWork_Record::OnCloseNotice(DWORD code) {
  switch (code) {
    case GsUIF::kNoticeFocusedByPointer:
    case GsUIF::kNoticeFocusedByKeys:
      m_closeState = 1;
      RequestSystemSe(0);
      break;
    case GsUIF::kNoticePressBegan: m_closeState = 2; break;
    case GsUIF::kNoticePointerLeftPress:
    case GsUIF::kNoticeFocusLeft: m_closeState = 0; break;
    case GsUIF::kNoticeClicked:
    case GsUIF::kNoticeDecide: Close(code == GsUIF::kNoticeClicked); break;
    default: break;
  }
}

void CTWork_Record::OnRecordNotice(SRecordButton* button, DWORD code) {
  // A button without a record gives null, and the cases below then neither highlight nor play
  // anything.
  const CTextLine* first =
      button->firstLine >= 0 ? m_history->GetLine(static_cast<DWORD>(button->firstLine)) : nullptr;
  switch (code) {
    case GsUIF::kNoticeFocusedByPointer:
    case GsUIF::kNoticeFocusedByKeys:
    case GsUIF::kNoticePressBegan:
      m_hoveredLine = button->firstLine;
      // A press changes the look silently; the sound belongs to the arrival of the focus.
      if (code == GsUIF::kNoticePressBegan) {
        button->state = 2;
      } else {
        button->state = 1;
        RequestSystemSe(0);
      }
      if (first != nullptr) Highlight(first->GetRecordNumber(), first->GetVoiceId());
      break;
    case GsUIF::kNoticePointerLeftPress:
    case GsUIF::kNoticeFocusLeft:
      button->state = 0;
      m_hoveredLine = -1;
      Highlight(-1, 0);
      break;
    case GsUIF::kNoticeClicked:
    case GsUIF::kNoticeDecide:
      button->state = 1;
      if (first == nullptr) break;
      // The voice is only noted here. StateRun starts it once the voice being stopped has ended,
      // since that one may still be fading out. A record without voice leaves 0, so the click
      // merely stops the playback.
      m_pendingVoice = first->GetVoiceId();
      m_playingRecord = first->GetRecordNumber();
      StopPlayingVoice();
      break;
    default: break;
  }
}

void CTWork_Record::OnScrollNotice(const GsUIF::SNotice* notice) {
  switch (notice->code) {
    case 8: m_hotPart = -1; break;
    case GsUIF::kNoticePartCurrent: {
      const LONG part = reinterpret_cast<const GsUIF::SIndexNotice*>(notice)->index;
      // Sounds when another part becomes current; repeated notices for the same part, or an index
      // outside 0 to 2, stay silent.
      if (part != m_hotPart && part >= 0 && part < 3) RequestSystemSe(0);
      m_hotPart = part;
      m_scrollState = 1;
      break;
    }
    case GsUIF::kNoticeFocusedByPointer:
    case GsUIF::kNoticeFocusedByKeys: m_scrollState = 1; break;
    case GsUIF::kNoticePartPressed: m_scrollState = 2; break;
    case GsUIF::kNoticePartLeft:
    case GsUIF::kNoticePartReleased:
      m_hotPart = -1;
      m_scrollState = 0;
      break;
    case GsUIF::kNoticePointerLeftPress:
    case GsUIF::kNoticeFocusLeft: m_scrollState = 0; break;
    case GsUIF::kNoticePosition:
      // The clamp keeps the window full at the end of the history. ScrollTo is not used because
      // the bar itself reported this position and need not be set again.
      m_topLine = std::clamp<LONG>(
          reinterpret_cast<const GsUIF::SPositionNotice*>(notice)->position, 0, LastTopLine());
      RefreshLines();
      RebuildButtons();
      RequestSystemSe(0);
      break;
    default: break;
  }
}

// --- states -------------------------------------------------------------------------------

HRESULT CTWork_Record::SetState(LONG state) {
  // Refusing unknown numbers keeps m_state a valid index into kStates.
  KP_FAIL_IF(state < 0 || state >= static_cast<LONG>(kBackLogStateCount), E_INVALIDARG);
  m_state = state;
  return S_OK;
}

// Runs one handler per call. A handler that sets a new state returns first, so the new one gets
// its turn at the next Update.
HRESULT CTWork_Record::Update(DWORD elapsed) {
  KP_FAIL_IF(m_state < 0 || m_state >= static_cast<LONG>(kBackLogStateCount), E_INVALIDARG);
  const HRESULT hr = (this->*kStates[m_state])(elapsed);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

HRESULT CTWork_Record::StateIdle(DWORD) { return S_OK; }

HRESULT CTWork_Record::StateShow(DWORD) {
  if (m_task != nullptr) m_task->Show();
  m_alpha = 0;
  m_fadeElapsed = 0;
  return SetState(BACKLOG_STATE_FADE_IN);
}

HRESULT CTWork_Record::StateFadeIn(DWORD elapsed) {
  m_fadeElapsed += elapsed;
  const LONG fade = Value(BACKLOG_FADE_TIME);
  // The test for a fade time of 0 or less comes first, as the time is the divisor below.
  if (fade <= 0 || m_fadeElapsed >= static_cast<DWORD>(fade) || DialogSkipsAnimation()) {
    m_alpha = 256;
    return SetState(BACKLOG_STATE_FADE_IN + 1);
  }
  // Alpha grows from 0 to 256 with the elapsed share: 50 of 200 ms give 64.
  m_alpha = static_cast<LONG>(m_fadeElapsed * 256u / static_cast<DWORD>(fade));
  return S_OK;
}

HRESULT CTWork_Record::StateFadedIn(DWORD) { return SetState(BACKLOG_STATE_READY); }

HRESULT CTWork_Record::StateReady(DWORD) {
  if (m_root != nullptr) m_root->Enable(true);
  // With automatic selection the lowest visible record gets the focus, or the close button when
  // there is none. Otherwise a pointer update is requested and no item is focused here.
  if (g_GameSystemInf.IsAutoSelectDefault() && !m_noFocus) {
    SRecordButton* last = LastEnabledButton();
    if (last != nullptr)
      FocusButton(last);
    else if (m_closeItem != nullptr)
      g_UIControl.SetFocus(m_closeItem, 0);
  } else {
    g_UIControl.RequestPointerUpdate();
  }
  return SetState(BACKLOG_STATE_RUN);
}

HRESULT CTWork_Record::StateClose(DWORD) {
  m_alpha = 256;
  m_fadeElapsed = 0;
  RequestSystemSe(4);
  return SetState(BACKLOG_STATE_FADE_OUT);
}

HRESULT CTWork_Record::StateFadeOut(DWORD elapsed) {
  m_fadeElapsed += elapsed;
  const LONG fade = Value(BACKLOG_FADE_TIME);
  if (fade <= 0 || m_fadeElapsed >= static_cast<DWORD>(fade) || DialogSkipsAnimation()) {
    m_alpha = 0;
    return SetState(BACKLOG_STATE_FADE_OUT + 1);
  }
  // The mirror image of the fade-in: 50 of 200 ms leave 256 - 64 = 192.
  m_alpha = 256 - static_cast<LONG>(m_fadeElapsed * 256u / static_cast<DWORD>(fade));
  return S_OK;
}

HRESULT CTWork_Record::StateFadedOut(DWORD) { return SetState(BACKLOG_STATE_STOP); }

HRESULT CTWork_Record::StateStop(DWORD) {
  if (m_task != nullptr) m_task->Stop();
  // Going to idle means that a further Update does nothing and does not stop the task again.
  return SetState(BACKLOG_STATE_IDLE);
}

HRESULT CTWork_Record::StateRun(DWORD elapsed) {
  const SBackLogLayout& l = Layout();
  // The counters belong to the icon kinds and not to records, so equal icons move in step. Time
  // beyond the interval is dropped, and the frame wraps: with 4 frames, frame 3 is followed by 0.
  for (DWORD i = 0; i < BACKLOG_ICON_COUNT; ++i) {
    SIconCounter& c = m_icons[i];
    c.elapsed += static_cast<LONG>(elapsed);
    if (c.elapsed >= l.icons[i].interval) {
      c.elapsed = 0;
      c.frame = l.icons[i].frames > 0 ? (c.frame + 1) % l.icons[i].frames : 0;
    }
  }
  // Second half of a click on a record: waits until the previous voice has ended, and clears the
  // request so that it plays once.
  if (m_pendingVoice != 0 && !AdvSound::IsVoicePlaying()) {
    AdvSound::PlayCharacterVoice(m_pendingVoice);
    m_pendingVoice = 0;
  }
  const bool barFocused = m_scrollItem != nullptr && m_scrollItem->IsFocused();
  // With the bar focused or an item holding the capture the wheel is passed over here, but the
  // keys below are still looked at.
  if (g_MouseWheel.notches != 0 && !barFocused && !g_UIControl.IsCaptured()) {
    // A positive notch count goes back to older lines: one notch at 3 lines per notch gives -3.
    const LONG delta = -g_MouseWheel.notches * static_cast<LONG>(GetWheelScrollLines());
    // Closing by wheel needs a downward turn while the window is at the position it opened with;
    // anywhere else the same turn scrolls.
    if (m_topLine >= m_initialTopLine && delta > 0 && g_GameSystemInf.IsWheelClosesBackLog())
      Close(true);
    else
      Scroll(delta, true);
  } else if (g_InputPlus.IsRepeated(kInputSwitchLeft)) {
    Scroll(-static_cast<LONG>(kBackLogShownLines), false);
  } else if (g_InputPlus.IsRepeated(kInputSwitchRight)) {
    Scroll(static_cast<LONG>(kBackLogShownLines), false);
  } else if (g_InputPlus.IsPressed(kInputHistory | kInputCancel | kInputRightClick)) {
    // A right click is reported like a click on the close button; the history and cancel keys are
    // not.
    Close(g_InputPlus.IsPressed(kInputRightClick) != 0);
  }
  return S_OK;
}

// --- drawing ------------------------------------------------------------------------------

HRESULT CTWork_Record::DrawSprite(const SRcInfoSprite& sprite, LONG x, LONG y, WORD alpha) {
  // The layout stores position and size, while RECT wants the right and bottom edges. The sprite's
  // own x and y are offsets added to the origin the caller gives.
  const RECT source{sprite.sourceX, sprite.sourceY, sprite.sourceX + sprite.width,
                    sprite.sourceY + sprite.height};
  return ::DrawSprite(&g_Graphics, nullptr, x + sprite.x, y + sprite.y, m_texture, &source, 0.0f,
                      0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFu, alpha, 0);
}

void CTWork_Record::GetScrollBarStates(LONG* up, LONG* thumb, LONG* down) const {
  // A missing or disabled bar shows the fourth picture of each part, the disabled one.
  if (m_scrollItem == nullptr || m_scrollItem->IsDisabled()) {
    *up = *thumb = *down = 3;
    return;
  }
  *down = m_hotPart == 0 ? m_scrollState : 0;
  *up = m_hotPart == 1 ? m_scrollState : 0;
  *thumb = m_hotPart == 2 ? m_scrollState : 0;
}

HRESULT CTWork_Record::DrawScrollBar(WORD alpha) {
  const SBackLogLayout& l = Layout();
  GsUIF::CScrollBarForm* form = ScrollForm(m_scrollItem);
  if (form == nullptr) return S_OK;
  LONG up = 0, thumb = 0, down = 0;
  GetScrollBarStates(&up, &thumb, &down);
  const LONG x = m_scrollItem->GetAbsoluteX();
  const LONG y = m_scrollItem->GetAbsoluteY();
  GsUIF::SScrollRect upRect{}, downRect{}, track{};
  form->GetPartRect(0, &upRect);
  form->GetPartRect(1, &downRect);
  form->GetPartRect(2, &track);
  DrawSprite(l.upArrow[up], x + upRect.left, y + upRect.top, alpha);
  // The thumb offset counts from the top of the track: a bar at 100 with a track top of 22 and an
  // offset of 30 puts the thumb at 152.
  const LONG thumbTop = y + track.top + form->GetThumbOffset();
  m_thumb.SetStatusIndex(static_cast<UINT>(thumb));
  // The thumb frame is larger than the thumb by the four margins, so it starts that much further
  // up and left and its size grows by both margins of each direction.
  m_thumb.SetPosition(x + track.left - Value(BACKLOG_THUMB_MARGIN_LEFT),
                      thumbTop - Value(BACKLOG_THUMB_MARGIN_TOP));
  m_thumb.SetSize(track.right - track.left + Value(BACKLOG_THUMB_MARGIN_LEFT) +
                      Value(BACKLOG_THUMB_MARGIN_RIGHT),
                  form->GetThumbLength() + Value(BACKLOG_THUMB_MARGIN_TOP) +
                      Value(BACKLOG_THUMB_MARGIN_BOTTOM));
  m_thumb.SetAlpha(alpha);
  m_thumb.Draw(&g_Graphics, nullptr);
  DrawSprite(l.downArrow[down], x + downRect.left, y + downRect.top, alpha);
  return S_OK;
}

HRESULT CTWork_Record::DrawRecords(WORD alpha) {
  const SBackLogLayout& l = Layout();
  const bool voiceOff = SoundAvailable == 0 || !g_GameSystemInf.IsVoiceEnabled();
  for (const SRecordButton& b : m_buttons) {
    if (b.item == nullptr || b.firstLine < 0) continue;
    const CTextLine* first = m_history->GetLine(static_cast<DWORD>(b.firstLine));
    if (first == nullptr) continue;
    const LONG record = first->GetRecordNumber();
    const bool highlighted = record == m_highlightRecord;
    const LONG x = b.item->GetAbsoluteX();
    const LONG y = b.item->GetAbsoluteY();
    if (highlighted && first->GetKind() != TEXT_LINE_BLANK) {
      const RECT area{x, y, x + b.item->GetWidth(), y + b.item->GetHeight()};
      // The mask keeps the index within the four colours. Draw paints the texts after this call,
      // so the filled rectangle lies under them.
      DrawFillRect(&g_Graphics, &area, 0, 0, 1.0f, 1.0f, 0.0f, l.highlightColours[b.state & 3],
                   alpha, static_cast<DWORD>(Value(BACKLOG_HIGHLIGHT_BLEND)));
    }
    // The icon belongs to the opening line of a record, so a record whose first line has scrolled
    // out at the top shows none.
    if (first->GetKind() != TEXT_LINE_FIRST || first->GetVoiceId() == 0) continue;
    DWORD entry = BACKLOG_ICON_NORMAL;
    if (voiceOff)
      entry = BACKLOG_ICON_UNAVAILABLE;
    else if (record == m_playingRecord && AdvSound::IsVoicePlaying())
      entry = BACKLOG_ICON_PLAYING;
    const SBackLogIcon& icon = l.icons[entry];
    // Icons move while their voice plays or their record is highlighted; others rest on frame 0.
    const LONG frame = entry == BACKLOG_ICON_PLAYING || highlighted ? m_icons[entry].frame : 0;
    // With a first source x of 100 and a step of 24, frame 2 starts at 148.
    const LONG sx = icon.sourceX + frame * icon.stepX;
    const LONG sy = icon.sourceY + frame * icon.stepY;
    const RECT source{sx, sy, sx + icon.width, sy + icon.height};
    ::DrawSprite(&g_Graphics, nullptr, x + icon.x, y + icon.y, m_texture, &source, 0.0f, 0.0f, 1.0f,
                 1.0f, 0.0f, 0xFFFFFFu, alpha, 0);
  }
  return S_OK;
}

HRESULT CTWork_Record::Draw() {
  const SBackLogLayout& l = Layout();
  // Maps the fade's 0 to 256 onto 0 to 255: 256 gives 255 and 128 gives 127.
  const WORD a = static_cast<WORD>(m_alpha * 255 / 256);
  // Both panels and the back decorations are drawn at full alpha throughout; the fade applies to
  // what is drawn with a.
  m_backPanel.SetAlpha(255);
  m_backPanel.Draw(&g_Graphics, nullptr);
  for (DWORD i = 0; i < GetBackLogBackDecorationCount(); ++i)
    DrawSprite(GetBackLogBackDecorations()[i], 0, 0, 255);
  m_frontPanel.SetAlpha(255);
  m_frontPanel.Draw(&g_Graphics, nullptr);
  const LONG frontX = Value(BACKLOG_FRONT_X);
  const LONG frontY = Value(BACKLOG_FRONT_Y);
  for (DWORD i = 0; i < GetBackLogFrontDecorationCount(); ++i)
    DrawSprite(GetBackLogFrontDecorations()[i], frontX, frontY, a);
  if (m_closeItem != nullptr)
    DrawSprite(l.closeButton[m_closeState & 3], m_closeItem->GetAbsoluteX(),
               m_closeItem->GetAbsoluteY(), a);
  DrawScrollBar(a);
  DrawRecords(a);
  const LONG end = std::min(m_topLine + static_cast<LONG>(kBackLogShownLines), LineCount());
  for (LONG i = m_topLine; i < end; ++i) {
    // Uses the same slot rule as RefreshLines, which must have run for this top line or the field
    // would show another line.
    CTextField& field = m_fields[static_cast<DWORD>(i) % kBackLogShownLines];
    // The position depends on the row and not on the slot, so it is set at each draw; this lets a
    // scrolled line move without being rendered again.
    field.SetPosition(Value(BACKLOG_LINE_X) + Value(BACKLOG_TEXT_X_OFFSET),
                      Value(BACKLOG_FIRST_LINE_Y) + Value(BACKLOG_TEXT_Y_OFFSET) +
                          (i - m_topLine) * Value(BACKLOG_LINE_PITCH));
    KP_RETURN_IF_FAILED(field.Draw(a));
  }
  return S_OK;
}

// --- the task -----------------------------------------------------------------------------

HRESULT CreateRecordTask(CTaskInfo** slot, CTaskInfo* parent, bool noFocus) {
  CTaskInfo* task = nullptr;
  CTWork_Record* work = CreateWorkTask<CTWork_Record>(slot, "CTWork_Record", &task);
  if (work == nullptr) return E_FAIL;
  task->SetPriority(10);
  SetTaskDrawPriority(task, 0x200000A);
  SetTaskProcedure(task, &RecordMoveProc, nullptr);
  SetTaskDrawProcedure(task, &DrawTaskWork<CTWork_Record>, nullptr);
  const HRESULT hr = work->Init(task, &GetTextHistory(), noFocus);
  // The task is linked to its parent after Init has succeeded, so a failed one is released without
  // having been linked.
  if (FAILED(hr)) {
    ReleaseTask(task, __FILE__, __LINE__);
    return LOG_HR(hr);
  }
  LinkTask(parent, task, 1);
  // Fades out a voice still playing from before; this comes last, so a screen that fails to open
  // leaves the voice alone.
  if (AdvSound::IsVoicePlaying())
    AdvSound::VoiceRequest(AdvSound::SOUND_REQUEST_STOP, 0, 0, false,
                           Value(BACKLOG_VOICE_FADE_TIME));
  return S_OK;
}
