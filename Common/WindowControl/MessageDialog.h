// The in-game message box: a framed text in the middle of the screen with an
// optional "do not show again" check box. No OK button: a click outside the
// check box (on release), the decide action or the cancel action closes it.
// It zooms and fades in and out. It opens inside the running game
// (OpenMessageDialog: a child task of the caller) or as an interrupting
// screen over a picture of the last frame (OpenMessageDialogInter).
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

struct SMessageDialogParam {
  const SPolyWindowLayout* frames;  // two layouts
  CTextField* textField;
  LONG x, y;
  LONG anchor;     // 0 left edge, 1 centre, 2 right edge at x
  LONG alignment;  // 0..4
  const char* text;
  DWORD movePriority;
  DWORD drawPriority;
  LONG itemId;
  LONG* checkFlag;  // null: no check box
  CVTexture* checkPicture;
  LONG checkOffsetX, checkOffsetY;
  LONG cellWidth, cellHeight;
  const LONG* cells;  // 16 words
  BYTE* mouseFlag;
  DWORD options;  // 0x1: open silently
};

class CTWork_MessageDialog : public ITaskWork, public CDialogStates {
 public:
  struct CheckButton {
    LONG width = 0;
    LONG look = 0;
    GsUIF::CItem* item = nullptr;
  };

  CTWork_MessageDialog();
  ~CTWork_MessageDialog() override;
  const char* GetName() const override { return "CTWork_MessageDialog"; }

  HRESULT SetFrameLayouts(const SPolyWindowLayout* layouts);
  HRESULT SetCheckBox(CVTexture* picture, LONG offsetX, LONG offsetY, LONG cellWidth,
                      LONG cellHeight, const LONG* cells);
  HRESULT SetPosition(LONG x, LONG y);
  HRESULT SetAnchor(LONG anchor);
  HRESULT SetTextAlignment(LONG alignment);
  HRESULT SetTextField(CTextField* field, DWORD colour, DWORD alpha, DWORD style, DWORD style2);
  HRESULT Open(CTaskInfo* task, const char* text, BYTE* mouseFlag, LONG* checkFlag, LONG itemId);
  HRESULT Draw();

  LONG GetWidth() const { return m_width; }
  LONG GetHeight() const { return m_height; }
  LONG GetLeft() const { return m_x + m_anchorX; }
  LONG GetTop() const { return m_y + m_anchorY; }
  LONG GetTextX() const;
  const CheckButton& GetCheckButton() const { return m_check; }

  static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData);

 private:
  HRESULT SetupText(const char* text);
  HRESULT CreateItems(LONG itemId);
  HRESULT WaitForAnswer() override;
  void OnClosed() override;

  CheckButton m_check;
  DWORD m_flags;
  LONG m_x, m_y;
  LONG m_anchorX, m_anchorY;
  LONG m_textWidth, m_textHeight;
  LONG m_anchor;
  LONG m_alignment;
  LONG m_width, m_height;
  CTextField* m_text;
  DWORD m_textColour;
  DWORD m_textAlpha;
  DWORD m_style;
  DWORD m_style2;
  LONG* m_checkFlag;
  SDialogCheckBox m_checkBox;
  BYTE* m_mouseFlag;
  LONG m_focused;
  CPolyWindow m_frames[2];
};

class CTWork_MessageDialogEs : public ITaskWork {
 public:
  ~CTWork_MessageDialogEs() override;
  const char* GetName() const override { return "CTWork_MessageDialogEs"; }

  CTaskInfo* boxTask = nullptr;
  BYTE* mouseFlag = nullptr;
  LONG checkFlag = 0;
  LONG kind = 20;
  DWORD drawPriority = 0;
  LONG alignment = 0;
  DWORD options = 0;
  std::string text;
  CTextField textField;
  CTextFieldCharTextureBuffer glyphs;
};

class CTWork_MessageDialogInter : public ITaskWork {
 public:
  ~CTWork_MessageDialogInter() override;
  const char* GetName() const override { return "CTWork_MessageDialogInter"; }

  LONG checkFlag = 0;
  LONG kind = 20;
  BYTE mouseFlag = 0;
  BYTE* callerMouseFlag = nullptr;
  std::string text;
  CTextField textField;
  CTextFieldCharTextureBuffer glyphs;
  CTaskInfo* boxTask = nullptr;
  CDialogBackground background;
};

HRESULT InitMessageDialogParam(SMessageDialogParam* param);
HRESULT CreateMessageDialogTask(CTaskInfo** slot, CTaskInfo* parent,
                                const SMessageDialogParam* param);
// 1 (nothing shown) for a kind the player turned off.
HRESULT OpenMessageDialog(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                          DWORD drawPriority, BYTE* mouseFlag, const char* text, LONG kind,
                          DWORD alignment, DWORD options);
// 0x80040200 while another interrupting screen is pending.
HRESULT OpenMessageDialogInter(CTaskInfo** slot, BYTE* mouseFlag, const char* text, LONG kind);
