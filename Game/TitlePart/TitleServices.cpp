#include "Game/TitlePart/TitleServices.h"

#include "Common/SoundControl/SoundRequest.h"

namespace {
TitleLoadScreenStarter g_loadScreen = nullptr;
TitleConfigScreenStarter g_configScreen = nullptr;
TitleBgmRequest g_bgmRequest = nullptr;
}  // namespace

void SetTitleLoadScreenStarter(TitleLoadScreenStarter starter) { g_loadScreen = starter; }
void SetTitleConfigScreenStarter(TitleConfigScreenStarter starter) { g_configScreen = starter; }
void SetTitleBgmRequest(TitleBgmRequest request) { g_bgmRequest = request; }

HRESULT TitleStartLoadScreen(CTaskInfo** slot, LONG* result, bool pointerMode) {
  if (result) *result = -1;
  if (g_loadScreen) return g_loadScreen(slot, result, pointerMode);
  return E_NOTIMPL;
}

HRESULT TitleStartConfigScreen(BYTE* pointerMode) {
  if (g_configScreen) return g_configScreen(pointerMode);
  return E_NOTIMPL;
}

HRESULT TitleRequestBgm(INT32 operation, INT32 number, bool loop, INT32 fadeTime, INT32 volume) {
  if (g_bgmRequest) return g_bgmRequest(operation, number, loop, fadeTime, volume);
  return AdvSound::BgmRequest(operation, number, loop, fadeTime, volume);
}
