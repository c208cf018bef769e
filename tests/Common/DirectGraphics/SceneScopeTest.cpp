// The scene scope on the recording device: its state sequence, and what a
// failed begin leaves.
#include <gtest/gtest.h>

#include <vector>

#include "Common/DirectGraphics/GraphicsTestSupport.h"
#include "Common/DirectGraphics/SceneScope.h"

namespace {

// Checks a scene scope through the calls it records and the render states read back from the
// device. Constructing a scope does nothing; Begin starts the scene, applies a state block and
// then sets six fixed states. The destructor ends the scene only when Begin succeeded, and it
// restores no state, so it is the next Begin that wipes out what the last scope changed.
class SceneScopeTest : public graphics_test::RecordingGraphicsTest {
 protected:
  void SetUp() override {
    RecordingGraphicsTest::SetUp();
    ASSERT_EQ(CreateDevice(), S_OK);
    device = graphics.GetDevice();
  }
  DWORD State(D3DRENDERSTATETYPE state) {
    // A start value unlike the states checked here, so that a failed read is not taken for a real
    // 0.
    DWORD value = 0xDEADBEEF;
    device->GetRenderState(state, &value);
    return value;
  }
  IDirect3DDevice9* device = nullptr;
};

TEST_F(SceneScopeTest, BeginsWithTheCapturedStateAndTheFixed2DStates) {
  // Drops the calls made while creating the device, so that the indexes below start at the scope's
  // own first call.
  recorder->ClearCalls();
  {
    SceneScope scope(&graphics);
    EXPECT_FALSE(scope.IsBegun());
    ASSERT_EQ(scope.Begin(), S_OK);
    EXPECT_TRUE(scope.IsBegun());

    const auto& calls = recorder->Calls();
    // One BeginScene, one state block and six render states.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].kind, D3D9CallKind::BeginScene);
    // The block must come before the fixed states; applied after them it would overwrite them with
    // the captured values.
    EXPECT_EQ(calls[1].kind, D3D9CallKind::StateBlockApply);
    const struct {
      D3DRENDERSTATETYPE state;
      DWORD value;
    } expected[] = {
        {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_LIGHTING, FALSE},
        {D3DRS_ZENABLE, D3DZB_FALSE},   {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_ALPHATESTENABLE, TRUE},  {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
    };
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(calls[2 + i].kind, D3D9CallKind::SetRenderState);
      EXPECT_EQ(calls[2 + i].a0, static_cast<DWORD>(expected[i].state));
      EXPECT_EQ(calls[2 + i].a1, expected[i].value);
    }
    EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::EndScene).empty());
  }
  // The scene ends with the scope.
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::EndScene).size(), 1u);
  // No call follows EndScene, so the states stay as the scope left them.
  EXPECT_EQ(recorder->Calls().back().kind, D3D9CallKind::EndScene);
}

TEST_F(SceneScopeTest, StatesOfOneScopeDoNotLeakIntoTheNext) {
  // Read before a scope has run in this test, as the values the second Begin must bring back.
  const DWORD alphaRef = State(D3DRS_ALPHAREF);
  const DWORD srcBlend = State(D3DRS_SRCBLEND);
  {
    SceneScope first(&graphics);
    ASSERT_EQ(first.Begin(), S_OK);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
    // Cull mode is among the fixed states; the other three changed here can come back only through
    // the state block.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_ALPHAREF, 0x40);
  }
  // Read between the scopes: the first one's TRUE must still be in force, which the inequality
  // below relies on.
  const DWORD blend = State(D3DRS_ALPHABLENDENABLE);
  {
    SceneScope second(&graphics);
    ASSERT_EQ(second.Begin(), S_OK);
    EXPECT_EQ(State(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_NE(blend, State(D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(State(D3DRS_SRCBLEND), srcBlend);
    // The alpha reference is the state block's, not the first scope's.
    EXPECT_EQ(State(D3DRS_ALPHAREF), alphaRef);
    EXPECT_EQ(State(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(State(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATER));
    EXPECT_EQ(State(D3DRS_LIGHTING), static_cast<DWORD>(FALSE));
    EXPECT_EQ(State(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_FALSE));
    EXPECT_EQ(State(D3DRS_ZWRITEENABLE), static_cast<DWORD>(FALSE));
  }
}

TEST_F(SceneScopeTest, FailedBeginLeavesNothingToEnd) {
  // Has no device of its own, so Begin fails although the fixture's device exists, and the
  // recorder must stay empty.
  CGraphics noDevice;
  recorder->ClearCalls();
  graphics_test::Lines().clear();
  {
    SceneScope scope(&noDevice);
    EXPECT_TRUE(FAILED(scope.Begin()));
    EXPECT_FALSE(scope.IsBegun());
  }
  EXPECT_TRUE(recorder->Calls().empty());
  EXPECT_EQ(graphics_test::CountLines("error"), 1u);

  // Off the device thread the begin is refused and nothing is ended either.
  HRESULT hr = S_OK;
  // The scope is also destroyed on the other thread, so its destructor is covered too. hr starts
  // as S_OK, which the check below would reject if Begin never ran.
  graphics_test::OnOtherThread([&] {
    SceneScope scope(&graphics);
    hr = scope.Begin();
  });
  EXPECT_EQ(hr, static_cast<HRESULT>(0x80040202u));
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::EndScene).empty());
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::BeginScene).empty());

  // The constructor takes null without complaint; Begin is what reports it.
  SceneScope none(nullptr);
  EXPECT_EQ(none.Begin(), E_INVALIDARG);
}

}  // namespace
