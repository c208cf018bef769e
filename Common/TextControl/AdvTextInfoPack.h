// The state of the page a message window shows: its lines as a binary text
// script stream with their attribute buffers, where the text came from, the
// skin, the window positions and the text and wait modes. Slot files keep it
// as chunk "ATxI", followed by the stream's chunk and eight buffer chunks, so
// that a loaded game shows its page again.
#pragma once

#include <memory>

#include "Common/TextControl/TextCharDefColorInfoBuffer.h"
#include "Common/TextControl/TextFontInfoBuffer.h"
#include "Common/TextControl/TextHyperlinkInfoBuffer.h"
#include "Common/TextControl/TextIndentInfoBuffer.h"
#include "Common/TextControl/TextRubyInfoBuffer.h"
#include "Lib/user/KbtsStream.h"
#include "win32/Win32Types.h"

constexpr DWORD kAdvTextScenarioNameSize = 129;
constexpr DWORD kAdvTextSkinNameSize = 65;
constexpr DWORD kAdvTextInfoChunkSize = 241;

class CAdvTextInfoPack {
 public:
  // The lines and attribute buffers of the page.
  struct SPage {
    SPage() : stream(kKbtsTextMax) {}
    CKbtsStream stream;
    CTextRubyInfoBuffer commandRuby;
    CTextRubyInfoBuffer textRuby;
    CTextHyperlinkInfoBuffer links;
    CTextHyperlinkInfoBuffer secondLinks;
    CTextFontInfoBuffer fonts;
    CTextFontInfoBuffer secondFonts;
    CTextIndentInfoBuffer indents;
    CTextCharDefColorInfoBuffer colours;
  };

  CAdvTextInfoPack();
  virtual ~CAdvTextInfoPack() = default;
  CAdvTextInfoPack(const CAdvTextInfoPack&) = delete;
  CAdvTextInfoPack& operator=(const CAdvTextInfoPack&) = delete;

  void Clear();
  HRESULT Commit();
  HRESULT SyncLineInfo();
  HRESULT SetSourcePosition(DWORD textId, const char* scenarioName);
  HRESULT SetSkinName(const char* name);
  BYTE GetWaitMode() const { return m_waitMode; }
  void SetWaitMode(BYTE mode) { m_waitMode = mode; }
  DWORD GetTextMode() const { return m_textMode; }
  void SetTextMode(DWORD mode) { m_textMode = mode; }
  bool IsNameAllowed() const;
  bool IsSkipDisplay() const;

  void SetActive(bool on) { m_active = on ? (m_active | 1u) : (m_active & ~1u); }
  bool IsActive() const { return (m_active & 1u) != 0; }
  void SetNameLine(bool on) { m_pageFlags = on ? (m_pageFlags | 1u) : (m_pageFlags & ~1u); }
  bool HasNameLine() const { return (m_pageFlags & 1u) != 0; }
  bool HasText() const { return m_page->stream.GetLineCount() != 0; }
  DWORD GetVoiceId() const { return m_voiceId; }
  void SetVoiceId(DWORD id) { m_voiceId = id; }
  DWORD GetTextId() const { return m_textId; }
  void SetTextId(DWORD id) { m_textId = id; }
  LONG GetCharColourId() const { return m_charColourId; }
  void SetCharColourId(LONG id) { m_charColourId = id; }
  LONG GetFontFace() const { return m_fontFaceId; }
  void SetFontFace(LONG id) { m_fontFaceId = id; }
  const char* GetScenarioName() const { return m_scenarioName; }
  const char* GetSkinName() const { return m_skinName; }
  POINT& MessageWindowPosition() { return m_messagePosition; }
  POINT& NameWindowPosition() { return m_namePosition; }
  WORD GetLastLineIndex() const { return m_lastLine; }
  WORD GetLastLineChars() const { return m_lastLineChars; }
  DWORD GetLastLineBytes() const { return m_lastLineBytes; }
  void ClearLastLine();
  SPage& Page() { return *m_page; }
  const SPage& Page() const { return *m_page; }

  HRESULT Save(HANDLE file) const;
  // The pack is replaced only when every chunk is sound.
  HRESULT Load(HANDLE file);

 private:
  DWORD m_active;
  DWORD m_pageFlags;
  DWORD m_voiceId;
  DWORD m_textId;
  char m_scenarioName[kAdvTextScenarioNameSize];
  DWORD m_textMode;
  BYTE m_waitMode;
  LONG m_charColourId;
  LONG m_fontFaceId;
  char m_skinName[kAdvTextSkinNameSize];
  POINT m_messagePosition;
  POINT m_namePosition;
  WORD m_lastLine;
  WORD m_lastLineChars;
  DWORD m_lastLineBytes;
  std::unique_ptr<SPage> m_page;
};

constexpr DWORD kAdvTextInfoPackCount = 1;
// One pack per message-window slot.
extern CAdvTextInfoPack g_AdvTextInfoPacks[kAdvTextInfoPackCount];
