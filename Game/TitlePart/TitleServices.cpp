/*
 * Forwards the title's requests for the load screen, the configuration screen and music through
 * three function pointers shared by the whole program. The two screen pointers are never null, as
 * their setters put the built-in starter back for a null argument.
 */
#include "Game/TitlePart/TitleServices.h"

#include "Common/SaveControl/SaveMode/SaveLoadMode.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"

namespace {
TitleLoadScreenStarter g_loadScreen = &StartSaveLoadModeForResult;
TitleConfigScreenStarter g_configScreen = &StartConfigMode;
// Null is a normal value here: TitleRequestBgm tests it at each request and then uses the sound
// request directly.
TitleBgmRequest g_bgmRequest = nullptr;
}  // namespace

void SetTitleLoadScreenStarter(TitleLoadScreenStarter starter) {
  g_loadScreen = starter ? starter : &StartSaveLoadModeForResult;
}
void SetTitleConfigScreenStarter(TitleConfigScreenStarter starter) {
  g_configScreen = starter ? starter : &StartConfigMode;
}
void SetTitleBgmRequest(TitleBgmRequest request) { g_bgmRequest = request; }

HRESULT TitleStartLoadScreen(CTaskInfo** slot, LONG* result, bool pointerMode) {
  // Written before the starter runs, so a caller's earlier choice is not left in *result even when
  // the starter fails.
  if (result) *result = -1;
  return g_loadScreen(slot, result, pointerMode);
}

HRESULT TitleStartConfigScreen(BYTE* pointerMode) { return g_configScreen(pointerMode); }

HRESULT TitleRequestBgm(INT32 operation, INT32 number, bool loop, INT32 fadeTime, INT32 volume) {
  if (g_bgmRequest) return g_bgmRequest(operation, number, loop, fadeTime, volume);
  return AdvSound::BgmRequest(operation, number, loop, fadeTime, volume);
}
