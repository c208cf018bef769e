// The allocator of frames and mesh containers that the X-file tests and the
// xfile fuzz target load with: it keeps copies as the engine's does.
#pragma once

#include <cstring>

#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9.h"

namespace kptest {

// Frames and mesh containers with copied names, materials and adjacency; counts
// what lives.
class CopyingAllocator : public ID3DXAllocateHierarchy {
 public:
  // Raised by the create methods and lowered by the destroy methods, so both are 0 once a tree is
  // freed or a failed load has cleaned up.
  int frames = 0, containers = 0;

  HRESULT CreateFrame(LPCSTR name, LPD3DXFRAME* out) override {
    auto* f = new D3DXFRAME{};
    // The name is copied because DestroyFrame frees it with delete[].
    f->Name = Copy(name);
    D3DXMatrixIdentity(&f->TransformationMatrix);
    ++frames;
    *out = f;
    return S_OK;
  }
  HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* data, const D3DXMATERIAL* mats,
                              const D3DXEFFECTINSTANCE*, DWORD count, const DWORD* adjacency,
                              LPD3DXSKININFO skin, LPD3DXMESHCONTAINER* out) override {
    auto* c = new D3DXMESHCONTAINER{};
    c->Name = Copy(name);
    // Copies the struct with its mesh pointer, so the container takes its own reference, given
    // back in DestroyMeshContainer.
    c->MeshData = *data;
    data->pMesh->AddRef();
    c->NumMaterials = count;
    c->pMaterials = new D3DXMATERIAL[count ? count : 1]{};
    for (DWORD i = 0; i < count; ++i) {
      // This also copies the caller's texture pointer. The next line replaces it with an owned
      // copy, or the destroy method would free a string that is not its own.
      c->pMaterials[i] = mats[i];
      c->pMaterials[i].pTextureFilename = Copy(mats[i].pTextureFilename);
    }
    // One adjacency entry per edge, three a face; a mesh without faces skips the copy and does not
    // touch `adjacency`.
    const DWORD words = data->pMesh->GetNumFaces() * 3;
    c->pAdjacency = new DWORD[words ? words : 1];
    if (words) std::memcpy(c->pAdjacency, adjacency, words * sizeof(DWORD));
    c->pSkinInfo = skin;
    if (skin) skin->AddRef();
    ++containers;
    *out = c;
    return S_OK;
  }
  // Frees this frame alone; children, siblings and the mesh container are left to the caller that
  // walks the tree.
  HRESULT DestroyFrame(LPD3DXFRAME f) override {
    delete[] f->Name;
    delete f;
    --frames;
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
    --containers;
    return S_OK;
  }

 private:
  static char* Copy(const char* text) {
    // A missing name or texture stays null, which delete[] accepts.
    if (!text) return nullptr;
    char* out = new char[std::strlen(text) + 1];
    std::strcpy(out, text);
    return out;
  }
};

}  // namespace kptest
