/*
 * Loads a skinned model from an X file in an archive and runs it as a task that animates and draws
 * it. The allocator serves as the D3DX callback that builds frames and mesh containers, and
 * afterwards as the owner that updates, draws and frees them. The task passes from SkinMeshInit to
 * SkinMeshWaitTextures, which polls the texture loader and collects the camera animations, and
 * then to SkinMeshMove and SkinMeshDraw. A message selects one of those cameras and starts
 * playback; from then on each draw takes its view from that animation.
 */
#include "Game/hobotanutility/SkinMeshTask.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/hobotanutility/SolidRenderStates.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

char* CopyName(const char* name) {
  if (!name) return nullptr;
  char* out = new (std::nothrow) char[std::strlen(name) + 1];
  if (out) std::strcpy(out, name);
  return out;
}

// A null name becomes an empty string, and a name too long for the buffer is cut without an error.
void CopyCreateName(char* out, const char* name) {
  std::strncpy(out, name ? name : "", kSkinMeshNameSize - 1);
  // strncpy writes no terminator when the source fills the space, so the last byte is set by hand.
  out[kSkinMeshNameSize - 1] = '\0';
}

// Matches either spelling anywhere in the name: "MainCamera01" counts, "CAMERA" does not.
bool IsCameraAnimation(const char* name) {
  return name && (std::strstr(name, "Camera") || std::strstr(name, "camera"));
}

// Whether the frames under root hold a mesh container with skin information.
template <class Visit>
void ForEachContainer(LPD3DXFRAME frame, Visit&& visit) {
  // Siblings are handled by the loop and children by recursion, so the stack grows only with the
  // depth of the tree. The casts hold because the frames and containers come from CreateFrame and
  // CreateMeshContainer, which allocate the derived types.
  for (; frame; frame = frame->pFrameSibling) {
    for (LPD3DXMESHCONTAINER c = frame->pMeshContainer; c; c = c->pNextMeshContainer)
      visit(static_cast<SSkinFrame*>(frame), static_cast<SSkinMeshContainer*>(c));
    ForEachContainer(frame->pFrameFirstChild, visit);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Allocator
// ---------------------------------------------------------------------------
CAllocateHierarchy::~CAllocateHierarchy() { Release(); }

HRESULT CAllocateHierarchy::CreateFrame(LPCSTR name, LPD3DXFRAME* newFrame) {
  KP_FAIL_IF(!newFrame, E_INVALIDARG);
  *newFrame = nullptr;
  auto* frame = new (std::nothrow) SSkinFrame{};
  if (!frame) return E_OUTOFMEMORY;
  frame->Name = CopyName(name);
  // A null result is an error only if there was a name to copy; frames without a name are
  // accepted.
  if (name && !frame->Name) {
    delete frame;
    return E_OUTOFMEMORY;
  }
  D3DXMatrixIdentity(&frame->TransformationMatrix);
  D3DXMatrixIdentity(&frame->combined);
  *newFrame = frame;
  return S_OK;
}

HRESULT CAllocateHierarchy::CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData,
                                                const D3DXMATERIAL* materials,
                                                const D3DXEFFECTINSTANCE*, DWORD numMaterials,
                                                const DWORD* adjacency, LPD3DXSKININFO skinInfo,
                                                LPD3DXMESHCONTAINER* newMeshContainer) {
  KP_FAIL_IF(!newMeshContainer || !meshData || !meshData->pMesh, E_INVALIDARG);
  *newMeshContainer = nullptr;
  // The braces zero the members, so the destroyer can tell what has been set when a later step
  // fails.
  auto* c = new (std::nothrow) SSkinMeshContainer{};
  if (!c) return E_OUTOFMEMORY;
  // Whatever fails below leaves a container the destroyer takes apart.
  std::unique_ptr<SSkinMeshContainer, std::function<void(SSkinMeshContainer*)>> guard(
      c, [this](SSkinMeshContainer* p) { DestroyMeshContainer(p); });
  c->Name = CopyName(name);
  c->MeshData.Type = D3DXMESHTYPE_MESH;
  LPD3DXMESH mesh = meshData->pMesh;
  // Lighting data is made up for a mesh without normals by cloning it into a format that has them.
  // A mesh that already has them is shared, and the added reference balances the Release in
  // DestroyMeshContainer.
  if (!(mesh->GetFVF() & D3DFVF_NORMAL)) {
    KP_RETURN_IF_FAILED(mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL,
                                           device, &c->MeshData.pMesh));
    KP_RETURN_IF_FAILED(D3DXComputeNormals(c->MeshData.pMesh, nullptr));
  } else {
    c->MeshData.pMesh = mesh;
    mesh->AddRef();
  }
  // Materials: one grey default without any; pictures come from the texture list.
  const DWORD count = numMaterials ? numMaterials : 1;
  c->pMaterials = new (std::nothrow) D3DXMATERIAL[count]{};
  if (!c->pMaterials) return E_OUTOFMEMORY;
  c->NumMaterials = count;
  // Runs parallel to pMaterials; an empty name means that the material is drawn without a texture.
  c->textures.assign(count, std::string());
  if (numMaterials == 0) {
    c->pMaterials[0].MatD3D.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    c->pMaterials[0].MatD3D.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
  } else {
    for (DWORD i = 0; i < numMaterials; ++i) {
      // Only the colours are copied. The file name goes into textures as a string of its own, and
      // pTextureFilename in the copy stays null.
      c->pMaterials[i].MatD3D = materials[i].MatD3D;
      const char* file = materials[i].pTextureFilename;
      if (file && SUCCEEDED(loader.AddTexture(m_textureArchive, file, 1)))
        c->textures[i] = file;
      else if (file)
        LOG_WARNING("texture \"%s\" not added; the material stays untextured", file);
    }
    // A picture that cannot be read leaves the materials untextured, not the
    // model unloaded.
    KP_LOG_IF_FAILED(loader.StartLoading());
  }
  // D3DX keeps three neighbour indices per triangle, so a mesh of 2 faces needs 6 words.
  const DWORD words = c->MeshData.pMesh->GetNumFaces() * 3;
  c->pAdjacency = new (std::nothrow) DWORD[words ? words : 1]{};
  if (!c->pAdjacency) return E_OUTOFMEMORY;
  if (adjacency && words) std::memcpy(c->pAdjacency, adjacency, words * sizeof(DWORD));
  if (skinInfo) {
    c->pSkinInfo = skinInfo;
    skinInfo->AddRef();
    const DWORD bones = skinInfo->GetNumBones();
    c->boneOffsets.resize(bones);
    // The pointers stay null until SetupBoneMatrixPointers, because the frames they lead to may
    // not have been created yet.
    c->boneMatrices.assign(bones, nullptr);
    for (DWORD b = 0; b < bones; ++b) c->boneOffsets[b] = *skinInfo->GetBoneOffsetMatrix(b);
    LPD3DXMESH blended = nullptr;
    // Produces a mesh with blend weights in its vertices, split into groups that each use a
    // limited set of bones. From here on a subset number of this mesh means a bone combination,
    // not a material, which is why DrawMeshContainer has two separate loops.
    KP_RETURN_IF_FAILED(skinInfo->ConvertToBlendedMesh(
        c->MeshData.pMesh, c->MeshData.pMesh->GetOptions(), c->pAdjacency, nullptr, nullptr,
        nullptr, &c->maxFaceInfluences, &c->attributeCount, &c->boneCombinations, &blended));
    // The unblended mesh is given up only after the conversion has succeeded; on failure the guard
    // still frees it with the container.
    c->MeshData.pMesh->Release();
    c->MeshData.pMesh = blended;
  }
  *newMeshContainer = guard.release();
  return S_OK;
}

// Frees this one node. D3DXFrameDestroy walks the tree and calls this and DestroyMeshContainer for
// the parts.
HRESULT CAllocateHierarchy::DestroyFrame(LPD3DXFRAME frame) {
  if (!frame) return S_OK;
  delete[] frame->Name;
  delete static_cast<SSkinFrame*>(frame);
  return S_OK;
}

HRESULT CAllocateHierarchy::DestroyMeshContainer(LPD3DXMESHCONTAINER meshContainer) {
  auto* c = static_cast<SSkinMeshContainer*>(meshContainer);
  if (!c) return S_OK;
  delete[] c->Name;
  delete[] c->pAdjacency;
  delete[] c->pMaterials;
  // The texture entries belong to the list, released with it.
  if (c->pSkinInfo) c->pSkinInfo->Release();
  if (c->boneCombinations) c->boneCombinations->Release();
  if (c->MeshData.pMesh) c->MeshData.pMesh->Release();
  delete c;
  return S_OK;
}

HRESULT CAllocateHierarchy::LoadXFile(const char* archive, const char* xfile,
                                      const char* textureArchive, DWORD meshOptions) {
  CopyCreateName(m_archive, archive);
  CopyCreateName(m_xfile, xfile);
  // Must be stored before the load below, since CreateMeshContainer reads it while D3DX is still
  // parsing the file.
  CopyCreateName(m_textureArchive, textureArchive);
  KP_FAIL_IF(!device, E_POINTER);
  CArchiveReader reader;
  KP_RETURN_IF_FAILED(OpenArchiveContent(&reader, m_archive, m_xfile));
  ULONGLONG size = 0;
  KP_FAIL_IF(FAILED(reader.GetSize64(&size)), E_POINTER);
  // Larger input is refused by the loader anyway: nothing above its limit is read.
  KP_FAIL_IF(size > KP_D3DX_MAX_XFILE_SIZE + 1ull, E_POINTER);
  // An empty file still gets a one-byte buffer, so the pointer handed to D3DX is not null.
  std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[size ? size : 1]);
  KP_FAIL_IF(!bytes, E_POINTER);
  KP_FAIL_IF(size && FAILED(reader.Read(bytes.get(), DWORD(size))), E_POINTER);
  reader.Close();
  HRESULT hr = D3DXLoadMeshHierarchyFromXInMemory(bytes.get(), DWORD(size), meshOptions, device,
                                                  this, nullptr, &root, &controller);
  if (FAILED(hr)) {
    LOG_ERROR("Xファイルの読み込みに失敗しました");
    // Cleared so that a later Release or draw does not follow pointers from a failed load.
    root = nullptr;
    controller = nullptr;
    return LOG_HR(hr);
  }
  // Needs the complete tree, because a bone may be a frame that comes after the mesh using it.
  if (FAILED(SetupBoneMatrixPointers(root))) {
    LOG_ERROR("ボーン行列のメモリ確保に失敗しました");
    Release();
    return E_FAIL;
  }
  D3DXMATRIX identity;
  // Gives the frames their rest pose, so the model can be drawn before any animation time has
  // passed.
  UpdateFrameMatrices(root, *D3DXMatrixIdentity(&identity));
  return S_OK;
}

HRESULT CAllocateHierarchy::SetupBoneMatrixPointers(LPD3DXFRAME frame) {
  HRESULT result = S_OK;
  ForEachContainer(frame, [&](SSkinFrame*, SSkinMeshContainer* c) {
    if (!c->pSkinInfo) return;
    for (DWORD b = 0; b < c->pSkinInfo->GetNumBones(); ++b) {
      // The search starts at root rather than at frame, as a mesh may be moved by bones anywhere
      // in the model.
      auto* bone = static_cast<SSkinFrame*>(D3DXFrameFind(root, c->pSkinInfo->GetBoneName(b)));
      if (!bone) {
        // A missing bone ends the work on this container only. The walk goes on, so missing bones
        // in other containers are logged too, and the result stays E_FAIL.
        LOG_ERROR("bone \"%s\" names no frame", c->pSkinInfo->GetBoneName(b));
        result = E_FAIL;
        return;
      }
      // Points into the frame itself, so new matrices from UpdateFrameMatrices reach the skin
      // without another lookup. The frames must therefore live as long as the container is drawn.
      c->boneMatrices[b] = &bone->combined;
    }
  });
  return result;
}

void CAllocateHierarchy::UpdateFrameMatrices(LPD3DXFRAME frame, const D3DXMATRIX& parent) {
  for (; frame; frame = frame->pFrameSibling) {
    auto* f = static_cast<SSkinFrame*>(frame);
    // Row-vector order: the frame's own transform comes first, then its parent's. The result has
    // to be ready before the children are visited, as it is their parent matrix.
    D3DXMatrixMultiply(&f->combined, &f->TransformationMatrix, &parent);
    UpdateFrameMatrices(f->pFrameFirstChild, f->combined);
  }
}

HRESULT CAllocateHierarchy::DrawFrame(LPD3DXFRAME frame) {
  HRESULT result = S_OK;
  ForEachContainer(frame, [&](SSkinFrame* f, SSkinMeshContainer* c) {
    const HRESULT hr = DrawMeshContainer(f, c);
    // The first failure is returned, but the remaining containers are still drawn.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  });
  return result;
}

HRESULT CAllocateHierarchy::DrawMeshContainer(SSkinFrame* frame, SSkinMeshContainer* c) {
  LPD3DXMESH mesh = c->MeshData.pMesh;
  auto bindMaterial = [&](DWORD material) {
    // Material 0 is always there, since CreateMeshContainer allocates at least one.
    if (material >= c->NumMaterials) material = 0;
    device->SetMaterial(&c->pMaterials[material].MatD3D);
    const std::string& name = c->textures[material];
    const STextureLoadEntry* entry =
        name.empty() ? nullptr : loader.FindTexture(m_textureArchive, name.c_str());
    CVTexture* video = entry ? entry->pair.video : nullptr;
    // A null texture is set on purpose; otherwise the picture of the previous material would stay
    // bound.
    device->SetTexture(0, video ? video->GetD3DTexture() : nullptr);
  };
  // A rigid mesh: it moves with its frame alone, and its subsets are numbered like its materials.
  if (!c->pSkinInfo) {
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    device->SetTransform(D3DTS_WORLD, &frame->combined);
    for (DWORD m = 0; m < c->NumMaterials; ++m) {
      bindMaterial(m);
      KP_RETURN_IF_FAILED(mesh->DrawSubset(m));
    }
    return S_OK;
  }
  const auto* combinations =
      static_cast<const D3DXBONECOMBINATION*>(c->boneCombinations->GetBufferPointer());
  for (DWORD n = 0; n < c->attributeCount; ++n) {
    const D3DXBONECOMBINATION& combination = combinations[n];
    DWORD used = 0;
    for (DWORD slot = 0; slot < c->maxFaceInfluences; ++slot) {
      const DWORD bone = combination.BoneId[slot];
      // UINT_MAX marks a slot that this combination does not use.
      if (bone == UINT_MAX || bone >= c->boneMatrices.size()) continue;
      used = slot;
      D3DXMATRIX world;
      // The offset matrix takes a vertex from mesh space into the bone's space, and the bone's
      // combined matrix then takes it to the world.
      D3DXMatrixMultiply(&world, &c->boneOffsets[bone], c->boneMatrices[bone]);
      device->SetTransform(D3DTS_WORLDMATRIX(slot), &world);
    }
    // The state wants the number of weights, one less than the number of matrices, because the
    // last weight is implied. With slots 0 to 2 filled, used is 2, which is D3DVBF_2WEIGHTS and
    // blends three matrices; a single bone gives 0, the same value as D3DVBF_DISABLE.
    device->SetRenderState(D3DRS_VERTEXBLEND, used);
    bindMaterial(combination.AttribId);
    KP_RETURN_IF_FAILED(mesh->DrawSubset(n));
  }
  device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
  return S_OK;
}

// Frees the tree through this allocator and then drops the controller. Both pointers are nulled,
// so a second call, such as the one from the work's destructor, skips them.
void CAllocateHierarchy::Release() {
  if (root) D3DXFrameDestroy(root, this);
  root = nullptr;
  if (controller) controller->Release();
  controller = nullptr;
  loader.Release();
}

// ---------------------------------------------------------------------------
// Orbit camera
// ---------------------------------------------------------------------------
void SOrbitCamera::Reset() {
  eye = D3DXVECTOR3(0, 0, -375);
  lookAt = D3DXVECTOR3(0, 0, 0);
  up = D3DXVECTOR3(0, 1, 0);
  fov = 43.531f;
  aspect = 1.0f;
  if (device) {
    IDirect3DSurface9* back = nullptr;
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
      // The cast keeps the fraction: 1280 x 720 gives 1.78. With a height of 0 or a failed query
      // the aspect stays 1.
      if (SUCCEEDED(back->GetDesc(&desc)) && desc.Height) aspect = float(desc.Width) / desc.Height;
      back->Release();
    }
  }
  nearZ = 0.5f;
  farZ = 10000.5f;
  distance = std::sqrt(eye.y * eye.y + eye.z * eye.z);
  // For this eye and target the yaw comes out as -90 degrees, the pitch as 0 and the distance as
  // 375.
  ComputeOrbit();
  roll = 0.0f;
  UpdateView();
  UpdateProjection();
}

void SOrbitCamera::SetEye(float x, float y, float z) {
  eye = D3DXVECTOR3(x, y, z);
  UpdateView();
}

void SOrbitCamera::ComputeOrbit() {
  const D3DXVECTOR3 d = eye - lookAt;
  distance = D3DXVec3Length(&d);
  yaw = float(std::atan2(d.z, d.x) * kDegreesPerRadian);
  // An eye lying on the target has no direction, so the pitch is taken as 0 instead of dividing by
  // zero.
  pitch = distance > 0.0f ? float(std::asin(d.y / distance) * kDegreesPerRadian) : 0.0f;
}

// Turns the eye around lookAt at an unchanged distance, with the steps in degrees. From (0, 0,
// -375) the yaw is -90, so a yaw step of 90 leads to (375, 0, 0). The new angles are not stored:
// the next call derives yaw and pitch from the eye again, which also lets SetEye be called in
// between.
void SOrbitCamera::Orbit(float yawStep, float pitchStep, float rollStep) {
  ComputeOrbit();
  const double y = (yaw + yawStep) * kRadiansPerDegree;
  const double p = (pitch + pitchStep) * kRadiansPerDegree;
  eye = lookAt + D3DXVECTOR3(float(std::cos(p) * std::cos(y)), float(std::sin(p)),
                             float(std::cos(p) * std::sin(y))) *
                     distance;
  const double r = (roll + rollStep) * kRadiansPerDegree;
  // Roll tilts the up vector in the x-y plane; at 0 degrees it is (0, 1, 0).
  up.x = float(std::sin(r));
  up.y = float(std::cos(r));
  UpdateView();
}

void SOrbitCamera::UpdateView() {
  D3DXMatrixLookAtLH(&view, &eye, &lookAt, &up);
  if (device) device->SetTransform(D3DTS_VIEW, &view);
}

void SOrbitCamera::UpdateProjection() {
  // fov is in degrees and is the vertical angle; 43.531 degrees is about 0.76 radians.
  D3DXMatrixPerspectiveFovLH(&projection, fov * 0.017453292f, aspect, nearZ, farZ);
  if (device) device->SetTransform(D3DTS_PROJECTION, &projection);
}

// ---------------------------------------------------------------------------
// The task
// ---------------------------------------------------------------------------
CSkinMeshTaskWork::~CSkinMeshTaskWork() { model.Release(); }

namespace {

// The animation set a camera reference names, or null (a reference held).
LPD3DXANIMATIONSET AnimationSetOf(LPD3DXANIMATIONCONTROLLER controller, DWORD set) {
  LPD3DXANIMATIONSET out = nullptr;
  if (controller && FAILED(controller->GetAnimationSet(set, &out))) out = nullptr;
  return out;
}

void DrawScene(CSkinMeshTaskWork* work) {
  LPD3DXANIMATIONCONTROLLER controller = work->model.controller;
  if (work->selected) {
    SOrbitCamera& camera = work->camera;
    // Starts afresh at each draw, so the turn applied by Orbit below does not add up from one
    // frame to the next.
    camera.Reset();
    // This eye position remains in use when the animation set or its transform cannot be read.
    camera.SetEye(0.0f, 0.0f, 0.8f);
    if (LPD3DXANIMATIONSET set = AnimationSetOf(controller, work->selected->set)) {
      D3DXVECTOR3 scale, translation;
      D3DXQUATERNION rotation;
      // GetPeriodicPosition folds the controller's running time into the length of the set, so a
      // looping animation keeps giving valid key times.
      if (SUCCEEDED(set->GetSRT(set->GetPeriodicPosition(controller->GetTime()),
                                work->selected->animation, &scale, &rotation, &translation))) {
        camera.SetEye(translation.x, translation.y, translation.z);
        camera.Orbit(rotation.x, rotation.y, rotation.z);
      }
      set->Release();
    }
  }
  if (work->model.root) {
    KP_LOG_IF_FAILED(work->model.DrawFrame(work->model.root));
  }
}

}  // namespace

HRESULT CreateSkinMeshTask(CTaskInfo** out, CTaskInfo* parent, const SSkinMeshCreateInfo& info) {
  CTaskInfo* task = nullptr;
  auto* work =
      CreateWorkTask<CSkinMeshTaskWork>(nullptr, "CSkinMeshTaskWork", &task, &SkinMeshRelease);
  if (!work) return E_FAIL;
  SetTaskProcedure(task, &SkinMeshInit, nullptr);
  // Draws nothing until SkinMeshWaitTextures puts SkinMeshDraw in its place.
  SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
  task->SetLostDeviceHandler(&SkinMeshReleaseDevice);
  task->SetResetDeviceHandler(&SkinMeshRestoreDevice);
  task->SetPriority(info.movePriority);
  SetTaskDrawPriority(task, info.drawPriority);
  task->Show();
  LinkTask(parent, task, 1);
  // SkinMeshInit reads the file names and mesh options from this copy when it first runs.
  work->info = info;
  if (out) *out = task;
  return S_OK;
}

HRESULT OnSkinMeshMessage(CTaskInfo* task, const SSkinMeshMessage& message) {
  CSkinMeshTaskWork* work = nullptr;
  KP_RETURN_IF_FAILED(GetTaskWork(task, &work));
  // Without bit 0 the message is accepted but changes nothing.
  if (!(message.flags & 1)) return S_OK;
  // The list is empty until SkinMeshWaitTextures has filled it, so a message sent before the task
  // is ready has no effect and still returns S_OK. Callers can ask IsSkinMeshReady first.
  for (SCameraAnimationRef& ref : work->cameraAnimations) {
    if (ref.set != message.setIndex || ref.animation != message.animationIndex) continue;
    ref.extra = message.extra;
    ref.active = 1;
    // Points into the vector, so cameraAnimations must not grow or be cleared while a camera is
    // selected.
    work->selected = &ref;
    work->animationSet = ref.set;
    if (LPD3DXANIMATIONSET set = AnimationSetOf(work->model.controller, ref.set)) {
      work->model.controller->SetTrackAnimationSet(0, set);
      // Gives back the reference AnimationSetOf took; the controller's track holds one of its own.
      set->Release();
    }
    work->playing = true;
    return S_OK;
  }
  return S_OK;
}

bool IsSkinMeshReady(CTaskInfo* task) {
  CSkinMeshTaskWork* work = nullptr;
  return SUCCEEDED(GetTaskWork(task, &work)) && work->ready;
}

TaskResult SkinMeshInit(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CSkinMeshTaskWork>(task);
  if (!work) return TaskResult::Error;
  work->model.device = g_Graphics.GetDevice();
  const SSkinMeshCreateInfo& info = work->info;
  // A model that does not load leaves the task drawing nothing.
  KP_LOG_IF_FAILED(
      work->model.LoadXFile(info.archive, info.xfile, info.textureArchive, info.meshOptions));
  work->camera.device = g_Graphics.GetDevice();
  work->camera.Reset();
  // Follows a failed load as well, so the task still reaches the ready state, with no root to
  // draw.
  SetTaskProcedure(task, &SkinMeshWaitTextures, nullptr);
  return TaskResult::Continue;
}

TaskResult SkinMeshWaitTextures(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CSkinMeshTaskWork>(task);
  if (!work) return TaskResult::Error;
  // Tried again on each run of the task until the loader reports that it is done.
  if (!work->model.loader.IsLoadingFinished()) return TaskResult::Continue;
  work->cameraAnimations.clear();
  LPD3DXANIMATIONCONTROLLER controller = work->model.controller;
  // A model without a controller has no sets, so the list stays empty and the task still becomes
  // ready.
  const UINT sets = controller ? controller->GetNumAnimationSets() : 0;
  for (UINT s = 0; s < sets; ++s) {
    LPD3DXANIMATIONSET set = AnimationSetOf(controller, s);
    if (!set) continue;
    for (UINT a = 0; a < set->GetNumAnimations(); ++a) {
      LPCSTR name = nullptr;
      if (SUCCEEDED(set->GetAnimationNameByIndex(a, &name)) && IsCameraAnimation(name))
        work->cameraAnimations.push_back(SCameraAnimationRef{0, a, s, 0});
    }
    set->Release();
  }
  // An older selection would point into the list that was just rebuilt.
  work->selected = nullptr;
  work->ready = true;
  SetTaskProcedure(task, &SkinMeshMove, nullptr);
  SetTaskDrawProcedure(task, &SkinMeshDraw, nullptr);
  return TaskResult::Continue;
}

TaskResult SkinMeshMove(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CSkinMeshTaskWork>(task);
  if (!work) return TaskResult::Error;
  CAllocateHierarchy& model = work->model;
  if (work->playing && model.controller) {
    // The frame's elapsed time; the skin follows its bones' new matrices.
    model.controller->AdvanceTime(g_GameClock.GetClampedStep() / 1000.0, nullptr);
    D3DXMATRIX identity;
    // AdvanceTime changes only the frames' local transforms. Without this pass the combined
    // matrices, and with them the skin, would stay in the old pose.
    CAllocateHierarchy::UpdateFrameMatrices(model.root, *D3DXMatrixIdentity(&identity));
  }
  return TaskResult::Continue;
}

TaskResult SkinMeshDraw(CTaskInfo* task) {
  auto* work = GetTaskWorkOrReport<CSkinMeshTaskWork>(task);
  if (!work) return TaskResult::Error;
  // A scene that cannot begin skips this frame's drawing without ending the task.
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  g_Graphics.SetupTransforms();
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  // Gouraud shading and linear filtering, then the solids' states: lighting
  // ends off, so the materials' colours are not lit.
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  // Comes after ApplyStateBlock and SetupTransforms, so that their states do not replace the ones
  // the model needs.
  SetSolidRenderStates(device);
  DrawScene(work);
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

TaskResult SkinMeshRelease(CTaskInfo* task) {
  CSkinMeshTaskWork* work = nullptr;
  // The model is released while its work still exists, ahead of ReleaseTaskWork; a task without
  // work goes straight on to that call.
  if (SUCCEEDED(FindTaskWork(task, &work)) && work) work->model.Release();
  return ReleaseTaskWork(task);
}

// Releases nothing itself: it reports whether the task's work could be found, and logs when it
// could not.
bool SkinMeshReleaseDevice(CTaskInfo* task) {
  CSkinMeshTaskWork* work = nullptr;
  if (FAILED(FindTaskWork(task, &work)) || !work) {
    LOG_ERROR_HERE();
    return false;
  }
  return true;
}

bool SkinMeshRestoreDevice(CTaskInfo*) {
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  return true;
}
