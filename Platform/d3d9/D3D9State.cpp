// Device state: defaults, state-block masks, copies.
#include <cstring>

#include "d3d9/D3D9Internal.h"

namespace kpd3d {

namespace {

// Render states are DWORDs, so float values are stored by bit pattern: 1.0f becomes 0x3F800000,
// where a plain conversion would give 1.
DWORD FloatBits(float f) {
  DWORD v;
  std::memcpy(&v, &f, 4);
  return v;
}

void Identity(D3DMATRIX* m) {
  std::memset(m, 0, sizeof(*m));
  m->_11 = m->_22 = m->_33 = m->_44 = 1.0f;
}

// The render states that SetPixel selects. SetVertex selects the complement, so a state added here
// leaves the vertex mask, and one missing here, such as D3DRS_CULLMODE, belongs to the vertex
// mask.
constexpr D3DRENDERSTATETYPE kPixelStates[] = {
    D3DRS_ZENABLE,
    D3DRS_FILLMODE,
    D3DRS_SHADEMODE,
    D3DRS_ZWRITEENABLE,
    D3DRS_ALPHATESTENABLE,
    D3DRS_LASTPIXEL,
    D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,
    D3DRS_ZFUNC,
    D3DRS_ALPHAREF,
    D3DRS_ALPHAFUNC,
    D3DRS_DITHERENABLE,
    D3DRS_ALPHABLENDENABLE,
    D3DRS_FOGSTART,
    D3DRS_FOGEND,
    D3DRS_FOGDENSITY,
    D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL,
    D3DRS_STENCILZFAIL,
    D3DRS_STENCILPASS,
    D3DRS_STENCILFUNC,
    D3DRS_STENCILREF,
    D3DRS_STENCILMASK,
    D3DRS_STENCILWRITEMASK,
    D3DRS_TEXTUREFACTOR,
    D3DRS_WRAP0,
    D3DRS_WRAP1,
    D3DRS_WRAP2,
    D3DRS_WRAP3,
    D3DRS_WRAP4,
    D3DRS_WRAP5,
    D3DRS_WRAP6,
    D3DRS_WRAP7,
    D3DRS_COLORWRITEENABLE,
    D3DRS_BLENDOP,
    D3DRS_SCISSORTESTENABLE,
    D3DRS_SLOPESCALEDEPTHBIAS,
    D3DRS_ANTIALIASEDLINEENABLE,
    D3DRS_TWOSIDEDSTENCILMODE,
    D3DRS_CCW_STENCILFAIL,
    D3DRS_CCW_STENCILZFAIL,
    D3DRS_CCW_STENCILPASS,
    D3DRS_CCW_STENCILFUNC,
    D3DRS_COLORWRITEENABLE1,
    D3DRS_COLORWRITEENABLE2,
    D3DRS_COLORWRITEENABLE3,
    D3DRS_BLENDFACTOR,
    D3DRS_SRGBWRITEENABLE,
    D3DRS_DEPTHBIAS,
    D3DRS_WRAP8,
    D3DRS_WRAP9,
    D3DRS_WRAP10,
    D3DRS_WRAP11,
    D3DRS_WRAP12,
    D3DRS_WRAP13,
    D3DRS_WRAP14,
    D3DRS_WRAP15,
    D3DRS_SEPARATEALPHABLENDENABLE,
    D3DRS_SRCBLENDALPHA,
    D3DRS_DESTBLENDALPHA,
    D3DRS_BLENDOPALPHA,
};

}  // namespace

// Maps a Direct3D transform number to an index into DeviceState::transforms, or -1 when there is
// no slot for it, so the result must be tested before indexing. World matrices 256 to 259 have
// slots, and 258 gives kWorld1 + 1; 260 gives -1.
int TransformSlot(D3DTRANSFORMSTATETYPE state) {
  switch (static_cast<DWORD>(state)) {
    case 256: return kWorld;
    case 257:
    case 258:
    case 259: return int(kWorld1 + (DWORD(state) - 257));
    case D3DTS_VIEW: return kView;
    case D3DTS_PROJECTION: return kProjection;
    default:
      if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        return int(kTexture0 + (state - D3DTS_TEXTURE0));
      return -1;
  }
}

void StateMask::SetAll() {
  rs.set();
  tss.set();
  samp.set();
  textures.set();
  transforms.set();
  lights.set();
  lightEnabled.set();
  viewport = material = fvf = pixelShader = psConst = stream = indices = scissor = true;
}

// Only adds bits, so whatever the mask already selected stays selected. Texture bindings are not
// part of the pixel set; their stage and sampler states are.
void StateMask::SetPixel() {
  for (D3DRENDERSTATETYPE s : kPixelStates) rs.set(s);
  for (UINT stage = 0; stage < KP_D3D_STAGES; ++stage)
    for (UINT t = 1; t < KP_D3DTSS_COUNT; ++t)
      if (t != D3DTSS_TEXCOORDINDEX && t != D3DTSS_TEXTURETRANSFORMFLAGS)
        tss.set(stage * KP_D3DTSS_COUNT + t);
  samp.set();
  pixelShader = psConst = true;
}

// Unlike the other groups here, rs is assigned rather than added to, so render-state bits set
// earlier are lost. The two texture-coordinate stage states chosen below are exactly those
// SetPixel leaves out.
void StateMask::SetVertex() {
  std::bitset<KP_D3DRS_COUNT> pixel;
  for (D3DRENDERSTATETYPE s : kPixelStates) pixel.set(s);
  rs = ~pixel;
  for (UINT stage = 0; stage < KP_D3D_STAGES; ++stage) {
    // Stage states are flattened as stage * KP_D3DTSS_COUNT + state, the same index CopyState
    // tests.
    tss.set(stage * KP_D3DTSS_COUNT + D3DTSS_TEXCOORDINDEX);
    tss.set(stage * KP_D3DTSS_COUNT + D3DTSS_TEXTURETRANSFORMFLAGS);
  }
  lights.set();
  lightEnabled.set();
  fvf = true;
}

// Resets a state to Direct3D's defaults. The old object pointers are read and released first, so
// the state must already hold valid or null pointers, never uninitialised memory.
void SetDefaultState(DeviceState* s, const D3DVIEWPORT9& viewport, bool zEnable) {
  ReleaseStateObjects(s);
  // Everything not assigned below stays zero, which is also the right bit pattern for float states
  // that start at 0.0f, such as D3DRS_FOGSTART.
  std::memset(s->rs, 0, sizeof(s->rs));
  DWORD* rs = s->rs;
  rs[D3DRS_ZENABLE] = zEnable ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
  rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONDEGREE] = 3;
  rs[D3DRS_NORMALDEGREE] = 1;
  rs[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
  rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
  rs[D3DRS_ADAPTIVETESS_W] = FloatBits(1.0f);
  rs[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_COLORWRITEENABLE1] = 0xF;
  rs[D3DRS_COLORWRITEENABLE2] = 0xF;
  rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

  std::memset(s->tss, 0, sizeof(s->tss));
  for (UINT stage = 0; stage < KP_D3D_STAGES; ++stage) {
    DWORD* t = s->tss[stage];
    // Only stage 0 is active at first; a disabled colour operation ends the chain at stage 1.
    t[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts with the texture coordinate set of its own number, so stage 2 reads set 2.
    t[D3DTSS_TEXCOORDINDEX] = stage;
    t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  std::memset(s->samp, 0, sizeof(s->samp));
  for (UINT sampler = 0; sampler < KP_D3D_SAMPLERS; ++sampler) {
    DWORD* p = s->samp[sampler];
    p[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    p[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    p[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    p[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    p[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    p[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    p[D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (D3DMATRIX& m : s->transforms) Identity(&m);
  s->viewport = viewport;
  std::memset(&s->material, 0, sizeof(s->material));
  std::memset(s->lights, 0, sizeof(s->lights));
  std::memset(s->lightEnabled, 0, sizeof(s->lightEnabled));
  s->fvf = 0;
  std::memset(s->psConst, 0, sizeof(s->psConst));
  // The buffer reference was already given up by ReleaseStateObjects, so this plain assignment
  // loses none.
  s->stream = StreamSource{};
  // The scissor covers the viewport, turned from size to edges: X 10 and Width 640 give left 10
  // and right 650.
  s->scissor = RECT{LONG(viewport.X), LONG(viewport.Y), LONG(viewport.X + viewport.Width),
                    LONG(viewport.Y + viewport.Height)};
}

// Clears every object pointer a state holds, going through Store so that references are handled
// along with the pointers. A new object member of DeviceState must be added here and in
// CopyWholeState and CopyState too.
void ReleaseStateObjects(DeviceState* s) {
  for (auto& texture : s->textures) Store(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
  Store(s->pixelShader, static_cast<PixelShader*>(nullptr));
  Store(s->stream.buffer, static_cast<VertexBuffer*>(nullptr));
  Store(s->indices, static_cast<IndexBuffer*>(nullptr));
}

// Copies everything at once, without a mask. The raw memcpy moves object pointers without counting
// them, so the references are managed by hand around it.
void CopyWholeState(DeviceState* d, const DeviceState& s) {
  // Copying onto itself must stop here: the release below would clear the very pointers about to
  // be copied.
  if (d == &s) return;
  // The new references are taken before the old ones are released. If both states share a texture
  // and the destination held its last other reference, the opposite order could destroy it before
  // the copy.
  for (auto* texture : s.textures)
    if (texture) texture->AddRef();
  if (s.pixelShader) s.pixelShader->AddRef();
  if (s.stream.buffer) s.stream.buffer->AddRef();
  if (s.indices) s.indices->AddRef();
  ReleaseStateObjects(d);
  // Overwrites pointers that are already null in the destination; the AddRef calls above pay for
  // the ones copied in. The cast to void* avoids a warning about copying raw bytes over a class
  // type.
  std::memcpy(static_cast<void*>(d), &s, sizeof(DeviceState));
}

// Copies just the parts selected by the mask and leaves the rest of the destination alone. Plain
// values are assigned, while object pointers and the stream go through Store, because a bare
// assignment would upset their reference counts.
void CopyState(DeviceState* d, const DeviceState& s, const StateMask& m) {
  for (UINT i = 0; i < KP_D3DRS_COUNT; ++i)
    if (m.rs[i]) d->rs[i] = s.rs[i];
  for (UINT stage = 0; stage < KP_D3D_STAGES; ++stage)
    for (UINT t = 0; t < KP_D3DTSS_COUNT; ++t)
      if (m.tss[stage * KP_D3DTSS_COUNT + t]) d->tss[stage][t] = s.tss[stage][t];
  for (UINT sampler = 0; sampler < KP_D3D_SAMPLERS; ++sampler)
    for (UINT t = 0; t < KP_D3DSAMP_COUNT; ++t)
      if (m.samp[sampler * KP_D3DSAMP_COUNT + t]) d->samp[sampler][t] = s.samp[sampler][t];
  for (UINT i = 0; i < KP_D3D_SAMPLERS; ++i)
    if (m.textures[i]) Store(d->textures[i], s.textures[i]);
  for (UINT i = 0; i < kTransformCount; ++i)
    if (m.transforms[i]) d->transforms[i] = s.transforms[i];
  for (UINT i = 0; i < KP_D3D_LIGHTS; ++i) {
    // A light's description and its on/off flag have separate bits, so either can be copied
    // without the other.
    if (m.lights[i]) d->lights[i] = s.lights[i];
    if (m.lightEnabled[i]) d->lightEnabled[i] = s.lightEnabled[i];
  }
  if (m.viewport) d->viewport = s.viewport;
  if (m.material) d->material = s.material;
  if (m.fvf) d->fvf = s.fvf;
  if (m.pixelShader) Store(d->pixelShader, s.pixelShader);
  if (m.psConst) std::memcpy(d->psConst, s.psConst, sizeof(s.psConst));
  if (m.stream) Store(d->stream, s.stream);
  if (m.indices) Store(d->indices, s.indices);
  if (m.scissor) d->scissor = s.scissor;
}

}  // namespace kpd3d
