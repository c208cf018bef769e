// The title's menu task: four picture items (new game, load, an optional
// third item, exit) that appear after a delay with a fade, taken by pointer
// or keys, and the right-click pop-up menu with the sound switches, the
// configuration screen and the window/full-screen toggle.
#pragma once

#include "Common/DirectGraphics/Texture.h"
#include "Common/Menu/Menu.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "win32/Win32Types.h"

// The base of the title's sprite works: a flags word.
class TWork_ITitleSprite : public ITaskWork {
 public:
  enum : DWORD { FLAG_APPEARED = 0x2 };
  DWORD flags = 0;
};

// One item of the menu: its hit box and its images in the background atlas.
struct STitleMenuItem {
  LONG x, y;
  POINT normal, hovered, pressed;
};
constexpr LONG kTitleItemWidth = 273;
constexpr LONG kTitleItemHeight = 54;
constexpr DWORD kTitleItemCount = 4;
// Item 1..4 of the layout in use: the table while the third item is hidden,
// the four evenly spaced while it shows.
const STitleMenuItem& GetTitleMenuItem(DWORD item);

class TWork_CTitlePuxMenu : public TWork_ITitleSprite {
 public:
  TWork_CTitlePuxMenu() = default;
  ~TWork_CTitlePuxMenu() override = default;
  const char* GetName() const override { return "TWork_CTitlePuxMenu"; }

  // Layout 0, four items, none hovered, pressed clear.
  void ResetMenu();

  DWORD layout = 0;
  DWORD itemCount = kTitleItemCount;
  CVTexture* background = nullptr;
  CVTexture* popupSkin = nullptr;
  DWORD appearDelay = 0;
  DWORD appearFade = 0;
  DWORD timerStart = 0;
  DWORD timerDuration = 0;
  BYTE alpha = 0;
  GsMenu::CMenu popupMenu;
  DWORD hovered = 0;  // 0 none, 1..4
  bool pressed = false;
  LONG loadResult = -1;
  LONG popupCommand = 0;
  CTaskInfo* popupTask = nullptr;
  TaskProcedure savedProcedure = nullptr;
  // Pointer or keys: set by mouse movement and buttons, cleared by keys.
  bool pointerMode = true;
  LONG lastMouseX = 0;
  LONG lastMouseY = 0;
  CTaskInfo* loadTask = nullptr;
};

HRESULT CreateTitleItemsTask(CTaskInfo** out, CTaskInfo* parent, CVTexture* background,
                             CVTexture* popupSkin, DWORD appearDelay, DWORD appearFade);
INT_PTR TitleMenuNotify(CTaskInfo* task, DWORD code, INT_PTR argument);

// Move procedures of the menu task.
TaskResult TitleMenuAppearDelayMove(CTaskInfo* task);
TaskResult TitleMenuWaitDelayMove(CTaskInfo* task);
TaskResult TitleMenuAppearFadeMove(CTaskInfo* task);
TaskResult TitleMenuAppearedMove(CTaskInfo* task);
TaskResult TitleMenuInputMove(CTaskInfo* task);
TaskResult TitleMenuPopupMove(CTaskInfo* task);
TaskResult TitleMenuCommandMove(CTaskInfo* task);
TaskResult TitleMenuLoadResultMove(CTaskInfo* task);
// Runs once the extras have ended: the title music again, then input.
TaskResult TitleMenuExtrasMove(CTaskInfo* task);
TaskResult TitleMenuDraw(CTaskInfo* task);
// The items as the menu draws them (inside a scene): each shown item's image
// from the background picture at the alpha, the hovered one (1..4; 0 none)
// in its hovered or pressed look.
void DrawTitleItems(CVTexture* background, BYTE alpha, DWORD hovered, bool pressed);
