// The OpenGL backend's programs: one per combination of states drawn with,
// kept for the next draw; EvictManagedResources gives back those not drawn
// with for a while, and a draw that needs one again builds it again.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/D3D9GLTestSupport.h"
#include "d3d9/D3D9.h"

namespace {

constexpr UINT kEdge = 8;
// More presents than a program may stay unused before it is given back.
constexpr int kManyPresents = 700;

using gl_test::ColorVertex;

class GLProgramCache : public gl_test::GLDeviceFixture {
 protected:
  GLProgramCache() : GLDeviceFixture(kEdge, kEdge) {}

  UINT64 Compiled() {
    D3D9DeviceStats stats;
    EXPECT_EQ(KpD3D9GetStats(device, &stats), D3D_OK);
    return stats.programsCompiled;
  }

  // One quad over the target in `color`: with the diffuse colour alone, or,
  // `inverted`, with its complement (another program).
  void Draw(DWORD color, bool inverted) {
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1,
                                 D3DTA_DIFFUSE | (inverted ? D3DTA_COMPLEMENT : 0));
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    const float e = float(kEdge);
    const ColorVertex quad[4] = {{-0.5f, -0.5f, 0, 1, color},
                                 {e - 0.5f, -0.5f, 0, 1, color},
                                 {-0.5f, e - 0.5f, 0, 1, color},
                                 {e - 0.5f, e - 0.5f, 0, 1, color}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColorVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
  }
};

TEST_F(GLProgramCache, ProgramsLongUnusedAreGivenBackAndBuiltAgainWhenNeeded) {
  ASSERT_NO_FATAL_FAILURE(Draw(0xFF102030, false));
  ASSERT_NO_FATAL_FAILURE(Draw(0xFF102030, true));
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const UINT64 both = Compiled();
  // Only the plain program is drawn with for a long time (each frame a
  // different colour, so that no frame repeats the one before).
  for (int i = 0; i < kManyPresents; ++i) {
    ASSERT_NO_FATAL_FAILURE(Draw(0xFF000000u | DWORD(i), false));
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  EXPECT_EQ(Compiled(), both);
  // The plain program, drawn with lately, stays.
  ASSERT_EQ(device->EvictManagedResources(), D3D_OK);
  ASSERT_NO_FATAL_FAILURE(Draw(0xFF405060, false));
  EXPECT_EQ(Compiled(), both) << "a program drawn with lately was given back";
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // The inverted one, long unused, was given back: it is built again and
  // draws as before.
  ASSERT_NO_FATAL_FAILURE(Draw(0xFF102030, true));
  EXPECT_EQ(Compiled(), both + 1);
  for (DWORD pixel : Frame()) ASSERT_EQ(pixel, 0x00EFDFCFu);
}

TEST_F(GLProgramCache, EvictionKeepsProgramsDrawnWithLately) {
  ASSERT_NO_FATAL_FAILURE(Draw(0xFF102030, false));
  ASSERT_NO_FATAL_FAILURE(Draw(0xFF102030, true));
  ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const UINT64 both = Compiled();
  ASSERT_EQ(device->EvictManagedResources(), D3D_OK);
  ASSERT_NO_FATAL_FAILURE(Draw(0xFF102030, false));
  ASSERT_NO_FATAL_FAILURE(Draw(0xFF102030, true));
  EXPECT_EQ(Compiled(), both);
}

}  // namespace
