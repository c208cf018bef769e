// The in-game yes/no question: a framed text with a yes and a no button under
// it and an optional "do not ask again" check box. The answer goes to the
// caller's int: 1 yes, 0 no, 0 or -1 on a cancel (only when allowed). The
// twin of the message box: the same pictures, table, states and fades.
#pragma once

#include <string>

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/DialogCommon.h"
#include "Common/WindowControl/DialogResources.h"
#include "Common/WindowControl/PolyWindow.h"
#include "win32/Win32Types.h"

// Options.
enum : DWORD {
  kQueryCancel = 0x1,     // right click or cancel answers
  kQueryFocusYes = 0x10,  // with auto-select on: focus yes when opened
  kQueryFocusNo = 0x20,   // the same for no
  kQuerySilent = 0x100,   // no opening sound
  kQueryCancelMinusOne = 0x1000,
  kQueryOpened = 0x300,  // added by the box when it opens
};

struct SQueryDialogParam {
  const SPolyWindowLayout* frames;        // two
  const SPolyWindowLayout* buttonFrames;  // two
  CTextField* textField;
  CTextField* yesField;
  CTextField* noField;
  UINT atlas;  // 0: the three fields above; else the box's own
  LONG x, y;
  LONG anchor;
  const char* text;
  const char* yes;
  const char* no;
  DWORD movePriority;
  DWORD drawPriority;
  LONG itemId;
  LONG* result;
  BYTE* mouseFlag;
  DWORD options;
  LONG* checkFlag;
  CVTexture* checkPicture;
  LONG checkOffsetX, checkOffsetY;
  LONG cellWidth, cellHeight;
  const LONG* cells;
};

class CTWork_QueryDialog : public ITaskWork, public CDialogStates {
 public:
  struct ButtonRecord {
    LONG width = 0;
    LONG look = 0;
    GsUIF::CItem* item = nullptr;
  };
  enum : DWORD { kYes = 0, kNo = 1, kCheck = 2 };

  CTWork_QueryDialog();
  ~CTWork_QueryDialog() override;
  const char* GetName() const override { return "CTWork_QueryDialog"; }

  HRESULT SetFrameLayouts(const SPolyWindowLayout* layouts);
  HRESULT SetButtonFrameLayouts(const SPolyWindowLayout* layouts);
  HRESULT SetCheckBox(CVTexture* picture, LONG offsetX, LONG offsetY, LONG cellWidth,
                      LONG cellHeight, const LONG* cells);
  HRESULT SetPosition(LONG x, LONG y);
  HRESULT SetAnchor(LONG anchor);
  HRESULT SetTextFields(CTextField* text, CTextField* yes, CTextField* no, UINT atlas, DWORD colour,
                        DWORD alpha, DWORD style, DWORD style2);
  HRESULT SetLookColour(DWORD look, DWORD colour, DWORD alpha);
  HRESULT SetButtonLook(ButtonRecord* button, DWORD look);
  HRESULT Choose(LONG answer);
  HRESULT Open(CTaskInfo* task, const char* text, const char* yes, const char* no, LONG* result,
               BYTE* mouseFlag, LONG* checkFlag, LONG itemId, DWORD options);
  HRESULT DrawWindow();
  HRESULT DrawButtons();

  LONG GetWidth() const { return m_width; }
  LONG GetHeight() const { return m_height; }
  LONG GetButtonWidth() const { return m_buttons[kYes].width; }
  ButtonRecord* GetButton(DWORD id) { return &m_buttons[id]; }
  DWORD GetOptions() const { return m_options; }

  static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData);

  // The text field in use: 0 the text, 1 the yes caption, 2 the no caption.
  CTextField* GetField(DWORD index) const { return index < 3 ? m_fields[index] : nullptr; }

 private:
  HRESULT SetupText(const char* text, const char* yes, const char* no);
  HRESULT CreateItems(LONG itemId);
  HRESULT ReleaseOwnText();
  HRESULT WaitForAnswer() override;
  void OnClosed() override;
  void OnOpened() override;

  ButtonRecord m_buttons[3];
  DWORD m_flags;
  DWORD m_options;
  LONG m_x, m_y, m_anchorX, m_anchorY;
  LONG m_textWidth, m_textHeight, m_yesWidth, m_noWidth;
  LONG m_anchor;
  LONG m_width, m_height, m_buttonHeight;
  CTextField* m_fields[3];  // in use: text, yes, no
  CTextField m_ownFields[3];
  CTextFieldCharTextureBuffer m_ownGlyphs;
  DWORD m_textColour, m_textAlpha, m_style, m_style2;
  DWORD m_lookColours[8];
  DWORD m_lookAlphas[8];
  LONG* m_checkFlag;
  SDialogCheckBox m_checkBox;
  CPolyWindow m_frames[2];
  CPolyWindow m_buttonFrames[2];
  LONG* m_result;
  BYTE* m_mouseFlag;
  BYTE m_mouseAtOpen;
};

class CTWork_QueryDialogEs : public ITaskWork {
 public:
  ~CTWork_QueryDialogEs() override { EndTask(boxTask); }
  const char* GetName() const override { return "CTWork_QueryDialogEs"; }

  CTaskInfo* boxTask = nullptr;
  LONG* result = nullptr;
  BYTE* mouseFlag = nullptr;
  LONG checkFlag = 0;
  LONG kind = 20;
  DWORD options = 0;
  DWORD drawPriority = 0;
  std::string text, yes, no;
};

class CTaskWork_QueryDialogInter : public ITaskWork {
 public:
  ~CTaskWork_QueryDialogInter() override;
  const char* GetName() const override { return "CTWork_QueryDialogInter"; }

  LONG checkFlag = 0;
  LONG kind = 20;
  std::string text, yes, no;
  CTextField fields[3];
  CTextFieldCharTextureBuffer glyphs;
  CTaskInfo* boxTask = nullptr;
  CDialogBackground background;
  LONG* result = nullptr;
  BYTE* mouseFlag = nullptr;
  DWORD options = 0;
};

HRESULT InitQueryDialogParam(SQueryDialogParam* param);
HRESULT CreateQueryDialogTask(CTaskInfo** slot, CTaskInfo* parent, const SQueryDialogParam* param);
// E_INVALIDARG for a null result, even for a kind that is off; then 1 for
// a kind that is off (nothing shown, the result untouched).
HRESULT OpenQueryDialog(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority, DWORD drawPriority,
                        LONG* result, BYTE* mouseFlag, const char* text, const char* yes,
                        const char* no, DWORD options, LONG kind);
// As OpenQueryDialog, as an interrupting screen; 0x80040200 while another is
// pending.
HRESULT OpenQueryDialogInter(void* unused, LONG* result, BYTE* mouseFlag, const char* text,
                             const char* yes, const char* no, DWORD options, LONG kind);
