// The message window: a task whose work shows every line of scenario text in
// a skinned message frame, with a second skinned frame for the speaker's name.
// It owns the two typed texts, their glyph buffer, the skin's video textures,
// the two layer renderers and the open/close state machine with its fade.
// Script handlers and the adventure part reach it through the AdvWindow*
// functions, which find the work on the window's task.
#pragma once

#include <memory>

#include "Common/TaskSystem/TaskWork.h"
#include "Common/TextControl/AdvText.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/WindowControl/SkinImages.h"
#include "Common/WindowControl/SkinInfo.h"
#include "Common/WindowControl/WindowRender.h"
#include "win32/Win32Types.h"

class CAdvTextInfoPack;
class CTaskInfo;
class IAdvWindowMotionBase;
namespace GsUIF {
class CControl;
class CItem;
}  // namespace GsUIF

// The creator's record.
struct SAdvWindowCreate {
  DWORD movePriority;
  DWORD drawPriority;
  DWORD skinTextureCount;        // at least 1
  const UINT* skinTextureSizes;  // edge of each skin texture
  GsUIF::CControl* control;      // null: no widget item
  WORD itemId;
  BYTE textOption;  // vertical writing of both texts
  DWORD lineCapacity;
  CAdvTextInfoPack* textPack;
};

// A skin as the window takes it: parts of a CSkinInfo and its picture list.
struct SAdvWindowSkin {
  const AdvWindow::CWindowSkinInfo* messagePart;
  const AdvWindow::CWindowSkinInfo* namePart;
  AdvWindow::SSkinAnchor nameX;
  AdvWindow::SSkinAnchor nameY;
  INT leftMargin, rightMargin, widthMin, widthMax, height;
  const AdvWindow::SSkinWaitIcon* waitIconsShown;   // 7 entries
  const AdvWindow::SSkinWaitIcon* waitIconsHidden;  // 7 entries
  AdvWindow::CSkinImageList* pictures;
};

// The text and attribute buffers of one SetText.
struct SAdvWindowText {
  DWORD sourcePosition;
  WORD startLine;
  DWORD startChar;  // start byte of the first line
  bool hasNameLine;
  DWORD lineCount;
  const BYTE* lines;  // line records of a binary text script
  const CTextFontInfoBuffer* fonts;
  const CTextRubyInfoBuffer* ruby;
  const CTextHyperlinkInfoBuffer* links;
  const CTextIndentInfoBuffer* indents;
  const CTextCharDefColorInfoBuffer* colours;
  BYTE waitMode;
};

class CTWork_AdvWindow : public ITaskWork {
 public:
  enum : DWORD {
    kFlagCreated = 0x1,
    kFlagNameLine = 0x2,
    kFlagOpen = 0x10,
    kFlagClearRequested = 0x100,
  };
  // Motion states.
  enum : INT {
    kStateCreated = 0,
    kStateIdle = 1,
    kStateUnused = 2,
    kStateRequested = 3,
    kStateCloseRequested = 4,
    kStateMoving = 5,
    kStateCount = 6,
  };
  // Requests.
  enum : DWORD { kRequestOpenFade = 0, kRequestOpen = 1, kRequestCloseFade = 2, kRequestClose = 3 };

  CTWork_AdvWindow();
  ~CTWork_AdvWindow() override;
  const char* GetName() const override { return "CTWork_AdvWindow"; }

  HRESULT Create(CTaskInfo* task, const SAdvWindowCreate* record);
  void Release();
  HRESULT SetSkin(INT number, const SAdvWindowSkin* skin);
  HRESULT SetPosition(const POINT* position);
  // Both values >= 0 are taken; otherwise the message window's default size.
  HRESULT SetSize(const SIZE* size);
  HRESULT GetPosition(POINT* position) const;
  HRESULT GetSize(SIZE* size) const;
  HRESULT Layout();

  HRESULT SetText(const SAdvWindowText* text);
  HRESULT ResetText();
  HRESULT RequestClear();
  HRESULT FinishText();
  bool IsTyping() const { return m_messageText.IsTyping(); }
  DWORD GetTextLength() const { return static_cast<DWORD>(m_messageText.GetTypedCharCount()); }
  HRESULT GetTextBounds(RECT* bounds);

  // Finishes any running motion, then runs the request: kind 0 and 2 take a
  // pointer to the duration in milliseconds.
  HRESULT Request(DWORD kind, const DWORD* duration);
  HRESULT OpenNow();
  HRESULT CloseNow();
  // S_FALSE without a motion or when it had finished already.
  HRESULT FinishMotion();
  bool IsOpen() const { return (m_flags & kFlagOpen) != 0; }
  bool IsMoving() const;
  HRESULT Update(DWORD elapsed);
  HRESULT Draw();

  HRESULT GetWaitIconDef(bool open, DWORD mode, const AdvWindow::SSkinWaitIcon** icon,
                         AdvWindow::CSkinVTextureList** textures);
  HRESULT ReleaseTextures();
  HRESULT RestoreTextures();
  HRESULT RelayoutText();
  void SetPlainText(bool on, bool applyNow);
  // E_INVALIDARG for a state of 6 or more.
  HRESULT SetState(INT state);

  INT GetState() const { return m_state; }
  DWORD GetFlags() const { return m_flags; }
  INT GetSkinNumber() const { return m_skinNumber; }
  CAdvTextInfoPack* GetTextPack() const { return m_textPack; }
  const AdvWindow::CWindowSkinInfo* GetMessagePart() const { return m_messagePart; }
  const AdvWindow::CWindowSkinInfo* GetNamePart() const { return m_namePart; }
  AdvWindow::CWindowRender& MessageRender() { return m_messageRender; }
  AdvWindow::CWindowRender& NameRender() { return m_nameRender; }
  CAdvText& MessageText() { return m_messageText; }
  CAdvText& NameText() { return m_nameText; }

 private:
  void ReleaseRender();
  HRESULT StartFade(bool opening, const DWORD* duration);
  void SetEveryAlpha(INT alpha);
  void EnableTextItems(bool enabled);

  // State handlers (elapsed milliseconds).
  HRESULT StateNothing(DWORD elapsed);
  HRESULT StateToMoving(DWORD elapsed);
  HRESULT StateMoving(DWORD elapsed);
  // Request handlers (duration).
  HRESULT RequestOpenFade(const DWORD* duration);
  HRESULT RequestOpen(const DWORD* duration);
  HRESULT RequestCloseFade(const DWORD* duration);
  HRESULT RequestClose(const DWORD* duration);

  typedef HRESULT (CTWork_AdvWindow::*StateHandler)(DWORD elapsed);
  typedef HRESULT (CTWork_AdvWindow::*RequestHandler)(const DWORD* duration);
  static const StateHandler kStateTable[kStateCount];
  static const RequestHandler kRequestTable[4];

  // Text callbacks (the window as user data).
  static HRESULT MessageStyle(SAdvRubyStyle* ruby, SAdvTextStyle* text, void* user);
  static HRESULT NameStyle(SAdvRubyStyle* ruby, SAdvTextStyle* text, void* user);
  static HRESULT ComposeStyle(STextCharStyle* out, const SAdvRubyStyle* ruby,
                              const SAdvTextStyle* text, void* user);
  static LONG CharacterColour(LONG index, void* user);

  DWORD m_flags;
  CTaskInfo* m_task;
  CAdvText m_nameText;
  CAdvText m_messageText;
  CTextFieldCharTextureBuffer m_glyphs;
  CAdvTextInfoPack* m_textPack;
  AdvWindow::CSkinVTextureList m_skinTextures;
  INT m_skinNumber;
  const AdvWindow::CWindowSkinInfo* m_messagePart;
  const AdvWindow::CWindowSkinInfo* m_namePart;
  const AdvWindow::SSkinWaitIcon* m_waitIconsShown;
  const AdvWindow::SSkinWaitIcon* m_waitIconsHidden;
  AdvWindow::CWindowRender m_messageRender;
  AdvWindow::CWindowRender m_nameRender;
  AdvWindow::SSkinAnchor m_namePlaceX;
  AdvWindow::SSkinAnchor m_namePlaceY;
  INT m_nameLeftMargin, m_nameRightMargin, m_nameWidthMin, m_nameWidthMax, m_nameHeight;
  POINT m_position;
  SIZE m_size;
  INT m_state;
  std::unique_ptr<IAdvWindowMotionBase> m_motion;  // the running open or close fade
  GsUIF::CControl* m_control;
  GsUIF::CItem* m_item;
};

// Durations of the animated open and close.
constexpr DWORD kAdvWindowOpenMs = 400;
constexpr DWORD kAdvWindowCloseMs = 200;

// --- Creation and task procedures ----------------------------------------------------

HRESULT CreateAdvWindow(CTaskInfo** out, CTaskInfo* parent, const SAdvWindowCreate* record);

// --- Functions on an existing window (its task first) --------------------------------

HRESULT AdvWindowSetSkin(CTaskInfo* task, INT number, const SAdvWindowSkin* skin);
// The skin record a window takes, from a skin and the picture list of its set.
SAdvWindowSkin MakeAdvWindowSkin(const AdvWindow::CSkinInfo& skin,
                                 AdvWindow::CSkinImageList* pictures);
// Applies a skin of the loaded skin database by name: the skin, the picture
// list of its picture set, the record laid out into the window. E_FAIL (with
// "error") when the skin or its pictures are not loaded.
HRESULT AdvWindowApplySkin(CTaskInfo* task, const char* name);
HRESULT AdvWindowSetPosition(CTaskInfo* task, const POINT* position, const SIZE* size);
HRESULT AdvWindowSetPlacement(CTaskInfo* task, const POINT* position, const SIZE* size);
HRESULT AdvWindowGetPosition(CTaskInfo* task, POINT* position, SIZE* size);
HRESULT AdvWindowShow(CTaskInfo* task, bool animate);
HRESULT AdvWindowHide(CTaskInfo* task, bool animate);
HRESULT AdvWindowSetText(CTaskInfo* task, const SAdvWindowText* text);
HRESULT AdvWindowRestoreText(CTaskInfo* task);
HRESULT AdvWindowFinishText(CTaskInfo* task);
HRESULT AdvWindowRequestClear(CTaskInfo* task);
HRESULT AdvWindowResetText(CTaskInfo* task);
void AdvWindowFinishMotion(CTaskInfo* task);
bool AdvWindowIsMoving(CTaskInfo* task);
bool AdvWindowIsOpen(CTaskInfo* task);
bool AdvWindowIsTaskShown(CTaskInfo* task);
bool AdvWindowIsTypingDone(CTaskInfo* task);
HRESULT AdvWindowGetTextLength(CTaskInfo* task, DWORD* length);
HRESULT AdvWindowGetTextBounds(CTaskInfo* task, RECT* bounds);
HRESULT AdvWindowGetWaitIconDef(CTaskInfo* task, const AdvWindow::SSkinWaitIcon** icon,
                                AdvWindow::CSkinVTextureList** textures, bool open, DWORD mode);
CAdvTextInfoPack* AdvWindowGetTextInfoPack(CTaskInfo* task);
HRESULT AdvWindowGetMessageFontFace(CTaskInfo* task, INT* face);
HRESULT AdvWindowGetNameFontFace(CTaskInfo* task, INT* face);
// Always E_NOTIMPL once the window is found.
HRESULT AdvWindowSetMode(CTaskInfo* task, DWORD mode);
HRESULT AdvWindowReleaseTextures(CTaskInfo* task);
HRESULT AdvWindowRestoreTextures(CTaskInfo* task);
HRESULT AdvWindowSetPlainText(CTaskInfo* task, bool on);
HRESULT AdvWindowRelayoutText(CTaskInfo* task);
