// X-file models through D3DXLoadMeshHierarchyFromXInMemory with a small
// allocator that keeps copies, as the skinned-mesh task's does; then what the
// task does with a loaded model: the bones' frames looked up, normals made for
// meshes without them, skinned meshes converted for blending and drawn, the
// animation sets sampled and played, the tree destroyed.
#include <cstring>
#include <string>

#include "Common/DirectGraphics/Graphics.h"
#include "d3dx9/D3DX9.h"
#include "support/FuzzSupport.h"

namespace {

char* Copy(const char* text) {
  if (!text) return nullptr;
  char* out = new char[std::strlen(text) + 1];
  std::strcpy(out, text);
  return out;
}

class Allocator : public ID3DXAllocateHierarchy {
 public:
  HRESULT CreateFrame(LPCSTR name, LPD3DXFRAME* out) override {
    auto* f = new D3DXFRAME{};
    f->Name = Copy(name);
    D3DXMatrixIdentity(&f->TransformationMatrix);
    *out = f;
    return S_OK;
  }
  HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* data, const D3DXMATERIAL* mats,
                              const D3DXEFFECTINSTANCE*, DWORD count, const DWORD* adjacency,
                              LPD3DXSKININFO skin, LPD3DXMESHCONTAINER* out) override {
    auto* c = new D3DXMESHCONTAINER{};
    c->Name = Copy(name);
    c->MeshData = *data;
    data->pMesh->AddRef();
    c->NumMaterials = count;
    c->pMaterials = new D3DXMATERIAL[count ? count : 1]{};
    for (DWORD i = 0; i < count; ++i) {
      c->pMaterials[i] = mats[i];
      c->pMaterials[i].pTextureFilename = Copy(mats[i].pTextureFilename);
    }
    const DWORD words = data->pMesh->GetNumFaces() * 3;
    c->pAdjacency = new DWORD[words ? words : 1];
    if (words) std::memcpy(c->pAdjacency, adjacency, words * sizeof(DWORD));
    c->pSkinInfo = skin;
    if (skin) skin->AddRef();
    *out = c;
    return S_OK;
  }
  HRESULT DestroyFrame(LPD3DXFRAME f) override {
    delete[] f->Name;
    delete f;
    return S_OK;
  }
  HRESULT DestroyMeshContainer(LPD3DXMESHCONTAINER c) override {
    delete[] c->Name;
    for (DWORD i = 0; i < c->NumMaterials; ++i) delete[] c->pMaterials[i].pTextureFilename;
    delete[] c->pMaterials;
    delete[] c->pAdjacency;
    if (c->pSkinInfo) c->pSkinInfo->Release();
    c->MeshData.pMesh->Release();
    delete c;
    return S_OK;
  }
};

void UseContainer(LPD3DXFRAME root, D3DXMESHCONTAINER* c, IDirect3DDevice9* device) {
  ID3DXMesh* mesh = c->MeshData.pMesh;
  if (!(mesh->GetFVF() & D3DFVF_NORMAL)) {
    ID3DXMesh* clone = nullptr;
    if (SUCCEEDED(mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL, device,
                                     &clone))) {
      D3DXComputeNormals(clone, c->pAdjacency);
      clone->Release();
    }
  }
  for (DWORD i = 0; i <= c->NumMaterials; ++i) mesh->DrawSubset(i);
  ID3DXSkinInfo* skin = c->pSkinInfo;
  if (!skin) return;
  for (DWORD b = 0; b < skin->GetNumBones(); ++b) {
    D3DXFrameFind(root, skin->GetBoneName(b));
    if (!skin->GetBoneOffsetMatrix(b)) kpfuzz::Fail("a bone without its offset matrix");
  }
  DWORD most = 0, count = 0;
  ID3DXBuffer* table = nullptr;
  ID3DXMesh* blended = nullptr;
  if (SUCCEEDED(skin->ConvertToBlendedMesh(mesh, 544, c->pAdjacency, nullptr, nullptr, nullptr,
                                           &most, &count, &table, &blended))) {
    if (most > 4) kpfuzz::Fail("a combination of more than four bones");
    for (DWORD i = 0; i < count; ++i) blended->DrawSubset(i);
    table->Release();
    blended->Release();
  }
}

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
  Allocator alloc;
  LPD3DXFRAME root = nullptr;
  ID3DXAnimationController* controller = nullptr;
  if (SUCCEEDED(D3DXLoadMeshHierarchyFromXInMemory(data, DWORD(size), 544, device, &alloc,
                                                   nullptr, &root, &controller))) {
    UseFrames(root, root, device);
    if (controller) UseAnimation(controller);
  } else if (root || controller) {
    kpfuzz::Fail("a failed load left a tree or a controller");
  }
  if (controller) controller->Release();
  D3DXFrameDestroy(root, &alloc);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  return 0;
}
