/*
 * Keeps copies of the device's render states, textures, texture-stage states and material; a
 * setter compares the wanted value with its copy and calls the device only when they differ.
 * Create stores the device and its capabilities, makes the state block and has Refresh fill the
 * copies; until then the setters refuse their calls. Apply and Capture act on the block alone and
 * leave the copies untouched, so the copies match the device only while state changes go through
 * the setters or are undone by Apply.
 */
#include "Game/ovantaUtility/SceneStateCache.h"

#include <cstring>

namespace {

constexpr HRESULT kInvalidCall = static_cast<HRESULT>(0x8876086C);

// The render states from 7 to 209 that the device defines.
constexpr DWORD kDefinedRenderStates[] = {
    7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,  28,  29,  34,  35,
    36,  37,  38,  48,  52,  53,  54,  55,  56,  57,  58,  59,  60,  128, 129, 130, 131, 132,
    133, 134, 135, 136, 137, 139, 140, 141, 142, 143, 145, 146, 147, 148, 151, 152, 154, 155,
    156, 157, 158, 159, 160, 161, 162, 163, 165, 166, 167, 168, 170, 171, 172, 173, 174, 175,
    176, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194,
    195, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209};
static_assert(sizeof(kDefinedRenderStates) / sizeof(DWORD) == 103, "the defined render states");

// The texture-stage states kept per stage.
constexpr DWORD kStageStates[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 22, 23, 24, 26, 27, 28, 32};

// The {} initialiser leaves ambient, specular and emissive at zero; only diffuse and power are
// set.
D3DMATERIAL9 DefaultMaterial() {
  D3DMATERIAL9 m{};
  m.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  m.Power = 1.0f;
  return m;
}

}  // namespace

CSceneStateCache::CSceneStateCache()
    : m_device(nullptr),
      m_caps{},
      m_block(nullptr),
      m_renderStates{},
      m_textures{},
      m_stageStates{},
      m_material{} {}

CSceneStateCache::~CSceneStateCache() { Release(); }

// Clamps the device's limit to the array size: a limit of 4 gives 4, a limit of 16 gives 8. Before
// Create the zeroed capabilities give 0.
DWORD CSceneStateCache::TextureStages() const {
  return m_caps.MaxSimultaneousTextures < kSceneCacheStages ? m_caps.MaxSimultaneousTextures
                                                            : kSceneCacheStages;
}

DWORD CSceneStateCache::BlendStages() const {
  return m_caps.MaxTextureBlendStages < kSceneCacheStages ? m_caps.MaxTextureBlendStages
                                                          : kSceneCacheStages;
}

// A block that exists is kept even though device and capabilities are replaced, and a block works
// only on the device that made it, so Release has to come before Create when the device changes.
HRESULT CSceneStateCache::Create(const D3DCAPS9* caps, IDirect3DDevice9* device) {
  if (!caps || !device) return kInvalidCall;
  m_device = device;
  m_caps = *caps;
  if (m_block) return S_OK;
  const HRESULT hr = device->CreateStateBlock(D3DSBT_ALL, &m_block);
  if (FAILED(hr)) return hr;
  return Refresh();
}

HRESULT CSceneStateCache::Refresh() {
  // Both calls give E_FAIL without a block, which ends the method before m_device is used; a block
  // exists only after Create has set the device.
  HRESULT hr = Capture();
  if (SUCCEEDED(hr)) hr = Apply();
  if (FAILED(hr)) return hr;
  // State numbers index the array directly, so slots of numbers outside the list, such as 10, are
  // not read back.
  for (DWORD state : kDefinedRenderStates) {
    hr = m_device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &m_renderStates[state]);
    if (FAILED(hr)) return hr;
  }
  for (DWORD stage = 0; stage < TextureStages(); ++stage) {
    if (m_textures[stage]) m_textures[stage]->Release();
    m_textures[stage] = nullptr;
    hr = m_device->GetTexture(stage, &m_textures[stage]);
    if (FAILED(hr)) return hr;
    // The cache compares pointers only; it keeps no reference.
    if (m_textures[stage]) m_textures[stage]->Release();
  }
  for (DWORD stage = 0; stage < BlendStages(); ++stage) {
    for (DWORD type : kStageStates) {
      hr = m_device->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type),
                                          &m_stageStates[stage][type]);
      if (FAILED(hr)) return hr;
    }
  }
  return m_device->GetMaterial(&m_material);
}

void CSceneStateCache::Release() {
  if (m_block) m_block->Release();
  // The null pointer lets the next Create make a new block; the device pointer and the copies stay
  // as they were.
  m_block = nullptr;
}

HRESULT CSceneStateCache::Apply() { return m_block ? m_block->Apply() : E_FAIL; }

HRESULT CSceneStateCache::Capture() { return m_block ? m_block->Capture() : E_FAIL; }

HRESULT CSceneStateCache::SetRenderState(DWORD state, DWORD value) {
  if (!m_device || state < kSceneFirstRenderState || state > kSceneLastRenderState)
    return kInvalidCall;
  if (m_renderStates[state] == value) return S_OK;
  const HRESULT hr = m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
  // The copy changes only on success, so after a failure the same request reaches the device
  // again.
  if (SUCCEEDED(hr)) m_renderStates[state] = value;
  return hr;
}

DWORD CSceneStateCache::GetRenderState(DWORD state) const {
  if (!m_device || state < kSceneFirstRenderState || state > kSceneLastRenderState)
    return static_cast<DWORD>(-1);
  return m_renderStates[state];
}

HRESULT CSceneStateCache::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (!m_device || stage >= TextureStages()) return kInvalidCall;
  if (m_textures[stage] == texture) return S_OK;
  const HRESULT hr = m_device->SetTexture(stage, texture);
  if (SUCCEEDED(hr)) m_textures[stage] = texture;
  return hr;
}

HRESULT CSceneStateCache::SetTextureStageState(DWORD stage, DWORD type, DWORD value) {
  if (!m_device || stage >= BlendStages() || type < 1 || type > kSceneLastStageState)
    return kInvalidCall;
  if (m_stageStates[stage][type] == value) return S_OK;
  const HRESULT hr =
      m_device->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), value);
  if (SUCCEEDED(hr)) m_stageStates[stage][type] = value;
  return hr;
}

HRESULT CSceneStateCache::SetMaterial(const D3DMATERIAL9* material) {
  if (!m_device) return kInvalidCall;
  const D3DMATERIAL9 value = material ? *material : DefaultMaterial();
  // The comparison is by bytes, so 0.0 and -0.0 count as different, which costs just one extra
  // device call.
  if (std::memcmp(&value, &m_material, sizeof value) == 0) return S_OK;
  const HRESULT hr = m_device->SetMaterial(&value);
  if (SUCCEEDED(hr)) m_material = value;
  return hr;
}

CSceneStateCache& SharedSceneStateCache() {
  // Never destroyed: its block belongs to a device that is gone at exit; the
  // owners release it (CRenderScene::ReleaseStateBlock).
  static CSceneStateCache* cache = new CSceneStateCache;
  return *cache;
}
