// The data of one 3D scene and the reading of its chunked file: materials,
// texture names, elements (meshes with subsets), objects with their motion
// scripts, the projection record, camera paths, points and nodes; the render
// list that orders the objects; and the fixed-function drawing of that list
// through a cache of device states.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Game/ovantaUtility/MMChankList.h"
#include "Game/ovantaUtility/MotionScript.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9.h"
#include "win32/Win32Types.h"

class CVTexture;
class CSceneStateCache;

constexpr DWORD kSceneVersionWithPrefix = 0x10001;  // this and older: 32-byte prefix
constexpr DWORD kScenePrefixBytes = 32;
constexpr DWORD kSceneDigestSlots = 8;

// The tags of the digest slots, in slot order.
extern const DWORD kSceneDigestTags[kSceneDigestSlots];
enum : DWORD {
  SCENE_DIGEST_VERA = 0,
  SCENE_DIGEST_SCEN = 1,
  SCENE_DIGEST_ELEM = 2,
  SCENE_DIGEST_OBJ = 3,
  SCENE_DIGEST_SURF = 4,
  SCENE_DIGEST_TXTR = 5,
  SCENE_DIGEST_MAP = 6,
  SCENE_DIGEST_INFO = 7,
};

// Bytes of one vertex of a flexible vertex format; 0 for a format without a
// position.
UINT SceneFvfVertexSize(DWORD fvf);
// True when every vertex ends with two pairs of 2D texture coordinates.
bool SceneFvfHasTwoUvPairs(DWORD fvf);

#pragma pack(push, 1)
struct SSceneProjection {
  float fov;  // degrees
  float nearZ;
  float farZ;
  float spare[4];
  DWORD fogSwitch;
  DWORD fogColour;  // 0xAARRGGBB
  float fogStart;
  float fogEnd;
  DWORD colourWord;
  DWORD bloomSwitch;
  WORD bloomBlur;
  WORD bloomPower;
  WORD bloomShade;
  BYTE unread[118];
};
#pragma pack(pop)
static_assert(sizeof(SSceneProjection) == 176, "the PROJ record");

struct SSceneCameraPath {
  std::string name;
  float first[3];
  std::vector<SMotionCommand> firstCommands;
  float second[3];
  std::vector<SMotionCommand> secondCommands;
};

struct SScenePoint {
  std::string name;
  BYTE stat[244];
  BYTE param1[164];
  BYTE param2[164];
  float position[3];
};

struct SSceneNode {
  DWORD stat[4];  // stat[3]: the line count
  BYTE lines[8][12];
};

// Material flags.
enum : DWORD {
  MATERIAL_NO_CULL = 0x1,
  MATERIAL_WIREFRAME = 0x2,
  MATERIAL_NO_FOG = 0x4,
  MATERIAL_GOURAUD = 0x100,
  MATERIAL_ALPHA_BLEND = 0x10000,
  MATERIAL_ADDITIVE = 0x20000,
  MATERIAL_MULTIPLY = 0x40000,
  MATERIAL_BLEND_CLASSES = 0xFF0000,
  MATERIAL_STAGE1_BLEND_ALPHA = 0x1000000,
  MATERIAL_STAGE1_ADD = 0x2000000,
  MATERIAL_STAGE1_MODULATE = 0x4000000,
};

// Object flags.
enum : DWORD {
  OBJECT_VISIBLE = 0x1,
  OBJECT_MATERIAL = 0x2,
  OBJECT_STAGE0_TEXTURE = 0x4,
  OBJECT_STAGE1_TEXTURE = 0x8,
  OBJECT_VERTEX_SHADER = 0x10,
  OBJECT_FOG = 0x20,
  OBJECT_PARENT_MATRIX = 0x40,
  OBJECT_DEPTH_WRITE = 0x80,
  OBJECT_NEAR_LAYER = 0x100,
};

struct STextureName {
  INT imageIndex = 0;
  CVTexture* texture = nullptr;
};

struct SSceneMaterial {
  std::string name;
  DWORD flags = 0;
  D3DMATERIAL9 material{};
  std::string textureNames[2];  // empty: none
  CVTexture* textures[2] = {nullptr, nullptr};
  DWORD spare[2] = {0, 0};
};

// The built-in material of subsets whose material is not found.
const SSceneMaterial& DefaultSceneMaterial();

struct SRenderSubset {
  const SSceneMaterial* material = nullptr;
  DWORD triangles = 0;
  std::vector<WORD> indices;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
};

class CRenderElement {
 public:
  CRenderElement() = default;
  virtual ~CRenderElement();
  CRenderElement(const CRenderElement&) = delete;
  CRenderElement& operator=(const CRenderElement&) = delete;

  void SetName(const std::string& text) { name = text; }
  // Subset count and vertex format; false for a format without a size.
  bool CreateSubsets(DWORD count, DWORD vertexFormat);
  // Keeps the vertices; with a device also creates and fills the buffer.
  HRESULT SetVertices(IDirect3DDevice9* device, DWORD count, const BYTE* data);
  // Triangles, indices and material of a subset; with a device its buffer.
  HRESULT SetSubset(IDirect3DDevice9* device, DWORD subset, DWORD triangleCount,
                    const WORD* indexData, const SSceneMaterial* subsetMaterial);
  // Copies the kept vertices into the vertex buffer.
  HRESULT FillVertexBuffer();
  void ReleaseBuffers();

  std::string name;
  DWORD vertexCount = 0;
  std::vector<BYTE> vertices;
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  DWORD fvf = 0;
  UINT vertexSize = 0;
  float spareFloat = 1.0f;
  std::vector<SRenderSubset> subsets;
};

class CRenderElementEx : public CRenderElement {
 public:
  // Installs a texture script: slot 0 scrolls coordinate set 0, slot 1 set 1.
  bool SetScript(DWORD subset, DWORD slot, DWORD count, const SMotionCommand* commands);
  void StepScripts(float seconds);
  // Adds (du, dv) to the coordinate set of the slot being stepped, on every
  // distinct vertex of its subset.
  void ScrollCoordinates(float du, float dv);

  DWORD scriptSet = 0;
  DWORD scriptSubset = 0;
  std::vector<SMotionScriptSlot> slots;             // two per subset
  std::vector<std::vector<WORD>> distinctVertices;  // per subset
};

struct SRenderObject {
  DWORD spare[2] = {0, 0};
  CRenderElementEx* element = nullptr;
  std::string name;
  INT32 priority = 0;
  DWORD flags = 0xFFFFFEEF;
  DWORD passMask = 0;
  float positionOffset[3] = {0, 0, 0};
  float rotationOffset[3] = {0, 0, 0};
  float scaleOffset[3] = {0, 0, 0};
  float filePosition[3] = {0, 0, 0};
  float fileRotation[3] = {0, 0, 0};
  float fileScale[3] = {1, 1, 1};
  float basePosition[3] = {0, 0, 0};
  float baseRotation[3] = {0, 0, 0};
  float baseScale[3] = {1, 1, 1};
  SMotionScriptSlot scripts[3];

  bool SetScript(DWORD slot, DWORD count, const SMotionCommand* commands);
  void StepScripts(float seconds);
  bool HasActiveScript() const;

  // One pass over the subsets whose blend class the pass mask admits.
  HRESULT Draw(CSceneStateCache* cache, bool refresh, const D3DXMATRIX* parent, DWORD mask);
  HRESULT DrawSubset(CSceneStateCache* cache, DWORD subset);
};

// The loader's progress texts: level 0 start, 1 per record (with the record
// index and count), 2 end or failure.
typedef void (*SceneLoaderLog)(DWORD level, const char* text, INT index, INT count, void* user);

// A vertex shader with its device and 32 constant registers, for objects
// drawn through a shader (nothing here makes one yet: the fixed-function
// path draws every object).
struct SRenderShader {
  IDirect3DDevice9* device = nullptr;
  IDirect3DVertexShader9* vertexShader = nullptr;
  float constants[32][4] = {};
  bool HasDevice() const { return device != nullptr; }
  bool HasShader() const { return vertexShader != nullptr; }
};

struct SRenderListNode {
  // Keeps a record that has both its device and its shader (and is then
  // usable); no record clears both; a record lacking either is not taken.
  void SetShader(SRenderShader* record) {
    if (record == nullptr) {
      shader = nullptr;
      shaderUsable = 0;
    } else if (record->HasDevice() && record->HasShader()) {
      shader = record;
      shaderUsable = 1;
    }
  }

  SRenderShader* shader = nullptr;
  DWORD shaderUsable = 0;
  SRenderObject* object = nullptr;
  SRenderListNode* next = nullptr;
  SRenderListNode* previous = nullptr;
};

class CRenderObjectScene {
 public:
  CRenderObjectScene();
  ~CRenderObjectScene();
  CRenderObjectScene(const CRenderObjectScene&) = delete;
  CRenderObjectScene& operator=(const CRenderObjectScene&) = delete;

  // Reading (the file stays the caller's).
  bool Open(HANDLE file, LONG length);
  bool IsOpen() const { return m_open; }
  void Close(bool closeFile);
  bool ReadVersion();
  bool ReadDigests();
  bool GetDigest(DWORD slot, char* out33) const;
  bool HasDigests() const { return m_open && m_hasDigests; }
  DWORD GetVersion() const { return m_version; }
  bool FindChunk(CMMChankCheck* out, DWORD tag);

  // Loaders over a found chunk.
  bool LoadInfo(CMMChankCheck* chunk);
  bool LoadTexture(CMMChankCheck* chunk);
  bool LoadMaterial(CMMChankCheck* chunk);
  bool LoadElement(CMMChankCheck* chunk, IDirect3DDevice9* device);
  bool LoadObject(CMMChankCheck* chunk);
  bool LoadPoints(CMMChankCheck* chunk);
  bool LoadNodes(CMMChankCheck* chunk);
  // Materials, texture names, elements and (with elements) objects; then the
  // render list. Absent chunks are skipped.
  bool LoadScene(IDirect3DDevice9* device);
  // Points and nodes, then projection and cameras.
  bool LoadMap();
  // The device's failure that refused the last LoadScene or LoadElement (a
  // vertex or index buffer could not be made, as for lack of memory), S_OK
  // when none did: the file is then not at fault.
  HRESULT GetDeviceFailure() const { return m_deviceFailure; }

  // Scene data.
  void AddTextureName(const std::string& name);
  void AddMaterial(const SSceneMaterial& material);
  bool SetTextureByName(const std::string& name, CVTexture* texture);
  void BindMaterialTextures();
  // Binds objects to elements and builds the render list: 1, or 0 when the
  // head cannot be made.
  INT BindObjects();
  HRESULT DrawAll(CSceneStateCache* cache, const D3DXMATRIX* parent, DWORD* triangles);
  // Every element's texture scripts, then the objects with an active script.
  void UpdateScripts(float seconds);

  void ReleaseObjects();
  void ReleaseElements();
  void ClearMaterials();
  void ClearTextureNames();
  void ReleaseMap();
  void ReleaseInfo();

  void SetLoaderLog(SceneLoaderLog log, void* user) {
    m_log = log;
    m_logUser = user;
  }

  // Loaded data (read by the renderer and the tests).
  SSceneProjection projection{};
  bool projectionLoaded = false;
  std::vector<SSceneCameraPath> cameras;
  std::vector<SScenePoint> points;
  std::vector<SSceneNode> nodes;
  std::map<std::string, SSceneMaterial> materials;
  std::map<std::string, STextureName> textureNames;
  std::vector<std::unique_ptr<CRenderElementEx>> elements;
  std::vector<std::unique_ptr<SRenderObject>> objects;
  SRenderListNode* renderList = nullptr;  // the head, without object

 private:
  const SSceneMaterial* FindMaterial(const std::string& name) const;
  bool LoadMesh(const BYTE* body, DWORD size, CRenderElementEx* element, IDirect3DDevice9* device,
                INT index, INT count);
  bool LoadSubset(const BYTE* body, DWORD size, CRenderElementEx* element, DWORD subset,
                  IDirect3DDevice9* device);
  bool LoadObjectRecord(const BYTE* body, DWORD size, SRenderObject* object, INT index, INT count);
  void Log(DWORD level, INT index, INT count, const char* format, ...);
  void FreeRenderList();
  HRESULT DrawNode(SRenderListNode* node, CSceneStateCache* cache, const D3DXMATRIX* parent,
                   DWORD* triangles);

  HRESULT m_deviceFailure = S_OK;
  bool m_open;
  HANDLE m_file;
  LONG m_length;
  CMMChankList m_top;
  CMMChankList m_scene;
  DWORD m_version;
  bool m_hasDigests;
  char m_digests[kSceneDigestSlots][33];
  bool m_digestPresent[kSceneDigestSlots];
  SceneLoaderLog m_log;
  void* m_logUser;
};
