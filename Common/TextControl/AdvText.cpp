/*
 * Feeds script lines and their attributes into a text field, then reveals the laid-out characters
 * over time. SetText gets the styles from the owner's callbacks, appends and lays out the text,
 * and caches the length of each laid-out line. Update spends elapsed time on the pair of current
 * line and visible count, and Draw turns that pair into DrawLine calls. Create must succeed before
 * SetText is accepted, and Reset is what empties the field and rewinds the reveal between
 * messages.
 */
#include "Common/TextControl/AdvText.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/TextControl/MbText.h"
#include "Common/TextControl/TextCharDefColorInfoBuffer.h"
#include "Common/TextControl/TextFontInfoBuffer.h"
#include "Common/TextControl/TextHyperlinkInfoBuffer.h"
#include "Common/TextControl/TextIndentInfoBuffer.h"
#include "Common/TextControl/TextRubyInfoBuffer.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/KbtsStream.h"

namespace {
constexpr WORD kRubyWeight = 600;
constexpr DWORD kAllChars = 0xFFFFFFFF;

// Builds the little-endian length from single bytes, so the record needs no alignment: E8 03 00 00
// gives 1000.
DWORD RecordLength(const BYTE* record) {
  return static_cast<DWORD>(record[0]) | static_cast<DWORD>(record[1]) << 8 |
         static_cast<DWORD>(record[2]) << 16 | static_cast<DWORD>(record[3]) << 24;
}
}  // namespace

// Other effect bits are left alone, so the rotation that vertical text gets is not cleared here.
void ClearTextDecoration(STextCharStyle* style) {
  style->quality = 0;
  style->effects &= ~(TEXT_EFFECT_SHADOW | TEXT_EFFECT_EDGE | TEXT_EFFECT_HOLLOW);
}

CAdvText::CAdvText()
    : m_flags(0),
      m_x(0),
      m_y(0),
      m_lineCount(0),
      m_currentLine(0),
      m_visible(0),
      m_accumulated(0),
      m_msPerChar(0),
      m_startDelay(0),
      m_waitMode(0),
      m_alignFlags(TEXT_ALIGN_DEFAULT),
      m_alpha(256),
      m_typed(0),
      m_glyphs(nullptr),
      m_getter(nullptr),
      m_composer(nullptr),
      m_user(nullptr),
      m_state(ADV_TEXT_IDLE) {}

CAdvText::~CAdvText() { Release(); }

HRESULT CAdvText::Create(DWORD maxLines, bool vertical, GsUIF::CControl* control,
                         GsUIF::CItem* parent, WORD itemId, CTextFieldCharTextureBuffer* glyphs,
                         AdvTextStyleGetter getter, AdvTextStyleComposer composer,
                         TextColourResolver resolver, void* user, CGraphics* graphics) {
  // Checked before Release, so bad arguments leave an existing text untouched.
  if (maxLines == 0 || !getter || !composer || !glyphs) return LOG_HR(E_INVALIDARG);
  Release();
  KP_RETURN_IF_FAILED(m_field.Create(graphics ? graphics : &g_Graphics, control, parent, itemId));
  KP_RETURN_IF_FAILED(glyphs->AttachField(&m_field));
  // Stored after the attach has succeeded, so Release does not detach a field that was never
  // attached.
  m_glyphs = glyphs;
  m_field.SetPosition(m_x, m_y);
  if (m_lineLengths.size() != maxLines) {
    try {
      m_lineLengths.assign(maxLines, 0);
    } catch (const std::bad_alloc&) {
      return LOG_HR(E_OUTOFMEMORY);
    }
  }
  // This also drops a decoration-off request, so SetDecorationOff has to follow Create. Position,
  // alignment, wait mode and alpha are kept.
  m_flags = 0;
  m_startDelay = 0;
  m_typed = 0;
  m_field.Clear();
  if (vertical) m_flags |= ADV_TEXT_VERTICAL;
  m_getter = getter;
  m_composer = composer;
  m_user = user;
  m_field.SetColourResolver(resolver, user);
  m_flags |= ADV_TEXT_CREATED;
  return S_OK;
}

void CAdvText::Release() {
  // Detached while the field still holds its contents, before the field itself is released.
  if (m_glyphs) m_glyphs->DetachField(&m_field);
  m_glyphs = nullptr;
  m_field.Release();
  m_lineLengths.clear();
  m_lineLengths.shrink_to_fit();
  m_lineCount = 0;
  m_flags &= ~ADV_TEXT_CREATED;
}

// Keeps the cached line lengths, line count and state, which the next successful SetText replaces.
// Without a Reset, appended text carries on from the current reveal position.
void CAdvText::Reset() {
  m_field.Clear();
  m_currentLine = 0;
  m_visible = 0;
  m_accumulated = 0;
  m_typed = 0;
}

// Mode 0 reveals line after line, 1 shows the whole text at the next Update, and 2 reveals the
// lines side by side.
HRESULT CAdvText::SetWaitMode(BYTE mode) {
  if (mode >= 3) return LOG_HR(E_INVALIDARG);
  m_waitMode = mode;
  return S_OK;
}

HRESULT CAdvText::SetAlignFlags(WORD bits) {
  if (bits & ~0x3Fu) return LOG_HR(E_INVALIDARG);
  m_alignFlags = bits;
  return S_OK;
}

HRESULT CAdvText::SetPosition(LONG x, LONG y) {
  m_x = x;
  m_y = y;
  return 0;
}

HRESULT CAdvText::SetAlpha(LONG alpha) {
  m_alpha = std::min<LONG>(alpha, 256);
  return 0;
}

// Takes effect at the next SetText or RefreshStyle, which pass their style through
// ApplyDecorationOff.
void CAdvText::SetDecorationOff(bool off) {
  if (off)
    m_flags |= ADV_TEXT_DECORATION_OFF;
  else
    m_flags &= ~ADV_TEXT_DECORATION_OFF;
}

HRESULT CAdvText::SetItemEnabled(bool enabled) {
  m_field.EnableItem(enabled);
  return 0;
}

HRESULT CAdvText::SetSize(LONG width, LONG height) {
  KP_RETURN_IF_FAILED(m_field.SetSize(width, height));
  return S_OK;
}

HRESULT CAdvText::CallSourceHook(SAdvRubyStyle* ruby, SAdvTextStyle* text) {
  KP_FAIL_IF(!m_getter, kTextNoTexture);
  return m_getter(ruby, text, m_user);
}

HRESULT CAdvText::CallLayoutHook(STextCharStyle* out, const SAdvRubyStyle* ruby,
                                 const SAdvTextStyle* text) {
  KP_FAIL_IF(!m_composer, kTextNoTexture);
  return m_composer(out, ruby, text, m_user);
}

void CAdvText::ApplyDecorationOff(STextCharStyle* style) {
  if (m_flags & ADV_TEXT_DECORATION_OFF) {
    ClearTextDecoration(style);
    m_flags |= ADV_TEXT_DECORATION_OFF_APPLIED;
  } else {
    m_flags &= ~ADV_TEXT_DECORATION_OFF_APPLIED;
  }
}

HRESULT CAdvText::BuildRunStyle(const SAdvRubyStyle& rubyStyle, const SAdvTextStyle& textStyle,
                                STextFieldDesc* desc) {
  const bool vertical = (m_flags & ADV_TEXT_VERTICAL) != 0;
  m_field.SetLineSpacing(textStyle.lineSpacing);
  m_field.SetCharSpacing(textStyle.charSpacing);
  m_field.SetStyle(vertical ? DWORD{TEXT_FIELD_VERTICAL} : DWORD{0});
  desc->align |= m_alignFlags;
  // With align 0x21 and options 0x12, masking leaves 0x20 and the result is 0x32.
  if (textStyle.options & 0x10) desc->align = (desc->align & ~0x13u) | (textStyle.options & 0x13u);
  KP_RETURN_IF_FAILED(CallLayoutHook(&desc->style, &rubyStyle, &textStyle));
  // Added after the composer has run, since the composer is handed the whole style to fill.
  if (vertical) desc->style.effects |= TEXT_EFFECT_ROTATE;
  desc->faceId = textStyle.faceId;
  desc->size = textStyle.size;
  desc->weight = textStyle.weight;
  return S_OK;
}

HRESULT CAdvText::AppendLines(DWORD lineCount, const BYTE* lines, DWORD startLine, DWORD startByte,
                              const SAdvRubyStyle& rubyStyle, const SAdvTextStyle& textStyle,
                              const CTextFontInfoBuffer* fonts, const CTextRubyInfoBuffer* ruby,
                              const CTextHyperlinkInfoBuffer* links,
                              const CTextIndentInfoBuffer* indents,
                              const CTextCharDefColorInfoBuffer* colours) {
  KP_FAIL_IF_MSG(startLine > lineCount, E_INVALIDARG,
                 "追加オフセットが範囲外です。\n:line=%u, offset=%u\n", lineCount, startLine);
  // Text added after a completed one is counted from zero; text added during typing adds to the
  // running count.
  if (m_flags & ADV_TEXT_COMPLETE) {
    m_flags &= ~ADV_TEXT_COMPLETE;
    m_typed = 0;
  }
  STextFieldDesc desc{};
  HRESULT hr = BuildRunStyle(rubyStyle, textStyle, &desc);
  if (FAILED(hr)) return hr;
  ApplyDecorationOff(&desc.style);

  const BYTE* record = lines;
  for (DWORD i = 0; i < startLine; ++i) record = SkipKbtsString(record);
  WORD startColumn = 0;
  char expanded[kExpandedTextSize + 1];
  for (DWORD i = startLine; i < lineCount; ++i, record = SkipKbtsString(record)) {
    DWORD length = RecordLength(record);
    const BYTE* bytes = record + 4;
    if (i == startLine) {
      // A startByte equal to the length passes and leaves an empty rest of the line.
      KP_FAIL_IF_MSG(length < startByte, E_FAIL,
                     "追加オフセットが範囲外です。\n:char=%u, offset=%u\n", length, startByte);
      // The attribute buffers are given a column in characters, not bytes: a startByte of 4 that
      // covers two double-byte characters gives column 2. A negative count becomes 0.
      startColumn = static_cast<WORD>(std::max<INT32>(0, KbtsCountChars(bytes, startByte)));
      bytes += startByte;
      length -= startByte;
    }
    const INT32 take = static_cast<INT32>(std::min<DWORD>(length, kKbtsTextMax));
    ExpandPlayerNames(expanded, reinterpret_cast<const char*>(bytes), take);
    // The last line gets no newline, so a later append continues on it.
    if (i + 1 < lineCount) std::strcat(expanded, "\n");
    desc.text = expanded;
    KP_RETURN_IF_FAILED(m_field.AppendText(&desc));
    // Counts the script's own characters, before names are expanded and without the added newline.
    m_typed += CountMbChars(reinterpret_cast<const char*>(bytes), take);
  }

  const WORD line = static_cast<WORD>(startLine);
  if (fonts)
    fonts->Apply(&m_field, line, startColumn, textStyle.size, rubyStyle.size, textStyle.quality,
                 textStyle.colour, textStyle.shadowColour, rubyStyle.colour);
  if (ruby) {
    KP_RETURN_IF_FAILED(ruby->ApplyTo(&m_field, line, startColumn, textStyle.faceId,
                                      textStyle.rubySize, kRubyWeight, &desc.style));
  }
  if (links) {
    KP_RETURN_IF_FAILED(links->ApplyTo(&m_field, line, startColumn));
  }
  if (indents) {
    KP_RETURN_IF_FAILED(indents->ApplyTo(&m_field, line, startColumn));
  }
  if (colours) {
    KP_RETURN_IF_FAILED(colours->Apply(&m_field, line, startColumn));
  }
  // Lays the text out once the attributes are in place; SetText reads the line count afterwards.
  KP_RETURN_IF_FAILED(m_field.Update(false));
  return S_OK;
}

HRESULT CAdvText::SetText(DWORD lineCount, const BYTE* lines, DWORD startLine, DWORD startByte,
                          DWORD msPerChar, const CTextFontInfoBuffer* fonts,
                          const CTextRubyInfoBuffer* ruby, const CTextHyperlinkInfoBuffer* links,
                          const CTextIndentInfoBuffer* indents,
                          const CTextCharDefColorInfoBuffer* colours) {
  if (!lines || lineCount == 0) return LOG_HR(E_INVALIDARG);
  if (!(m_flags & ADV_TEXT_CREATED)) return LOG_HR(kTextNoTexture);
  m_field.SetPosition(m_x, m_y);
  SAdvRubyStyle rubyStyle{};
  SAdvTextStyle textStyle{};
  KP_RETURN_IF_FAILED(CallSourceHook(&rubyStyle, &textStyle));
  HRESULT hr = AppendLines(lineCount, lines, startLine, startByte, rubyStyle, textStyle, fonts,
                           ruby, links, indents, colours);
  if (FAILED(hr)) return hr;
  // The field decides how many lines the layout has, which need not equal lineCount. The result
  // must fit the maxLines given to Create, because the lengths are stored by line index.
  const DWORD laid = m_field.GetLineCount();
  KP_FAIL_IF_MSG(laid > m_lineLengths.size(), E_FAIL, "error : lines=%u, capacity=%zu", laid,
                 m_lineLengths.size());
  m_lineCount = laid;
  for (DWORD i = 0; i < laid; ++i) m_lineLengths[i] = m_field.GetLineCharCount(i);
  m_msPerChar = msPerChar;
  m_state = ADV_TEXT_TYPING;
  if (msPerChar == 0) Complete();
  // The first two updates are swallowed before typing begins. The item stays disabled until
  // FinishText or SetItemEnabled turns it on.
  m_startDelay = 2;
  m_field.EnableItem(false);
  return S_OK;
}

void CAdvText::Complete() {
  if (m_lineCount != 0) {
    m_currentLine = m_lineCount - 1;
    m_visible = m_lineLengths[m_currentLine];
    // Mode 2 uses one count for the whole text, so it must reach the longest line: lengths 5 and 3
    // give 5.
    if (m_waitMode == 2)
      m_visible = *std::max_element(m_lineLengths.begin(), m_lineLengths.begin() + m_lineCount);
  } else {
    m_currentLine = 0;
    m_visible = 0;
  }
  m_state = ADV_TEXT_DONE;
  m_flags |= ADV_TEXT_COMPLETE;
}

HRESULT CAdvText::FinishText() {
  // Done before the state check, so text that SetText completed at once gets its item enabled too.
  m_field.EnableItem(true);
  if (m_state != ADV_TEXT_TYPING) return S_FALSE;
  Complete();
  return S_OK;
}

HRESULT CAdvText::Advance(DWORD elapsed) {
  // Tested before the start delay, so mode 1 and empty text finish without waiting.
  if (m_waitMode == 1 || m_lineCount == 0) {
    FinishText();
    return S_OK;
  }
  if (m_startDelay > 0) {
    --m_startDelay;
    return S_OK;
  }
  m_accumulated += static_cast<LONG>(elapsed);
  // A step of 0 would keep the loop below from ever ending.
  if (m_msPerChar == 0) {
    FinishText();
    return S_OK;
  }
  const LONG step = static_cast<LONG>(m_msPerChar);
  // Spends whole steps and keeps the remainder: at 30 ms a character, 100 ms reveals three and
  // carries 10 ms over.
  while (m_accumulated >= step) {
    ++m_visible;
    m_accumulated -= step;
    if (m_waitMode == 2) {
      DWORD done = 0;
      for (DWORD i = 0; i < m_lineCount; ++i) done += m_lineLengths[i] < m_visible ? 1 : 0;
      // Ends one step past the longest line: with lengths 5 and 3, both are below the count when
      // it reaches 6.
      if (done >= m_lineCount) {
        FinishText();
        break;
      }
    } else if (m_visible > m_lineLengths[m_currentLine]) {
      // Leaving the loop here is required, as the line index is now past the end; Complete sets it
      // back to the last line.
      if (++m_currentLine >= m_lineCount) {
        FinishText();
        break;
      }
      // The step that overran the old line shows the first character of the next. An empty line
      // therefore takes one step as well.
      m_visible = 1;
    }
  }
  return S_OK;
}

HRESULT CAdvText::Update(DWORD elapsed) {
  if (m_state != ADV_TEXT_TYPING) return S_OK;
  KP_RETURN_IF_FAILED(Advance(elapsed));
  return S_OK;
}

HRESULT CAdvText::RefreshStyle(bool relayout) {
  m_field.SetPosition(m_x, m_y);
  if (m_field.GetLineCount() == 0) return 0;
  SAdvRubyStyle rubyStyle{};
  SAdvTextStyle textStyle{};
  KP_RETURN_IF_FAILED(CallSourceHook(&rubyStyle, &textStyle));
  STextStyleRun run{};
  run.count = kAllChars;
  // The mask limits the run to effects and quality, so other style values the composer writes are
  // not marked for change.
  run.mask = TEXT_RUN_EFFECTS | TEXT_RUN_QUALITY;
  KP_RETURN_IF_FAILED(CallLayoutHook(&run.style, &rubyStyle, &textStyle));
  if (m_flags & ADV_TEXT_VERTICAL) run.style.effects |= TEXT_EFFECT_ROTATE;
  ApplyDecorationOff(&run.style);
  KP_RETURN_IF_FAILED(m_field.ApplyStyleRun(&run));
  if (relayout) {
    KP_RETURN_IF_FAILED(m_field.Update(true));
  }
  return S_OK;
}

HRESULT CAdvText::GetLastCharRect(RECT* rect) {
  if (!rect) return LOG_HR(E_INVALIDARG);
  m_field.SetPosition(m_x, m_y);
  KP_RETURN_IF_FAILED(m_field.GetLastCharRect(rect));
  // Shifts the field's rectangle by the text's own position.
  rect->left += m_x;
  rect->right += m_x;
  rect->top += m_y;
  rect->bottom += m_y;
  return S_OK;
}

HRESULT CAdvText::Draw() {
  // Equality is allowed because an empty text has both at 0; the visible count is then 0 and
  // nothing is drawn.
  KP_FAIL_IF(m_currentLine > m_lineCount, E_FAIL);
  m_field.SetPosition(m_x, m_y);
  const WORD alpha = static_cast<WORD>(std::clamp<LONG>(m_alpha, 0, 256));
  HRESULT hr = S_OK;
  if (m_waitMode == 2) {
    for (DWORD i = 0; m_visible > 0 && i < m_lineCount && SUCCEEDED(hr); ++i)
      hr = m_field.DrawLine(i, m_visible, alpha);
  } else {
    // Lines before the current one are drawn whole, and the current one up to the visible count.
    // The first failing line stops the drawing.
    for (DWORD i = 0; i < m_currentLine && SUCCEEDED(hr); ++i)
      hr = m_field.DrawLine(i, kAllChars, alpha);
    if (SUCCEEDED(hr) && m_visible > 0) hr = m_field.DrawLine(m_currentLine, m_visible, alpha);
  }
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}
