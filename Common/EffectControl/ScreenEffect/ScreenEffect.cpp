/*
 * Thin access to the game clock and the player's effect settings, plus the preparation and copying
 * of the screen for effects that redraw it.
 */
#include "Common/EffectControl/ScreenEffect/ScreenEffect.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"

namespace screeneffect {

DWORD FrameStep() { return g_GameClock.GetClampedStep(); }

bool DrawingSuppressed(BYTE checkSettings) {
  // With checkSettings 0 the player's setting is not consulted, so the effect is not suppressed.
  return checkSettings != 0 && g_GameSystemInf.GetScreenEffectFlags() == 0;
}

HRESULT CaptureForDraw(CTexture* texture) {
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  g_Graphics.SetSamplerFilter(0);
  const HRESULT hr = g_Graphics.CaptureScreenToTexture(texture);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

bool HeavyEffectsOn() { return g_GameSystemInf.GetHeavyEffectFlags() != 0; }

}  // namespace screeneffect
