// The quiz window: a one-frame variant of the message window for question
// text (one skinned frame, one text, the same open and close states), and
// its scroll motion, which opens or closes the frame and the text over a
// duration. Main thread only.
#pragma once

#include <memory>

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/TextControl/AdvText.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/WindowControl/SkinImages.h"
#include "Common/WindowControl/SkinInfo.h"
#include "Common/WindowControl/WindowMotion.h"
#include "Common/WindowControl/WindowRender.h"
#include "Lib/user/KbtsStream.h"

namespace GsUIF {
class CControl;
class CItem;
}  // namespace GsUIF

// Opens (ratio 0 -> 256) or closes (256 -> 0) the frame's alpha and the
// text's over the duration; the text's widget item is enabled at the end of
// an opening and disabled at the end of a closing.
class CQuizWindowMotion_Scroll : public IAdvWindowMotionBase {
 public:
  CQuizWindowMotion_Scroll(bool opening, DWORD duration, AdvWindow::CWindowRender* render,
                           CAdvText* text);
  HRESULT Finish() override;
  bool IsFinished() const override { return !m_running; }
  HRESULT Update(DWORD elapsed) override;
  INT GetRatio() const { return m_ratio; }

 private:
  HRESULT Apply();

  bool m_opening;
  DWORD m_duration;
  AdvWindow::CWindowRender* m_render;
  CAdvText* m_text;
  DWORD m_elapsed = 0;
  bool m_running = true;
  INT m_ratio;
};

// What the window's text is laid out with.
struct SQuizWindowCreate {
  GsUIF::CControl* control = nullptr;  // null: no widget item
  WORD itemId = 0;
  DWORD lineCapacity = 8;
  CAdvTextInfoPack* textPack = nullptr;
  UINT skinTextureEdge = 512;
};

class CQuizWindowWork : public ITaskWork {
 public:
  enum : DWORD { kFlagText = 0x1, kFlagFrame = 0x4, kFlagOpen = 0x10 };
  enum : INT {
    kStateCreated = 0,
    kStateIdle = 1,
    kStateUnused = 2,
    kStateRequested = 3,
    kStateCloseRequested = 4,
    kStateMoving = 5,
    kStateCount = 6
  };
  enum : DWORD { kRequestOpenFade = 0, kRequestOpen = 1, kRequestCloseFade = 2, kRequestClose = 3 };

  CQuizWindowWork();
  ~CQuizWindowWork() override;
  const char* GetName() const override { return "CQuizWindowWork"; }

  HRESULT Create(CTaskInfo* task, const SQuizWindowCreate& record);
  void Release();
  // The skin's message frame and its pictures; the frame is shown from now on.
  HRESULT SetSkin(INT number, const AdvWindow::CSkinInfo& skin,
                  AdvWindow::CSkinImageList* pictures);
  HRESULT SetPlacement(const POINT& position, const SIZE& size);
  // Lines of a binary text script at the player's text speed.
  HRESULT SetText(DWORD lineCount, const BYTE* lines);
  // Kinds 0 and 2 fade over *duration ms (null: E_INVALIDARG).
  HRESULT Request(DWORD kind, const DWORD* duration);
  // Installs a motion of the caller's (a scroll, for example) and moves.
  HRESULT StartMotion(std::unique_ptr<IAdvWindowMotionBase> motion);
  HRESULT SetState(INT state);
  HRESULT Update(DWORD elapsed);
  HRESULT Draw();

  INT GetState() const { return m_state; }
  DWORD GetFlags() const { return m_flags; }
  INT GetSkinNumber() const { return m_skinNumber; }
  IAdvWindowMotionBase* GetMotion() const { return m_motion.get(); }
  CAdvText& Text() { return m_text; }
  AdvWindow::CWindowRender& Render() { return m_render; }
  CAdvTextInfoPack* GetTextPack() const { return m_pack; }

 private:
  HRESULT StateNothing(DWORD elapsed);
  HRESULT StateToMoving(DWORD elapsed);
  HRESULT StateMoving(DWORD elapsed);
  HRESULT RequestFade(bool opening, const DWORD* duration);
  typedef HRESULT (CQuizWindowWork::*StateHandler)(DWORD elapsed);
  static const StateHandler kStateTable[kStateCount];
  static HRESULT TextStyle(SAdvRubyStyle* ruby, SAdvTextStyle* text, void* user);
  static HRESULT ComposeStyle(STextCharStyle* out, const SAdvRubyStyle* ruby,
                              const SAdvTextStyle* text, void* user);
  static LONG CharacterColour(LONG index, void* user);

  // Where the text starts: zeros but the line height 16 and no source (-1).
  struct SPlacement {
    LONG x = 0, y = 0, lineHeight = 16, source = -1;
  } m_placement;
  CKbtsStream m_stream;
  CAdvText m_text;
  CTextFieldCharTextureBuffer m_glyphs;
  const AdvWindow::CSkinInfo* m_skin = nullptr;
  INT m_skinNumber = -1;
  DWORD m_flags = 0;
  GsUIF::CControl* m_control = nullptr;
  GsUIF::CItem* m_item = nullptr;
  AdvWindow::CSkinVTextureList m_skinTextures;
  AdvWindow::CWindowRender m_render;
  CAdvTextInfoPack* m_pack = nullptr;
  CTaskInfo* m_task = nullptr;
  INT m_state = kStateCreated;
  std::unique_ptr<IAdvWindowMotionBase> m_motion;
};

// Its task procedures: a failed update is reported and ends in Error; the
// drawing always continues.
TaskResult QuizWindowMove(CTaskInfo* task);
TaskResult QuizWindowDraw(CTaskInfo* task);
