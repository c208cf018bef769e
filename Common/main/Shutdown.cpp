/*
 * Takes the program down in two stages. OnDestroy runs while the main window is being destroyed:
 * it stops frames and tasks, has both files written, then frees resources, and posts the quit
 * message last so that the message loop ends. After the loop, WinMain calls RunShutdownHooks and
 * then ReleaseProcessState. A start that fails with its window already made goes through the same
 * OnDestroy by way of DestroyMainWindowAfterFailedStart. The order inside OnDestroy matters, since
 * later steps remove what earlier ones still use.
 */
#include "Common/main/Shutdown.h"

#include <cstdio>
#include <string>

#include "Common/AdvObject/Manager.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelShader.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/EffectControl/Transition/TransManager.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/Initial/Initial.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/Menu/MenuTextures.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SaveMode/SaveLoadInter.h"
#include "Common/SaveControl/SaveMode/SaveLoadMode.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/UserDefinedChars.h"
#include "Common/UserInterface/UiRootControl.h"
#include "Common/WindowControl/DialogResources.h"
#include "Common/WindowControl/SkinImages.h"
#include "Common/WindowControl/SystemTrayLayout.h"
#include "Common/main/Boot.h"
#include "Common/main/MainLoop.h"
#include "Common/main/Startup.h"
#include "Game/LogoPart/Logo.h"
#include "Game/TitlePart/TitleScreen.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Log.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/gaf004/Gaf004Loader.h"
#include "win32/Win32.h"
#include "window/MessageBox.h"

void ReleaseTaskDevice();  // Boot.cpp

namespace {
// Let the releases of the frame's resources settle before the device goes.
DWORD g_releaseSettleMs = 500;

}  // namespace

void ClearAllReadTextFlags() {
  if (CBitSwitchDynamic* flags = GetReadTextFlags()) flags->Clear();
  if (CBitSwitchDynamic* flags = GetSecondReadTextFlags()) flags->Clear();
}

// Returns a failure code only after the player answers no. A save that fails once and succeeds on
// the second try returns the success code, so the caller never learns of the first failure, which
// is only logged.
HRESULT WriteFileWithRetry(HWND window, HRESULT (*save)(), const char* failed) {
  for (;;) {
    const HRESULT hr = save();
    if (SUCCEEDED(hr)) return hr;
    LOG_HR(hr);
    // Why it failed, and where: the folder the player can mend.
    const std::string folder = DisplayPath(GetSaveFolderPath());
    char prompt[2048];
    std::snprintf(
        prompt, sizeof prompt,
        "%s\nhr=0x%08x\n%s%s保存先フォルダ: %s\n\n［はい］で再度、書き込み。［いいえ］で終了。",
        failed, static_cast<unsigned>(hr), SlotWriteFailureReason(hr),
        SaveWriteLastingFailureNote(hr), folder.c_str());
    if (MessageBoxA(window, prompt, GetFrameworkName(), MB_YESNO | MB_ICONQUESTION) == IDNO)
      return hr;
  }
}

void WriteFilesAtDestroy(HWND window) {
  if (!HasExitError()) {
    SBootSettings boot = *g_GameSystemInf.GetBootSettings();
    // With window mode 0 the restored position is stored, so a minimised or maximised window keeps
    // the place it would return to, and the format is saved as 0. In other modes the stored
    // position stays as it was.
    if (g_Graphics.GetWindowMode() == 0) {
      WINDOWPLACEMENT placement{};
      placement.length = sizeof placement;
      if (GetWindowPlacement(window, &placement))
        g_GameSystemInf.SetWindowPosition(placement.rcNormalPosition.left,
                                          placement.rcNormalPosition.top);
      boot.screenFormat = 0;
    } else {
      boot.screenFormat = static_cast<DWORD>(g_Graphics.GetBackBufferFormat());
    }
    g_GameSystemInf.SetBootSettings(&boot);
    WriteFileWithRetry(window, SaveSystemFile, "システム設定ファイルに書き込めませんでした。");
  }
  // The global save (what was unlocked and seen) is written even when the
  // run ends on an error that is still to be shown; the settings are not.
  WriteFileWithRetry(window, SaveGlobalFile, "グローバルセーブファイルに書き込めませんでした。");
}

void OnDestroy(HWND window) {
  KillTimer(window, MAIN_WINDOW_TIMER);
  if (CTaskController* controller = GetTaskController()) controller->BroadcastNotify(6, 0);
  // The frame gate needs every run flag, so this closes it before the objects a frame works on are
  // deleted.
  ClearRunFlags(RUN_FLAGS_ALL);
  g_ThreadWorker.Pause();
  AdvObject::g_AdvObjectManager.DeleteAllObjects();
  AdvSound::g_SndManager.DeleteAllObjects();
  if (CTaskController* controller = GetTaskController()) {
    // The global pointer is cleared first, so code reached from the controller's destructor finds
    // null instead of a half-destroyed controller.
    SetTaskController(nullptr);
    delete controller;
  }
  ReleasePreloadedLogoPictures();
  ReleasePreloadedTitlePictures();
  g_ThreadWorker.Stop();
  DeleteAllGlobalWorks();

  // Must stay ahead of the releases below: it asks g_Graphics for the window mode and back buffer
  // format, and its prompts use the window as owner.
  WriteFilesAtDestroy(window);

  ClearScenarioSounds();
  RootControlRelease();
  ReleaseScenarioVariables();
  ClearAutoSaveRingAtShutdown();
  ClearAllReadTextFlags();
  ReleaseStaticSe();
  ReleaseDialogTextures();
  SystemTrayReleaseResources();
  ReleaseWindowSkins();
  ReleaseMenuTextures();
  ReleaseSaveModePictures();
  ReleaseSaveThumbnails();
  ReleaseTransitionManager();
  ReleasePixelShaders();
  Sleep(g_releaseSettleMs);
  DeleteCaptureTexture();
  ReleaseSpriteResources();
  g_VFS.ReleaseTarget();
  // Direct3D 9 resources hold references to their device, so textures, sprites and the render
  // target go before it.
  g_Graphics.ReleaseDevice();
  ReleaseStartupDirect3D();
  ReleaseTaskDevice();
  SoundShutdown();
  ShutdownImageUtility();
  ReleaseFontTable();
  ReleaseUserDefinedChars();
  ReleaseInput();
  ForgetMainWindow();
  // ES_CONTINUOUS alone ends any lasting request to keep the system or display awake.
  SetThreadExecutionState(ES_CONTINUOUS);
  PostQuitMessage(0);
}

void DestroyMainWindowAfterFailedStart() {
  HWND window = GetMainWindow();
  if (!window) return;
  // DestroyWindow sends WM_DESTROY before it returns, so OnDestroy has finished and its quit
  // message is already waiting for the peek below.
  DestroyWindow(window);
  MSG quit;
  PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

void ReleaseProcessState() {
  // Windows refuses to unregister a class while a window of it exists, so this has to follow the
  // window's destruction.
  if (!UnregisterClassA(GetMainWindowClassName(), GetStartupState().instance)) {
    const DWORD error = GetLastError();
    // Start-up may have ended before the class was registered.
    if (error != ERROR_CLASS_DOES_NOT_EXIST)
      LOG_ERROR("UnregisterClass failed : code=%u", static_cast<unsigned>(error));
  }
  AdvSound::g_SndManager.ReleaseAll();
}

bool RunShutdownHooks() {
  ShowExitErrorBox(GetMainWindow());
  const ShutdownHook* hooks = GetShutdownHooks();
  // A table given to SetShutdownHooks needs at least four entries; a null entry is skipped.
  for (int i = 0; i < 4; ++i)
    if (hooks[i]) hooks[i]();
  return true;
}
