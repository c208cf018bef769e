// The title screen: the title picture fading in from black under the menu
// task (TitleMenu.h). It reports the player's choice to the title part with
// a request (task notify message 13) after a fade to black, or ends the
// application.
#pragma once

#include <memory>

#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/hobotanutility/Hob4agMTTextureLoader.h"

class TWork_CTitlePux : public ITaskWork {
 public:
  static constexpr DWORD kFadeInMs = 1000;
  static constexpr DWORD kMenuAppearDelayMs = 1020;
  static constexpr DWORD kMenuAppearFadeMs = 800;

  TWork_CTitlePux() = default;
  ~TWork_CTitlePux() override = default;
  const char* GetName() const override { return "TWork_CTitlePux"; }

  DWORD fadeInStart = 0;
  DWORD fadeInDuration = kFadeInMs;
  std::unique_ptr<CHob4agMTTextureLoader> loader;
  CVTexture* popupSkin = nullptr;   // picture 0
  CVTexture* background = nullptr;  // picture 1: the background and the item images
  CTaskInfo* fadeTask = nullptr;
  DWORD chosenSlot = 0;
  BYTE veil = 255;
  bool exiting = false;
  CTaskInfo* menuTask = nullptr;
};

// Starts loading the title's pictures before the title part comes (while the
// start-up hold and the logo show); the next title task takes them over.
// Main thread. A failure is logged and leaves the title to load them itself.
HRESULT PreloadTitlePictures();
// Puts the preloaded pictures decoded so far into video memory, so that the
// title finds them there (the start-up chain calls it while it waits).
void AdvancePreloadedTitlePictures();
// Once the preloaded pictures are in video memory, draws the title's first
// frames off screen as the title and its menu will (Common/DirectGraphics/
// DrawRehearsal.h), once, so that they find the driver's programs built
// (main thread, outside a scene; the start-up chain calls it while it waits).
// A failure is logged.
void RehearsePreloadedTitleDraws();
// Releases pictures preloaded that no title took (shut-down).
void ReleasePreloadedTitlePictures();

// The title task under the parent (the root task's title part).
HRESULT CreateTitleTask(CTaskInfo** out, CTaskInfo* parent);
// Called by the menu: leave for a game (slot 0: a new game), or for the exit.
void TitleStartGame(CTaskInfo* titleTask, DWORD slot);
void TitleExit(CTaskInfo* titleTask);

// Move procedures of the title task, in order.
TaskResult TitleLoadMove(CTaskInfo* task);
TaskResult TitleWaitMove(CTaskInfo* task);
TaskResult TitleStartMove(CTaskInfo* task);
TaskResult TitleFadeInMove(CTaskInfo* task);
TaskResult TitleLeaveMove(CTaskInfo* task);
TaskResult TitleLeaveWaitMove(CTaskInfo* task);
TaskResult TitleDraw(CTaskInfo* task);
