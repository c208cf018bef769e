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
  BYTE GetWaitMode() const { return m_s.waitMode; }
  void SetWaitMode(BYTE mode) { m_s.waitMode = mode; }
  DWORD GetTextMode() const { return m_s.textMode; }
  void SetTextMode(DWORD mode) { m_s.textMode = mode; }
  bool IsNameAllowed() const;
  bool IsSkipDisplay() const;

  void SetActive(bool on) { m_active = on ? (m_active | 1u) : (m_active & ~1u); }
  bool IsActive() const { return (m_active & 1u) != 0; }
  void SetNameLine(bool on) { m_s.pageFlags = on ? (m_s.pageFlags | 1u) : (m_s.pageFlags & ~1u); }
  bool HasNameLine() const { return (m_s.pageFlags & 1u) != 0; }
  bool HasText() const { return m_page->stream.GetLineCount() != 0; }
  DWORD GetVoiceId() const { return m_s.voiceId; }
  void SetVoiceId(DWORD id) { m_s.voiceId = id; }
  DWORD GetTextId() const { return m_s.textId; }
  void SetTextId(DWORD id) { m_s.textId = id; }
  LONG GetCharColourId() const { return m_s.charColourId; }
  void SetCharColourId(LONG id) { m_s.charColourId = id; }
  LONG GetFontFace() const { return m_s.fontFaceId; }
  void SetFontFace(LONG id) { m_s.fontFaceId = id; }
  const char* GetScenarioName() const { return m_s.scenarioName; }
  const char* GetSkinName() const { return m_s.skinName; }
  POINT& MessageWindowPosition() { return m_s.messagePosition; }
  POINT& NameWindowPosition() { return m_s.namePosition; }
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
  // The fields the chunk keeps, in its order.
  struct SSaved {
    DWORD pageFlags;
    DWORD voiceId;
    DWORD textId;
    char scenarioName[kAdvTextScenarioNameSize];
    DWORD textMode;
    BYTE waitMode;
    LONG charColourId;
    LONG fontFaceId;
    POINT messagePosition;
    POINT namePosition;
    char skinName[kAdvTextSkinNameSize];
  };
  template <class Io>
  static void SyncFields(Io& io, DWORD& tag, SSaved& s);

  DWORD m_active;
  SSaved m_s;
  WORD m_lastLine;
  WORD m_lastLineChars;
  DWORD m_lastLineBytes;
  std::unique_ptr<SPage> m_page;
};

constexpr DWORD kAdvTextInfoPackCount = 1;
// One pack per message-window slot.
extern CAdvTextInfoPack g_AdvTextInfoPacks[kAdvTextInfoPackCount];
