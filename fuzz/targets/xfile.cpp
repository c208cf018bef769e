// X-file models through D3DXLoadMeshHierarchyFromXInMemory with the
// skinned-mesh task's own allocator (its containers, normals, materials and
// blended meshes); then what the task does with a loaded model: the bones
// pointed at their frames, the matrices combined and the model drawn, normals
// made for meshes without them, skinned meshes converted for blending and
// drawn, the animation sets sampled and played, the tree destroyed.
#include "Common/DirectGraphics/Graphics.h"
#include "Game/hobotanutility/SkinMeshTask.h"
#include "d3dx9/D3DX9.h"
#include "support/FuzzSupport.h"

namespace {

// Runs one mesh container through normals, drawing and, when it has skin data, blending. The root
// of the whole tree is passed along because a bone may name a frame anywhere in it.
void UseContainer(LPD3DXFRAME root, D3DXMESHCONTAINER* c, IDirect3DDevice9* device) {
  ID3DXMesh* mesh = c->MeshData.pMesh;
  if (!(mesh->GetFVF() & D3DFVF_NORMAL)) {
    ID3DXMesh* clone = nullptr;
    if (SUCCEEDED(mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL, device,
                                     &clone))) {
      D3DXComputeNormals(clone, c->pAdjacency);
      // The clone is dropped as soon as its normals are made; the drawing below uses the original
      // mesh.
      clone->Release();
    }
  }
  // The bound is inclusive: a mesh without materials still gets subset 0 drawn, and with three
  // materials subset 3 is asked for as well.
  for (DWORD i = 0; i <= c->NumMaterials; ++i) mesh->DrawSubset(i);
  ID3DXSkinInfo* skin = c->pSkinInfo;
  if (!skin) return;
  for (DWORD b = 0; b < skin->GetNumBones(); ++b) {
    // The result is ignored on purpose: a bone whose name matches no frame is accepted here.
    D3DXFrameFind(root, skin->GetBoneName(b));
    if (!skin->GetBoneOffsetMatrix(b)) kpfuzz::Fail("a bone without its offset matrix");
  }
  DWORD most = 0, count = 0;
  ID3DXBuffer* table = nullptr;
  ID3DXMesh* blended = nullptr;
  if (SUCCEEDED(skin->ConvertToBlendedMesh(mesh, 544, c->pAdjacency, nullptr, nullptr, nullptr,
                                           &most, &count, &table, &blended))) {
    if (most > 4) kpfuzz::Fail("a combination of more than four bones");
    // Each bone combination is one subset of the blended mesh, so count is also the number of
    // subsets to draw.
    for (DWORD i = 0; i < count; ++i) blended->DrawSubset(i);
    table->Release();
    blended->Release();
  }
}

// Siblings are walked in the loop and children by recursion, so the stack grows with the depth of
// the tree and not with its width.
void UseFrames(LPD3DXFRAME root, LPD3DXFRAME frame, IDirect3DDevice9* device) {
  for (; frame; frame = frame->pFrameSibling) {
    for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c; c = c->pNextMeshContainer)
      UseContainer(root, c, device);
    UseFrames(root, frame->pFrameFirstChild, device);
  }
}

void UseAnimation(ID3DXAnimationController* controller) {
  for (UINT s = 0; s < controller->GetNumAnimationSets(); ++s) {
    ID3DXAnimationSet* set = nullptr;
    // GetAnimationSet hands out a reference, which the Release at the end of the loop body gives
    // back.
    if (FAILED(controller->GetAnimationSet(s, &set))) kpfuzz::Fail("a listed set is missing");
    const double position = set->GetPeriodicPosition(set->GetPeriod() * 0.75);
    for (UINT a = 0; a < set->GetNumAnimations(); ++a) {
      D3DXVECTOR3 scale, translation;
      D3DXQUATERNION rotation;
      set->GetSRT(position, a, &scale, &rotation, &translation);
    }
    controller->SetTrackAnimationSet(0, set);
    controller->AdvanceTime(0.25, nullptr);
    controller->AdvanceTime(set->GetPeriod(), nullptr);
    set->Release();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  if (!kpfuzz::UseRecordingDevice()) kpfuzz::Fail("no recording device");
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  CAllocateHierarchy alloc;
  alloc.device = device;
  LPD3DXFRAME root = nullptr;
  ID3DXAnimationController* controller = nullptr;
  if (SUCCEEDED(D3DXLoadMeshHierarchyFromXInMemory(data, DWORD(size), 544, device, &alloc, nullptr,
                                                   &root, &controller))) {
    // The bone pointers must be in place before the matrices are combined and the tree is drawn;
    // if they cannot be set up, both steps are skipped.
    if (SUCCEEDED(alloc.SetupBoneMatrixPointers(root))) {
      D3DXMATRIX identity;
      D3DXMatrixIdentity(&identity);
      CAllocateHierarchy::UpdateFrameMatrices(root, identity);
      alloc.DrawFrame(root);
    }
    UseFrames(root, root, device);
    // A model without animation loads successfully with a null controller.
    if (controller) UseAnimation(controller);
  } else if (root || controller) {
    kpfuzz::Fail("a failed load left a tree or a controller");
  }
  // From here alloc owns the tree and the controller, and its Release frees them. After a failed
  // load both are null.
  alloc.root = root;
  alloc.controller = controller;
  alloc.Release();
  // The device outlives this input and holds a reference to the buffers last bound to it, so they
  // are unbound here.
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  return 0;
}
