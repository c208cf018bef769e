// One typed-out text of a message window (the speaker-name line or the
// message body): lines of a binary text script are appended to a text field
// with their attribute buffers, and the laid-out characters are revealed one
// every so many milliseconds.
#pragma once

#include <vector>

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextInfoBufferFwd.h"
#include "win32/Win32Types.h"

class CGraphics;

// The owner's text style, as far as the message text reads it.
struct SAdvTextStyle {
  DWORD faceId;
  WORD size;
  WORD rubySize;
  WORD weight;
  WORD reserved1;
  WORD charSpacing;
  WORD lineSpacing;
  WORD reserved2;
  DWORD options;  // with 0x10 its bits 0x13 replace those of the alignment
  DWORD colour;
  DWORD shadowColour;
  BYTE quality;
  BYTE decoration;
};

struct SAdvRubyStyle {
  DWORD faceId;
  WORD size;
  WORD reserved1;
  WORD reserved2;
  DWORD colour;
  DWORD reserved3;
};

typedef HRESULT (*AdvTextStyleGetter)(SAdvRubyStyle* ruby, SAdvTextStyle* text, void* user);
typedef HRESULT (*AdvTextStyleComposer)(STextCharStyle* out, const SAdvRubyStyle* ruby,
                                        const SAdvTextStyle* text, void* user);

// Flags of a message text.
enum : DWORD {
  ADV_TEXT_CREATED = 0x1,
  ADV_TEXT_COMPLETE = 0x2,
  ADV_TEXT_VERTICAL = 0x10,
  ADV_TEXT_DECORATION_OFF = 0x100,
  ADV_TEXT_DECORATION_OFF_APPLIED = 0x200,
};

// States of a message text.
enum : LONG {
  ADV_TEXT_IDLE = 0,
  ADV_TEXT_TYPING = 1,
  ADV_TEXT_DONE = 2,
};

class CAdvText : public virtual CDebugHierarchy {
 public:
  CAdvText();
  ~CAdvText() override;
  CAdvText(const CAdvText&) = delete;
  CAdvText& operator=(const CAdvText&) = delete;

  HRESULT Create(DWORD maxLines, bool vertical, GsUIF::CControl* control, GsUIF::CItem* parent,
                 WORD itemId, CTextFieldCharTextureBuffer* glyphs, AdvTextStyleGetter getter,
                 AdvTextStyleComposer composer, TextColourResolver resolver, void* user,
                 CGraphics* graphics = nullptr);
  void Release();
  void Reset();
  HRESULT SetText(DWORD lineCount, const BYTE* lines, DWORD startLine, DWORD startByte,
                  DWORD msPerChar, const CTextFontInfoBuffer* fonts,
                  const CTextRubyInfoBuffer* ruby, const CTextHyperlinkInfoBuffer* links,
                  const CTextIndentInfoBuffer* indents, const CTextCharDefColorInfoBuffer* colours);
  HRESULT SetWaitMode(BYTE mode);
  HRESULT SetAlignFlags(WORD bits);
  HRESULT SetPosition(LONG x, LONG y);
  HRESULT SetAlpha(LONG alpha);
  void SetDecorationOff(bool off);
  bool IsDecorationOffApplied() const { return (m_flags & ADV_TEXT_DECORATION_OFF_APPLIED) != 0; }
  HRESULT SetItemEnabled(bool enabled);
  HRESULT SetSize(LONG width, LONG height);
  HRESULT Update(DWORD elapsed);
  bool IsTyping() const { return m_state == ADV_TEXT_TYPING; }
  HRESULT FinishText();
  HRESULT RefreshStyle(bool relayout);
  HRESULT GetLastCharRect(RECT* rect);
  HRESULT Draw();
  LONG GetTypedCharCount() const { return m_typed; }

  // The owner's style getter and composer with its user data; 0x80040203
  // ("error") without one.
  HRESULT CallSourceHook(SAdvRubyStyle* ruby, SAdvTextStyle* text);
  HRESULT CallLayoutHook(STextCharStyle* out, const SAdvRubyStyle* ruby, const SAdvTextStyle* text);

  DWORD GetFlags() const { return m_flags; }
  LONG GetState() const { return m_state; }
  DWORD GetCurrentLine() const { return m_currentLine; }
  DWORD GetVisible() const { return m_visible; }
  LONG GetAccumulated() const { return m_accumulated; }
  LONG GetAlpha() const { return m_alpha; }
  DWORD GetLineCount() const { return m_lineCount; }
  CTextField& Field() { return m_field; }

 private:
  HRESULT Advance(DWORD elapsed);
  HRESULT AppendLines(DWORD lineCount, const BYTE* lines, DWORD startLine, DWORD startByte,
                      const SAdvRubyStyle& rubyStyle, const SAdvTextStyle& textStyle,
                      const CTextFontInfoBuffer* fonts, const CTextRubyInfoBuffer* ruby,
                      const CTextHyperlinkInfoBuffer* links, const CTextIndentInfoBuffer* indents,
                      const CTextCharDefColorInfoBuffer* colours);
  HRESULT BuildRunStyle(const SAdvRubyStyle& rubyStyle, const SAdvTextStyle& textStyle,
                        STextFieldDesc* desc);
  void ApplyDecorationOff(STextCharStyle* style);
  void Complete();

  DWORD m_flags;
  LONG m_x;
  LONG m_y;
  std::vector<DWORD> m_lineLengths;
  DWORD m_lineCount;
  DWORD m_currentLine;
  DWORD m_visible;
  LONG m_accumulated;
  DWORD m_msPerChar;
  LONG m_startDelay;
  BYTE m_waitMode;
  WORD m_alignFlags;
  LONG m_alpha;
  LONG m_typed;
  CTextField m_field;
  CTextFieldCharTextureBuffer* m_glyphs;
  AdvTextStyleGetter m_getter;
  AdvTextStyleComposer m_composer;
  void* m_user;
  LONG m_state;
};

// Glyph quality 0 and no shadow, edge or hollow.
void ClearTextDecoration(STextCharStyle* style);
