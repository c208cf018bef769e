/*
 * Draws textured sprites, pairs of split pictures and plain filled rectangles as flat quads whose
 * corners are computed on the CPU. A sprite entry point packs its arguments into one struct and
 * hands it to a runner, which picks a routine from a table indexed by blend mode; fills use a
 * table of their own. The routine works out the corners, sets the device states and draws straight
 * from its local vertex array. A null table entry marks a mode that the entry point does not
 * offer. Render states and viewport stay as the draw left them, while the texture is unbound.
 */
#include "Common/DirectGraphics/Sprite.h"

#include <cmath>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/PixelShader.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/EffectControl/SplitImageQuads.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// The one reference held by this code; null until created and again after release.
IDirect3DVertexBuffer9* g_spriteVertexBuffer = nullptr;

// Below this size on either axis a sprite is not drawn at all. The sign is ignored, so a mirrored
// sprite with a scale of -1 still draws.
constexpr float kMinScale = 0.0001f;

// Everything a routine needs besides the device and the mode.
struct SpriteArgs {
  // Null keeps the viewport that is already set.
  const RECT* clip;
  // Where the sprite's origin point lands on the screen, before any snapping.
  float x;
  float y;
  IDirect3DTexture9* texture;
  // In texels; null means the whole texture.
  const RECT* source;
  // Side of the texture in texels. It divides both u and v, so the texture is taken to be square.
  UINT edge;
  // Offset in unscaled pixels from the sprite's top left corner to its pivot for scaling and
  // rotation.
  float originX;
  float originY;
  float scaleX;
  float scaleY;
  // In radians; a positive angle turns clockwise on the screen, where y grows downward.
  float angle;
  DWORD colour;
  // Values above 255 count as 255.
  WORD alpha;
};

// A routine returns S_FALSE when the scale is too small to draw anything. With snap the corners
// are floored to whole pixels; the split routines floor regardless.
typedef HRESULT (*SpriteRoutine)(IDirect3DDevice9* device, const SpriteArgs& args, bool snap);

// The free functions of a mode that draws through blend functions.
struct BlendKind {
  GsBlendFunc::MakeColorFunc color;
  GsBlendFunc::RenderStateFunc render;    // textured
  GsBlendFunc::RenderStateFunc renderNT;  // untextured
  GsBlendFunc::StageStateFunc stage;      // textured
};

// Row 4 is empty and row 5 has no untextured state function. The routines call these pointers
// unchecked, so the tables below must hold no blend routine for mode 4 and no fill for mode 5.
// Modes from 7 up give null here; the ones in use draw through pixel shaders instead.
const BlendKind* GetBlendKind(DWORD mode) {
  using namespace GsBlendFunc;
  static const BlendKind kKinds[7] = {
      {&MakeColorNormal, &SetRenderStateNormal, &SetRenderStateNormalNT, &SetTextureStageNormal},
      {&MakeColorNormal, &SetRenderStateAdd, &SetRenderStateAddNT, &SetTextureStageAdd},
      {&MakeColorNormal, &SetRenderStateSub, &SetRenderStateSubNT, &SetTextureStageSub},
      {&MakeColorMulti, &SetRenderStateMulti, &SetRenderStateMultiNT, &SetTextureStageMulti},
      {nullptr, nullptr, nullptr, nullptr},
      {&MakeColorNegative, &SetRenderStateNegative, nullptr, &SetTextureStageNegative},
      {&MakeColorAlphaKey, &SetRenderStateAlphaKey, &SetRenderStateAlphaKeyNT,
       &SetTextureStageAlphaKey},
  };
  return mode < 7 ? &kKinds[mode] : nullptr;
}

bool IsZeroScale(float scaleX, float scaleY) {
  return std::fabs(scaleX) < kMinScale || std::fabs(scaleY) < kMinScale;
}

// The vertex colour of a mode from a Windows colour value and an alpha.
DWORD MakeVertexColor(const BlendKind& kind, DWORD colour, WORD alpha) {
  DWORD out = 0;
  // The colour is split from the low byte up: 0x00112233 is passed as 0x33, 0x22, 0x11.
  kind.color(&out, static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8),
             static_cast<BYTE>(colour >> 16), alpha > 255 ? 255 : alpha);
  return out;
}

// Screen edges (half a pixel up and left) and texture coordinates of a sprite.
struct SpriteQuad {
  float left, top, right, bottom;
  float uL, vT, uR, vB;
};

// The corners are those at scale 1 and angle 0; the transform comes later. With x 100.7, originX
// 0.5 and a source 32 wide, snapping gives 100 and 132, which the half pixel turns into 99.5 and
// 131.5. Without snapping the edges are 99.7 and 131.7.
SpriteQuad ComputeQuad(const SpriteArgs& a, bool snap) {
  float sl = 0.0f, st = 0.0f;
  float sr = static_cast<float>(a.edge), sb = static_cast<float>(a.edge);
  if (a.source) {
    sl = static_cast<float>(a.source->left);
    st = static_cast<float>(a.source->top);
    sr = static_cast<float>(a.source->right);
    sb = static_cast<float>(a.source->bottom);
  }
  const float w = sr - sl;
  const float h = sb - st;
  SpriteQuad q;
  if (snap) {
    // Unlike a cast to integer, floor also rounds negative positions down: -0.3 becomes -1, so a
    // sprite sliding out past the left edge keeps moving in even steps.
    q.left = std::floor(a.x - a.originX);
    q.top = std::floor(a.y - a.originY);
    q.right = std::floor(q.left + w);
    q.bottom = std::floor(q.top + h);
  } else {
    q.left = a.x - a.originX;
    q.top = a.y - a.originY;
    q.right = q.left + w;
    q.bottom = q.top + h;
  }
  // Direct3D 9 puts pixel centres at whole coordinates but texel centres at halves, so this shift
  // lines texels up with pixels. Without it an unscaled sprite would blur under linear filtering.
  q.left -= 0.5f;
  q.top -= 0.5f;
  q.right -= 0.5f;
  q.bottom -= 0.5f;
  const float e = static_cast<float>(a.edge);
  // With an edge of 256, a source from 64 to 128 gives u from 0.25 to 0.5.
  q.uL = sl / e;
  q.vT = st / e;
  q.uR = sr / e;
  q.vB = sb / e;
  return q;
}

// Scales by (scaleX, scaleY) and then rotates by the angle about the pivot.
template <class V>
void TransformVertices(V* vertices, int count, float pivotX, float pivotY, float scaleX,
                       float scaleY, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // Example: pivot (10, 10), vertex (20, 10), scale 2 on both axes and a quarter turn. Then dx is
  // 10, m11 is 0 and m12 is 2, so the vertex moves to (10, 30), twice as far out and turned
  // clockwise on the screen.
  const float m11 = scaleX * c, m12 = scaleX * s;
  const float m21 = -scaleY * s, m22 = scaleY * c;
  for (int i = 0; i < count; ++i) {
    // Both differences are taken before x is written, because the new y depends on the old x too.
    const float dx = vertices[i].x - pivotX;
    const float dy = vertices[i].y - pivotY;
    vertices[i].x = pivotX + dx * m11 + dy * m21;
    vertices[i].y = pivotY + dx * m12 + dy * m22;
  }
}

// Called after the mode's state functions where there are any, so these values win over theirs.
// Depth testing is off, so sprites cover each other purely in the order they are drawn.
void SetFixedRenderStates(IDirect3DDevice9* device) {
  device->SetRenderState(D3DRS_CLIPPING, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // No wrapping for the first texture coordinate set; with it, u from 0.1 to 0.9 would be
  // interpolated the short way round through 0.
  device->SetRenderState(D3DRS_WRAP0, 0);
}

// Sets the viewport to the clip rectangle; a failure is logged.
HRESULT ApplyClip(IDirect3DDevice9* device, const RECT* clip) {
  D3DVIEWPORT9 viewport;
  // The viewport fields are unsigned, so a negative left or top would become a huge value. The
  // rectangle must already lie inside the render target, with right and bottom not before left and
  // top.
  viewport.X = static_cast<DWORD>(clip->left);
  viewport.Y = static_cast<DWORD>(clip->top);
  viewport.Width = static_cast<DWORD>(clip->right - clip->left);
  viewport.Height = static_cast<DWORD>(clip->bottom - clip->top);
  viewport.MinZ = 0.0f;
  viewport.MaxZ = 1.0f;
  // The vertices carry rhw and so are already in screen coordinates: the viewport cuts the sprite
  // but does not move it.
  const HRESULT hr = device->SetViewport(&viewport);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// Vertex shader off, textured FVF, the texture, the mode's states, the fixed
// states and the clip. A failed clip unbinds the texture again.
HRESULT PrepareTexturedDraw(IDirect3DDevice9* device, const SpriteArgs& a, const BlendKind& kind) {
  device->SetVertexShader(nullptr);
  device->SetFVF(CTransformVertex::kFVF);
  device->SetTexture(0, a.texture);
  // Capped before the cast, which would keep only the low byte and turn 300 into 44.
  kind.render(device, static_cast<BYTE>(a.alpha > 255 ? 255 : a.alpha));
  kind.stage(device, 0);
  SetFixedRenderStates(device);
  if (a.clip) {
    const HRESULT hr = ApplyClip(device, a.clip);
    if (FAILED(hr)) {
      device->SetTexture(0, nullptr);
      return hr;
    }
  }
  return S_OK;
}

// Runs first in each textured routine, before any device state is touched. A graphics object
// without a device is caught here too. S_FALSE is a success code, so callers must compare with
// S_OK, not use FAILED, to stop a sprite that has nothing to show.
HRESULT CheckSpriteArgs(IDirect3DDevice9* device, const SpriteArgs& a) {
  KP_FAIL_IF(!device || !a.texture, E_INVALIDARG);
  if (IsZeroScale(a.scaleX, a.scaleY)) return S_FALSE;
  return S_OK;
}

// Modes 0 to 3, 5 and 6: two triangles of a list. A repeating sprite draws
// the same quad a second time (RepeatX, RepeatY) pixels further on.
template <DWORD Mode, int RepeatX = 0, int RepeatY = 0>
HRESULT SpriteRoutineOf(IDirect3DDevice9* device, const SpriteArgs& a, bool snap) {
  HRESULT hr = CheckSpriteArgs(device, a);
  if (hr != S_OK) return hr;
  const BlendKind& kind = *GetBlendKind(Mode);
  const DWORD color = MakeVertexColor(kind, a.colour, a.alpha);
  const SpriteQuad q = ComputeQuad(a, snap);

  constexpr int kCopies = (RepeatX != 0 || RepeatY != 0) ? 2 : 1;
  CTransformVertex v[6 * kCopies];
  // The two triangles share the diagonal from top right to bottom left. As a list, not a strip,
  // they can be followed by the copy's triangles in the same draw call.
  CTransformVertex::Set(&v[0], q.left, q.top, 0.0f, 1.0f, color, q.uL, q.vT);
  CTransformVertex::Set(&v[1], q.right, q.top, 0.0f, 1.0f, color, q.uR, q.vT);
  CTransformVertex::Set(&v[2], q.left, q.bottom, 0.0f, 1.0f, color, q.uL, q.vB);
  CTransformVertex::Set(&v[3], q.right, q.top, 0.0f, 1.0f, color, q.uR, q.vT);
  CTransformVertex::Set(&v[4], q.right, q.bottom, 0.0f, 1.0f, color, q.uR, q.vB);
  CTransformVertex::Set(&v[5], q.left, q.bottom, 0.0f, 1.0f, color, q.uL, q.vB);
  // Adding the origin back gives the pivot. With x 100 and originX 16, left is 83.5 and the pivot
  // 99.5, so that point stays put whatever the scale and angle.
  TransformVertices(v, 6, q.left + a.originX, q.top + a.originY, a.scaleX, a.scaleY, a.angle);
  for (int i = 6; i < 6 * kCopies; ++i) {
    // Copied after the transform, so the shift is in exact screen pixels, neither scaled nor
    // rotated.
    v[i] = v[i - 6];
    v[i].x += static_cast<float>(RepeatX);
    v[i].y += static_cast<float>(RepeatY);
  }

  hr = PrepareTexturedDraw(device, a, kind);
  if (FAILED(hr)) return hr;
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2 * kCopies, v, sizeof(CTransformVertex));
  device->SetTexture(0, nullptr);
  return S_OK;
}

// Modes 7, 8 and 9: the texture through pixel shader 2, 3 or 4, unmodulated,
// with whatever blending is in force.
template <DWORD Shader>
HRESULT ShaderRoutineOf(IDirect3DDevice9* device, const SpriteArgs& a, bool snap) {
  HRESULT hr = CheckSpriteArgs(device, a);
  if (hr != S_OK) return hr;
  const SpriteQuad q = ComputeQuad(a, snap);
  CTransformVertex v[4];
  // Strip order: top left, top right, bottom left, bottom right. The sprite's own colour and alpha
  // are not read.
  CTransformVertex::Set(&v[0], q.left, q.top, 0.0f, 1.0f, 0xFFFFFFFFu, q.uL, q.vT);
  CTransformVertex::Set(&v[1], q.right, q.top, 0.0f, 1.0f, 0xFFFFFFFFu, q.uR, q.vT);
  CTransformVertex::Set(&v[2], q.left, q.bottom, 0.0f, 1.0f, 0xFFFFFFFFu, q.uL, q.vB);
  CTransformVertex::Set(&v[3], q.right, q.bottom, 0.0f, 1.0f, 0xFFFFFFFFu, q.uR, q.vB);
  TransformVertices(v, 4, q.left + a.originX, q.top + a.originY, a.scaleX, a.scaleY, a.angle);

  device->SetVertexShader(nullptr);
  // Null while the shader table is not loaded; the sprite then draws through the fixed-function
  // texture stages as they stand.
  device->SetPixelShader(GetPixelShader(Shader));
  device->SetFVF(CTransformVertex::kFVF);
  device->SetTexture(0, a.texture);
  SetFixedRenderStates(device);
  if (a.clip) {
    hr = ApplyClip(device, a.clip);
    if (FAILED(hr)) {
      // Never leave the shader in force for the draws that follow.
      device->SetTexture(0, nullptr);
      device->SetPixelShader(nullptr);
      return hr;
    }
  }
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(CTransformVertex));
  device->SetTexture(0, nullptr);
  device->SetPixelShader(nullptr);
  return S_OK;
}

// The pieces of the two images of a split picture (x, y, width, height).
constexpr SQuadRectF kSplitImageA[4] = {
    {1.0f, 1.0f, 400.0f, 600.0f},
    {1.0f, 603.0f, 400.0f, 420.0f},
    {805.0f, 1.0f, 200.0f, 180.0f},
    {805.0f, 183.0f, 200.0f, 180.0f},
};
// Both images share one texture and fit a side of 1024, the lowest pieces ending at 603 + 420 =
// 1023. Neighbouring pieces lie two texels apart (1 + 400 = 401, the next starts at 403), which
// keeps linear filtering at an edge from reaching the next piece.
constexpr SQuadRectF kSplitImageB[4] = {
    {403.0f, 1.0f, 400.0f, 600.0f},
    {403.0f, 603.0f, 400.0f, 420.0f},
    {805.0f, 365.0f, 200.0f, 180.0f},
    {805.0f, 547.0f, 200.0f, 180.0f},
};

// Quad q (first vertex 4q) as the triangles (4q, 4q+1, 4q+2), (4q+3, 4q+2, 4q+1).
struct SplitIndices {
  // Eight quads of six indices each; quad 1 gets 4, 5, 6, 7, 6, 5.
  WORD values[48];
  constexpr SplitIndices() : values() {
    for (int q = 0; q < 8; ++q) {
      const WORD b = static_cast<WORD>(4 * q);
      const WORD tri[6] = {b,
                           static_cast<WORD>(b + 1),
                           static_cast<WORD>(b + 2),
                           static_cast<WORD>(b + 3),
                           static_cast<WORD>(b + 2),
                           static_cast<WORD>(b + 1)};
      for (int i = 0; i < 6; ++i) values[6 * q + i] = tri[i];
    }
  }
};
constexpr SplitIndices kSplitIndices;

// Draws two split pictures, side by side or one above the other, in a single call with the same
// colour and alpha. The position is always floored to whole pixels. The source rectangle and the
// angle are not read, and the scale is only tested for being near zero.
template <DWORD Mode, bool Vertical>
HRESULT SplitPairRoutineOf(IDirect3DDevice9* device, const SpriteArgs& a, bool /*snap*/) {
  HRESULT hr = CheckSpriteArgs(device, a);
  if (hr != S_OK) return hr;
  const BlendKind& kind = *GetBlendKind(Mode);
  const DWORD color = MakeVertexColor(kind, a.colour, a.alpha);
  const float left = std::floor(a.x - a.originX);
  const float top = std::floor(a.y - a.originY);

  CTransformVertex quads[8][4];
  // Quads 0 to 3 hold the first picture and 4 to 7 the second, which starts 1024 pixels to the
  // right or 576 pixels down.
  LayoutSplitImageQuads(quads, left, top);
  if (Vertical)
    LayoutSplitImageQuads(quads + 4, left, top + 576.0f);
  else
    LayoutSplitImageQuads(quads + 4, left + 1024.0f, top);
  const INT edge = static_cast<INT>(a.edge);
  SetSplitImageQuadUV(quads, edge, edge, kSplitImageA);
  SetSplitImageQuadUV(quads + 4, edge, edge, kSplitImageB);
  for (auto& quad : quads)
    for (CTransformVertex& vertex : quad) vertex.color = color;

  hr = PrepareTexturedDraw(device, a, kind);
  if (FAILED(hr)) return hr;
  // The nested array is contiguous, so it serves as a flat run of 8 x 4 = 32 vertices, and the 48
  // indices make 16 triangles.
  device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 32, 16, kSplitIndices.values,
                                 D3DFMT_INDEX16, quads, sizeof(CTransformVertex));
  device->SetTexture(0, nullptr);
  return S_OK;
}

// Modes 0 to 3 and 6: an untextured quad at depth 0.5.
template <DWORD Mode>
HRESULT FillRoutineOf(IDirect3DDevice9* device, const RECT* rect, INT originX, INT originY,
                      float scaleX, float scaleY, float angle, DWORD colour, WORD alpha) {
  // A fill has no scale test like that of the sprites; a zero scale simply shrinks the quad to
  // nothing.
  KP_FAIL_IF(!device || !rect, E_INVALIDARG);
  const BlendKind& kind = *GetBlendKind(Mode);
  const WORD clamped = alpha > 255 ? 255 : alpha;
  const DWORD color = MakeVertexColor(kind, colour, clamped);
  const float ox = static_cast<float>(originX);
  const float oy = static_cast<float>(originY);
  // The rectangle's top left corner says where the origin lands, as x and y do for a sprite. A
  // rectangle from 10 to 110 with originX 50 runs from -40.5 to 59.5, and its pivot is at 9.5.
  const float left = std::floor(static_cast<float>(rect->left) - ox);
  const float top = std::floor(static_cast<float>(rect->top) - oy);
  const float right = std::floor(left + static_cast<float>(rect->right - rect->left)) - 0.5f;
  const float bottom = std::floor(top + static_cast<float>(rect->bottom - rect->top)) - 0.5f;
  const float l = left - 0.5f;
  const float t = top - 0.5f;

  CTransformVertexNT v[6];
  const float xs[6] = {l, right, l, right, right, l};
  const float ys[6] = {t, t, bottom, t, bottom, bottom};
  for (int i = 0; i < 6; ++i) {
    v[i].x = xs[i];
    v[i].y = ys[i];
    v[i].z = 0.5f;
    v[i].rhw = 1.0f;
    v[i].color = color;
  }
  TransformVertices(v, 6, l + ox, t + oy, scaleX, scaleY, angle);

  device->SetVertexShader(nullptr);
  device->SetFVF(CTransformVertexNT::kFVF);
  // Keeps a texture left bound by earlier drawing out of the fill.
  device->SetTexture(0, nullptr);
  kind.renderNT(device, static_cast<BYTE>(clamped));
  kind.stage(device, 0);
  SetFixedRenderStates(device);
  // The viewport is left alone, so a clip set by an earlier sprite still cuts the fill.
  const HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(CTransformVertexNT));
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// Fills take a rectangle and neither texture nor clip, hence a signature of their own instead of
// SpriteArgs.
typedef HRESULT (*FillRoutine)(IDirect3DDevice9* device, const RECT* rect, INT originX, INT originY,
                               float scaleX, float scaleY, float angle, DWORD colour, WORD alpha);

// Indexed by blend mode. The shader routines carry a shader number counted from 1, so mode 7 uses
// shader 2, the second entry of the shader table. Mode 4 has no routine in this table or the ones
// below.
constexpr SpriteRoutine kSpriteRoutines[kSpriteBlendModeCount] = {
    &SpriteRoutineOf<0>,
    &SpriteRoutineOf<1>,
    &SpriteRoutineOf<2>,
    &SpriteRoutineOf<3>,
    nullptr,
    &SpriteRoutineOf<5>,
    &SpriteRoutineOf<6>,
    &ShaderRoutineOf<2>,
    &ShaderRoutineOf<3>,
    &ShaderRoutineOf<4>,
};
// The same routines, but mode 5 is not offered for unsnapped sprites.
constexpr SpriteRoutine kSpriteFRoutines[kSpriteBlendModeCount] = {
    &SpriteRoutineOf<0>,
    &SpriteRoutineOf<1>,
    &SpriteRoutineOf<2>,
    &SpriteRoutineOf<3>,
    nullptr,
    nullptr,
    &SpriteRoutineOf<6>,
    &ShaderRoutineOf<2>,
    &ShaderRoutineOf<3>,
    &ShaderRoutineOf<4>,
};
// The pixel shader modes 7 to 9 have no split form.
constexpr SpriteRoutine kSplitHRoutines[kSpriteBlendModeCount] = {
    &SplitPairRoutineOf<0, false>,
    &SplitPairRoutineOf<1, false>,
    &SplitPairRoutineOf<2, false>,
    &SplitPairRoutineOf<3, false>,
    nullptr,
    &SplitPairRoutineOf<5, false>,
    &SplitPairRoutineOf<6, false>,
    nullptr,
    nullptr,
    nullptr,
};
constexpr SpriteRoutine kSplitVRoutines[kSpriteBlendModeCount] = {
    &SplitPairRoutineOf<0, true>,
    &SplitPairRoutineOf<1, true>,
    &SplitPairRoutineOf<2, true>,
    &SplitPairRoutineOf<3, true>,
    nullptr,
    &SplitPairRoutineOf<5, true>,
    &SplitPairRoutineOf<6, true>,
    nullptr,
    nullptr,
    nullptr,
};
// The second template argument places the copy 1024 pixels to the right.
constexpr SpriteRoutine kRepeatXRoutines[kSpriteBlendModeCount] = {
    &SpriteRoutineOf<0, 1024>,
    &SpriteRoutineOf<1, 1024>,
    &SpriteRoutineOf<2, 1024>,
    &SpriteRoutineOf<3, 1024>,
    nullptr,
    &SpriteRoutineOf<5, 1024>,
    &SpriteRoutineOf<6, 1024>,
    nullptr,
    nullptr,
    nullptr,
};
// Here the copy keeps its x and goes 576 pixels down.
constexpr SpriteRoutine kRepeatYRoutines[kSpriteBlendModeCount] = {
    &SpriteRoutineOf<0, 0, 576>,
    &SpriteRoutineOf<1, 0, 576>,
    &SpriteRoutineOf<2, 0, 576>,
    &SpriteRoutineOf<3, 0, 576>,
    nullptr,
    &SpriteRoutineOf<5, 0, 576>,
    &SpriteRoutineOf<6, 0, 576>,
    nullptr,
    nullptr,
    nullptr,
};
// Mode 5 has to stay null: its blend row has no untextured state function, and the fill routine
// would call a null pointer.
constexpr FillRoutine kFillRoutines[kSpriteBlendModeCount] = {
    &FillRoutineOf<0>, &FillRoutineOf<1>, &FillRoutineOf<2>, &FillRoutineOf<3>, nullptr,
    nullptr,           &FillRoutineOf<6>, nullptr,           nullptr,           nullptr,
};

// Picks the routine of a mode and runs it; bad modes and failures are logged.
HRESULT RunSprite(const SpriteRoutine* table, IDirect3DDevice9* device, const SpriteArgs& a,
                  DWORD mode, bool snap) {
  // The range test must come first, because the next check already indexes the table.
  KP_FAIL_IF(mode >= kSpriteBlendModeCount, E_INVALIDARG);
  KP_FAIL_IF(!table[mode], E_NOTIMPL);
  const HRESULT hr = table[mode](device, a, snap);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  // S_FALSE passes through here and tells the caller that nothing was drawn.
  return hr;
}

// Makes the same checks as RunSprite in the same order, but logs through LogHResult with an
// explicit level and text. The snap value it passes has no effect on the split routines.
HRESULT RunSplitPair(const SpriteRoutine* table, IDirect3DDevice9* device, const SpriteArgs& a,
                     DWORD mode) {
  HRESULT hr = S_OK;
  if (mode >= kSpriteBlendModeCount)
    hr = E_INVALIDARG;
  else if (!table[mode])
    hr = E_NOTIMPL;
  if (FAILED(hr)) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  hr = table[mode](device, a, true);
  if (FAILED(hr)) return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  return hr;
}

}  // namespace

// --- Entry points ------------------------------------------------------------------

HRESULT DrawSpriteOnDevice(IDirect3DDevice9* device, const RECT* clip, INT x, INT y,
                           IDirect3DTexture9* texture, const RECT* source, UINT edge, float originX,
                           float originY, float scaleX, float scaleY, float angle, DWORD colour,
                           WORD alpha, DWORD mode) {
  // The position is whole, but the origin may be fractional, so this path still asks for snapping.
  const SpriteArgs a{clip,
                     static_cast<float>(x),
                     static_cast<float>(y),
                     texture,
                     source,
                     edge,
                     originX,
                     originY,
                     scaleX,
                     scaleY,
                     angle,
                     colour,
                     alpha};
  return RunSprite(kSpriteRoutines, device, a, mode, true);
}

// Keeps fractions of a pixel in the position, so slow movement does not jump from pixel to pixel.
HRESULT DrawSpriteFOnDevice(IDirect3DDevice9* device, const RECT* clip, float x, float y,
                            IDirect3DTexture9* texture, const RECT* source, UINT edge,
                            float originX, float originY, float scaleX, float scaleY, float angle,
                            DWORD colour, WORD alpha, DWORD mode) {
  const SpriteArgs a{clip,    x,      y,      texture, source, edge, originX,
                     originY, scaleX, scaleY, angle,   colour, alpha};
  return RunSprite(kSpriteFRoutines, device, a, mode, false);
}

// The texture's width serves as the edge for both axes. A failure is logged again at each level it
// passes through, so the log shows the path of the call.
HRESULT DrawSprite(CGraphics* graphics, const RECT* clip, INT x, INT y, CTexture* texture,
                   const RECT* source, float originX, float originY, float scaleX, float scaleY,
                   float angle, DWORD colour, WORD alpha, DWORD mode) {
  KP_FAIL_IF(!graphics || !texture, E_INVALIDARG);
  const HRESULT hr = DrawSpriteOnDevice(graphics->GetDevice(), clip, x, y, GsGetD3DObject(texture),
                                        source, GsGetWidth(texture), originX, originY, scaleX,
                                        scaleY, angle, colour, alpha, mode);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return hr;
}

namespace {

// Shared body of the two repeating entry points, which differ only in the table they pass.
HRESULT DrawSpriteFrom(const SpriteRoutine* table, CGraphics* graphics, const RECT* clip, INT x,
                       INT y, CTexture* texture, const RECT* source, float originX, float originY,
                       float scaleX, float scaleY, float angle, DWORD colour, WORD alpha,
                       DWORD mode) {
  KP_FAIL_IF(!graphics || !texture, E_INVALIDARG);
  const SpriteArgs a{clip,
                     static_cast<float>(x),
                     static_cast<float>(y),
                     GsGetD3DObject(texture),
                     source,
                     GsGetWidth(texture),
                     originX,
                     originY,
                     scaleX,
                     scaleY,
                     angle,
                     colour,
                     alpha};
  const HRESULT hr = RunSprite(table, graphics->GetDevice(), a, mode, true);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return hr;
}

}  // namespace

// Suits a picture that scrolls sideways: 1024 wide at x -300, the first copy ends at 724, where
// the second begins, so a screen 1024 wide stays covered.
HRESULT DrawSpriteRepeatX(CGraphics* graphics, const RECT* clip, INT x, INT y, CTexture* texture,
                          const RECT* source, float originX, float originY, float scaleX,
                          float scaleY, float angle, DWORD colour, WORD alpha, DWORD mode) {
  return DrawSpriteFrom(kRepeatXRoutines, graphics, clip, x, y, texture, source, originX, originY,
                        scaleX, scaleY, angle, colour, alpha, mode);
}

// The same downward: a picture 576 high at y -200 ends at 376, and the copy goes on from there to
// 952.
HRESULT DrawSpriteRepeatY(CGraphics* graphics, const RECT* clip, INT x, INT y, CTexture* texture,
                          const RECT* source, float originX, float originY, float scaleX,
                          float scaleY, float angle, DWORD colour, WORD alpha, DWORD mode) {
  return DrawSpriteFrom(kRepeatYRoutines, graphics, clip, x, y, texture, source, originX, originY,
                        scaleX, scaleY, angle, colour, alpha, mode);
}

HRESULT DrawSpriteF(CGraphics* graphics, const RECT* clip, float x, float y, CTexture* texture,
                    const RECT* source, float originX, float originY, float scaleX, float scaleY,
                    float angle, DWORD colour, WORD alpha, DWORD mode) {
  KP_FAIL_IF(!graphics || !texture, E_INVALIDARG);
  const HRESULT hr = DrawSpriteFOnDevice(graphics->GetDevice(), clip, x, y, GsGetD3DObject(texture),
                                         source, GsGetWidth(texture), originX, originY, scaleX,
                                         scaleY, angle, colour, alpha, mode);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return hr;
}

// Here x and y, less the origin, place the first picture; the second follows on its right.
HRESULT DrawSplitImagePairHOnDevice(IDirect3DDevice9* device, const RECT* clip, INT x, INT y,
                                    IDirect3DTexture9* texture, const RECT* source, UINT edge,
                                    float originX, float originY, float scaleX, float scaleY,
                                    float angle, DWORD colour, WORD alpha, DWORD mode) {
  const SpriteArgs a{clip,
                     static_cast<float>(x),
                     static_cast<float>(y),
                     texture,
                     source,
                     edge,
                     originX,
                     originY,
                     scaleX,
                     scaleY,
                     angle,
                     colour,
                     alpha};
  return RunSplitPair(kSplitHRoutines, device, a, mode);
}

// As the H form, but with the second picture below the first.
HRESULT DrawSplitImagePairVOnDevice(IDirect3DDevice9* device, const RECT* clip, INT x, INT y,
                                    IDirect3DTexture9* texture, const RECT* source, UINT edge,
                                    float originX, float originY, float scaleX, float scaleY,
                                    float angle, DWORD colour, WORD alpha, DWORD mode) {
  const SpriteArgs a{clip,
                     static_cast<float>(x),
                     static_cast<float>(y),
                     texture,
                     source,
                     edge,
                     originX,
                     originY,
                     scaleX,
                     scaleY,
                     angle,
                     colour,
                     alpha};
  return RunSplitPair(kSplitVRoutines, device, a, mode);
}

// Checks the mode itself, since RunSprite only takes sprite tables: out of range gives
// E_INVALIDARG, a mode without a fill E_NOTIMPL.
HRESULT DrawFillRectOnDevice(IDirect3DDevice9* device, const RECT* rect, INT originX, INT originY,
                             float scaleX, float scaleY, float angle, DWORD colour, WORD alpha,
                             DWORD mode) {
  KP_FAIL_IF(mode >= kSpriteBlendModeCount, E_INVALIDARG);
  KP_FAIL_IF(!kFillRoutines[mode], E_NOTIMPL);
  const HRESULT hr =
      kFillRoutines[mode](device, rect, originX, originY, scaleX, scaleY, angle, colour, alpha);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return hr;
}

HRESULT DrawFillRect(CGraphics* graphics, const RECT* rect, INT originX, INT originY, float scaleX,
                     float scaleY, float angle, DWORD colour, WORD alpha, DWORD mode) {
  KP_FAIL_IF(!graphics, E_INVALIDARG);
  // Used when rect is null, so that the fill covers the whole screen.
  const RECT screen{0, 0, static_cast<LONG>(graphics->GetScreenWidth()),
                    static_cast<LONG>(graphics->GetScreenHeight())};
  const HRESULT hr = DrawFillRectOnDevice(graphics->GetDevice(), rect ? rect : &screen, originX,
                                          originY, scaleX, scaleY, angle, colour, alpha, mode);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

// --- The sprite vertex buffer ------------------------------------------------------

bool CreateSpriteVertexBuffer(CGraphics* graphics) {
  // Keeps a repeated call from leaking the old buffer, and leaves the pointer null if creation
  // fails.
  ReleaseSpriteVertexBuffer();
  IDirect3DDevice9* device = graphics ? graphics->GetDevice() : nullptr;
  KP_FAIL_IF(!device, false);
  IDirect3DVertexBuffer9* buffer = nullptr;
  // Room for one quad as a triangle list of six vertices. A buffer in system memory survives a
  // device reset, unlike one in the default pool.
  KP_FAIL_IF_FAILED(
      device->CreateVertexBuffer(6 * sizeof(CTransformVertex), 0, CTransformVertex::kFVF,
                                 D3DPOOL_SYSTEMMEM, &buffer, nullptr),
      false);
  g_spriteVertexBuffer = buffer;
  return true;
}

// Clearing the pointer makes a second call do nothing.
void ReleaseSpriteVertexBuffer() {
  if (g_spriteVertexBuffer) {
    g_spriteVertexBuffer->Release();
    g_spriteVertexBuffer = nullptr;
  }
}

// Hands out a borrowed pointer without adding a reference; it must not be kept past the next
// create or release.
IDirect3DVertexBuffer9* GetSpriteVertexBuffer() { return g_spriteVertexBuffer; }
