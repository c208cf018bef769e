// The skinned-mesh task: loads an animated X-file model from an archive, its
// textures on the worker through a texture list, draws it with vertex blending
// and flies an orbiting camera along one of the model's camera animations (an
// animation whose name contains "Camera" or "camera").
#pragma once

#include <string>
#include <vector>

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"
#include "d3dx9/D3DX9.h"
#include "win32/Win32Types.h"

constexpr size_t kSkinMeshNameSize = 1024;

struct SSkinMeshCreateInfo {
  char archive[kSkinMeshNameSize] = {};
  char xfile[kSkinMeshNameSize] = {};
  char textureArchive[kSkinMeshNameSize] = {};
  DWORD movePriority = 0;
  DWORD drawPriority = 0;
  DWORD meshOptions = 0;  // passed to the X-file loader (544: managed buffers)
};

// Selects a camera animation (flags bit 0) by set and animation index.
struct SSkinMeshMessage {
  DWORD flags = 0;
  DWORD setIndex = 0;
  DWORD animationIndex = 0;
  DWORD extra = 0;
};

struct SCameraAnimationRef {
  DWORD active = 0;
  DWORD animation = 0;  // inside its set
  DWORD set = 0;
  DWORD extra = 0;
};

// A frame with the transformation combined with its parents'.
struct SSkinFrame : D3DXFRAME {
  D3DXMATRIX combined;
};

// A mesh container with what drawing a skinned mesh needs.
struct SSkinMeshContainer : D3DXMESHCONTAINER {
  std::vector<D3DXMATRIX> boneOffsets;
  std::vector<const D3DXMATRIX*> boneMatrices;  // the bones' frames' combined matrices
  DWORD attributeCount = 0;                     // bone combinations
  LPD3DXBUFFER boneCombinations = nullptr;
  DWORD maxFaceInfluences = 0;
  // A material's picture in the texture list ("" for none), found when drawn:
  // a list that fails to load drops all its entries.
  std::vector<std::string> textures;
};

// The allocator of the model's frames and mesh containers, owning the model.
class CAllocateHierarchy : public ID3DXAllocateHierarchy {
 public:
  CAllocateHierarchy() = default;
  ~CAllocateHierarchy() override;
  CAllocateHierarchy(const CAllocateHierarchy&) = delete;
  CAllocateHierarchy& operator=(const CAllocateHierarchy&) = delete;

  HRESULT CreateFrame(LPCSTR name, LPD3DXFRAME* newFrame) override;
  HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData,
                              const D3DXMATERIAL* materials,
                              const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials,
                              const DWORD* adjacency, LPD3DXSKININFO skinInfo,
                              LPD3DXMESHCONTAINER* newMeshContainer) override;
  HRESULT DestroyFrame(LPD3DXFRAME frame) override;
  HRESULT DestroyMeshContainer(LPD3DXMESHCONTAINER meshContainer) override;

  // Reads the model from the archive; on any failure nothing is kept. E_POINTER
  // without a device or when the content cannot be read whole.
  HRESULT LoadXFile(const char* archive, const char* xfile, const char* textureArchive,
                    DWORD meshOptions);
  // Points every bone at its frame's combined matrix; E_FAIL for a bone naming
  // no frame.
  HRESULT SetupBoneMatrixPointers(LPD3DXFRAME frame);
  // Combined matrices of the frame, its siblings and children below parent.
  static void UpdateFrameMatrices(LPD3DXFRAME frame, const D3DXMATRIX& parent);
  HRESULT DrawFrame(LPD3DXFRAME frame);
  // Destroys the model and the texture list.
  void Release();

  IDirect3DDevice9* device = nullptr;
  LPD3DXFRAME root = nullptr;
  LPD3DXANIMATIONCONTROLLER controller = nullptr;
  CVpakMulTextureLoader loader;

 private:
  HRESULT DrawMeshContainer(SSkinFrame* frame, SSkinMeshContainer* container);
  char m_archive[kSkinMeshNameSize] = {};
  char m_xfile[kSkinMeshNameSize] = {};
  char m_textureArchive[kSkinMeshNameSize] = {};
};

// A camera circling a look-at point; angles in degrees.
struct SOrbitCamera {
  IDirect3DDevice9* device = nullptr;
  D3DXMATRIX view;
  D3DXMATRIX projection;
  D3DXVECTOR3 eye{0, 0, 0}, lookAt{0, 0, 0}, up{0, 1, 0};
  float fov = 0.0f, nearZ = 0.0f, farZ = 0.0f, aspect = 1.0f, distance = 0.0f;
  float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;

  void Reset();
  void SetEye(float x, float y, float z);
  void Orbit(float yawStep, float pitchStep, float rollStep);
  void ComputeOrbit();
  void UpdateView();
  void UpdateProjection();
};

class CSkinMeshTaskWork : public ITaskWork {
 public:
  CSkinMeshTaskWork() = default;
  ~CSkinMeshTaskWork() override;
  const char* GetName() const override { return "CSkinMeshTaskWork"; }

  SSkinMeshCreateInfo info;
  CAllocateHierarchy model;
  SOrbitCamera camera;
  std::vector<SCameraAnimationRef> cameraAnimations;
  DWORD animationSet = 0;
  SCameraAnimationRef* selected = nullptr;
  bool playing = false;
  bool ready = false;
};

// Makes the task under the parent with the creation record; E_FAIL when the
// task or its work cannot be made ("error" logged, the task released).
HRESULT CreateSkinMeshTask(CTaskInfo** out, CTaskInfo* parent, const SSkinMeshCreateInfo& info);
// Selects a listed camera animation and starts playing; a pair not listed, or
// a message without flags bit 0, is ignored. 0, or the task's lookup failure.
HRESULT OnSkinMeshMessage(CTaskInfo* task, const SSkinMeshMessage& message);
inline HRESULT StartSkinMeshAnimation(CTaskInfo* task, const SSkinMeshMessage& message) {
  return OnSkinMeshMessage(task, message);
}
// Whether the textures are loaded and the camera animations listed.
bool IsSkinMeshReady(CTaskInfo* task);
inline bool IsSkinMeshLoaded(CTaskInfo* task) { return IsSkinMeshReady(task); }

TaskResult SkinMeshInit(CTaskInfo* task);
TaskResult SkinMeshWaitTextures(CTaskInfo* task);
TaskResult SkinMeshMove(CTaskInfo* task);
TaskResult SkinMeshDraw(CTaskInfo* task);
TaskResult SkinMeshRelease(CTaskInfo* task);
bool SkinMeshReleaseDevice(CTaskInfo* task);
bool SkinMeshRestoreDevice(CTaskInfo* task);
