// X-file models: the frame hierarchy with its meshes, skin information and
// keyframed animation sets, read from memory with Assimp (in a module loaded
// on the first read, d3dx9/XFileScene.h) and handed to the caller's
// allocator; meshes on the device's vertex and index buffers, their normals,
// and the conversion of skinned meshes for non-indexed vertex blending.
#pragma once

#include "d3dx9/D3DX9.h"

// Mesh options (D3DXLoadMeshHierarchyFromXInMemory, CloneMeshFVF).
#define D3DXMESH_32BIT 0x001u
#define D3DXMESH_VB_SYSTEMMEM 0x010u
#define D3DXMESH_VB_MANAGED 0x020u
#define D3DXMESH_IB_SYSTEMMEM 0x100u
#define D3DXMESH_IB_MANAGED 0x200u
#define D3DXMESH_SYSTEMMEM 0x110u
#define D3DXMESH_MANAGED 0x220u

// Largest X file read (bytes); larger input is refused before it is parsed.
#define KP_D3DX_MAX_XFILE_SIZE (64u << 20)

class ID3DXMesh;
class ID3DXSkinInfo;
class ID3DXBuffer;
class ID3DXAnimationSet;
class ID3DXAnimationController;
struct D3DXMESHCONTAINER;
typedef ID3DXMesh* LPD3DXMESH;
typedef ID3DXSkinInfo* LPD3DXSKININFO;
typedef ID3DXBuffer* LPD3DXBUFFER;
typedef ID3DXAnimationSet* LPD3DXANIMATIONSET;
typedef ID3DXAnimationController* LPD3DXANIMATIONCONTROLLER;
typedef D3DXMESHCONTAINER* LPD3DXMESHCONTAINER;
typedef D3DXMATRIX* LPD3DXMATRIX;

enum D3DXMESHDATATYPE : DWORD {
  D3DXMESHTYPE_MESH = 1,
  D3DXMESHTYPE_PMESH = 2,
  D3DXMESHTYPE_PATCHMESH = 3,
  D3DXMESHTYPE_FORCE_DWORD = 0x7FFFFFFF
};

// The loader only makes plain meshes.
struct D3DXMESHDATA {
  D3DXMESHDATATYPE Type;
  LPD3DXMESH pMesh;
};

// A material; pTextureFilename is null when it names no texture file.
struct D3DXMATERIAL {
  D3DMATERIAL9 MatD3D;
  LPSTR pTextureFilename;
};
typedef D3DXMATERIAL* LPD3DXMATERIAL;

// Effect instances are never read from a file: the loader passes null.
struct D3DXEFFECTINSTANCE {
  LPSTR pEffectFilename;
  DWORD NumDefaults;
  void* pDefaults;
};
typedef D3DXEFFECTINSTANCE* LPD3DXEFFECTINSTANCE;

struct D3DXFRAME {
  LPSTR Name;
  D3DXMATRIX TransformationMatrix;
  LPD3DXMESHCONTAINER pMeshContainer;
  D3DXFRAME* pFrameSibling;
  D3DXFRAME* pFrameFirstChild;
};
typedef D3DXFRAME* LPD3DXFRAME;

struct D3DXMESHCONTAINER {
  LPSTR Name;
  D3DXMESHDATA MeshData;
  LPD3DXMATERIAL pMaterials;
  LPD3DXEFFECTINSTANCE pEffects;
  DWORD NumMaterials;
  DWORD* pAdjacency;
  LPD3DXSKININFO pSkinInfo;
  LPD3DXMESHCONTAINER pNextMeshContainer;
};

// The caller's allocator of frames and mesh containers. CreateMeshContainer
// gets the loader's mesh and skin information (it adds its own reference to
// keep them), the materials (copied by the caller), three adjacency words a
// face (-1 where no face is adjacent).
class ID3DXAllocateHierarchy {
 public:
  virtual HRESULT CreateFrame(LPCSTR name, LPD3DXFRAME* newFrame) = 0;
  virtual HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData,
                                      const D3DXMATERIAL* materials,
                                      const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials,
                                      const DWORD* adjacency, LPD3DXSKININFO skinInfo,
                                      LPD3DXMESHCONTAINER* newMeshContainer) = 0;
  virtual HRESULT DestroyFrame(LPD3DXFRAME frame) = 0;
  virtual HRESULT DestroyMeshContainer(LPD3DXMESHCONTAINER meshContainer) = 0;
  virtual ~ID3DXAllocateHierarchy() = default;
};
typedef ID3DXAllocateHierarchy* LPD3DXALLOCATEHIERARCHY;

// Bytes the caller keeps (tables of bone combinations, remaps).
class ID3DXBuffer : public IUnknown {
 public:
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};
HRESULT D3DXCreateBuffer(DWORD size, LPD3DXBUFFER* buffer);

// A run of faces of one attribute (faces are kept sorted by attribute).
struct D3DXATTRIBUTERANGE {
  DWORD AttribId;
  DWORD FaceStart;
  DWORD FaceCount;
  DWORD VertexStart;
  DWORD VertexCount;
};

// A triangle-list mesh: one vertex buffer of its FVF, one index buffer (16-bit
// indices unless D3DXMESH_32BIT), an attribute a face.
class ID3DXMesh : public IUnknown {
 public:
  // Draws the faces of one attribute with the mesh's buffers and FVF.
  virtual HRESULT DrawSubset(DWORD attribId) = 0;
  virtual DWORD GetNumFaces() = 0;
  virtual DWORD GetNumVertices() = 0;
  virtual DWORD GetFVF() = 0;
  virtual DWORD GetNumBytesPerVertex() = 0;
  virtual DWORD GetOptions() = 0;
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  // A copy in another FVF and options: components both formats have are copied,
  // new ones are zero.
  virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device,
                               LPD3DXMESH* cloneMesh) = 0;
  virtual HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) = 0;
  virtual HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) = 0;
  virtual HRESULT LockVertexBuffer(DWORD flags, void** data) = 0;
  virtual HRESULT UnlockVertexBuffer() = 0;
  virtual HRESULT LockIndexBuffer(DWORD flags, void** data) = 0;
  virtual HRESULT UnlockIndexBuffer() = 0;
  virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
  virtual HRESULT UnlockAttributeBuffer() = 0;
  // With null table gives the count alone.
  virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) = 0;
};

// Per-vertex normals: the sum of the normals of the faces around a vertex,
// each weighted by the face's angle at the vertex (clockwise faces are front faces), normalised. The mesh must have
// D3DFVF_NORMAL. Adjacency is not needed (may be null).
HRESULT D3DXComputeNormals(LPD3DXMESH mesh, const DWORD* adjacency);

// Bytes of one vertex of a flexible vertex format (0 for one without a position
// and anything else).
UINT D3DXGetFVFVertexSize(DWORD fvf);

// One combination of a blended mesh: faces and vertices drawn with the bones
// BoneId[0..n) as world matrices 0..n (UINT_MAX where a slot is unused).
struct D3DXBONECOMBINATION {
  DWORD AttribId;
  DWORD FaceStart;
  DWORD FaceCount;
  DWORD VertexStart;
  DWORD VertexCount;
  DWORD* BoneId;
};
typedef D3DXBONECOMBINATION* LPD3DXBONECOMBINATION;

// The bones of a skinned mesh: names, offset matrices (mesh space to bone
// space) and the vertices each moves with their weights.
class ID3DXSkinInfo : public IUnknown {
 public:
  virtual DWORD GetNumBones() = 0;
  virtual LPCSTR GetBoneName(DWORD bone) = 0;
  virtual LPD3DXMATRIX GetBoneOffsetMatrix(DWORD bone) = 0;
  virtual DWORD GetNumBoneInfluences(DWORD bone) = 0;
  virtual HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) = 0;
  virtual HRESULT GetMaxVertexInfluences(DWORD* maxVertexInfluences) = 0;
  // Splits the mesh into combinations of faces that each need at most the
  // device's MaxVertexBlendMatrices bones, and gives a mesh whose vertices carry
  // maxFaceInfluences - 1 weights (XYZB1..XYZB3, the last weight implied);
  // its attribute n is combination n. A face needing more bones fails with
  // D3DERR_INVALIDCALL. adjacencyOut, faceRemap and vertexRemap may be null.
  virtual HRESULT ConvertToBlendedMesh(LPD3DXMESH mesh, DWORD options, const DWORD* adjacencyIn,
                                       DWORD* adjacencyOut, DWORD* faceRemap,
                                       LPD3DXBUFFER* vertexRemap, DWORD* maxFaceInfluences,
                                       DWORD* numBoneCombinations,
                                       LPD3DXBUFFER* boneCombinationTable,
                                       LPD3DXMESH* blendedMesh) = 0;
};

// A keyframed animation set: one animation a frame, named as the frame.
// Positions are in seconds.
class ID3DXAnimationSet : public IUnknown {
 public:
  virtual LPCSTR GetName() = 0;
  virtual double GetPeriod() = 0;
  // The position inside the period (the set loops).
  virtual double GetPeriodicPosition(double position) = 0;
  virtual UINT GetNumAnimations() = 0;
  virtual HRESULT GetAnimationNameByIndex(UINT index, LPCSTR* name) = 0;
  virtual HRESULT GetAnimationIndexByName(LPCSTR name, UINT* index) = 0;
  // Scale, rotation and translation of an animation at a periodic position:
  // keys interpolated linearly (rotations spherically), held before the first
  // key and after the last.
  virtual HRESULT GetSRT(double periodicPosition, UINT animation, D3DXVECTOR3* scale,
                         D3DXQUATERNION* rotation, D3DXVECTOR3* translation) = 0;
};

// Plays one animation set (track 0) on the frames of the hierarchy it was
// loaded with: AdvanceTime sets each animated frame's TransformationMatrix to
// scale × rotation × translation at the set's periodic position.
class ID3DXAnimationController : public IUnknown {
 public:
  virtual HRESULT AdvanceTime(double timeDelta, void* callbackHandler) = 0;
  virtual double GetTime() = 0;
  virtual HRESULT ResetTime() = 0;
  virtual UINT GetNumAnimationSets() = 0;
  virtual HRESULT GetAnimationSet(UINT index, LPD3DXANIMATIONSET* animationSet) = 0;
  virtual HRESULT SetTrackAnimationSet(UINT track, LPD3DXANIMATIONSET animationSet) = 0;
  virtual HRESULT GetTrackAnimationSet(UINT track, LPD3DXANIMATIONSET* animationSet) = 0;
};

// Reads an X file (text or binary form) from memory: frames and mesh containers
// through the allocator, the root frame in *frameHierarchy, and an animation
// controller when the file has animation sets (else null; the pointer may be
// null). Input above KP_D3DX_MAX_XFILE_SIZE, not starting "xof ", or (text and
// binary forms) with braces nested deeper than 512 levels is refused
// (D3DXERR_INVALIDDATA) before it is parsed; so is a file Assimp cannot read,
// and every file when the X-file module cannot be loaded. On any failure what
// was made is destroyed through the allocator.
HRESULT D3DXLoadMeshHierarchyFromXInMemory(const void* memory, DWORD sizeOfMemory,
                                           DWORD meshOptions, IDirect3DDevice9* device,
                                           LPD3DXALLOCATEHIERARCHY alloc, void* userDataLoader,
                                           LPD3DXFRAME* frameHierarchy,
                                           LPD3DXANIMATIONCONTROLLER* animController);

// The frame of that name (compared exactly) in the tree below root, root
// included; null when none.
LPD3DXFRAME D3DXFrameFind(const D3DXFRAME* root, LPCSTR name);
// Destroys the tree (children, siblings and their mesh containers) through the
// allocator.
HRESULT D3DXFrameDestroy(LPD3DXFRAME root, LPD3DXALLOCATEHIERARCHY alloc);

#define D3DXERR_INVALIDDATA MAKE_HRESULT_VALUE(0x88760B59)
