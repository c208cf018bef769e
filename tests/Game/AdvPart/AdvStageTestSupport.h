// The adventure fixture with what transitions need (the screen-copy texture
// and the transition manager), for the commands that start cross-fades and
// transitions; the screen-effect setting and the input words a test changes
// are put back.
#pragma once

#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/EffectControl/Transition/TransManager.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Lib/app/InputPlus.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"

namespace advtest {

class AdvTransitionFixture : public AdvCommandFixture {
 protected:
  // Starts the adventure on the scenario once the transition manager stands,
  // with screen effects on.
  void StartWithTransitions(const std::string& scenarioText) {
    ASSERT_EQ(CreateScreenCopyTexture(&g_Graphics), S_OK);
    ASSERT_EQ(InitTransitionManager(), 1);
    g_GameSystemInf.SetScreenEffectFlags(1);
    StartAdventure(scenarioText);
  }
  void TearDown() override {
    controller.ReleaseAll();
    ReleaseTransitionManager();
    ReleaseScreenCopyTexture(&g_Graphics);
    g_GameSystemInf.SetScreenEffectFlags(1);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    AdvCommandFixture::TearDown();
  }
  CTaskInfo* Transition() { return adventure->TaskSlot(AdvPart::ADV_SLOT_TRANSITION); }
};

}  // namespace advtest
