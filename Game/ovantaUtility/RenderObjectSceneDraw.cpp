// Drawing the render list with the fixed-function pipeline: three passes per
// object (opaque, alpha-blended, additive and multiplicative subsets), every
// state through the cache.
#include <cstring>

#include "Common/DirectGraphics/Texture.h"
#include "Game/ovantaUtility/RenderObjectScene.h"
#include "Game/ovantaUtility/SceneStateCache.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// The near layer's projection depth entries: near 20, far 20000.
constexpr DWORD kNearLayerM33 = 0x3F8020CD;
// Both entries are float bits for a left-handed perspective matrix. With near 20 and far 20000,
// _33 is 20000 / 19980, about 1.001, and _43 is -20 times that, about -20.02.
constexpr DWORD kNearLayerM43 = 0xC1A02900;
// DrawSubset tests these against a material's blend-class bits. Zero selects subsets with no such
// bit, and 0x60000 holds two bits so that one pass serves two classes.
constexpr DWORD kPassMasks[3] = {0, 0x10000, 0x60000};

// Copies the bit pattern instead of converting the number, so 0x3F800000 gives 1.0. memcpy avoids
// the aliasing trouble of a pointer cast.
float FloatBits(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

IDirect3DBaseTexture9* D3DTexture(CVTexture* texture) { return GsGetD3DObject(texture); }

// Multiplies the texture colour by colorArg2. With alpha false the alpha operation is disabled and
// its two arguments are left unwritten. The first failing call stops the chain and its code is
// returned.
HRESULT Stage0(CSceneStateCache* c, DWORD colorArg2, bool alpha) {
  HRESULT hr = c->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  if (SUCCEEDED(hr)) hr = c->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  if (SUCCEEDED(hr)) hr = c->SetTextureStageState(0, D3DTSS_COLORARG2, colorArg2);
  if (!alpha)
    return SUCCEEDED(hr) ? c->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE) : hr;
  if (SUCCEEDED(hr)) hr = c->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  if (SUCCEEDED(hr)) hr = c->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  if (SUCCEEDED(hr)) hr = c->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  return hr;
}

// Writes the stage 0 and blending states for one subset. An object without OBJECT_MATERIAL returns
// early, so cull, fill, shade, depth-write and blend states stay as the previous draw left them.
HRESULT ApplyStage0States(CSceneStateCache* c, const SRenderObject& object,
                          const SSceneMaterial& material) {
  if (!(object.flags & OBJECT_MATERIAL)) {
    const HRESULT hr = c->SetTexture(0, nullptr);
    return SUCCEEDED(hr) ? Stage0(c, D3DTA_CURRENT, false) : hr;
  }
  const DWORD m = material.flags;
  HRESULT hr =
      c->SetRenderState(D3DRS_CULLMODE, (m & MATERIAL_NO_CULL) ? D3DCULL_NONE : D3DCULL_CCW);
  if (SUCCEEDED(hr))
    hr = c->SetRenderState(D3DRS_FILLMODE,
                           (m & MATERIAL_WIREFRAME) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  if (SUCCEEDED(hr))
    hr = c->SetRenderState(D3DRS_SHADEMODE,
                           (m & MATERIAL_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
  if (SUCCEEDED(hr)) hr = c->SetMaterial(&material.material);
  // Wireframe materials are drawn untextured even when the object has a stage 0 texture.
  const bool textured = (object.flags & OBJECT_STAGE0_TEXTURE) && !(m & MATERIAL_WIREFRAME);
  if (SUCCEEDED(hr)) hr = c->SetTexture(0, textured ? D3DTexture(material.textures[0]) : nullptr);
  if (FAILED(hr)) return hr;
  const DWORD depthWrite = (object.flags & OBJECT_DEPTH_WRITE) ? TRUE : FALSE;
  DWORD zwrite = depthWrite, source = D3DBLEND_SRCALPHA, destination = D3DBLEND_INVSRCALPHA;
  const bool blended = (m & (MATERIAL_ALPHA_BLEND | MATERIAL_ADDITIVE | MATERIAL_MULTIPLY)) != 0;
  // The empty branch keeps the defaults above and gives alpha blending priority: a material with
  // both the alpha and additive bits uses SRCALPHA / INVSRCALPHA and keeps the object's depth
  // writing.
  if (m & MATERIAL_ALPHA_BLEND) {
  } else if (m & MATERIAL_ADDITIVE) {
    zwrite = FALSE;
    destination = D3DBLEND_ONE;
  } else if (m & MATERIAL_MULTIPLY) {
    zwrite = FALSE;
    // Zero times source plus destination times source colour leaves the product: a destination of
    // 0.5 under a source of 0.5 becomes 0.25.
    source = D3DBLEND_ZERO;
    destination = D3DBLEND_SRCCOLOR;
  }
  hr = c->SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
  if (SUCCEEDED(hr)) hr = c->SetRenderState(D3DRS_SRCBLEND, source);
  if (SUCCEEDED(hr)) hr = c->SetRenderState(D3DRS_DESTBLEND, destination);
  if (SUCCEEDED(hr)) hr = c->SetRenderState(D3DRS_ALPHABLENDENABLE, blended ? TRUE : FALSE);
  if (SUCCEEDED(hr)) hr = c->SetRenderState(D3DRS_ALPHATESTENABLE, blended ? TRUE : FALSE);
  if (SUCCEEDED(hr))
    hr = c->SetRenderState(D3DRS_ALPHAFUNC, blended ? D3DCMP_GREATEREQUAL : D3DCMP_ALWAYS);
  // With the GREATEREQUAL test, blended pixels whose alpha is below 16 of 255 are dropped before
  // they reach the colour or depth buffer.
  if (SUCCEEDED(hr)) hr = c->SetRenderState(D3DRS_ALPHAREF, blended ? 16 : 255);
  if (FAILED(hr)) return hr;
  return blended ? Stage0(c, D3DTA_DIFFUSE, true) : Stage0(c, D3DTA_CURRENT, false);
}

// Stage 1 needs a material, both texture flags and a second texture. If one is missing the stage
// is switched off explicitly, because the previous subset may have left it on.
HRESULT ApplyStage1States(CSceneStateCache* c, const SRenderObject& object,
                          const SSceneMaterial& material) {
  constexpr DWORD kBits = OBJECT_MATERIAL | OBJECT_STAGE0_TEXTURE | OBJECT_STAGE1_TEXTURE;
  if ((object.flags & kBits) != kBits || !material.textures[1]) {
    const HRESULT hr = c->SetTexture(1, nullptr);
    return SUCCEEDED(hr) ? c->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE) : hr;
  }
  const DWORD m = material.flags;
  // The first matching bit wins, in the order blend, add, modulate. With none set, SELECTARG1
  // shows the second texture alone and discards the stage 0 colour.
  DWORD op = D3DTOP_SELECTARG1;
  if (m & MATERIAL_STAGE1_BLEND_ALPHA)
    op = D3DTOP_BLENDTEXTUREALPHA;
  else if (m & MATERIAL_STAGE1_ADD)
    op = D3DTOP_ADD;
  else if (m & MATERIAL_STAGE1_MODULATE)
    op = D3DTOP_MODULATE;
  HRESULT hr =
      c->SetTexture(1, (m & MATERIAL_WIREFRAME) ? nullptr : D3DTexture(material.textures[1]));
  if (SUCCEEDED(hr)) hr = c->SetTextureStageState(1, D3DTSS_COLOROP, op);
  if (SUCCEEDED(hr)) hr = c->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  if (SUCCEEDED(hr)) hr = c->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  if (SUCCEEDED(hr)) hr = c->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  return hr;
}

}  // namespace

// Draws one subset if it belongs to the current pass. Missing geometry, no triangles or a hidden
// object count as success, while a bad index or a missing index buffer gives E_INVALIDARG. A
// subset of another pass returns 1, which is a success code, so Draw carries on with the next one.
HRESULT SRenderObject::DrawSubset(CSceneStateCache* cache, DWORD index) {
  if (!element || !element->vertexBuffer) return S_OK;
  if (index >= element->subsets.size()) return E_INVALIDARG;
  SRenderSubset& subset = element->subsets[index];
  if (!subset.triangles) return S_OK;
  if (!subset.indexBuffer) return E_INVALIDARG;
  if (!(flags & OBJECT_VISIBLE)) return S_OK;
  const SSceneMaterial& material = subset.material ? *subset.material : DefaultSceneMaterial();
  const DWORD blend = material.flags & MATERIAL_BLEND_CLASSES;
  // A blend value of 0x10000 passes only with mask 0x10000, since 0x10000 & 0x60000 is 0. A subset
  // with no blend bits passes only with mask 0.
  if (blend ? !(passMask & blend) : passMask != 0) return 1;  // another pass draws it

  IDirect3DDevice9* device = cache->GetDevice();
  D3DMATRIX projection{};
  float kept33 = 0.0f, kept43 = 0.0f;
  const bool nearLayer = (flags & OBJECT_NEAR_LAYER) != 0;
  if (nearLayer) {
    // Only the two depth terms are replaced, so field of view and aspect stay those of the camera.
    // The old values are kept for the restore after the draw.
    device->GetTransform(D3DTS_PROJECTION, &projection);
    kept33 = projection._33;
    kept43 = projection._43;
    projection._33 = FloatBits(kNearLayerM33);
    projection._43 = FloatBits(kNearLayerM43);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    // Must come before the state setup below, which reads OBJECT_FOG and OBJECT_DEPTH_WRITE. The
    // bits are cleared in the object itself and stay off after this call.
    flags &= ~(OBJECT_VERTEX_SHADER | OBJECT_FOG | OBJECT_PARENT_MATRIX | OBJECT_DEPTH_WRITE);
  }
  // The scene's fog switch is saved here and written back at the end. A subset can turn fog off
  // for itself but cannot turn it on when the scene has it off.
  const DWORD fog = cache->GetRenderState(D3DRS_FOGENABLE);
  HRESULT hr = cache->SetRenderState(D3DRS_FOGENABLE, (material.flags & MATERIAL_NO_FOG)
                                                          ? FALSE
                                                          : ((flags & OBJECT_FOG) ? fog : FALSE));
  if (SUCCEEDED(hr)) hr = ApplyStage0States(cache, *this, material);
  if (SUCCEEDED(hr)) hr = ApplyStage1States(cache, *this, material);
  if (SUCCEEDED(hr)) {
    void* bits = nullptr;
    const UINT bytes = static_cast<UINT>(subset.indices.size() * sizeof(WORD));
    // Indices are uploaded again on each draw; 300 of them lock 600 bytes. DISCARD gives up the
    // old contents, so all the indices must be copied and not just changed ones.
    hr = subset.indexBuffer->Lock(0, bytes, &bits, D3DLOCK_DISCARD);
    if (SUCCEEDED(hr)) {
      std::memcpy(bits, subset.indices.data(), bytes);
      hr = subset.indexBuffer->Unlock();
    }
  }
  if (SUCCEEDED(hr)) hr = device->SetFVF(element->fvf);
  if (SUCCEEDED(hr)) hr = device->SetStreamSource(0, element->vertexBuffer, 0, element->vertexSize);
  if (SUCCEEDED(hr)) hr = device->SetIndices(subset.indexBuffer);
  if (SUCCEEDED(hr))
    hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, element->vertexCount, 0,
                                      subset.triangles);
  // Reached after a failure too, so the near-layer projection never leaks into the next subset.
  // The error in hr is returned only after this and the fog restore.
  if (nearLayer) {
    projection._33 = kept33;
    projection._43 = kept43;
    device->SetTransform(D3DTS_PROJECTION, &projection);
  }
  cache->SetRenderState(D3DRS_FOGENABLE, fog);
  return FAILED(hr) ? hr : S_OK;
}

// Optionally refills the vertex buffer, sets the world matrix once, then offers all subsets to
// DrawSubset under the given mask.
HRESULT SRenderObject::Draw(CSceneStateCache* cache, bool refresh, const D3DXMATRIX* parent,
                            DWORD mask) {
  flags &= ~OBJECT_VERTEX_SHADER;  // no vertex-shader records here
  passMask = mask;
  if (!element) return S_OK;
  if (refresh) {
    const HRESULT hr = element->FillVertexBuffer();
    if (FAILED(hr)) return hr;
  }
  // XYZRHW vertices are already in screen coordinates, so a world matrix would have no effect on
  // them.
  if ((element->fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW) {
    D3DXMATRIX scale, rotation, translation, world;
    D3DXMatrixScaling(&scale, baseScale[0] + scaleOffset[0], baseScale[1] + scaleOffset[1],
                      baseScale[2] + scaleOffset[2]);
    // The function takes yaw, pitch, roll, hence the index order 1, 0, 2 for the Y, X and Z
    // angles.
    D3DXMatrixRotationYawPitchRoll(&rotation,
                                   (baseRotation[1] + rotationOffset[1]) * kDegreesToRadians,
                                   (baseRotation[0] + rotationOffset[0]) * kDegreesToRadians,
                                   (baseRotation[2] + rotationOffset[2]) * kDegreesToRadians);
    D3DXMatrixTranslation(&translation, basePosition[0] + positionOffset[0],
                          basePosition[1] + positionOffset[1], basePosition[2] + positionOffset[2]);
    // Row vectors apply the leftmost matrix first: scale, rotate, translate, then the parent.
    // Another order would make the translation itself scale or turn.
    D3DXMatrixMultiply(&world, &scale, &rotation);
    D3DXMatrixMultiply(&world, &world, &translation);
    if ((flags & OBJECT_PARENT_MATRIX) && parent) D3DXMatrixMultiply(&world, &world, parent);
    const HRESULT hr = cache->GetDevice()->SetTransform(D3DTS_WORLD, &world);
    if (FAILED(hr)) return hr;
  }
  for (DWORD i = 0; i < element->subsets.size(); ++i) {
    const HRESULT hr = DrawSubset(cache, i);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Draws one object in all three passes before the next node is touched, so its blended subsets are
// drawn ahead of a later object's opaque ones.
HRESULT CRenderObjectScene::DrawNode(SRenderListNode* node, CSceneStateCache* cache,
                                     const D3DXMATRIX* parent, DWORD* triangles) {
  if (!node->object) return static_cast<HRESULT>(0x8007000D);
  SRenderObject* object = node->object;
  if (!object->element) return S_OK;  // bound to no element: nothing to draw
  // A null vertex shader selects the fixed-function pipeline that the transforms and stage states
  // rely on.
  HRESULT hr = cache->GetDevice()->SetVertexShader(nullptr);
  if (FAILED(hr)) return hr;
  // Adds to the caller's total without resetting it, once per object and not once per pass. Hidden
  // objects are counted too.
  if (triangles)
    for (const SRenderSubset& subset : object->element->subsets) *triangles += subset.triangles;
  for (DWORD pass = 0; pass < 3; ++pass) {
    // Only the first pass refills the vertex buffer; the other two reuse it.
    hr = object->Draw(cache, pass == 0, parent, kPassMasks[pass]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The head node is only an anchor, so drawing starts at its successor. The first failing node ends
// the walk, and a missing list, cache or device counts as success.
HRESULT CRenderObjectScene::DrawAll(CSceneStateCache* cache, const D3DXMATRIX* parent,
                                    DWORD* triangles) {
  if (!renderList || !cache || !cache->GetDevice()) return S_OK;
  for (SRenderListNode* node = renderList->next; node; node = node->next) {
    const HRESULT hr = DrawNode(node, cache, parent, triangles);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
