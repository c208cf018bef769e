/*
 * Loads a chunked 3D scene file into materials, texture names, meshes and placed objects, then
 * animates them and orders the objects for drawing. Open indexes the file's top level and the
 * chunks inside SCEN; FindChunk later copies one chunk into memory, and a loader parses it with
 * nested lists and bounded reads. Materials must be loaded before elements, since a subset looks
 * its material up while loading, and objects are tied to elements by name in BindObjects. Textures
 * arrive from outside through SetTextureByName and reach the materials in BindMaterialTextures.
 * UpdateScripts moves the vertex copies and object offsets.
 */
#include "Game/ovantaUtility/RenderObjectScene.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Lib/app/File.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

constexpr DWORD kTagVera = MakeChunkTag("VERA");
constexpr DWORD kTagMd5 = MakeChunkTag("MD5 ");
constexpr DWORD kTagScen = MakeChunkTag("SCEN");
constexpr DWORD kTagInfo = MakeChunkTag("INFO");
constexpr DWORD kTagProj = MakeChunkTag("PROJ");
constexpr DWORD kTagCam = MakeChunkTag("CAM ");
constexpr DWORD kTagTxtr = MakeChunkTag("TXTR");
constexpr DWORD kTagImg = MakeChunkTag("IMG ");
constexpr DWORD kTagSurf = MakeChunkTag("SURF");
constexpr DWORD kTagMtrl = MakeChunkTag("MTRL");
constexpr DWORD kTagElem = MakeChunkTag("ELEM");
constexpr DWORD kTagMesh = MakeChunkTag("MESH");
constexpr DWORD kTagIndx = MakeChunkTag("INDX");
constexpr DWORD kTagScpt = MakeChunkTag("SCPT");
constexpr DWORD kTagObj = MakeChunkTag("OBJ ");
constexpr DWORD kTagObjs = MakeChunkTag("OBJS");
constexpr DWORD kTagMap = MakeChunkTag("MAP ");
constexpr DWORD kTagPont = MakeChunkTag("PONT");
constexpr DWORD kTagNode = MakeChunkTag("NODE");
constexpr DWORD kTagName = MakeChunkTag("NAME");
constexpr DWORD kTagStat = MakeChunkTag("STAT");
constexpr DWORD kTagPrm1 = MakeChunkTag("PRM1");
constexpr DWORD kTagPrm2 = MakeChunkTag("PRM2");
constexpr DWORD kTagPos = MakeChunkTag("POS ");
constexpr DWORD kTagLine = MakeChunkTag("LINE");

constexpr DWORD kImageNameMax = 511;
constexpr DWORD kMaterialNameMax = 511;
constexpr DWORD kMaterialImageMax = 259;
constexpr DWORD kElementNameMax = 259;
constexpr DWORD kObjectNameMax = 259;
constexpr DWORD kSubsetMaterialMax = 255;
constexpr DWORD kNodeLinesMax = 8;

// A moving read over a chunk body that never passes its end.
class CBodyReader {
 public:
  // The bytes are borrowed and must outlive the reader. A null pointer counts as an empty body, so
  // later reads fail instead of touching it.
  CBodyReader(const BYTE* data, DWORD size) : m_data(data), m_left(data ? size : 0) {}
  // A read is whole or not at all: on false neither the output nor the position has changed. The
  // copy also copes with fields at odd addresses, which names of odd length produce.
  bool Bytes(void* out, DWORD n) {
    if (n > m_left) return false;
    if (n) std::memcpy(out, m_data, n);
    Skip(n);
    return true;
  }
  bool U32(DWORD* out) { return Bytes(out, 4); }
  bool I32(INT32* out) { return Bytes(out, 4); }
  bool F32(float* out) { return Bytes(out, 4); }
  bool Floats(float* out, int n) { return Bytes(out, 4u * n); }
  // A u32 byte count and that many bytes; refused beyond max.
  bool String(std::string* out, DWORD max) {
    DWORD length = 0;
    if (!U32(&length) || length > max || length > m_left) return false;
    out->assign(reinterpret_cast<const char*>(m_data), length);
    Skip(length);
    return true;
  }
  const BYTE* Here() const { return m_data; }
  DWORD Left() const { return m_left; }
  // Does not check n against the bytes left; that is up to the caller, as LoadMesh does before
  // skipping the vertices.
  void Skip(DWORD n) {
    m_data += n;
    m_left -= n;
  }

 private:
  const BYTE* m_data;
  DWORD m_left;
};

// The body of the one chunk a found check list holds.
bool ChunkBody(CMMChankCheck* chunk, DWORD tag, const BYTE** body, DWORD* size) {
  if (!chunk) return false;
  // An empty body still gives a non-null pointer and size 0, so true means the chunk is there, not
  // that it holds data.
  const SChankNode* node = chunk->Find(tag);
  *body = chunk->GetData(node);
  *size = CMMChankCheck::BodySize(node);
  return *body != nullptr;
}

// Loads the SCPT chunks of a container into slots until the limit.
template <class Install>
bool LoadScripts(const BYTE* data, DWORD size, DWORD limit, Install install) {
  if (!size) return true;
  CMMChankCheck list;
  if (list.Parse(data, static_cast<LONG>(size)) < 0) return false;
  DWORD slot = 0;
  // The slot number is the position of the SCPT chunk among its siblings; those beyond the limit
  // are ignored.
  for (SChankNode* node = list.Find(kTagScpt); node && slot < limit;
       node = list.FindNext(kTagScpt), ++slot) {
    CBodyReader reader(list.GetData(node), CMMChankCheck::BodySize(node));
    DWORD count = 0;
    if (!reader.U32(&count)) return false;
    // A count beyond what the chunk holds is refused.
    if (count > reader.Left() / sizeof(SMotionCommand)) return false;
    // The check by division keeps count * 40 from overflowing. An 84-byte body leaves 80 after the
    // count, room for 2 commands.
    std::vector<SMotionCommand> commands(count);
    if (count && !reader.Bytes(commands.data(), count * sizeof(SMotionCommand))) return false;
    if (!install(slot, count, commands.data())) return false;
  }
  return true;
}

// The chunk list inside the MAP chunk, past the prefix of the older
// versions: false when the chunk is damaged; *empty when nothing follows the
// prefix.
bool OpenMapList(CMMChankCheck* chunk, DWORD version, CMMChankCheck* list, bool* empty) {
  const BYTE* body = nullptr;
  DWORD size = 0;
  if (!ChunkBody(chunk, kTagMap, &body, &size)) return false;
  const DWORD skip = version <= kSceneVersionWithPrefix ? kScenePrefixBytes : 0;
  if (size < skip) return false;
  *empty = size == skip;
  // `list` refers into the block of `chunk`, so `chunk` must not be reused or destroyed while the
  // list is read.
  return *empty || list->Parse(body + skip, static_cast<LONG>(size - skip)) >= 0;
}

// The sub-chunks of one entry of a chunk list (an empty entry has none).
bool OpenParts(CMMChankCheck* list, SChankNode* node, CMMChankCheck* parts) {
  const DWORD length = CMMChankCheck::BodySize(node);
  return !length || parts->Parse(list->GetData(node), static_cast<LONG>(length)) >= 0;
}

bool ReadCommands(CBodyReader* reader, std::vector<SMotionCommand>* out) {
  DWORD count = 0;
  if (!reader->U32(&count) || count > reader->Left() / sizeof(SMotionCommand)) return false;
  out->resize(count);
  return !count || reader->Bytes(out->data(), count * sizeof(SMotionCommand));
}

}  // namespace

// The order fixes the slot numbers used by ReadDigests and GetDigest.
const DWORD kSceneDigestTags[kSceneDigestSlots] = {kTagVera, kTagScen, kTagElem, kTagObj,
                                                   kTagSurf, kTagTxtr, kTagMap,  kTagInfo};

// A result of 0 means refused; LoadMesh and CreateSubsets stop on it, and LoadMesh thereby avoids
// dividing by it.
UINT SceneFvfVertexSize(DWORD fvf) {
  // A format with no position, or more than eight coordinate sets, holds no
  // vertex this scene can draw.
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
    case D3DFVF_XYZW: break;
    default: return 0;
  }
  if (((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 8) return 0;
  return D3DXGetFVFVertexSize(fvf);
}

// Tells whether the last two coordinate sets are two floats wide, which ScrollCoordinates relies
// on. The flags hold 2 bits per set from bit 16, and 0 stands for two floats. With 3 sets the
// fields at bits 20 and 18 are tested, and set 0 may have any width.
bool SceneFvfHasTwoUvPairs(DWORD fvf) {
  const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  if (sets < 2 || sets > 8 || SceneFvfVertexSize(fvf) == 0) return false;
  return ((fvf >> (16 + 2 * (sets - 1))) & 3) == 0 && ((fvf >> (16 + 2 * (sets - 2))) & 3) == 0;
}

const SSceneMaterial& DefaultSceneMaterial() {
  static const SSceneMaterial kDefault = [] {
    SSceneMaterial m;
    m.name = "default";
    m.material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m.material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    m.material.Power = 1.0f;
    return m;
  }();
  return kDefault;
}

// Elements.

CRenderElement::~CRenderElement() { ReleaseBuffers(); }

// Gives back the device buffers and leaves the copies in `vertices` and `indices` alone. With the
// pointers set to null, a second call releases nothing twice.
void CRenderElement::ReleaseBuffers() {
  for (SRenderSubset& subset : subsets) {
    if (subset.indexBuffer) subset.indexBuffer->Release();
    subset.indexBuffer = nullptr;
  }
  if (vertexBuffer) vertexBuffer->Release();
  vertexBuffer = nullptr;
}

// Must come before SetVertices and SetSubset: the first multiplies by the vertexSize set here, the
// second refuses a subset beyond the count.
bool CRenderElement::CreateSubsets(DWORD count, DWORD vertexFormat) {
  fvf = vertexFormat;
  vertexSize = SceneFvfVertexSize(vertexFormat);
  if (!vertexSize) return false;
  subsets.clear();
  subsets.resize(count);
  return true;
}

HRESULT CRenderElement::SetVertices(IDirect3DDevice9* device, DWORD count, const BYTE* data) {
  vertexCount = count;
  vertices.assign(data, data + static_cast<size_t>(count) * vertexSize);
  // Without a device the element keeps just its memory copy, and that counts as success.
  if (!device || !count) return S_OK;
  const HRESULT hr = device->CreateVertexBuffer(count * vertexSize, D3DUSAGE_DYNAMIC, fvf,
                                                D3DPOOL_SYSTEMMEM, &vertexBuffer, nullptr);
  if (FAILED(hr)) return hr;
  return FillVertexBuffer();
}

// Copies the whole of `vertices`. ScrollCoordinates changes that copy alone, so the buffer shows a
// scroll only after this has run again.
HRESULT CRenderElement::FillVertexBuffer() {
  if (!vertexBuffer || vertices.empty()) return S_OK;
  void* bits = nullptr;
  const HRESULT hr =
      vertexBuffer->Lock(0, static_cast<UINT>(vertices.size()), &bits, D3DLOCK_DISCARD);
  if (FAILED(hr)) return hr;
  std::memcpy(bits, vertices.data(), vertices.size());
  return vertexBuffer->Unlock();
}

HRESULT CRenderElement::SetSubset(IDirect3DDevice9* device, DWORD subset, DWORD triangleCount,
                                  const WORD* indexData, const SSceneMaterial* subsetMaterial) {
  if (subset >= subsets.size()) return E_INVALIDARG;
  SRenderSubset& target = subsets[subset];
  // Kept by address, so the material has to stay in place as long as the subset uses it; a texture
  // bound to it later is then seen here too.
  target.material = subsetMaterial;
  target.triangles = triangleCount;
  target.indices.assign(indexData, indexData + static_cast<size_t>(triangleCount) * 3);
  if (!device || !triangleCount) return S_OK;
  return device->CreateIndexBuffer(triangleCount * 6, D3DUSAGE_DYNAMIC, D3DFMT_INDEX16,
                                   D3DPOOL_SYSTEMMEM, &target.indexBuffer, nullptr);
}

bool CRenderElementEx::SetScript(DWORD subset, DWORD slot, DWORD count,
                                 const SMotionCommand* commands) {
  if (slot > 1 || subset >= subsets.size()) return false;
  if (slots.size() < subsets.size() * 2) slots.resize(subsets.size() * 2);
  // Two slots per subset lie side by side: subset 3, slot 1 is at 3 * 2 + 1 = 7.
  SMotionScriptSlot& target = slots[subset * 2 + slot];
  target.Set(count, commands);
  // The slot keeps this element's address as a plain pointer, so an element must not be moved once
  // it has scripts.
  target.Bind(&TextureCommandTable, this);
  return true;
}

void CRenderElementEx::StepScripts(float seconds) {
  for (size_t i = 0; i < slots.size(); ++i) {
    // Undoes the numbering of SetScript, 7 giving subset 3 and set 1, and must come before Step
    // because ScrollCoordinates reads both members.
    scriptSubset = static_cast<DWORD>(i / 2);
    scriptSet = static_cast<DWORD>(i % 2);
    slots[i].Step(seconds);
  }
}

void CRenderElementEx::ScrollCoordinates(float du, float dv) {
  if (scriptSubset >= distinctVertices.size() || vertexSize < 16) return;
  // The two pairs are taken to be the last 16 bytes of a vertex. In a 40-byte vertex set 0 is at
  // 24 and set 1 at 32.
  const size_t offset = vertexSize - (scriptSet == 0 ? 16 : 8);
  // Listing a vertex once keeps one that several triangles share from being scrolled several times
  // in a step.
  for (WORD vertex : distinctVertices[scriptSubset]) {
    if (vertex >= vertexCount) continue;
    BYTE* uv = vertices.data() + static_cast<size_t>(vertex) * vertexSize + offset;
    float pair[2];
    std::memcpy(pair, uv, sizeof pair);
    pair[0] += du;
    pair[1] += dv;
    std::memcpy(uv, pair, sizeof pair);
  }
}

// Objects.

bool SRenderObject::SetScript(DWORD slot, DWORD count, const SMotionCommand* commands) {
  if (slot > 2) return false;
  scripts[slot].Set(count, commands);
  scripts[slot].Bind(&ObjectCommandTable, this);
  return true;
}

void SRenderObject::StepScripts(float seconds) {
  for (SMotionScriptSlot& slot : scripts) slot.Step(seconds);
}

bool SRenderObject::HasActiveScript() const {
  for (const SMotionScriptSlot& slot : scripts)
    if (slot.IsActive()) return true;
  return false;
}

// The scene.

CRenderObjectScene::CRenderObjectScene()
    : m_open(false),
      m_file(INVALID_HANDLE_VALUE),
      m_length(0),
      m_version(0),
      m_hasDigests(false),
      m_digests{},
      m_digestPresent{},
      m_log(nullptr),
      m_logUser(nullptr) {}

// List nodes are raw allocations, so they need freeing by hand. The file handle stays open, since
// closing it is left to whoever calls Close(true).
CRenderObjectScene::~CRenderObjectScene() {
  FreeRenderList();
  Close(false);
}

void CRenderObjectScene::Log(DWORD level, INT index, INT count, const char* format, ...) {
  if (!m_log) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_log(level, text, index, count, m_logUser);
}

// Expects the file at the start of the scene data, because Read takes the current position as the
// region's start. An earlier scene's index is dropped without closing its file, and a failure
// leaves the new handle open for the caller. Objects and materials already loaded are untouched.
bool CRenderObjectScene::Open(HANDLE file, LONG length) {
  Close(false);
  m_file = file;
  m_length = length;
  if (m_top.Read(file, length) < 0) {
    Close(false);
    return false;
  }
  m_open = true;
  // The version has to be known before SCEN is opened: it decides whether a prefix is skipped.
  if (!ReadVersion() || !ReadDigests()) {
    Close(false);
    return false;
  }
  const SChankNode* scene = m_top.Find(kTagScen);
  if (!scene) {
    Close(false);
    return false;
  }
  DWORD skip = m_version <= kSceneVersionWithPrefix ? kScenePrefixBytes : 0;
  const DWORD body = CMMChankCheck::BodySize(scene);
  // m_scene.Read starts where this seek leaves the file, at the first chunk inside SCEN. The 8
  // passes over the SCEN header, and the prefix is taken off the length so that the region ends
  // with the body.
  if (body < skip || m_top.Seek(scene, 8 + skip) == INVALID_HANDLE_VALUE ||
      m_scene.Read(file, static_cast<LONG>(body - skip)) < 0) {
    Close(false);
    return false;
  }
  return true;
}

void CRenderObjectScene::Close(bool closeFile) {
  if (closeFile && m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  m_length = 0;
  m_top.Clear();
  m_scene.Clear();
  m_version = 0;
  m_hasDigests = false;
  std::memset(m_digests, 0, sizeof m_digests);
  std::memset(m_digestPresent, 0, sizeof m_digestPresent);
  m_open = false;
}

bool CRenderObjectScene::ReadVersion() {
  m_version = 0;
  const SChankNode* node = m_top.Find(kTagVera);
  // A file without VERA is accepted as version 0; one whose VERA holds fewer than 4 bytes is
  // refused.
  if (!node) return true;
  if (m_top.Seek(node, 8) == INVALID_HANDLE_VALUE) return false;
  BYTE bytes[4] = {};
  DWORD got = 0;
  if (CMMChankCheck::BodySize(node) < 4 || !ReadFile(m_file, bytes, 4, &got, nullptr) || got != 4)
    return false;
  std::memcpy(&m_version, bytes, 4);
  return true;
}

bool CRenderObjectScene::ReadDigests() {
  m_hasDigests = false;
  const SChankNode* node = m_top.Find(kTagMd5);
  if (!node) return true;
  m_hasDigests = true;
  const DWORD size = CMMChankCheck::BodySize(node);
  if (!size) return true;
  CMMChankCheck list;
  if (m_top.Seek(node, 8) == INVALID_HANDLE_VALUE ||
      list.ReadFromFile(m_file, static_cast<LONG>(size)) < 0)
    return false;
  for (DWORD slot = 0; slot < kSceneDigestSlots; ++slot) {
    std::memset(m_digests[slot], 0, sizeof m_digests[slot]);
    m_digestPresent[slot] = false;
    const SChankNode* digest = list.Find(kSceneDigestTags[slot]);
    // A missing or short digest just leaves its slot absent. The zeroed slot ends the 32 copied
    // characters with a terminator, which GetDigest copies as byte 33.
    if (!digest || CMMChankCheck::BodySize(digest) < 32) continue;
    std::memcpy(m_digests[slot], list.GetData(digest), 32);
    m_digestPresent[slot] = true;
  }
  return true;
}

bool CRenderObjectScene::GetDigest(DWORD slot, char* out33) const {
  if (!m_open || slot >= kSceneDigestSlots || !m_digestPresent[slot] || !out33) return false;
  std::memcpy(out33, m_digests[slot], 33);
  return true;
}

// Searches the top level first and then inside SCEN, and reads the chunk with its header, so that
// `out` becomes a list of one chunk as ChunkBody expects. Earlier contents of `out` are replaced.
bool CRenderObjectScene::FindChunk(CMMChankCheck* out, DWORD tag) {
  if (!m_open || !out) return false;
  CMMChankList* list = &m_top;
  const SChankNode* node = m_top.Find(tag);
  if (!node) {
    list = &m_scene;
    node = m_scene.Find(tag);
  }
  if (!node || list->Seek(node, 0) == INVALID_HANDLE_VALUE) return false;
  if (out->ReadFromFile(m_file, static_cast<LONG>(node->totalSize)) < 0) return false;
  // ReadFromFile answers 0 for a failed read as well; this search tells that empty list from a
  // real chunk.
  return out->Find(tag) != nullptr;
}

// Projection and cameras.

bool CRenderObjectScene::LoadInfo(CMMChankCheck* chunk) {
  // Clears the projection first, so a PROJ chunk shorter than the structure leaves the remaining
  // fields 0.
  ReleaseInfo();
  const BYTE* body = nullptr;
  DWORD size = 0;
  if (!ChunkBody(chunk, kTagInfo, &body, &size)) return false;
  projectionLoaded = true;
  if (!size) return true;
  CMMChankCheck list;
  if (list.Parse(body, static_cast<LONG>(size)) < 0) return false;
  if (const SChankNode* proj = list.Find(kTagProj)) {
    const DWORD n = std::min<DWORD>(CMMChankCheck::BodySize(proj), sizeof(SSceneProjection));
    std::memcpy(&projection, list.GetData(proj), n);
  }
  for (SChankNode* node = list.Find(kTagCam); node; node = list.FindNext(kTagCam)) {
    CBodyReader reader(list.GetData(node), CMMChankCheck::BodySize(node));
    SSceneCameraPath path;
    // A body that cannot be parsed is skipped.
    if (!reader.String(&path.name, kObjectNameMax) || !reader.Floats(path.first, 3) ||
        !ReadCommands(&reader, &path.firstCommands) || !reader.Floats(path.second, 3) ||
        !ReadCommands(&reader, &path.secondCommands))
      continue;
    cameras.push_back(std::move(path));
  }
  return true;
}

void CRenderObjectScene::ReleaseInfo() {
  std::memset(&projection, 0, sizeof projection);
  projectionLoaded = false;
  cameras.clear();
}

// Texture names and materials.

void CRenderObjectScene::AddTextureName(const std::string& name) {
  // A repeated name keeps its first index: a, b, a gives a = 0 and b = 1.
  if (textureNames.count(name)) return;
  STextureName entry;
  entry.imageIndex = static_cast<INT>(textureNames.size());
  textureNames.emplace(name, entry);
}

void CRenderObjectScene::AddMaterial(const SSceneMaterial& material) {
  // emplace does not overwrite, so of two materials with one name the first is kept.
  materials.emplace(material.name, material);
}

// Registers the names of the pictures and loads none of them. The body is a u32 count followed by
// IMG chunks. The count serves the log and the early exit at 0, while the IMG chunks themselves
// decide how many names are added.
bool CRenderObjectScene::LoadTexture(CMMChankCheck* chunk) {
  const char* kName = "CRenderObjectScene::LoadTexture";
  Log(0, 0, 0, "%s - [0x%08X] 実行開始", kName, 0u);
  const BYTE* body = nullptr;
  DWORD size = 0;
  if (!ChunkBody(chunk, kTagTxtr, &body, &size)) {
    Log(2, 0, 0, "%s - [0x%08X] チャンクのメモリシークに失敗", kName, 0u);
    return false;
  }
  CBodyReader reader(body, size);
  DWORD count = 0;
  if (!reader.U32(&count)) return false;
  if (!count) {
    Log(2, 0, 0, "%s - [0x%08X] ロードするテクスチャがありません。処理はスキップされました。",
        kName, 0u);
    return true;
  }
  Log(1, 0, static_cast<INT>(count), "%s - [0x%08X] - テクスチャのロードを開始。 ロード対象 = %d",
      kName, 0u, static_cast<INT>(count));
  CMMChankCheck list;
  if (reader.Left() && list.Parse(reader.Here(), static_cast<LONG>(reader.Left())) < 0) {
    Log(2, 0, 0, "%s - [0x%08X] - チャンクの解析に失敗", kName, 0u);
    return false;
  }
  INT index = 0;
  for (SChankNode* node = list.Find(kTagImg); node; node = list.FindNext(kTagImg), ++index) {
    const DWORD length = CMMChankCheck::BodySize(node);
    if (length > kImageNameMax) return false;
    const std::string name(reinterpret_cast<const char*>(list.GetData(node)), length);
    Log(1, index, static_cast<INT>(count), "%s - [0x%08X] - [%2d/%2d] %s", kName, 0u, index,
        static_cast<INT>(count), name.c_str());
    AddTextureName(name);
  }
  Log(2, 0, 0, "%s - [0x%08X] - テクスチャのロードを完了しました。 ロード対象 = %d", kName, 0u,
      static_cast<INT>(count));
  return true;
}

// After the u32 count come the MTRL chunks, one per material: name, flags, the D3DMATERIAL9 bytes
// and two texture names. The fields have no tags, so the reading order is the file format. A bad
// record ends the load, and the materials added before it remain.
bool CRenderObjectScene::LoadMaterial(CMMChankCheck* chunk) {
  const char* kName = "CRenderObjectScene::LoadMaterial";
  Log(0, 0, 0, "%s - [0x%08X] 実行開始", kName, 0u);
  const BYTE* body = nullptr;
  DWORD size = 0;
  if (!ChunkBody(chunk, kTagSurf, &body, &size)) return false;
  CBodyReader reader(body, size);
  DWORD count = 0;
  if (!reader.U32(&count)) return false;
  if (!count) return true;
  CMMChankCheck list;
  if (reader.Left() && list.Parse(reader.Here(), static_cast<LONG>(reader.Left())) < 0) {
    Log(2, 0, 0, "%s - [0x%08X] - サブチャンクの解析に失敗", kName, 0u);
    return false;
  }
  INT index = 0;
  for (SChankNode* node = list.Find(kTagMtrl); node; node = list.FindNext(kTagMtrl), ++index) {
    CBodyReader record(list.GetData(node), CMMChankCheck::BodySize(node));
    SSceneMaterial material;
    if (!record.String(&material.name, kMaterialNameMax) || !record.U32(&material.flags) ||
        !record.Bytes(&material.material, sizeof(D3DMATERIAL9)) ||
        !record.String(&material.textureNames[0], kMaterialImageMax) ||
        !record.String(&material.textureNames[1], kMaterialImageMax))
      return false;
    Log(1, index, static_cast<INT>(count),
        "%s - [0x%08X] - [%2d/%2d] %s - ( img1 = %s ) / ( img2 = %s )", kName, 0u, index,
        static_cast<INT>(count), material.name.c_str(),
        material.textureNames[0].empty() ? "NULL" : material.textureNames[0].c_str(),
        material.textureNames[1].empty() ? "NULL" : material.textureNames[1].c_str());
    AddMaterial(material);
  }
  return true;
}

// Falls back to the default material, so the result is never null and a subset with an unknown
// material name still gets colours.
const SSceneMaterial* CRenderObjectScene::FindMaterial(const std::string& name) const {
  auto found = materials.find(name);
  return found != materials.end() ? &found->second : &DefaultSceneMaterial();
}

// Elements.

bool CRenderObjectScene::LoadSubset(const BYTE* body, DWORD size, CRenderElementEx* element,
                                    DWORD subset, IDirect3DDevice9* device) {
  // The body holds the material name, the index byte count, the indices and then the SCPT chunks.
  CBodyReader reader(body, size);
  std::string material;
  DWORD indexBytes = 0;
  if (!reader.String(&material, kSubsetMaterialMax) || !reader.U32(&indexBytes)) return false;
  // 36 bytes give 6 triangles of three WORDs; a size that is not a multiple of 6 would leave a
  // broken triangle.
  if (indexBytes % 6 != 0 || indexBytes > reader.Left()) return false;
  const DWORD triangles = indexBytes / 6;
  std::vector<WORD> indices(static_cast<size_t>(triangles) * 3);
  if (indexBytes && !reader.Bytes(indices.data(), indexBytes)) return false;
  // Checked against the vertices already set, so LoadMesh has to call SetVertices before it loads
  // subsets.
  for (WORD index : indices)
    if (index >= element->vertexCount) return false;
  // Sorting puts equal indices side by side for unique: 0 1 2 2 1 3 becomes 0 1 2 3.
  std::vector<WORD> distinct(indices);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  element->distinctVertices[subset] = std::move(distinct);
  const HRESULT made =
      element->SetSubset(device, subset, triangles, indices.data(), FindMaterial(material));
  if (FAILED(made)) {
    // Recorded besides the plain false, so that a device error can be told from damaged data.
    m_deviceFailure = made;
    return false;
  }
  Log(1, static_cast<INT>(subset), 0, "%s - [0x%08X] - [%2d/%2d] - IndexNum = %d, %s",
      "CRenderObjectScene::LoadElement_IDX", 0u, static_cast<INT>(subset),
      static_cast<INT>(element->subsets.size()), static_cast<INT>(triangles), material.c_str());
  // Texture scripts scroll the two coordinate pairs that end every vertex.
  const bool scrollable = SceneFvfHasTwoUvPairs(element->fvf);
  return LoadScripts(reader.Here(), reader.Left(), 2,
                     [&](DWORD slot, DWORD count, const SMotionCommand* commands) {
                       // An empty script is accepted on any vertex format; one with commands needs
                       // the two pairs, otherwise the scroll would write over other fields.
                       if (count && !scrollable) return false;
                       return element->SetScript(subset, slot, count, commands);
                     });
}

bool CRenderObjectScene::LoadMesh(const BYTE* body, DWORD size, CRenderElementEx* element,
                                  IDirect3DDevice9* device, INT index, INT count) {
  CBodyReader reader(body, size);
  std::string name;
  DWORD fvf = 0, vertexBytes = 0, subsetCount = 0;
  if (!reader.String(&name, kElementNameMax) || !reader.U32(&fvf) || !reader.U32(&vertexBytes))
    return false;
  const UINT vertexSize = SceneFvfVertexSize(fvf);
  if (!vertexSize || vertexBytes % vertexSize != 0 || vertexBytes > reader.Left()) return false;
  const BYTE* vertexData = reader.Here();
  reader.Skip(vertexBytes);
  if (!reader.U32(&subsetCount)) return false;
  // Every subset needs an INDX chunk of at least 8 bytes header and 8 body.
  if (subsetCount > reader.Left() / 16 + 1) return false;
  element->SetName(name);
  if (!element->CreateSubsets(subsetCount, fvf)) return false;
  // Sized in advance because LoadSubset writes to its entry by subset number.
  element->distinctVertices.assign(subsetCount, {});
  element->slots.assign(static_cast<size_t>(subsetCount) * 2, {});
  const HRESULT made = element->SetVertices(device, vertexBytes / vertexSize, vertexData);
  if (FAILED(made)) {
    m_deviceFailure = made;
    return false;
  }
  Log(1, index, count, "%s - [0x%08X] - [%2d/%2d] %s - FVF = 0x%08X, VertexNum = %d, Subset = %d, ",
      "CRenderObjectScene::LoadElement", 0u, index, count, name.c_str(), fvf,
      static_cast<INT>(element->vertexCount), static_cast<INT>(subsetCount));
  // Subsets without an INDX chunk stay empty, and INDX chunks beyond subsetCount are ignored.
  if (!reader.Left()) return true;
  CMMChankCheck list;
  if (list.Parse(reader.Here(), static_cast<LONG>(reader.Left())) < 0) return false;
  DWORD subset = 0;
  for (SChankNode* node = list.Find(kTagIndx); node && subset < subsetCount;
       node = list.FindNext(kTagIndx), ++subset) {
    if (!LoadSubset(list.GetData(node), CMMChankCheck::BodySize(node), element, subset, device))
      return false;
  }
  return true;
}

bool CRenderObjectScene::LoadElement(CMMChankCheck* chunk, IDirect3DDevice9* device) {
  const char* kName = "CRenderObjectScene::LoadElement";
  m_deviceFailure = S_OK;
  Log(0, 0, 0, "%s - [0x%08X] 実行開始", kName, 0u);
  const BYTE* body = nullptr;
  DWORD size = 0;
  if (!ChunkBody(chunk, kTagElem, &body, &size)) return false;
  CBodyReader reader(body, size);
  DWORD count = 0;
  if (!reader.U32(&count)) return false;
  if (!count) return true;
  CMMChankCheck list;
  if (reader.Left() && list.Parse(reader.Here(), static_cast<LONG>(reader.Left())) < 0)
    return false;
  // As many elements as announced, but never more than the MESH chunks there are.
  DWORD meshes = 0;
  // Counting moves the list's cursor to the end, so the loop below starts over with Find. With 5
  // announced and 3 chunks present, `made` is 3.
  for (SChankNode* node = list.Find(kTagMesh); node; node = list.FindNext(kTagMesh)) ++meshes;
  const DWORD made = std::min(count, meshes);
  INT index = 0;
  for (SChankNode* node = list.Find(kTagMesh); node && elements.size() < made;
       node = list.FindNext(kTagMesh), ++index) {
    // Joins `elements` only when complete; on a failure the unfinished one is destroyed with its
    // buffers, and those added earlier stay. The separate allocation keeps its address fixed while
    // the vector grows, as its scripts need.
    auto element = std::make_unique<CRenderElementEx>();
    if (!LoadMesh(list.GetData(node), CMMChankCheck::BodySize(node), element.get(), device, index,
                  static_cast<INT>(count)))
      return false;
    elements.push_back(std::move(element));
  }
  return true;
}

// Objects.

bool CRenderObjectScene::LoadObjectRecord(const BYTE* body, DWORD size, SRenderObject* object,
                                          INT index, INT count) {
  CBodyReader reader(body, size);
  if (!reader.String(&object->name, kObjectNameMax) || !reader.I32(&object->priority) ||
      !reader.U32(&object->flags) || !reader.Floats(object->filePosition, 3) ||
      !reader.Floats(object->fileRotation, 3) || !reader.Floats(object->fileScale, 3))
    return false;
  // The base starts equal to the file values; the file copy is kept for the recover commands,
  // which restore the base from it.
  std::memcpy(object->basePosition, object->filePosition, sizeof object->basePosition);
  std::memcpy(object->baseRotation, object->fileRotation, sizeof object->baseRotation);
  std::memcpy(object->baseScale, object->fileScale, sizeof object->baseScale);
  Log(1, index, count,
      "%s - [0x%08X] - [%2d/%2d] %s - Prio. %d, Pos (%7.2f, %7.2f, %7.2f), Rot (%7.2f, %7.2f, "
      "%7.2f), scale (%7.2f, %7.2f, %7.2f)",
      "CRenderObjectScene::LoadObject", 0u, index, count, object->name.c_str(), object->priority,
      object->filePosition[0], object->filePosition[1], object->filePosition[2],
      object->fileRotation[0], object->fileRotation[1], object->fileRotation[2],
      object->fileScale[0], object->fileScale[1], object->fileScale[2]);
  return LoadScripts(reader.Here(), reader.Left(), 3,
                     [&](DWORD slot, DWORD n, const SMotionCommand* commands) {
                       return object->SetScript(slot, n, commands);
                     });
}

bool CRenderObjectScene::LoadObject(CMMChankCheck* chunk) {
  const char* kName = "CRenderObjectScene::LoadObject";
  Log(0, 0, 0, "%s - [0x%08X] 実行開始", kName, 0u);
  const BYTE* body = nullptr;
  DWORD size = 0;
  if (!ChunkBody(chunk, kTagObj, &body, &size)) return false;
  CBodyReader reader(body, size);
  DWORD count = 0;
  if (!reader.U32(&count)) return false;
  if (!count) return true;
  CMMChankCheck list;
  if (reader.Left() && list.Parse(reader.Here(), static_cast<LONG>(reader.Left())) < 0)
    return false;
  DWORD records = 0;
  for (SChankNode* node = list.Find(kTagObjs); node; node = list.FindNext(kTagObjs)) ++records;
  const DWORD made = std::min(count, records);
  INT index = 0;
  for (SChankNode* node = list.Find(kTagObjs); node && objects.size() < made;
       node = list.FindNext(kTagObjs), ++index) {
    auto object = std::make_unique<SRenderObject>();
    if (!LoadObjectRecord(list.GetData(node), CMMChankCheck::BodySize(node), object.get(), index,
                          static_cast<INT>(count)))
      return false;
    objects.push_back(std::move(object));
  }
  return true;
}

// Points and nodes.

bool CRenderObjectScene::LoadPoints(CMMChankCheck* chunk) {
  CMMChankCheck list;
  bool empty = false;
  if (!OpenMapList(chunk, m_version, &list, &empty)) return false;
  if (empty) return true;
  for (SChankNode* node = list.Find(kTagPont); node; node = list.FindNext(kTagPont)) {
    // Zeroed, so a part that is missing or short leaves the rest of its field 0.
    SScenePoint point{};
    CMMChankCheck parts;
    if (!OpenParts(&list, node, &parts)) return false;
    auto copy = [&](DWORD tag, void* out, DWORD max) {
      if (const SChankNode* part = parts.Find(tag))
        std::memcpy(out, parts.GetData(part), std::min(CMMChankCheck::BodySize(part), max));
    };
    if (const SChankNode* name = parts.Find(kTagName))
      point.name.assign(reinterpret_cast<const char*>(parts.GetData(name)),
                        CMMChankCheck::BodySize(name));
    copy(kTagStat, point.stat, sizeof point.stat);
    copy(kTagPrm1, point.param1, sizeof point.param1);
    copy(kTagPrm2, point.param2, sizeof point.param2);
    copy(kTagPos, point.position, sizeof point.position);
    points.push_back(std::move(point));
  }
  return true;
}

bool CRenderObjectScene::LoadNodes(CMMChankCheck* chunk) {
  CMMChankCheck list;
  bool empty = false;
  if (!OpenMapList(chunk, m_version, &list, &empty)) return false;
  if (empty) return true;
  for (SChankNode* node = list.Find(kTagNode); node; node = list.FindNext(kTagNode)) {
    SSceneNode entry{};
    CMMChankCheck parts;
    if (!OpenParts(&list, node, &parts)) return false;
    // STAT comes first because stat[3] limits the number of lines; without STAT it is 0 and no
    // line is copied.
    if (const SChankNode* stat = parts.Find(kTagStat))
      std::memcpy(entry.stat, parts.GetData(stat),
                  std::min<DWORD>(CMMChankCheck::BodySize(stat), sizeof entry.stat));
    if (const SChankNode* line = parts.Find(kTagLine)) {
      // A line takes 12 bytes. A body of 120 bytes with stat[3] = 10 gives n = 10, which is cut to
      // 8, and stat[3] is lowered with it so that it matches the lines kept.
      DWORD n = std::min(CMMChankCheck::BodySize(line) / 12, entry.stat[3]);
      if (n > kNodeLinesMax) {
        n = kNodeLinesMax;
        entry.stat[3] = kNodeLinesMax;
      }
      std::memcpy(entry.lines, parts.GetData(line), n * 12);
    }
    nodes.push_back(entry);
  }
  return true;
}

void CRenderObjectScene::ReleaseMap() {
  points.clear();
  nodes.clear();
}

// Combinations.

bool CRenderObjectScene::LoadScene(IDirect3DDevice9* device) {
  m_deviceFailure = S_OK;
  CMMChankCheck chunk;
  // A chunk that FindChunk cannot deliver is passed over; one that is found and then fails to load
  // stops the scene. Materials come before elements because LoadSubset resolves material names to
  // addresses at once.
  if (FindChunk(&chunk, kTagSurf) && !LoadMaterial(&chunk)) return false;
  if (FindChunk(&chunk, kTagTxtr) && !LoadTexture(&chunk)) return false;
  if (FindChunk(&chunk, kTagElem) && !LoadElement(&chunk, device)) return false;
  if (!elements.empty() && FindChunk(&chunk, kTagObj) && !LoadObject(&chunk)) return false;
  BindObjects();
  return true;
}

bool CRenderObjectScene::LoadMap() {
  CMMChankCheck chunk;
  if (FindChunk(&chunk, kTagMap) && (!LoadPoints(&chunk) || !LoadNodes(&chunk))) return false;
  if (FindChunk(&chunk, kTagInfo) && !LoadInfo(&chunk)) return false;
  return true;
}

// Release.

void CRenderObjectScene::FreeRenderList() {
  SRenderListNode* node = renderList;
  while (node) {
    SRenderListNode* next = node->next;
    delete node;
    node = next;
  }
  renderList = nullptr;
}

void CRenderObjectScene::ReleaseObjects() {
  // The list nodes point at the objects, so they go first.
  FreeRenderList();
  objects.clear();
}

void CRenderObjectScene::ReleaseElements() {
  for (auto& object : objects) object->element = nullptr;
  elements.clear();
}

void CRenderObjectScene::ClearMaterials() { materials.clear(); }

void CRenderObjectScene::ClearTextureNames() { textureNames.clear(); }

// Stores the pointer under the name and returns false for a name that was not registered.
// Materials see the texture only after BindMaterialTextures.
bool CRenderObjectScene::SetTextureByName(const std::string& name, CVTexture* texture) {
  auto found = textureNames.find(name);
  if (found == textureNames.end()) return false;
  found->second.texture = texture;
  return true;
}

void CRenderObjectScene::BindMaterialTextures() {
  for (auto& entry : materials) {
    SSceneMaterial& material = entry.second;
    for (int i = 0; i < 2; ++i) {
      // A material with no name in a place, or with one that is not registered, keeps what that
      // place held.
      auto found = textureNames.find(material.textureNames[i]);
      if (!material.textureNames[i].empty() && found != textureNames.end())
        material.textures[i] = found->second.texture;
    }
  }
}

// Pairs objects with the first element of the same name and builds the drawing list in order of
// priority. Priorities 5, 0, 5 come out as 0, 5, 5 with the two fives in loading order. An object
// with no matching element is still listed, with a null element. Returns 1 even when there is
// nothing to bind, and 0 when the head cannot be allocated.
INT CRenderObjectScene::BindObjects() {
  FreeRenderList();
  if (objects.empty() || elements.empty()) return 1;
  // A head node without an object, so that insertion needs no special case for the front; the
  // first object is at its next node.
  renderList = new (std::nothrow) SRenderListNode();
  if (!renderList) return 0;
  for (auto& object : objects) {
    object->element = nullptr;
    for (auto& element : elements) {
      if (element->name == object->name) {
        object->element = element.get();
        break;
      }
    }
    // Only priorities of 0 and above are drawn; equal ones in the order added.
    if (object->priority < 0) continue;
    SRenderListNode* node = new (std::nothrow) SRenderListNode();
    if (!node) continue;
    node->object = object.get();
    node->SetShader(renderList->shader);
    SRenderListNode* at = renderList;
    while (at->next && at->next->object->priority <= object->priority) at = at->next;
    // The new node takes over at->next before that link is overwritten; otherwise the tail would
    // be lost.
    node->next = at->next;
    node->previous = at;
    if (at->next) at->next->previous = node;
    at->next = node;
  }
  return 1;
}

void CRenderObjectScene::UpdateScripts(float seconds) {
  for (auto& element : elements) element->StepScripts(seconds);
  for (auto& object : objects)
    if (object->HasActiveScript()) object->StepScripts(seconds);
}
