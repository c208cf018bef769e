/*
 * Loads a 3D scene from an archive member and draws it frame by frame. SetupDevice comes first,
 * because loading and drawing both take their device from the shared state cache. OpenFile then
 * keeps the archive open while the read methods fill m_scene, either in one go or chunk group by
 * chunk group. LoadTexture starts from the texture names read there, and once loading has finished
 * UpdateTexture binds the results to the materials. Draw applies cache, camera and fog, steps the
 * scripts and walks the render list.
 */
#include "Game/ovantaUtility/RenderScene.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Common/ErrorReport/ErrorReport.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/MD5.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// 16 / 9, used for scene projections whether or not the file supplies its own.
constexpr float kSceneAspect = 1.7777778f;

// Installed by the scene's constructor so that texts from the loader are dropped.
void IgnoreLoaderText(DWORD, const char*, INT, INT, void*) {}

// The device switch to hardware vertex processing. The platform device has no
// vertex-processing switch yet; scenes draw the same either way.
void UseHardwareVertexProcessing(IDirect3DDevice9*) {}

}  // namespace

// Camera and fog.

bool CRenderCamera::SetScript(DWORD slot, DWORD count, const SMotionCommand* commands) {
  if (slot > 1) return false;
  scripts[slot].Set(count, commands);
  scripts[slot].Bind(&CameraCommandTable, &target);
  return true;
}

// Finds the unit vector from the look-at point to the eye. Eye (0, 3, 4) and look-at (0, 0, 0)
// give distance 5 and direction (0, 0.6, 0.8). When both points coincide the direction is zero,
// which avoids a division by zero.
void CRenderCamera::UpdateDirection() {
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = target.eye[i] - target.lookAt[i];
  distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int i = 0; i < 3; ++i) direction[i] = distance > 0.0f ? d[i] / distance : 0.0f;
}

// Builds the matrices from the current fields on each call, so changes to eye, angle or range
// reach the device only here. Fails until SetDevice has supplied a device.
HRESULT CRenderCamera::Apply() {
  if (!m_device) return E_FAIL;
  D3DXMatrixPerspectiveFovLH(&projection, fov, aspect, nearZ, farZ);
  HRESULT hr = m_device->SetTransform(D3DTS_PROJECTION, &projection);
  if (FAILED(hr)) return hr;
  // The offset is added to both eye and look-at, which shifts the camera without turning it.
  const D3DXVECTOR3 eye(target.eye[0] + offset[0], target.eye[1] + offset[1],
                        target.eye[2] + offset[2]);
  const D3DXVECTOR3 at(target.lookAt[0] + offset[0], target.lookAt[1] + offset[1],
                       target.lookAt[2] + offset[2]);
  // A roll of 0 gives the up vector (0, 1, 0) and a roll of 90 gives (1, 0, 0), tilting the
  // picture about the viewing axis.
  const D3DXVECTOR3 up(std::sin(roll * kDegreesToRadians), std::cos(roll * kDegreesToRadians),
                       0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixInverse(&inverseView, nullptr, &view);
  return m_device->SetTransform(D3DTS_VIEW, &view);
}

// The mode goes to either the vertex or the table fog state, as vertexFog says, and the other one
// is not touched. Changing vertexFog while fog is on therefore leaves the old mode set.
HRESULT CRenderFog::Enable(CSceneStateCache* cache, bool on) {
  if (!on) {
    HRESULT hr = cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    if (SUCCEEDED(hr))
      hr = cache->SetRenderState(vertexFog ? D3DRS_FOGVERTEXMODE : D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    return hr;
  }
  DWORD startBits, endBits, densityBits;
  // SetRenderState takes a DWORD, so the floats travel as bit patterns: 1000.0f is sent as
  // 0x447A0000, not as the integer 1000.
  std::memcpy(&startBits, &start, 4);
  std::memcpy(&endBits, &end, 4);
  std::memcpy(&densityBits, &density, 4);
  HRESULT hr = cache->SetRenderState(D3DRS_FOGCOLOR, colour);
  if (SUCCEEDED(hr)) hr = cache->SetRenderState(D3DRS_FOGSTART, startBits);
  if (SUCCEEDED(hr)) hr = cache->SetRenderState(D3DRS_FOGEND, endBits);
  if (SUCCEEDED(hr)) hr = cache->SetRenderState(D3DRS_FOGDENSITY, densityBits);
  if (SUCCEEDED(hr))
    hr = cache->SetRenderState(vertexFog ? D3DRS_FOGVERTEXMODE : D3DRS_FOGTABLEMODE, mode);
  // Enabled last, so fog is not switched on when one of its parameters could not be set.
  if (SUCCEEDED(hr)) hr = cache->SetRenderState(D3DRS_FOGENABLE, TRUE);
  return hr;
}

// The scene.

CRenderScene::CRenderScene()
    : m_file(INVALID_HANDLE_VALUE),
      m_hardwareVertex(0),
      m_paths{},
      m_path{nullptr, nullptr},
      m_fogSwitch(0),
      m_lastResult(S_OK),
      m_message{} {
  m_scene.SetLoaderLog(IgnoreLoaderText, nullptr);
}

CRenderScene::~CRenderScene() {
  CloseFile();
  ReleaseSceneData();
}

// Builds the text for GetLastMessage from a source position and a formatted part. Each call
// replaces the previous message, and text too long for the buffer is cut off but still terminated.
void CRenderScene::Message(unsigned line, const char* function, const char* format, ...) {
  int used = std::snprintf(m_message, sizeof m_message, "File : %s (%d) - %s() : ", __FILE__,
                           static_cast<int>(line), function);
  // snprintf returns the length it wanted, not what it wrote. This check keeps the write position
  // inside the buffer and the remaining size above zero.
  if (used < 0 || used >= static_cast<int>(sizeof m_message)) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_message + used, sizeof m_message - used, format, args);
  va_end(args);
}

// Every failure is reported as plain E_FAIL. Camera and fog receive the device only after the
// cache was created, so until then the camera's Apply fails as well.
HRESULT CRenderScene::SetupDevice(const D3DCAPS9* caps, IDirect3DDevice9* device) {
  if (!caps || !device) return E_FAIL;
  if (FAILED(device->SetRenderState(D3DRS_LIGHTING, FALSE)) ||
      FAILED(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE)) ||
      FAILED(device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL)))
    return E_FAIL;
  if (FAILED(SharedSceneStateCache().Create(caps, device))) return E_FAIL;
  m_camera.SetDevice(device);
  m_fog.SetDevice(device);
  return S_OK;
}

HRESULT CRenderScene::OpenFile(const char* archivePath, const char* contentName) {
  // The old scene and file go before the arguments are checked, so even a call with null arguments
  // leaves the previous scene unloaded.
  ReleaseSceneData();
  CloseFile();
  if (!archivePath || !contentName) return E_INVALIDARG;
  // Content path: the archive's file name without extension, then the content.
  char stem[260] = {};
  // For "data\stage01.dat" the stem is "stage01". Only the last dot is cut, so "a.b.dat" gives
  // "a.b".
  std::snprintf(stem, sizeof stem, "%s", FindFileNamePart(archivePath));
  if (char* dot = std::strrchr(stem, '.')) *dot = '\0';
  auto reader = std::make_unique<CArchiveReader>();
  const HRESULT hr = OpenArchiveContent(reader.get(), archivePath, contentName);
  if (FAILED(hr)) {
    Message(__LINE__, "CRenderScene::OpenFile",
            "アーカイブファイル [%s] が見つからなかったか、コンテンツ [%s] が見つからなかった。",
            archivePath, contentName);
    ReportError(KP_HERE, hr);
    return hr;
  }
  ULONGLONG size = 0;
  reader->GetSize64(&size);
  std::snprintf(m_paths[0], sizeof m_paths[0], "%s", archivePath);
  std::snprintf(m_paths[1], sizeof m_paths[1], "%s\\%s", stem, contentName);
  // These stay null until an archive member has been opened, which LoadTexture tests. CloseFile
  // does not reset them, so the texture paths outlive the file.
  m_path[0] = m_paths[0];
  m_path[1] = m_paths[1];
  // A copy of the reader's handle; the reader still owns it. If a later step fails, both stay in
  // place and IsOpen remains true until CloseFile.
  m_file = reader->GetHandle();
  m_reader = std::move(reader);
  if (!m_scene.Open(m_file, static_cast<LONG>(size))) {
    Message(__LINE__, "CRenderScene::OpenFile", "シーンファイルのオープンに失敗しました。");
    m_lastResult = E_FAIL;
    return E_FAIL;
  }
  // A scene without digests is refused here, since VerifyChunkDigest would reject its chunks
  // anyway.
  if (!m_scene.HasDigests()) {
    Message(__LINE__, "CRenderScene::OpenFile", "シーンファイルに MD5 が保存されていません。");
    m_lastResult = E_FAIL;
    return E_FAIL;
  }
  return S_OK;
}

// The scene is closed before the reader because it was opened on the reader's handle. m_file is
// only a copy and is reset, not closed.
void CRenderScene::CloseFile() {
  m_scene.Close(false);
  if (m_reader) m_reader->Close();
  m_reader.reset();
  m_file = INVALID_HANDLE_VALUE;
}

// Replaces the loaded data with the whole scene from the open file: first the scene proper, then
// the map data. Calling it again is allowed, as the old data is released first.
HRESULT CRenderScene::ReadScene() {
  if (!m_scene.IsOpen()) return E_FAIL;
  ReleaseSceneData();
  if (!m_scene.LoadScene(SharedSceneStateCache().GetDevice())) {
    Message(__LINE__, "CRenderScene::ReadScene",
            "シーンファイルのオブジェクトのロードに失敗しました。");
    // The device's own failure (no memory for a buffer), else the file's.
    const HRESULT device = m_scene.GetDeviceFailure();
    m_lastResult = FAILED(device) ? device : static_cast<HRESULT>(0x8007049C);
    return m_lastResult;
  }
  if (!m_scene.LoadMap()) {
    Message(__LINE__, "CRenderScene::ReadScene",
            "シーンファイルの拠点データのロードに失敗しました。");
    m_lastResult = static_cast<HRESULT>(0x8007049C);
    return m_lastResult;
  }
  return S_OK;
}

bool CRenderScene::VerifyChunkDigest(DWORD slot, CMMChankCheck* chunk, DWORD tag) {
  // An MD5 has 16 bytes, so its text takes 32 hexadecimal digits plus the terminator.
  char stored[33];
  if (!m_scene.HasDigests() || !m_scene.GetDigest(slot, stored)) return false;
  const SChankNode* node = chunk->Find(tag);
  const BYTE* body = chunk->GetData(node);
  if (!body) return false;
  CMD5 md5;
  md5.Init();
  // Only the chunk's body is hashed. Its size comes from the same node as the data pointer, so the
  // two always match.
  md5.Update(body, CMMChankCheck::BodySize(node));
  return std::strcmp(md5.GetDigestString(), stored) == 0;
}

// Reloads materials, elements and objects without touching textures, map or info. An absent chunk
// is skipped, while a digest mismatch ends the read with E_FAIL before that chunk is parsed.
HRESULT CRenderScene::ReadObjects() {
  if (!m_scene.IsOpen()) return E_FAIL;
  // Users go before what they point to: objects refer to elements, and element subsets refer to
  // materials.
  m_scene.ReleaseObjects();
  m_scene.ReleaseElements();
  m_scene.ClearMaterials();
  struct Step {
    DWORD tag;
    DWORD slot;
  };
  // Loading runs the other way round from releasing, so that materials exist before elements and
  // elements before objects.
  const Step steps[] = {{MakeChunkTag("SURF"), SCENE_DIGEST_SURF},
                        {MakeChunkTag("ELEM"), SCENE_DIGEST_ELEM},
                        {MakeChunkTag("OBJ "), SCENE_DIGEST_OBJ}};
  for (const Step& step : steps) {
    CMMChankCheck chunk;
    if (m_scene.FindChunk(&chunk, step.tag)) {
      if (!VerifyChunkDigest(step.slot, &chunk, step.tag)) return E_FAIL;
      bool loaded = false;
      if (step.slot == SCENE_DIGEST_SURF)
        loaded = m_scene.LoadMaterial(&chunk);
      else if (step.slot == SCENE_DIGEST_ELEM)
        loaded = m_scene.LoadElement(&chunk, SharedSceneStateCache().GetDevice());
      else
        loaded = m_scene.LoadObject(&chunk);
      if (!loaded) {
        // Only the element step is given the device, so only there can a device failure replace
        // the general data error.
        const HRESULT device = m_scene.GetDeviceFailure();
        return step.slot == SCENE_DIGEST_ELEM && FAILED(device) ? device
                                                                : static_cast<HRESULT>(0x8007049C);
      }
    }
    // Without elements there is nothing to bind objects to, so the object chunk is not read and
    // the call still succeeds.
    if (step.slot == SCENE_DIGEST_ELEM && m_scene.elements.empty()) return S_OK;
  }
  m_scene.BindObjects();
  return S_OK;
}

// The old textures and names are released even if the file has no TXTR chunk. That case returns
// S_OK with an empty list, which LoadTexture then skips.
HRESULT CRenderScene::ReadTextureList() {
  if (!m_scene.IsOpen()) return E_FAIL;
  ReleaseTextures();
  CMMChankCheck chunk;
  if (!m_scene.FindChunk(&chunk, MakeChunkTag("TXTR"))) return S_OK;
  if (!VerifyChunkDigest(SCENE_DIGEST_TXTR, &chunk, MakeChunkTag("TXTR"))) return E_FAIL;
  return m_scene.LoadTexture(&chunk) ? S_OK : static_cast<HRESULT>(0x8007049C);
}

// Without an INFO chunk this succeeds and leaves camera and fog as they were. Otherwise both are
// set from the loaded projection data.
HRESULT CRenderScene::ReadInfo() {
  if (!m_scene.IsOpen()) return E_FAIL;
  m_scene.ReleaseInfo();
  CMMChankCheck chunk;
  if (!m_scene.FindChunk(&chunk, MakeChunkTag("INFO"))) return S_OK;
  if (!VerifyChunkDigest(SCENE_DIGEST_INFO, &chunk, MakeChunkTag("INFO"))) return E_FAIL;
  if (!m_scene.LoadInfo(&chunk)) return E_FAIL;
  ApplyProjection();
  m_fogSwitch = 1;
  return ApplyFogSettings();
}

// The angle is in degrees, as SetCameraProjection expects. Scenes without projection data get
// 43.53 degrees and a depth range of 50 to 6000.
void CRenderScene::ApplyProjection() {
  if (m_scene.projectionLoaded)
    SetCameraProjection(m_scene.projection.fov, kSceneAspect, m_scene.projection.nearZ,
                        m_scene.projection.farZ);
  else
    SetCameraProjection(43.53f, kSceneAspect, 50.0f, 6000.0f);
}

// Copies the file's fog values to m_fog; nothing reaches the device until Draw. Without projection
// data only the switch is cleared and m_fog keeps its values.
HRESULT CRenderScene::ApplyFogSettings() {
  if (!m_scene.projectionLoaded) {
    m_fogSwitch = 0;
    return S_OK;
  }
  const SSceneProjection& p = m_scene.projection;
  m_fog.mode = D3DFOG_LINEAR;
  m_fog.colour = p.fogColour;
  // The two distances are sorted, so a file with start 2500 and end 500 yields start 500 and end
  // 2500.
  m_fog.start = p.fogStart < p.fogEnd ? p.fogStart : p.fogEnd;
  m_fog.end = p.fogStart < p.fogEnd ? p.fogEnd : p.fogStart;
  m_fogSwitch = p.fogSwitch != 0 ? 1 : 0;
  return S_OK;
}

// Hands out the file's values as stored, so fog start and end are not sorted as in
// ApplyFogSettings. In the defaults the end, 2500, stands before the start, 500, following the
// struct's member order.
HRESULT CRenderScene::GetEnvironment(SSceneEnvironment* out) const {
  if (!out) return E_INVALIDARG;
  if (!m_scene.projectionLoaded) {
    *out =
        SSceneEnvironment{{75, 40, 600, 1500}, 0, 0xFFFFFFFF, 2500, 500, 0, 4, 255, 0, 0xFF000000};
    return S_OK;
  }
  const SSceneProjection& p = m_scene.projection;
  std::memcpy(out->spare, p.spare, sizeof out->spare);
  out->fogSwitch = p.fogSwitch;
  out->fogColour = p.fogColour;
  out->fogEnd = p.fogEnd;
  out->fogStart = p.fogStart;
  out->bloomSwitch = p.bloomSwitch != 0 ? 1 : 0;
  out->bloomBlur = p.bloomBlur;
  out->bloomPower = p.bloomPower;
  out->bloomShade = p.bloomShade;
  out->colourWord = p.colourWord;
  return S_OK;
}

HRESULT CRenderScene::LoadTexture(bool synchronous) {
  // A scene without textures is normal and counts as success, though a message is left.
  if (m_scene.textureNames.empty()) {
    Message(__LINE__, "CRenderScene::LoadTexture",
            "テクスチャ情報がありません。処理はスキップされます。");
    m_lastResult = S_OK;
    return S_OK;
  }
  if (!m_path[1]) {
    Message(__LINE__, "CRenderScene::LoadTexture", "ファイルがまだオープンされていません。");
    m_lastResult = E_INVALIDARG;
    return E_INVALIDARG;
  }
  // Scene S's textures are the pictures of the member "S0000.4ag" of the same archive.
  char folder[260] = {};
  // For "stage01\S.bin" the folder becomes "stage01\" and the stem "S", so the container ends in
  // "stage01\S0000.4ag". The name is copied to stem before the folder is cut, because the cut
  // overwrites the name's first character.
  std::snprintf(folder, sizeof folder, "%s", m_path[1]);
  char* name = FindFileNamePart(folder);
  char stem[260] = {};
  std::snprintf(stem, sizeof stem, "%s", name);
  if (char* dot = std::strrchr(stem, '.')) *dot = '\0';
  *name = '\0';
  char container[600] = {};
  std::snprintf(container, sizeof container, "%s%s%s0000.4ag", GetDataFolder(), folder, stem);
  HRESULT hr = m_textures.Setup(&m_scene.textureNames);
  if (FAILED(hr)) {
    Message(__LINE__, "CRenderScene::LoadTexture",
            "テクスチャリストのセットアップに失敗しました。");
  } else if (synchronous) {
    hr = m_textures.LoadTexture(m_path[0], container, 0, 0);
    if (FAILED(hr))
      Message(__LINE__, "CRenderScene::LoadTexture", "テクスチャの同期ロードに失敗しました。");
  } else {
    // Success here means only that the job was registered. The caller has to wait for
    // IsLoadingFinished and then call UpdateTexture.
    hr = m_textures.LoadTextureAS(m_path[0], container);
    if (FAILED(hr))
      Message(__LINE__, "CRenderScene::LoadTexture",
              "テクスチャの非同期ロードのワーカー登録に失敗しました。");
  }
  if (FAILED(hr)) {
    m_lastResult = hr;
    return hr;
  }
  return S_OK;
}

bool CRenderScene::IsLoadingFinished(HRESULT* error) { return m_textures.IsLoadingFinished(error); }

// Updates all loaded textures, then binds them. While loading is still running it returns the
// failure code 0x80040203, so callers should poll first; an error from the loader itself is passed
// on instead.
HRESULT CRenderScene::UpdateTexture() {
  HRESULT error = S_OK;
  if (!IsLoadingFinished(&error)) return FAILED(error) ? error : static_cast<HRESULT>(0x80040203);
  for (DWORD i = 0; i < m_textures.GetCount(); ++i) {
    const HRESULT hr = m_textures.UpdateTexture(i);
    if (FAILED(hr)) {
      Message(__LINE__, "CRenderScene::UpdateTexture", "テクスチャの Update 更新に失敗しました。");
      return hr;
    }
  }
  return RestorTexture();
}

// Repeats only the binding, without loading or updating. The materials are bound second, and only
// if the list could be bound to the scene.
HRESULT CRenderScene::RestorTexture() {
  HRESULT error = S_OK;
  if (!IsLoadingFinished(&error)) return FAILED(error) ? error : static_cast<HRESULT>(0x80040203);
  const HRESULT hr = m_textures.BindTextures(&m_scene);
  if (FAILED(hr)) {
    Message(__LINE__, "CRenderScene::RestorTexture", "テクスチャの関連づけに失敗しました。");
    return hr;
  }
  m_scene.BindMaterialTextures();
  return S_OK;
}

void CRenderScene::RequestTextureRelease() { m_textures.RequestRelease(); }

// The texture list was set up with the address of the scene's name list, so it is cleaned up
// before the names are cleared.
void CRenderScene::ReleaseTextures() {
  m_textures.Cleanup();
  m_scene.ClearTextureNames();
}

// Empties the scene but leaves the file open, so it can be read again, as ReadScene does. Objects,
// elements and materials go in order of dependence, and textures last because materials point to
// them.
void CRenderScene::ReleaseSceneData() {
  m_scene.ReleaseInfo();
  for (SMotionScriptSlot& slot : m_camera.scripts) slot.Set(0, nullptr);
  m_scene.ReleaseMap();
  m_scene.ReleaseObjects();
  m_scene.ReleaseElements();
  m_scene.ClearMaterials();
  ReleaseTextures();
}

// The cache is shared and not owned by this scene, so releasing it affects its other users too.
// SetupDevice creates it again.
void CRenderScene::ReleaseStateBlock() { SharedSceneStateCache().Release(); }

// Converts degrees to radians: 43.53 becomes about 0.7597. The values are only stored, and the
// next Draw builds the matrix from them.
void CRenderScene::SetCameraProjection(float fovDegrees, float aspect, float nearZ, float farZ) {
  m_camera.fov = fovDegrees * 3.141592f / 180.0f;
  m_camera.aspect = aspect;
  m_camera.nearZ = nearZ;
  m_camera.farZ = farZ;
  m_camera.range = farZ - nearZ;
}

// Direction and distance are derived from both points, so this setter and SetCameraPosition each
// recompute them.
void CRenderScene::SetCameraLookAt(float x, float y, float z) {
  m_camera.target.lookAt[0] = x;
  m_camera.target.lookAt[1] = y;
  m_camera.target.lookAt[2] = z;
  m_camera.UpdateDirection();
}

void CRenderScene::SetCameraPosition(float x, float y, float z) {
  m_camera.target.eye[0] = x;
  m_camera.target.eye[1] = y;
  m_camera.target.eye[2] = z;
  m_camera.UpdateDirection();
}

// Scripts count in seconds, so 16 milliseconds are passed as 0.016.
void CRenderScene::UpdateScripts(DWORD elapsedMs) {
  m_scene.UpdateScripts(static_cast<float>(elapsedMs) / 1000.0f);
}

// Draws one frame. A scene without a render list returns before the device is touched, and
// failures of any kind come back as E_FAIL.
HRESULT CRenderScene::Draw(DWORD elapsedMs, const D3DXMATRIX* parent) {
  if (!m_scene.renderList) return S_OK;
  CSceneStateCache& cache = SharedSceneStateCache();
  HRESULT hr = cache.Apply();
  if (FAILED(hr)) return E_FAIL;
  if (m_hardwareVertex) UseHardwareVertexProcessing(cache.GetDevice());
  if (FAILED(m_camera.Apply())) return E_FAIL;
  // Must precede DrawAll: DrawSubset reads this cached state as the scene's fog setting and
  // restores it after each subset.
  hr = cache.SetRenderState(D3DRS_FOGENABLE, m_fogSwitch);
  if (SUCCEEDED(hr)) hr = m_fog.Enable(&cache, m_fogSwitch != 0);
  if (FAILED(hr)) return E_FAIL;
  // Stepped just before drawing, so this frame already shows the new script state.
  UpdateScripts(elapsedMs);
  hr = m_scene.DrawAll(&cache, parent, nullptr);
  if (FAILED(hr)) {
    cache.Capture();
    return E_FAIL;
  }
  // Stages 0 and 1 without textures: stage 0 texture x current, stage 1 off.
  cache.SetTexture(0, nullptr);
  cache.SetTexture(1, nullptr);
  cache.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  cache.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  cache.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  cache.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  cache.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  cache.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // Runs after the stages have been reset, so the cache captures them without the last object's
  // textures.
  cache.Capture();
  return S_OK;
}
