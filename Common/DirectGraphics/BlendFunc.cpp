/*
 * Supplies, for each sprite blend mode, the device's render states, the texture stage states and
 * the vertex colour that together produce the effect. The three must come from the same mode,
 * because some modes carry the opacity in the colour's alpha, one in its RGB and one in the alpha
 * test reference. In the stage functions the NT variants ignore the texture and use the diffuse
 * colour alone; their render states and colours equal those of the plain variants.
 * GetSpriteBlendFunc maps a mode number to its shared object.
 */
#include "Common/DirectGraphics/BlendFunc.h"

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace GsBlendFunc {

// One shared object per mode; GetSpriteBlendFunc hands out their addresses, so callers must not
// delete them.
CBlendFunc<Normal> g_Normal;
CBlendFunc<Add> g_Add;
CBlendFunc<Sub> g_Sub;
CBlendFunc<Multi> g_Multi;
CBlendFunc<AlphaKey> g_AlphaKey;

namespace {

// The part of the render states that differs between modes; the alpha test is common to them apart
// from its reference.
struct BlendStates {
  DWORD enable;
  DWORD source;
  DWORD destination;
  DWORD op;
};

// Blend enable, source, destination, operation, then alpha test GREATEREQUAL
// against the reference.
void SetBlendStates(IDirect3DDevice9* device, const BlendStates& s, DWORD alphaRef) {
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, s.enable);
  device->SetRenderState(D3DRS_SRCBLEND, s.source);
  device->SetRenderState(D3DRS_DESTBLEND, s.destination);
  device->SetRenderState(D3DRS_BLENDOP, s.op);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAREF, alphaRef);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
}

// source * alpha + destination * (1 - alpha).
constexpr BlendStates kNormal{TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD};
// source * alpha + destination, so black or fully transparent pixels change nothing.
constexpr BlendStates kAdd{TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD};
// REVSUBTRACT takes the source from the destination: destination - source * alpha.
constexpr BlendStates kSub{TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT};
// source * destination. Alpha has no part in this product, so MakeColorMulti has to put the
// opacity into the colour itself.
constexpr BlendStates kMulti{TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD};
// Blending is off, so the factors have no effect; a pixel is either written whole or dropped by
// the alpha test.
constexpr BlendStates kAlphaKey{FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD};

HRESULT RenderStates(IDirect3DDevice9* device, const BlendStates& s, DWORD alphaRef) {
  KP_FAIL_IF(!device, E_INVALIDARG);
  SetBlendStates(device, s, alphaRef);
  return S_OK;
}

void SetStage(IDirect3DDevice9* device, DWORD stage, DWORD colorOp, DWORD colorArg1,
              DWORD colorArg2, DWORD alphaOp, DWORD alphaArg1, DWORD alphaArg2) {
  device->SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
  device->SetTextureStageState(stage, D3DTSS_COLORARG1, colorArg1);
  device->SetTextureStageState(stage, D3DTSS_COLORARG2, colorArg2);
  device->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
  device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
  device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
}

HRESULT StageTextured(IDirect3DDevice9* device, DWORD stage) {
  KP_FAIL_IF(!device, E_INVALIDARG);
  // Both colour and alpha are texture * diffuse, which lets the vertex colour tint and fade the
  // texture.
  SetStage(device, stage, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE,
           D3DTA_TEXTURE, D3DTA_DIFFUSE);
  return S_OK;
}

HRESULT StageUntextured(IDirect3DDevice9* device, DWORD stage) {
  KP_FAIL_IF(!device, E_INVALIDARG);
  // SELECTARG1 passes the diffuse value through; the second arguments are not used by it.
  SetStage(device, stage, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
           D3DTA_DIFFUSE, D3DTA_CURRENT);
  return S_OK;
}

// Builds D3DCOLOR order, alpha in the top byte: 0x80, 0x11, 0x22, 0x33 give 0x80112233. Just the
// low 8 bits of alpha count.
DWORD Pack(DWORD alpha, BYTE red, BYTE green, BYTE blue) {
  return ((alpha & 0xFFu) << 24) | (static_cast<DWORD>(red) << 16) |
         (static_cast<DWORD>(green) << 8) | blue;
}

// c + (255 − alpha)(255 − c) / 255, kept to 8 bits.
BYTE FadeToWhite(BYTE c, WORD alpha) {
  // White leaves the destination unchanged when multiplied, so fading towards it acts as
  // transparency. For c = 100 and alpha = 128: 127 * 155 / 255 = 77, giving 177; alpha 255 keeps
  // 100 and alpha 0 gives 255.
  const int value = c + ((255 - static_cast<int>(alpha)) * (255 - c)) / 255;
  return static_cast<BYTE>(value & 0xFF);
}

}  // namespace

// --- Render states ---------------------------------------------------------------

HRESULT SetRenderStateNormal(IDirect3DDevice9* device, BYTE) {
  // A reference of 1 drops pixels whose alpha is 0. The BYTE argument is unused here; it matters
  // to the alpha key mode.
  return RenderStates(device, kNormal, 1);
}
HRESULT SetRenderStateNormalNT(IDirect3DDevice9* device, BYTE) {
  return RenderStates(device, kNormal, 1);
}
HRESULT SetRenderStateAdd(IDirect3DDevice9* device, BYTE) { return RenderStates(device, kAdd, 1); }
HRESULT SetRenderStateAddNT(IDirect3DDevice9* device, BYTE) {
  return RenderStates(device, kAdd, 1);
}
HRESULT SetRenderStateSub(IDirect3DDevice9* device, BYTE) { return RenderStates(device, kSub, 1); }
HRESULT SetRenderStateSubNT(IDirect3DDevice9* device, BYTE) {
  return RenderStates(device, kSub, 1);
}
HRESULT SetRenderStateMulti(IDirect3DDevice9* device, BYTE) {
  return RenderStates(device, kMulti, 1);
}
HRESULT SetRenderStateMultiNT(IDirect3DDevice9* device, BYTE) {
  return RenderStates(device, kMulti, 1);
}
HRESULT SetRenderStateAlphaKey(IDirect3DDevice9* device, BYTE alpha) {
  // The sprite's alpha becomes the threshold: with 128, pixels of alpha 128 and above are drawn
  // and the rest are skipped.
  return RenderStates(device, kAlphaKey, alpha);
}
HRESULT SetRenderStateAlphaKeyNT(IDirect3DDevice9* device, BYTE alpha) {
  return RenderStates(device, kAlphaKey, alpha);
}

HRESULT SetRenderStateNegative(IDirect3DDevice9* device, BYTE) {
  KP_FAIL_IF(!device, E_INVALIDARG);
  // The operation comes second here.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // The resulting states equal kNormal with a reference of 1; the inversion comes from the texture
  // stage.
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAREF, 1);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  return S_OK;
}

// --- Stage states ----------------------------------------------------------------

HRESULT SetTextureStageNormal(IDirect3DDevice9* device, DWORD stage) {
  return StageTextured(device, stage);
}
HRESULT SetTextureStageNormalNT(IDirect3DDevice9* device, DWORD stage) {
  return StageUntextured(device, stage);
}
HRESULT SetTextureStageAdd(IDirect3DDevice9* device, DWORD stage) {
  return StageTextured(device, stage);
}
HRESULT SetTextureStageAddNT(IDirect3DDevice9* device, DWORD stage) {
  return StageUntextured(device, stage);
}
HRESULT SetTextureStageSub(IDirect3DDevice9* device, DWORD stage) {
  return StageTextured(device, stage);
}
HRESULT SetTextureStageSubNT(IDirect3DDevice9* device, DWORD stage) {
  return StageUntextured(device, stage);
}
HRESULT SetTextureStageMulti(IDirect3DDevice9* device, DWORD stage) {
  return StageTextured(device, stage);
}
HRESULT SetTextureStageMultiNT(IDirect3DDevice9* device, DWORD stage) {
  return StageUntextured(device, stage);
}
HRESULT SetTextureStageAlphaKey(IDirect3DDevice9* device, DWORD stage) {
  return StageTextured(device, stage);
}
HRESULT SetTextureStageAlphaKeyNT(IDirect3DDevice9* device, DWORD stage) {
  return StageUntextured(device, stage);
}

// Colour is diffuse - colorArg2. With the white diffuse of MakeColorNegative and the texture as
// second argument, a channel of 200 becomes 255 - 200 = 55. Alpha is still a product, so the
// vertex alpha fades the inverted picture.
HRESULT SetTextureStageNegativeArgs(IDirect3DDevice9* device, DWORD stage, DWORD colorArg2,
                                    DWORD alphaArg2) {
  KP_FAIL_IF(!device, E_INVALIDARG);
  SetStage(device, stage, D3DTOP_SUBTRACT, D3DTA_DIFFUSE, colorArg2, D3DTOP_MODULATE, D3DTA_DIFFUSE,
           alphaArg2);
  return S_OK;
}

HRESULT SetTextureStageNegative(IDirect3DDevice9* device, DWORD stage) {
  return SetTextureStageNegativeArgs(device, stage, D3DTA_TEXTURE, D3DTA_TEXTURE);
}

// --- Colours ---------------------------------------------------------------------

HRESULT MakeColorNormal(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha) {
  *out = Pack(alpha, red, green, blue);
  return S_OK;
}
HRESULT MakeColorNormalNT(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha) {
  return MakeColorNormal(out, red, green, blue, alpha);
}

// The opacity is already in the faded channels, so alpha is fixed at 0xFF and the alpha test sees
// the texture's own alpha.
HRESULT MakeColorMulti(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha) {
  *out = Pack(0xFF, FadeToWhite(red, alpha), FadeToWhite(green, alpha), FadeToWhite(blue, alpha));
  return S_OK;
}
HRESULT MakeColorMultiNT(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha) {
  return MakeColorMulti(out, red, green, blue, alpha);
}

// Alpha is ignored because SetRenderStateAlphaKey takes it as the test's reference; 0xFF here
// keeps the texture's alpha undiminished for the comparison.
HRESULT MakeColorAlphaKey(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD) {
  *out = Pack(0xFF, red, green, blue);
  return S_OK;
}
HRESULT MakeColorAlphaKeyNT(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha) {
  return MakeColorAlphaKey(out, red, green, blue, alpha);
}

// The colour arguments are ignored: the stage subtracts from the diffuse colour, so it has to be
// white for a full inversion.
HRESULT MakeColorNegative(DWORD* out, BYTE, BYTE, BYTE, WORD alpha) {
  *out = ((static_cast<DWORD>(alpha) & 0xFFu) << 24) | 0x00FFFFFFu;
  return S_OK;
}

}  // namespace GsBlendFunc

// Modes 0 to 3 and 6 have an object. The null entries hold the places of the other numbers, so the
// caller must expect null for a mode within the range as well.
GsBlendFunc::IBlendFuncBase* GetSpriteBlendFunc(DWORD mode) {
  static GsBlendFunc::IBlendFuncBase* const kTable[kSpriteBlendModeCount] = {
      &GsBlendFunc::g_Normal,
      &GsBlendFunc::g_Add,
      &GsBlendFunc::g_Sub,
      &GsBlendFunc::g_Multi,
      nullptr,
      nullptr,
      &GsBlendFunc::g_AlphaKey,
      nullptr,
      nullptr,
      nullptr};
  // Checked before the table is indexed; an out-of-range mode also gives null.
  KP_FAIL_IF(mode >= kSpriteBlendModeCount, nullptr);
  return kTable[mode];
}
