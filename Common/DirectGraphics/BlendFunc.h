// The blend kinds of 2D drawing. Each kind is a fixed set of render states and
// texture-stage states plus a rule that turns a colour and an alpha into the
// vertex colour, for textured drawing (texture modulated by the vertex colour)
// and for untextured drawing (the vertex colour alone). Each kind exists as
// free functions and, for the five functor kinds, as a global functor object
// that the sprite batch and the window frames select by sprite blend mode.
//
// The functions set device state and leave it set; nothing is restored.
#pragma once

#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

// Sprite blend modes.
enum SpriteBlendMode : DWORD {
  kSpriteBlendNormal = 0,
  kSpriteBlendAdd = 1,
  kSpriteBlendSub = 2,
  kSpriteBlendMulti = 3,
  kSpriteBlendNone = 4,  // refused everywhere
  kSpriteBlendNegative = 5,
  kSpriteBlendAlphaKey = 6,
  kSpriteBlendGrayscale = 7,
  kSpriteBlendSepia = 8,
  kSpriteBlendChroma = 9,
  kSpriteBlendModeCount = 10,
};

namespace GsBlendFunc {

// Render-state functions: (device, alpha); only the alpha key uses the alpha
// (as the alpha reference). Stage-state functions: (device, stage). Both log
// "error" and give E_INVALIDARG for a null device, else S_OK whatever the device
// answers. Colour functions: (out D3DCOLOR, red, green, blue, alpha) -> S_OK;
// callers clamp the alpha to 255.
typedef HRESULT (*RenderStateFunc)(IDirect3DDevice9* device, BYTE alpha);
typedef HRESULT (*StageStateFunc)(IDirect3DDevice9* device, DWORD stage);
typedef HRESULT (*MakeColorFunc)(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha);

HRESULT SetRenderStateNormal(IDirect3DDevice9* device, BYTE alpha);
HRESULT SetRenderStateNormalNT(IDirect3DDevice9* device, BYTE alpha);
HRESULT SetRenderStateAdd(IDirect3DDevice9* device, BYTE alpha);
HRESULT SetRenderStateAddNT(IDirect3DDevice9* device, BYTE alpha);
HRESULT SetRenderStateSub(IDirect3DDevice9* device, BYTE alpha);
HRESULT SetRenderStateSubNT(IDirect3DDevice9* device, BYTE alpha);
HRESULT SetRenderStateMulti(IDirect3DDevice9* device, BYTE alpha);
HRESULT SetRenderStateMultiNT(IDirect3DDevice9* device, BYTE alpha);
HRESULT SetRenderStateAlphaKey(IDirect3DDevice9* device, BYTE alpha);
HRESULT SetRenderStateAlphaKeyNT(IDirect3DDevice9* device, BYTE alpha);
HRESULT SetRenderStateNegative(IDirect3DDevice9* device, BYTE alpha);

// Textured: texture × diffuse for colour and alpha. Untextured: the diffuse
// colour alone. Negative: diffuse − texture for colour, diffuse × texture for
// alpha.
HRESULT SetTextureStageNormal(IDirect3DDevice9* device, DWORD stage);
HRESULT SetTextureStageNormalNT(IDirect3DDevice9* device, DWORD stage);
HRESULT SetTextureStageAdd(IDirect3DDevice9* device, DWORD stage);
HRESULT SetTextureStageAddNT(IDirect3DDevice9* device, DWORD stage);
HRESULT SetTextureStageSub(IDirect3DDevice9* device, DWORD stage);
HRESULT SetTextureStageSubNT(IDirect3DDevice9* device, DWORD stage);
HRESULT SetTextureStageMulti(IDirect3DDevice9* device, DWORD stage);
HRESULT SetTextureStageMultiNT(IDirect3DDevice9* device, DWORD stage);
HRESULT SetTextureStageAlphaKey(IDirect3DDevice9* device, DWORD stage);
HRESULT SetTextureStageAlphaKeyNT(IDirect3DDevice9* device, DWORD stage);
HRESULT SetTextureStageNegative(IDirect3DDevice9* device, DWORD stage);
// The negative stage states with the second colour and alpha arguments given.
HRESULT SetTextureStageNegativeArgs(IDirect3DDevice9* device, DWORD stage, DWORD colorArg2,
                                    DWORD alphaArg2);

// Normal (also Add and Sub): the alpha's low byte on top, then red, green, blue.
HRESULT MakeColorNormal(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha);
HRESULT MakeColorNormalNT(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha);
// Multi: each channel c becomes c + (255 − alpha)(255 − c) / 255, alpha byte
// 0xFF, so alpha 0 gives white (no change under multiplication).
HRESULT MakeColorMulti(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha);
HRESULT MakeColorMultiNT(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha);
// AlphaKey: opaque colour; the alpha goes to the alpha reference instead.
HRESULT MakeColorAlphaKey(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha);
HRESULT MakeColorAlphaKeyNT(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha);
// Negative: the alpha on top of white.
HRESULT MakeColorNegative(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha);

class IBlendFuncBase {
 public:
  virtual HRESULT SetRenderState(IDirect3DDevice9* device, BYTE alpha) = 0;
  virtual HRESULT SetTextureStageState(IDirect3DDevice9* device, DWORD stage) = 0;
  virtual HRESULT MakeColor(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha) = 0;
  virtual HRESULT SetRenderStateNT(IDirect3DDevice9* device, BYTE alpha) = 0;
  virtual HRESULT SetTextureStageStateNT(IDirect3DDevice9* device, DWORD stage) = 0;
  virtual HRESULT MakeColorNT(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha) = 0;

 protected:
  ~IBlendFuncBase() = default;
};

struct Normal {};
struct Add {};
struct Sub {};
struct Multi {};
struct AlphaKey {};

// The free functions of a functor kind.
template <class Tag>
struct BlendKindFunctions;

#define KP_BLEND_KIND_FUNCTIONS(Tag, render, stage, color)                    \
  template <>                                                                 \
  struct BlendKindFunctions<Tag> {                                            \
    static constexpr RenderStateFunc kRender = &SetRenderState##render;       \
    static constexpr StageStateFunc kStage = &SetTextureStage##stage;         \
    static constexpr MakeColorFunc kColor = &MakeColor##color;                \
    static constexpr RenderStateFunc kRenderNT = &SetRenderState##render##NT; \
    static constexpr StageStateFunc kStageNT = &SetTextureStage##stage##NT;   \
    static constexpr MakeColorFunc kColorNT = &MakeColor##color##NT;          \
  };
KP_BLEND_KIND_FUNCTIONS(Normal, Normal, Normal, Normal)
KP_BLEND_KIND_FUNCTIONS(Add, Add, Add, Normal)
KP_BLEND_KIND_FUNCTIONS(Sub, Sub, Sub, Normal)
KP_BLEND_KIND_FUNCTIONS(Multi, Multi, Multi, Multi)
KP_BLEND_KIND_FUNCTIONS(AlphaKey, AlphaKey, AlphaKey, AlphaKey)
#undef KP_BLEND_KIND_FUNCTIONS

template <class Tag>
class CBlendFunc : public IBlendFuncBase {
 public:
  typedef BlendKindFunctions<Tag> F;
  HRESULT SetRenderState(IDirect3DDevice9* device, BYTE alpha) override {
    return F::kRender(device, alpha);
  }
  HRESULT SetTextureStageState(IDirect3DDevice9* device, DWORD stage) override {
    return F::kStage(device, stage);
  }
  HRESULT MakeColor(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha) override {
    return F::kColor(out, red, green, blue, alpha);
  }
  HRESULT SetRenderStateNT(IDirect3DDevice9* device, BYTE alpha) override {
    return F::kRenderNT(device, alpha);
  }
  HRESULT SetTextureStageStateNT(IDirect3DDevice9* device, DWORD stage) override {
    return F::kStageNT(device, stage);
  }
  HRESULT MakeColorNT(DWORD* out, BYTE red, BYTE green, BYTE blue, WORD alpha) override {
    return F::kColorNT(out, red, green, blue, alpha);
  }
};

// One stateless functor per kind, alive for the whole run.
extern CBlendFunc<Normal> g_Normal;
extern CBlendFunc<Add> g_Add;
extern CBlendFunc<Sub> g_Sub;
extern CBlendFunc<Multi> g_Multi;
extern CBlendFunc<AlphaKey> g_AlphaKey;

}  // namespace GsBlendFunc

// The functor of a sprite blend mode: Normal, Add, Sub, Multi for 0..3,
// AlphaKey for 6, null for 4, 5, 7, 8, 9; a mode of 10 or more logs "error" and
// gives null.
GsBlendFunc::IBlendFuncBase* GetSpriteBlendFunc(DWORD mode);
