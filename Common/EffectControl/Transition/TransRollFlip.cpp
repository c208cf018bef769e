/*
 * Turns one full-screen picture about a screen axis through a quarter turn, using a perspective
 * camera and two textured triangles. The work class maps elapsed time to an angle from 0 to half
 * pi, and the kind selects the axis and which picture turns. The draw procedure reads that state,
 * mirrors the angle for a reveal, asks RollFlipTransforms for the matrices and draws the quad over
 * whatever lies beneath.
 */
#include "Common/EffectControl/Transition/TransRollFlip.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/ScreenCopyTexture.h"
#include "Common/EffectControl/Transition/TransitionKind.h"
#include "Lib/app/Log.h"

namespace {

constexpr float kHalfPi = 1.57079632679489661923f;

// The field order is the one Direct3D expects for kFlipFvf: position, diffuse colour, texture
// coordinates. Change both together.
struct FlipVertex {
  float x, y, z;
  DWORD colour;
  float u, v;
};
constexpr DWORD kFlipFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Vertical axis and reveal per kind.
constexpr BYTE kVertical[4] = {1, 0, 1, 0};
// Kinds 0 and 1 turn the new screen in, kinds 2 and 3 turn the old picture away; even kinds use
// the vertical axis.
constexpr BYTE kReveal[4] = {1, 1, 0, 0};

TaskResult RollFlipDraw(CTaskInfo* task) {
  auto* work = GetTransitionWork<CTWork_Trans_RollFlip>(task);
  if (!work) return TaskResult::Error;
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  g_Graphics.SetSamplerFilter(0);
  // Has to come before the old picture is drawn below, or a reveal would turn in the old picture.
  CTexture* copy = CopyNewScreen();
  CVTexture* old = work->GetPicture();
  if (!old) {
    LOG_ERROR_HERE();
    g_Graphics.EndScene();
    return TaskResult::Continue;
  }
  float a = work->GetAngle();
  if (work->IsReveal()) {
    DrawScreenPicture(old, 0, 0);
    // A reveal runs backwards: it starts edge-on at half pi, where nothing shows, and ends flat at
    // angle 0.
    a = kHalfPi - a;
  }
  D3DXMATRIX projection, view, world;
  RollFlipTransforms(work->IsVerticalAxis(), a, &projection, &view, &world);
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_WORLD, &world);
  const float hw = static_cast<float>(CGraphics::kScreenWidth >> 1);
  const float hh = static_cast<float>(CGraphics::kScreenHeight >> 1);
  // The screen fills only part of the square copy texture, so the coordinates stop at its share:
  // 640 pixels of a 1024 edge would give 0.625.
  const float u = static_cast<float>(CGraphics::kScreenWidth) / kScreenCopyTextureEdge;
  const float v = static_cast<float>(CGraphics::kScreenHeight) / kScreenCopyTextureEdge;
  // Texture coordinates look mirrored because the projection flips both axes: the corner at (hw,
  // hh) lands at the lower left of the screen, hence u = 0 and the full v.
  const FlipVertex vertices[6] = {{hw, hh, 0, 0xFFFFFFFF, 0, v},   {-hw, hh, 0, 0xFFFFFFFF, u, v},
                                  {hw, -hh, 0, 0xFFFFFFFF, 0, 0},  {-hw, hh, 0, 0xFFFFFFFF, u, v},
                                  {-hw, -hh, 0, 0xFFFFFFFF, u, 0}, {hw, -hh, 0, 0xFFFFFFFF, 0, 0}};
  CTexture* shown = work->IsReveal() ? copy : static_cast<CTexture*>(old);
  SetTransitionQuadState(device, kFlipFvf, shown ? shown->GetD3DTexture() : nullptr);
  const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(FlipVertex));
  if (FAILED(hr)) LOG_HR(hr);
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

}  // namespace

void RollFlipTransforms(bool verticalAxis, float a, D3DXMATRIX* projection, D3DXMATRIX* view,
                        D3DXMATRIX* world) {
  const float hw = static_cast<float>(CGraphics::kScreenWidth >> 1);
  const float hh = static_cast<float>(CGraphics::kScreenHeight >> 1);
  // The negative sizes flip x and y. With the near plane at 500 and the picture 1000 from the eye,
  // a flat quad of half size hw by hh fills the screen exactly. Turning moves its edges up to hw
  // or hh in depth, so half the screen must stay below 500 to remain between the planes.
  D3DXMatrixPerspectiveLH(projection, -hw, -hh, 500.0f, 1500.0f);
  const D3DXVECTOR3 eye(0.0f, 0.0f, -1000.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(view, &eye, &at, &up);
  D3DXMATRIX identity, rotation, translation, turned;
  D3DXMatrixIdentity(&identity);
  if (verticalAxis)
    D3DXMatrixRotationY(&rotation, a);
  else
    D3DXMatrixRotationX(&rotation, a);
  // After the flip this is half a pixel left and up, which aligns texels with pixel centres in
  // Direct3D 9. It is applied after the rotation, so the shift does not turn with the picture.
  D3DXMatrixTranslation(&translation, 0.5f, -0.5f, 0.0f);
  D3DXMatrixMultiply(&turned, &identity, &rotation);
  D3DXMatrixMultiply(world, &turned, &translation);
}

void CTWork_Trans_RollFlip::Init(DWORD duration, DWORD kind) {
  m_duration = ClampTransitionDuration(duration, 1);
  // An unknown kind becomes 0, which keeps the table lookups below in range.
  if (kind > 3) kind = 0;
  m_elapsed = 0;
  m_angle = 0;
  m_verticalAxis = kVertical[kind];
  m_reveal = kReveal[kind];
  Advance(0);
}

bool CTWork_Trans_RollFlip::Advance(DWORD step) {
  DWORD t = m_elapsed + step;
  const bool ended = t >= m_duration;
  if (ended) t = m_duration;
  // The turn has constant speed: 500 of 1000 gives a quarter of pi. Since t is held at the
  // duration, the angle does not pass half pi.
  m_angle = (static_cast<float>(t) / static_cast<float>(m_duration)) * kHalfPi;
  m_elapsed = t;
  return ended;
}

HRESULT CreateRollFlipTask(CTaskInfo** slot, CTaskInfo* parent, DWORD duration, DWORD kind,
                           DWORD drawPriority) {
  return CreateTransitionKind<CTWork_Trans_RollFlip>(
      slot, parent, "RollFlip", &RollFlipDraw, drawPriority,
      [&](CTWork_Trans_RollFlip* work) { work->Init(duration, kind); });
}
