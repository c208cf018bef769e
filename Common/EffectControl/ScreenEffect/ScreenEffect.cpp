#include "Common/EffectControl/ScreenEffect/ScreenEffect.h"

#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"

namespace screeneffect {

DWORD FrameStep() { return g_GameClock.GetClampedStep(); }

bool DrawingSuppressed(BYTE checkSettings) {
  return checkSettings != 0 && g_GameSystemInf.GetScreenEffectFlags() == 0;
}

bool HeavyEffectsOn() { return g_GameSystemInf.GetHeavyEffectFlags() != 0; }

}  // namespace screeneffect
