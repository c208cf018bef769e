// Question text of the quiz: a task work that types a short sequence of
// texts, item after item with a delay between them, into one message text
// laid out as its owner window's text (the owner's text-information pack),
// with a fade of the text's alpha. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/TextControl/AdvText.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/WindowControl/TimedRamp.h"
#include "Lib/user/KbtsStream.h"

struct SQuizTextItem {
  BYTE newLineFirst = 0;
  WORD delayMs = 0;
  std::string text;
};

class CQuizTextWork : public ITaskWork {
 public:
  enum : DWORD { kFlagText = 0x1, kFlagResetFirst = 0x2, kFlagRelease = 0x4 };
  enum : LONG { kFadeIdle = 0, kFadeIn = 1, kFadeOut = 2 };
  enum : LONG { kItemIdle = 0, kItemFirst = 1, kItemWaiting = 2, kItemNext = 3 };

  CQuizTextWork();
  ~CQuizTextWork() override;
  const char* GetName() const override { return "CQuizTextWork"; }

  // The text with its glyph buffer, laid out at (x, y) in a box of the size.
  HRESULT Create(CAdvTextInfoPack* ownerPack, const SAdvTextStyle& ownerText, LONG x, LONG y,
                 LONG width, LONG height);
  void Release();
  // Replaces the items and starts typing them from the first.
  void Start(std::vector<SQuizTextItem> items);
  // The text's alpha from..to over ms; a fade out may request the release.
  void StartFade(bool in, DWORD ms, bool releaseAfter);
  // The next text replaces the shown one instead of continuing it.
  void RequestReset() { flags |= kFlagResetFirst; }
  HRESULT Update(DWORD elapsed);

  CKbtsStream stream;
  CAdvText text;
  CTextFieldCharTextureBuffer glyphs;
  DWORD flags = 0;
  CTimedRamp alphaRamp;
  LONG alpha = 255;
  bool releaseAfterFade = false;
  LONG fadeState = kFadeIdle;
  CTimedRamp itemTimer;
  DWORD itemIndex = 0;
  LONG itemState = kItemIdle;
  std::vector<SQuizTextItem> items;
  CAdvTextInfoPack* pack = nullptr;
  SAdvTextStyle ownerText{};

 private:
  HRESULT ShowItem();
  HRESULT SetShownText();
  static HRESULT Style(SAdvRubyStyle* ruby, SAdvTextStyle* text, void* user);
  static HRESULT Compose(STextCharStyle* out, const SAdvRubyStyle* ruby, const SAdvTextStyle* text,
                         void* user);
};

// The task procedures: one frame of the work (a requested release ends the
// task), and its drawing inside a 2D scene.
TaskResult QuizTextMove(CTaskInfo* task);
TaskResult QuizTextDraw(CTaskInfo* task);
