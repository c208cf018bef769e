// X-file models: the scene the reader module gives (d3dx9/XFileScene.h) is
// built here, its nodes the caller's frames, the meshes of a node one mesh
// container (a face's attribute is its material there), bones a skin
// information, animations keyframed animation sets on a controller that moves
// the frames.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "d3d9/D3D9Internal.h"
#include "d3dx9/D3DX9.h"
#include "d3dx9/XFileScene.h"
#include "loader/LayerModule.h"

// The first argument must be a printf format. The do/while makes the calls one statement, so the
// macro also works as the body of an if without braces.
#define KP_D3DX_LOG(...)                                         \
  do {                                                           \
    std::fprintf(stderr, "%s(%d): d3dx9: ", __FILE__, __LINE__); \
    std::fprintf(stderr, __VA_ARGS__);                           \
    std::fputc('\n', stderr);                                    \
  } while (0)
// Logs a failed call with its source location and returns its result.
#define KP_RETURN_IF_FAILED_D3DX(expr)                         \
  do {                                                         \
    const HRESULT hr_ = (expr);                                \
    if (FAILED(hr_)) {                                         \
      KP_D3DX_LOG("%s failed (0x%08X)", #expr, unsigned(hr_)); \
      return hr_;                                              \
    }                                                          \
  } while (0)

namespace {

// Bones a blended face may use when the device does not say how many it blends.
constexpr DWORD kDefaultBlendMatrices = 4;

// The device layer's reference counting serves the objects of this file.
using kpd3d::RefCounted;

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------
class Buffer final : public RefCounted<ID3DXBuffer> {
 public:
  // The vector zeroes the bytes, so a new buffer has defined contents before the caller fills it.
  explicit Buffer(DWORD size) : m_bytes(size) {}
  void* GetBufferPointer() override { return m_bytes.data(); }
  DWORD GetBufferSize() override { return DWORD(m_bytes.size()); }

 private:
  // Keeps its size after construction, so pointers into it stay valid for as long as the buffer
  // lives. The bone combination table relies on this, as its records point into their own buffer.
  std::vector<BYTE> m_bytes;
};

// ---------------------------------------------------------------------------
// Vertex formats
// ---------------------------------------------------------------------------
using kpd3d::FvfLayout;
FvfLayout LayoutOf(DWORD fvf) { return kpd3d::LayoutOfFvf(fvf); }

// Compares the whole position field because the position codes share bits: D3DFVF_XYZ is 0x002 and
// D3DFVF_XYZB1 is 0x006, so testing the one bit would accept both. Skinning needs this form
// because it copies exactly 12 bytes of position and adds the weights after them.
bool IsPlainPosition(DWORD fvf) { return (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ; }

// System memory wins when the options name both pools, and the default pool is used when they name
// neither. Index buffers have option bits of their own and may end up in another pool.
D3DPOOL VertexPool(DWORD options) {
  if (options & D3DXMESH_VB_SYSTEMMEM) return D3DPOOL_SYSTEMMEM;
  if (options & D3DXMESH_VB_MANAGED) return D3DPOOL_MANAGED;
  return D3DPOOL_DEFAULT;
}
D3DPOOL IndexPool(DWORD options) {
  if (options & D3DXMESH_IB_SYSTEMMEM) return D3DPOOL_SYSTEMMEM;
  if (options & D3DXMESH_IB_MANAGED) return D3DPOOL_MANAGED;
  return D3DPOOL_DEFAULT;
}

// ---------------------------------------------------------------------------
// Meshes
// ---------------------------------------------------------------------------
class Mesh final : public RefCounted<ID3DXMesh> {
 public:
  // Made with CreateMesh below.
  Mesh(IDirect3DDevice9* device, DWORD options, DWORD fvf, DWORD faces, DWORD vertices)
      : m_device(device),
        m_options(options),
        m_fvf(fvf),
        m_faces(faces),
        m_vertices(vertices),
        m_stride(LayoutOf(fvf).stride),
        m_attributes(faces, 0) {
    // Each mesh holds a reference to its device until the destructor, so the device outlives the
    // buffers made on it.
    m_device->AddRef();
  }
  // The buffers may be null here: CreateMesh releases a mesh whose CreateBuffers failed half way.
  ~Mesh() override {
    if (m_vb) m_vb->Release();
    if (m_ib) m_ib->Release();
    m_device->Release();
  }

  // Separate from the constructor so that a failure can be returned as a result. The other methods
  // use the buffers without a null check, so a mesh must not be handed out before this succeeds.
  HRESULT CreateBuffers() {
    // A mesh without vertices still asks for one byte, so that there is a buffer to lock and bind.
    // The index buffer below does the same.
    HRESULT hr = m_device->CreateVertexBuffer(std::max<UINT>(1, m_vertices * m_stride), 0, m_fvf,
                                              VertexPool(m_options), &m_vb, nullptr);
    if (FAILED(hr)) {
      KP_D3DX_LOG("vertex buffer of %u vertices not made (0x%08X)", unsigned(m_vertices),
                  unsigned(hr));
      return hr;
    }
    hr = m_device->CreateIndexBuffer(std::max<UINT>(1, m_faces * 3 * indexSize()), 0,
                                     is32() ? D3DFMT_INDEX32 : D3DFMT_INDEX16, IndexPool(m_options),
                                     &m_ib, nullptr);
    if (FAILED(hr)) {
      KP_D3DX_LOG("index buffer of %u faces not made (0x%08X)", unsigned(m_faces), unsigned(hr));
      return hr;
    }
    return S_OK;
  }

  // Index width follows the stored options, which CreateMesh may have widened. Code that reads the
  // raw index buffer must ask GetOptions of the mesh, not reuse the options it passed in.
  bool is32() const { return (m_options & D3DXMESH_32BIT) != 0; }
  UINT indexSize() const { return is32() ? 4 : 2; }

  // Whole-buffer access for this file: vertices, and indices as 32-bit values.
  HRESULT ReadIndices(std::vector<DWORD>* out) {
    void* data = nullptr;
    KP_RETURN_IF_FAILED_D3DX(m_ib->Lock(0, 0, &data, D3DLOCK_READONLY));
    // One entry per corner, three to a face. 16-bit indices are widened here, so callers handle a
    // single format.
    out->resize(size_t(m_faces) * 3);
    for (size_t i = 0; i < out->size(); ++i)
      (*out)[i] = is32() ? static_cast<const DWORD*>(data)[i] : static_cast<const WORD*>(data)[i];
    return m_ib->Unlock();
  }
  // Expects three indices for each face of the mesh; the count is not checked against the buffer.
  // In a 16-bit mesh the values are cut to 16 bits, so they must lie below the vertex count.
  HRESULT WriteIndices(const std::vector<DWORD>& indices) {
    void* data = nullptr;
    KP_RETURN_IF_FAILED_D3DX(m_ib->Lock(0, 0, &data, 0));
    for (size_t i = 0; i < indices.size(); ++i) {
      if (is32())
        static_cast<DWORD*>(data)[i] = indices[i];
      else
        static_cast<WORD*>(data)[i] = WORD(indices[i]);
    }
    KP_RETURN_IF_FAILED_D3DX(m_ib->Unlock());
    // The table depends on the attributes as well as the indices, so a caller that changes both
    // sets attributes() first and then calls this method.
    return RebuildTable();
  }
  // Gives direct access to the per-face list. A change here does not reach DrawSubset until
  // RebuildTable runs, and the length must stay equal to the face count.
  std::vector<DWORD>& attributes() { return m_attributes; }

  // Runs of equal attributes with the range of vertices their faces use.
  HRESULT RebuildTable() {
    std::vector<DWORD> indices;
    // Locks the index buffer to read it back, so a caller must have unlocked it before.
    KP_RETURN_IF_FAILED_D3DX(ReadIndices(&indices));
    m_table.clear();
    for (DWORD f = 0; f < m_faces; ++f) {
      // Faces are not reordered, so one attribute can own several runs: the attributes 0, 0, 1, 0
      // give three ranges, two of them for attribute 0. The new range starts with the largest
      // possible VertexStart, so that the first corner lowers it.
      if (m_table.empty() || m_table.back().AttribId != m_attributes[f] ||
          m_table.back().FaceStart + m_table.back().FaceCount != f)
        m_table.push_back({m_attributes[f], f, 0, UINT_MAX, 0});
      D3DXATTRIBUTERANGE& r = m_table.back();
      ++r.FaceCount;
      // Turns start and count into an exclusive end so that both bounds can grow. A face (4, 5, 6)
      // gives start 4 and count 3; a following (5, 6, 9) raises the end from 7 to 10, which makes
      // the count 6.
      DWORD end = r.VertexCount ? r.VertexStart + r.VertexCount : 0;
      for (int c = 0; c < 3; ++c) {
        const DWORD v = indices[size_t(f) * 3 + c];
        r.VertexStart = std::min(r.VertexStart, v);
        end = std::max(end, v + 1);
      }
      r.VertexCount = end - r.VertexStart;
    }
    return S_OK;
  }

  // Draws the runs of one attribute, with a draw call for each run. An attribute that no face has
  // is not an error: nothing is drawn and the device state is left alone. Otherwise the vertex
  // format, stream 0 and the indices stay set on the device afterwards.
  HRESULT DrawSubset(DWORD attribId) override {
    bool set = false;
    for (const D3DXATTRIBUTERANGE& r : m_table) {
      if (r.AttribId != attribId || r.FaceCount == 0) continue;
      // The buffers are bound at the first matching run and serve the following ones, since all
      // runs share them.
      if (!set) {
        KP_RETURN_IF_FAILED_D3DX(m_device->SetFVF(m_fvf));
        KP_RETURN_IF_FAILED_D3DX(m_device->SetStreamSource(0, m_vb, 0, m_stride));
        KP_RETURN_IF_FAILED_D3DX(m_device->SetIndices(m_ib));
        set = true;
      }
      // Faces are turned into index positions by multiplying by 3: a run starting at face 10
      // starts at index 30. The vertex range tells the device which part of the buffer the run
      // uses.
      KP_RETURN_IF_FAILED_D3DX(m_device->DrawIndexedPrimitive(
          D3DPT_TRIANGLELIST, 0, r.VertexStart, r.VertexCount, r.FaceStart * 3, r.FaceCount));
    }
    return S_OK;
  }
  DWORD GetNumFaces() override { return m_faces; }
  DWORD GetNumVertices() override { return m_vertices; }
  DWORD GetFVF() override { return m_fvf; }
  DWORD GetNumBytesPerVertex() override { return m_stride; }
  DWORD GetOptions() override { return m_options; }
  // Adds a reference that the caller must release. The two buffer getters below follow the same
  // rule.
  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *device = m_device;
    return S_OK;
  }
  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device,
                       LPD3DXMESH* cloneMesh) override;
  HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) override {
    if (!buffer) return D3DERR_INVALIDCALL;
    m_vb->AddRef();
    *buffer = m_vb;
    return S_OK;
  }
  // Writing through the returned buffer bypasses LockIndexBuffer and UnlockIndexBuffer, so the
  // attribute table would keep the ranges of the old indices.
  HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) override {
    if (!buffer) return D3DERR_INVALIDCALL;
    m_ib->AddRef();
    *buffer = m_ib;
    return S_OK;
  }
  HRESULT LockVertexBuffer(DWORD flags, void** data) override {
    return m_vb->Lock(0, 0, data, flags);
  }
  HRESULT UnlockVertexBuffer() override { return m_vb->Unlock(); }
  HRESULT LockIndexBuffer(DWORD flags, void** data) override {
    HRESULT hr = m_ib->Lock(0, 0, data, flags);
    // Records whether this lock can change indices, which decides at unlock if the table must be
    // rebuilt. A failed lock leaves the flag as it was.
    if (SUCCEEDED(hr)) m_indicesLocked = !(flags & D3DLOCK_READONLY);
    return hr;
  }
  // Unlocks before rebuilding, because RebuildTable takes its own lock on the same buffer. After a
  // read-only lock the indices are unchanged and the rebuild is skipped.
  HRESULT UnlockIndexBuffer() override {
    KP_RETURN_IF_FAILED_D3DX(m_ib->Unlock());
    if (!m_indicesLocked) return S_OK;
    m_indicesLocked = false;
    return RebuildTable();
  }
  // Hands out the per-face list itself, one DWORD per face. The flags are ignored, and changes
  // take effect in DrawSubset once UnlockAttributeBuffer has rebuilt the table.
  HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
    if (!data) return D3DERR_INVALIDCALL;
    *data = m_attributes.data();
    return S_OK;
  }
  // Rebuilds after each lock, a read-only one included, because the lock does not remember its
  // flags. The result can be a failure of the index buffer lock inside the rebuild.
  HRESULT UnlockAttributeBuffer() override { return RebuildTable(); }
  // Meant to be called twice: first with a null table to learn the number of ranges, then with
  // room for that many. The size is written and not read, so it does not limit the copy.
  HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override {
    if (table) std::copy(m_table.begin(), m_table.end(), table);
    if (size) *size = DWORD(m_table.size());
    return S_OK;
  }

 private:
  IDirect3DDevice9* m_device;
  DWORD m_options, m_fvf, m_faces, m_vertices;
  UINT m_stride;
  IDirect3DVertexBuffer9* m_vb = nullptr;
  IDirect3DIndexBuffer9* m_ib = nullptr;
  // One attribute per face, all 0 in a new mesh.
  std::vector<DWORD> m_attributes;
  // Derived from the indices and m_attributes by RebuildTable; after a change to either it is
  // stale until that runs.
  std::vector<D3DXATTRIBUTERANGE> m_table;
  // True between a writing LockIndexBuffer and its unlock.
  bool m_indicesLocked = false;
};

// A mesh of the FVF with its buffers made; 16-bit indices are widened to 32
// when the vertices do not fit them.
HRESULT CreateMesh(IDirect3DDevice9* device, DWORD options, DWORD fvf, DWORD faces, DWORD vertices,
                   Mesh** out) {
  *out = nullptr;
  // A format without a position has no usable vertex layout here, so it is refused before anything
  // is allocated.
  if (!device || LayoutOf(fvf).positionSize == 0) return D3DERR_INVALIDCALL;
  // Done before the mesh is built, because its index size and format come from the options it
  // stores. 65535 vertices keep 16-bit indices and 65536 get 32-bit ones.
  if (vertices > 0xFFFF) options |= D3DXMESH_32BIT;
  if (faces > 0x3FFFFFFF) return E_OUTOFMEMORY;
  auto* mesh = new Mesh(device, options, fvf, faces, vertices);
  const HRESULT hr = mesh->CreateBuffers();
  // Dropping the single reference destroys the mesh, along with whichever buffer was made.
  if (FAILED(hr)) {
    mesh->Release();
    return hr;
  }
  *out = mesh;
  return S_OK;
}

// Copies a vertex's components between two layouts (absent ones stay zero).
void CopyVertex(const BYTE* from, const FvfLayout& a, BYTE* to, const FvfLayout& b) {
  // Copies at most x, y and z. What a position format holds beyond these 12 bytes, such as blend
  // weights, is not carried over.
  std::memcpy(to, from, std::min<UINT>(12, std::min(a.positionSize, b.positionSize)));
  // A negative offset marks a component that the layout lacks, so a copy needs it on both sides.
  if (a.normal >= 0 && b.normal >= 0) std::memcpy(to + b.normal, from + a.normal, 12);
  if (a.diffuse >= 0 && b.diffuse >= 0) std::memcpy(to + b.diffuse, from + a.diffuse, 4);
  if (a.specular >= 0 && b.specular >= 0) std::memcpy(to + b.specular, from + a.specular, 4);
  // Texture sets may differ in width between the formats, and the smaller one decides: from two
  // floats to three, 8 bytes are copied and the third float stays zero.
  for (int i = 0; i < 8; ++i)
    if (a.tex[i] >= 0 && b.tex[i] >= 0)
      std::memcpy(to + b.tex[i], from + a.tex[i],
                  4 * size_t(std::min(a.texComponents[i], b.texComponents[i])));
}

HRESULT Mesh::CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device,
                           LPD3DXMESH* cloneMesh) {
  if (!cloneMesh) return D3DERR_INVALIDCALL;
  *cloneMesh = nullptr;
  // Checked here as well as in CreateMesh so that a bad format is refused without a log line.
  if (LayoutOf(fvf).positionSize == 0) return D3DERR_INVALIDCALL;
  Mesh* clone = nullptr;
  KP_RETURN_IF_FAILED_D3DX(
      CreateMesh(device ? device : m_device, options, fvf, m_faces, m_vertices, &clone));
  // Releases the clone on each early return below; release() at the end passes the reference to
  // the caller.
  std::unique_ptr<Mesh, void (*)(Mesh*)> guard(clone, [](Mesh* m) { m->Release(); });
  const FvfLayout a = LayoutOf(m_fvf), b = LayoutOf(fvf);
  void* from = nullptr;
  void* to = nullptr;
  KP_RETURN_IF_FAILED_D3DX(m_vb->Lock(0, 0, &from, D3DLOCK_READONLY));
  HRESULT hr = clone->LockVertexBuffer(0, &to);
  if (SUCCEEDED(hr)) {
    // CopyVertex writes just the shared components, so the others would otherwise hold whatever
    // the new buffer contained.
    std::memset(to, 0, size_t(m_vertices) * b.stride);
    for (DWORD v = 0; v < m_vertices; ++v)
      CopyVertex(static_cast<const BYTE*>(from) + size_t(v) * a.stride, a,
                 static_cast<BYTE*>(to) + size_t(v) * b.stride, b);
    clone->UnlockVertexBuffer();
  }
  // Unlocks the source before the clone's lock result is checked, so that a failure does not leave
  // this mesh locked.
  m_vb->Unlock();
  KP_RETURN_IF_FAILED_D3DX(hr);
  std::vector<DWORD> indices;
  KP_RETURN_IF_FAILED_D3DX(ReadIndices(&indices));
  // Set before the indices, as WriteIndices rebuilds the attribute table from both.
  clone->attributes() = m_attributes;
  KP_RETURN_IF_FAILED_D3DX(clone->WriteIndices(indices));
  *cloneMesh = guard.release();
  return S_OK;
}

// Copies the bytes instead of casting, so the address needs no float alignment.
D3DXVECTOR3 ReadVec3(const BYTE* at) {
  D3DXVECTOR3 v;
  std::memcpy(&v, at, 12);
  return v;
}

// Three words a face: the face across each edge (v0-v1, v1-v2, v2-v0), or -1.
std::vector<DWORD> ComputeAdjacency(const std::vector<DWORD>& indices) {
  const size_t faces = indices.size() / 3;
  std::vector<DWORD> adjacency(faces * 3, 0xFFFFFFFFu);
  // The key holds the start vertex in the high half and the end vertex in the low half. The slot
  // is face * 3 + edge, so dividing it by 3 gives the face back.
  std::unordered_map<uint64_t, DWORD> edges;  // directed edge -> its face edge slot
  edges.reserve(faces * 3);
  for (size_t f = 0; f < faces; ++f)
    for (int e = 0; e < 3; ++e) {
      const DWORD a = indices[f * 3 + e], b = indices[f * 3 + (e + 1) % 3];
      // emplace keeps the first face when several have the same directed edge, so later duplicates
      // are not found as neighbours.
      edges.emplace((uint64_t(a) << 32) | b, DWORD(f * 3 + e));
    }
  for (size_t f = 0; f < faces; ++f)
    for (int e = 0; e < 3; ++e) {
      const DWORD a = indices[f * 3 + e], b = indices[f * 3 + (e + 1) % 3];
      // Two faces with the same winding run along their shared edge in opposite directions, so the
      // neighbour is looked up under the reversed edge. For faces (0, 1, 2) and (2, 1, 3), edge
      // 1-2 of face 0 looks up 2-1, finds slot 3, and 3 / 3 = 1 is the neighbour. A face is not
      // recorded as its own neighbour.
      const auto it = edges.find((uint64_t(b) << 32) | a);
      if (it != edges.end() && it->second / 3 != f) adjacency[f * 3 + e] = it->second / 3;
    }
  return adjacency;
}

}  // namespace

HRESULT D3DXCreateBuffer(DWORD size, LPD3DXBUFFER* buffer) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = new Buffer(size);
  return S_OK;
}

// Sums face normals at each vertex, weighted by the corner's angle, and normalises the sums. With
// these weights the way a flat side is split does not tilt the result: two corners of 45 degrees
// count as much as one of 90. The adjacency argument is not used, so smoothing follows shared
// vertex indices, and vertices that merely share a position stay separate.
HRESULT D3DXComputeNormals(LPD3DXMESH mesh, const DWORD*) {
  if (!mesh || !(mesh->GetFVF() & D3DFVF_NORMAL)) return D3DERR_INVALIDCALL;
  const FvfLayout layout = LayoutOf(mesh->GetFVF());
  const DWORD vertices = mesh->GetNumVertices(), faces = mesh->GetNumFaces();
  const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
  void* indexData = nullptr;
  // A read-only lock, so unlocking does not rebuild the attribute table.
  KP_RETURN_IF_FAILED_D3DX(mesh->LockIndexBuffer(D3DLOCK_READONLY, &indexData));
  std::vector<DWORD> indices(size_t(faces) * 3);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] =
        wide ? static_cast<const DWORD*>(indexData)[i] : static_cast<const WORD*>(indexData)[i];
  mesh->UnlockIndexBuffer();
  void* data = nullptr;
  KP_RETURN_IF_FAILED_D3DX(mesh->LockVertexBuffer(0, &data));
  BYTE* bytes = static_cast<BYTE*>(data);
  std::vector<D3DXVECTOR3> sums(vertices, D3DXVECTOR3(0, 0, 0));
  for (DWORD f = 0; f < faces; ++f) {
    const DWORD i0 = indices[f * 3], i1 = indices[f * 3 + 1], i2 = indices[f * 3 + 2];
    // Faces that name a vertex outside the buffer are passed over before their positions are read.
    if (i0 >= vertices || i1 >= vertices || i2 >= vertices) continue;
    const D3DXVECTOR3 p0 = ReadVec3(bytes + size_t(i0) * layout.stride);
    const D3DXVECTOR3 e1 = ReadVec3(bytes + size_t(i1) * layout.stride) - p0;
    const D3DXVECTOR3 e2 = ReadVec3(bytes + size_t(i2) * layout.stride) - p0;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    // A face with no area has no normal. The negated test also skips NaN, which would otherwise
    // spread into the sums of its vertices.
    if (!(D3DXVec3LengthSq(&n) > 0.0f)) continue;
    D3DXVec3Normalize(&n, &n);
    // Each corner adds the face's normal weighted by its angle there.
    const DWORD corner[3] = {i0, i1, i2};
    for (int c = 0; c < 3; ++c) {
      const D3DXVECTOR3 at = ReadVec3(bytes + size_t(corner[c]) * layout.stride);
      D3DXVECTOR3 a = ReadVec3(bytes + size_t(corner[(c + 1) % 3]) * layout.stride) - at;
      D3DXVECTOR3 b = ReadVec3(bytes + size_t(corner[(c + 2) % 3]) * layout.stride) - at;
      // Guards the two edges at this corner in the same way, since an angle needs two directions
      // with a length.
      if (!(D3DXVec3LengthSq(&a) > 0.0f) || !(D3DXVec3LengthSq(&b) > 0.0f)) continue;
      D3DXVec3Normalize(&a, &a);
      D3DXVec3Normalize(&b, &b);
      // Rounding can take the dot product of two unit vectors slightly past 1, where acos returns
      // NaN; the clamp prevents that.
      const float angle = std::acos(std::clamp(D3DXVec3Dot(&a, &b), -1.0f, 1.0f));
      sums[corner[c]] += n * angle;
    }
  }
  for (DWORD v = 0; v < vertices; ++v) {
    D3DXVECTOR3 n = sums[v];
    // A vertex that no usable face touches keeps a zero normal, which overwrites whatever the mesh
    // held before.
    if (D3DXVec3LengthSq(&n) > 0.0f) D3DXVec3Normalize(&n, &n);
    std::memcpy(bytes + size_t(v) * layout.stride + layout.normal, &n, 12);
  }
  return mesh->UnlockVertexBuffer();
}

// ---------------------------------------------------------------------------
// Skin information
// ---------------------------------------------------------------------------
namespace {

// vertices and weights run in parallel: entry i of one belongs to entry i of the other, so both
// must grow together. The loader fills them after equal vertices have been merged, so the numbers
// refer to the finished mesh.
struct Bone {
  std::string name;
  D3DXMATRIX offset;
  std::vector<DWORD> vertices;
  std::vector<float> weights;
};

// Holds the bones by name, offset matrix and influenced vertices. It keeps no link to a mesh:
// ConvertToBlendedMesh takes the mesh as an argument and expects vertex numbers that match the
// bones' lists.
class SkinInfo final : public RefCounted<ID3DXSkinInfo> {
 public:
  explicit SkinInfo(std::vector<Bone> bones) : m_bones(std::move(bones)) {}

  DWORD GetNumBones() override { return DWORD(m_bones.size()); }
  // The pointer belongs to this object and is valid while it lives. An index past the last bone
  // gives null.
  LPCSTR GetBoneName(DWORD bone) override {
    return bone < m_bones.size() ? m_bones[bone].name.c_str() : nullptr;
  }
  // Returns the stored matrix itself, not a copy, so writing through the pointer changes the bone.
  LPD3DXMATRIX GetBoneOffsetMatrix(DWORD bone) override {
    return bone < m_bones.size() ? &m_bones[bone].offset : nullptr;
  }
  DWORD GetNumBoneInfluences(DWORD bone) override {
    return bone < m_bones.size() ? DWORD(m_bones[bone].vertices.size()) : 0;
  }
  // Both arrays must have room for GetNumBoneInfluences(bone) entries; the copy has no other
  // limit.
  HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) override {
    if (bone >= m_bones.size() || !vertices || !weights) return D3DERR_INVALIDCALL;
    std::copy(m_bones[bone].vertices.begin(), m_bones[bone].vertices.end(), vertices);
    std::copy(m_bones[bone].weights.begin(), m_bones[bone].weights.end(), weights);
    return S_OK;
  }
  // Counts how often each vertex appears over all bones and keeps the highest count. If bone 0
  // lists vertices 3 and 4 and bone 1 lists 4, vertex 4 gives 2. Entries of zero weight count too,
  // and without influences the result is 0.
  HRESULT GetMaxVertexInfluences(DWORD* maxVertexInfluences) override {
    if (!maxVertexInfluences) return D3DERR_INVALIDCALL;
    std::unordered_map<DWORD, DWORD> counts;
    DWORD most = 0;
    for (const Bone& b : m_bones)
      for (DWORD v : b.vertices) most = std::max(most, ++counts[v]);
    *maxVertexInfluences = most;
    return S_OK;
  }
  HRESULT ConvertToBlendedMesh(LPD3DXMESH mesh, DWORD options, const DWORD* adjacencyIn,
                               DWORD* adjacencyOut, DWORD* faceRemap, LPD3DXBUFFER* vertexRemap,
                               DWORD* maxFaceInfluences, DWORD* numBoneCombinations,
                               LPD3DXBUFFER* boneCombinationTable,
                               LPD3DXMESH* blendedMesh) override;

 private:
  std::vector<Bone> m_bones;
};

// A group of faces with one attribute and a common set of bones, drawn with one set of matrices. A
// bone's position in the sorted list is its slot.
struct Combination {
  DWORD attribute;
  std::vector<DWORD> bones;  // sorted
  std::vector<DWORD> faces;
};

// Regroups the faces so that each group needs no more bones than the device blends, then writes a
// new mesh with the weights in the vertices and a table that names the bones of each group. The
// input mesh keeps its contents. Its adjacency argument is not used; adjacency is worked out again
// from the new indices when the caller asks for it.
HRESULT SkinInfo::ConvertToBlendedMesh(LPD3DXMESH mesh, DWORD options, const DWORD*,
                                       DWORD* adjacencyOut, DWORD* faceRemap,
                                       LPD3DXBUFFER* vertexRemap, DWORD* maxFaceInfluences,
                                       DWORD* numBoneCombinations,
                                       LPD3DXBUFFER* boneCombinationTable,
                                       LPD3DXMESH* blendedMesh) {
  if (!mesh || !maxFaceInfluences || !numBoneCombinations || !boneCombinationTable ||
      !blendedMesh || !IsPlainPosition(mesh->GetFVF()))
    return D3DERR_INVALIDCALL;
  *blendedMesh = nullptr;
  *boneCombinationTable = nullptr;
  // The outputs are cleared first and filled at the very end, so an early failure leaves them
  // null.
  if (vertexRemap) *vertexRemap = nullptr;
  IDirect3DDevice9* device = nullptr;
  KP_RETURN_IF_FAILED_D3DX(mesh->GetDevice(&device));
  D3DCAPS9 caps{};
  const HRESULT capsResult = device->GetDeviceCaps(&caps);
  // Released before the result is checked, so a failed query does not keep a device reference.
  device->Release();
  KP_RETURN_IF_FAILED_D3DX(capsResult);
  // At most 4, because the position formats below cover that many matrices. A device that reports
  // 0 gets the default.
  const DWORD blendable = caps.MaxVertexBlendMatrices
                              ? std::min<DWORD>(caps.MaxVertexBlendMatrices, 4)
                              : kDefaultBlendMatrices;

  const DWORD vertices = mesh->GetNumVertices(), faces = mesh->GetNumFaces();
  const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
  std::vector<DWORD> indices(size_t(faces) * 3);
  void* data = nullptr;
  KP_RETURN_IF_FAILED_D3DX(mesh->LockIndexBuffer(D3DLOCK_READONLY, &data));
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = wide ? static_cast<const DWORD*>(data)[i] : static_cast<const WORD*>(data)[i];
  mesh->UnlockIndexBuffer();
  DWORD* attributes = nullptr;
  KP_RETURN_IF_FAILED_D3DX(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes));
  // Copied while locked, since the pointer is promised just until the unlock.
  const std::vector<DWORD> faceAttributes(attributes, attributes + faces);
  mesh->UnlockAttributeBuffer();

  // Each vertex's bones and weights.
  std::vector<std::vector<std::pair<DWORD, float>>> influences(vertices);
  // Turns the lists round, from vertices per bone to bones per vertex. Vertices outside the mesh
  // and weights that are not positive are dropped here, so they take up no slot.
  for (DWORD b = 0; b < m_bones.size(); ++b)
    for (size_t i = 0; i < m_bones[b].vertices.size(); ++i) {
      const DWORD v = m_bones[b].vertices[i];
      if (v < vertices && m_bones[b].weights[i] > 0.0f)
        influences[v].push_back({b, m_bones[b].weights[i]});
    }

  // Faces in attribute order, each joining the first combination of its
  // attribute that can take its bones.
  std::vector<DWORD> order(faces);
  for (DWORD f = 0; f < faces; ++f) order[f] = f;
  // The stable sort keeps the original order among faces of one attribute, so the same input gives
  // the same groups.
  std::stable_sort(order.begin(), order.end(),
                   [&](DWORD a, DWORD b) { return faceAttributes[a] < faceAttributes[b]; });
  std::vector<Combination> combinations;
  size_t firstOfAttribute = 0;
  // Starts at 1 so that a mesh without bones still has a valid position format and one table slot
  // per combination.
  DWORD most = 1;
  for (DWORD f : order) {
    std::vector<DWORD> bones;
    for (int c = 0; c < 3; ++c) {
      const DWORD v = indices[size_t(f) * 3 + c];
      // Checked before influences[v] is read. Unlike D3DXComputeNormals, which skips such a face,
      // this refuses the whole mesh.
      if (v >= vertices) {
        KP_D3DX_LOG("face %u names vertex %u of %u", unsigned(f), unsigned(v), unsigned(vertices));
        return D3DERR_INVALIDCALL;
      }
      for (const auto& [bone, weight] : influences[v]) bones.push_back(bone);
    }
    // Sorted and without duplicates, as set_union below needs sorted input and the size must count
    // distinct bones.
    std::sort(bones.begin(), bones.end());
    bones.erase(std::unique(bones.begin(), bones.end()), bones.end());
    // One face cannot be split, so a face with too many bones cannot be drawn by this device.
    if (bones.size() > blendable) {
      KP_D3DX_LOG("face %u needs %zu bones, the device blends %u", unsigned(f), bones.size(),
                  unsigned(blendable));
      return D3DERR_INVALIDCALL;
    }
    most = std::max<DWORD>(most, DWORD(bones.size()));
    // The sort has put equal attributes together, so a change of attribute marks where the search
    // for a group may start. Earlier groups belong to other attributes.
    if (combinations.empty() || combinations.back().attribute != faceAttributes[f])
      firstOfAttribute = combinations.size();
    Combination* target = nullptr;
    std::vector<DWORD> joined;
    for (size_t c = firstOfAttribute; c < combinations.size() && !target; ++c) {
      joined.clear();
      // Tries the group with this face's bones added. With a limit of 4, bones {0, 1, 2} and a
      // face with {2, 3} give four bones and fit; a face with {4, 5} would make five and moves on
      // to the next group, or to a new one.
      std::set_union(combinations[c].bones.begin(), combinations[c].bones.end(), bones.begin(),
                     bones.end(), std::back_inserter(joined));
      if (joined.size() <= blendable) {
        target = &combinations[c];
        target->bones = joined;
      }
    }
    if (!target) {
      combinations.push_back({faceAttributes[f], bones, {}});
      target = &combinations.back();
    }
    target->faces.push_back(f);
  }

  // Vertices of each combination with their weights in its bone slots.
  const DWORD inFvf = mesh->GetFVF();
  const FvfLayout inLayout = LayoutOf(inFvf);
  // All begin with x, y, z and then hold 0, 1, 2 or 3 weights; with this kind of format Direct3D
  // works out the last weight as 1 minus the stored ones.
  static const DWORD kPositions[] = {D3DFVF_XYZ, D3DFVF_XYZB1, D3DFVF_XYZB2, D3DFVF_XYZB3};
  const DWORD outFvf = (inFvf & ~D3DFVF_POSITION_MASK) | kPositions[most - 1];
  const UINT betas = most - 1;
  std::vector<DWORD> remap, newIndices, newAttributes, faceOrder;
  std::vector<DWORD> combinationVertexStart;
  for (size_t c = 0; c < combinations.size(); ++c) {
    combinationVertexStart.push_back(DWORD(remap.size()));
    // Fresh for each combination, so a vertex used by two of them is written twice, once for each
    // set of bone slots. The vertices of one combination thus form an unbroken range.
    std::unordered_map<DWORD, DWORD> local;
    for (DWORD f : combinations[c].faces) {
      faceOrder.push_back(f);
      // In the new mesh a face's attribute is the number of its combination, so DrawSubset(c)
      // draws combination c. The original attribute is kept in the table as AttribId.
      newAttributes.push_back(DWORD(c));
      for (int k = 0; k < 3; ++k) {
        const DWORD v = indices[size_t(f) * 3 + k];
        // The next free vertex number is offered, and an existing entry wins. remap then tells
        // which original vertex each new one was copied from.
        auto [it, added] = local.emplace(v, DWORD(remap.size()));
        if (added) remap.push_back(v);
        newIndices.push_back(it->second);
      }
    }
  }
  Mesh* out = nullptr;
  IDirect3DDevice9* meshDevice = nullptr;
  KP_RETURN_IF_FAILED_D3DX(mesh->GetDevice(&meshDevice));
  // The vertex count is that of the copies, which can exceed the original's and bring 32-bit
  // indices even when the input had 16-bit ones.
  const HRESULT made = CreateMesh(meshDevice, options, outFvf, faces, DWORD(remap.size()), &out);
  meshDevice->Release();
  KP_RETURN_IF_FAILED_D3DX(made);
  std::unique_ptr<Mesh, void (*)(Mesh*)> guard(out, [](Mesh* m) { m->Release(); });
  void* from = nullptr;
  void* to = nullptr;
  KP_RETURN_IF_FAILED_D3DX(mesh->LockVertexBuffer(D3DLOCK_READONLY, &from));
  HRESULT hr = out->LockVertexBuffer(0, &to);
  if (SUCCEEDED(hr)) {
    const UINT outStride = out->GetNumBytesPerVertex();
    // Everything after the 12 bytes of position, such as the normal and texture coordinates, moves
    // as one block behind the weights.
    const UINT tail = inLayout.stride - 12;
    // Weights are written after the grouping is complete: a bone that joins late can shift the
    // sorted positions of the others, and with them the slots.
    for (size_t c = 0; c < combinations.size(); ++c) {
      const DWORD end =
          c + 1 < combinations.size() ? combinationVertexStart[c + 1] : DWORD(remap.size());
      for (DWORD n = combinationVertexStart[c]; n < end; ++n) {
        const BYTE* src = static_cast<const BYTE*>(from) + size_t(remap[n]) * inLayout.stride;
        BYTE* dst = static_cast<BYTE*>(to) + size_t(n) * outStride;
        std::memcpy(dst, src, 12);
        for (UINT slot = 0; slot < betas; ++slot) {
          float w = 0.0f;
          if (slot < combinations[c].bones.size())
            for (const auto& [bone, weight] : influences[remap[n]])
              if (bone == combinations[c].bones[slot]) w = weight;
          std::memcpy(dst + 12 + slot * 4, &w, 4);
        }
        std::memcpy(dst + 12 + betas * 4, src + 12, tail);
      }
    }
    out->UnlockVertexBuffer();
  }
  mesh->UnlockVertexBuffer();
  KP_RETURN_IF_FAILED_D3DX(hr);
  // Before WriteIndices, whose table rebuild reads these attributes.
  out->attributes() = newAttributes;
  KP_RETURN_IF_FAILED_D3DX(out->WriteIndices(newIndices));

  // The table: the combinations, then their bone slots.
  const size_t head = combinations.size() * sizeof(D3DXBONECOMBINATION);
  // Records and slots share one buffer, so the caller frees both with a single release.
  // Combination c finds its slots at c * most behind the records: with most = 2, combination 1
  // uses slots 2 and 3.
  auto* table = new Buffer(DWORD(head + combinations.size() * most * sizeof(DWORD)));
  auto* records = static_cast<D3DXBONECOMBINATION*>(table->GetBufferPointer());
  auto* slots = reinterpret_cast<DWORD*>(static_cast<BYTE*>(table->GetBufferPointer()) + head);
  DWORD faceStart = 0;
  for (size_t c = 0; c < combinations.size(); ++c) {
    D3DXBONECOMBINATION& r = records[c];
    r.AttribId = combinations[c].attribute;
    // Faces were written combination by combination, so each range starts where the previous one
    // ended.
    r.FaceStart = faceStart;
    r.FaceCount = DWORD(combinations[c].faces.size());
    faceStart += r.FaceCount;
    r.VertexStart = combinationVertexStart[c];
    r.VertexCount =
        (c + 1 < combinations.size() ? combinationVertexStart[c + 1] : DWORD(remap.size())) -
        r.VertexStart;
    r.BoneId = slots + c * most;
    for (DWORD s = 0; s < most; ++s)
      r.BoneId[s] = s < combinations[c].bones.size() ? combinations[c].bones[s] : UINT_MAX;
  }
  // Entry n names the original face that became face n. The caller's array needs one entry per
  // face.
  if (faceRemap) std::copy(faceOrder.begin(), faceOrder.end(), faceRemap);
  // Needs three entries per face. Since combinations do not share vertices, faces on either side
  // of a border between two of them no longer count as neighbours.
  if (adjacencyOut) {
    const std::vector<DWORD> adjacency = ComputeAdjacency(newIndices);
    std::copy(adjacency.begin(), adjacency.end(), adjacencyOut);
  }
  // Maps each new vertex to its original, for callers that keep further data per vertex.
  if (vertexRemap) {
    auto* buffer = new Buffer(DWORD(remap.size() * sizeof(DWORD)));
    std::memcpy(buffer->GetBufferPointer(), remap.data(), remap.size() * sizeof(DWORD));
    *vertexRemap = buffer;
  }
  *maxFaceInfluences = most;
  *numBoneCombinations = DWORD(combinations.size());
  *boneCombinationTable = table;
  *blendedMesh = guard.release();
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Animation
// ---------------------------------------------------------------------------
namespace {

// Times are converted from file ticks when the set is built, so playback needs no tick rate.
template <class Value>
struct Key {
  double time;  // seconds
  Value value;
};

// The three lists are independent and may differ in length and times; an empty one leaves its part
// of the transform at the neutral value. Each must be sorted by time, as Around searches them by
// bisection.
struct Animation {
  std::string name;  // the frame it moves
  std::vector<Key<D3DXVECTOR3>> scales, translations;
  std::vector<Key<D3DXQUATERNION>> rotations;
};

// The two keys around t and the fraction between them (keys sorted by time).
template <class Value>
bool Around(const std::vector<Key<Value>>& keys, double t, size_t* a, size_t* b, float* s) {
  // Leaves the outputs unset, so a caller must use them just when the result is true.
  if (keys.empty()) return false;
  // Finds the first key later than t. For keys at 0, 1 and 2 seconds, t = 1.25 gives keys 1 and 2
  // with a fraction of 0.25. At exactly 1 the same two keys come back with fraction 0, which is
  // key 1 itself.
  const auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                     [](double v, const Key<Value>& k) { return v < k.time; });
  // Before the first key and after the last one the nearest key is held: both indices are the same
  // and the fraction is 0, so nothing is extrapolated.
  if (next == keys.begin()) {
    *a = *b = 0;
    *s = 0.0f;
  } else if (next == keys.end()) {
    *a = *b = keys.size() - 1;
    *s = 0.0f;
  } else {
    *b = size_t(next - keys.begin());
    *a = *b - 1;
    const double span = keys[*b].time - keys[*a].time;
    *s = span > 0.0 ? float((t - keys[*a].time) / span) : 0.0f;
  }
  return true;
}

// Read-only after construction. It maps a time to a scale, rotation and translation for each
// animation, while AnimationController keeps the clock and knows the frames.
class AnimationSet final : public RefCounted<ID3DXAnimationSet> {
 public:
  AnimationSet(std::string name, double period, std::vector<Animation> animations)
      : m_name(std::move(name)), m_period(period), m_animations(std::move(animations)) {}

  LPCSTR GetName() override { return m_name.c_str(); }
  double GetPeriod() override { return m_period; }
  // Folds a running time into the range from 0 up to, but not including, the period, which makes
  // the animation loop. With a period of 2, a position of 5 gives 1 and 2 gives 0.
  double GetPeriodicPosition(double position) override {
    // A set without length, or a time that is not finite, stays at the start, since fmod would
    // give NaN.
    if (!(m_period > 0.0) || !std::isfinite(position)) return 0.0;
    const double p = std::fmod(position, m_period);
    // fmod keeps the sign of its input: -0.5 with a period of 2 gives -0.5, and adding the period
    // gives 1.5.
    return p < 0.0 ? p + m_period : p;
  }
  UINT GetNumAnimations() override { return UINT(m_animations.size()); }
  // The name stays owned by the set and is valid while the set lives.
  HRESULT GetAnimationNameByIndex(UINT index, LPCSTR* name) override {
    if (!name || index >= m_animations.size()) return D3DERR_INVALIDCALL;
    *name = m_animations[index].name.c_str();
    return S_OK;
  }
  // Compares names exactly, case included, and returns the first match when several animations
  // move the same frame.
  HRESULT GetAnimationIndexByName(LPCSTR name, UINT* index) override {
    if (!name || !index) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < m_animations.size(); ++i)
      if (m_animations[i].name == name) {
        *index = i;
        return S_OK;
      }
    return D3DERR_NOTFOUND;
  }
  // Expects a position already folded by GetPeriodicPosition; a later one holds the last keys.
  // Each output starts at its neutral value, so a channel without keys gives scale 1, no rotation
  // or no offset.
  HRESULT GetSRT(double position, UINT animation, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                 D3DXVECTOR3* translation) override {
    if (animation >= m_animations.size() || !scale || !rotation || !translation)
      return D3DERR_INVALIDCALL;
    const Animation& an = m_animations[animation];
    size_t a = 0, b = 0;
    float s = 0.0f;
    *scale = D3DXVECTOR3(1, 1, 1);
    if (Around(an.scales, position, &a, &b, &s))
      D3DXVec3Lerp(scale, &an.scales[a].value, &an.scales[b].value, s);
    D3DXQuaternionIdentity(rotation);
    if (Around(an.rotations, position, &a, &b, &s))
      D3DXQuaternionSlerp(rotation, &an.rotations[a].value, &an.rotations[b].value, s);
    *translation = D3DXVECTOR3(0, 0, 0);
    if (Around(an.translations, position, &a, &b, &s))
      D3DXVec3Lerp(translation, &an.translations[a].value, &an.translations[b].value, s);
    return S_OK;
  }

 private:
  std::string m_name;
  double m_period;
  std::vector<Animation> m_animations;
};

// Plays one animation set on a single track and writes the results into the frames. The frames are
// matched by name when a set is put on the track, not at each step. They belong to the caller and
// carry no reference count, so the hierarchy must stay alive while AdvanceTime is used.
class AnimationController final : public RefCounted<ID3DXAnimationController> {
 public:
  // Takes over one reference to each set, which the destructor releases. The first set starts on
  // the track, but no frame moves until AdvanceTime is called.
  AnimationController(std::vector<AnimationSet*> sets, LPD3DXFRAME root)
      : m_sets(std::move(sets)), m_root(root) {
    if (!m_sets.empty()) SetTrackAnimationSet(0, m_sets.front());
  }
  ~AnimationController() override {
    for (AnimationSet* set : m_sets) set->Release();
    // The track's reference is separate from the one in the list, so it has its own release.
    if (m_track) m_track->Release();
  }

  // Moves the clock and poses the frames at the new time. A step of 0 applies the current pose,
  // and a negative step plays backwards. The callback argument is not used.
  HRESULT AdvanceTime(double timeDelta, void*) override {
    if (!std::isfinite(timeDelta)) return D3DERR_INVALIDCALL;
    m_time += timeDelta;
    if (!m_track) return S_OK;
    // The clock itself is not folded, so GetTime keeps growing across loops.
    const double position = m_track->GetPeriodicPosition(m_time);
    for (UINT i = 0; i < m_track->GetNumAnimations(); ++i) {
      // The animation names a frame that is not in the hierarchy, so it moves nothing.
      if (!m_frames[i]) continue;
      D3DXVECTOR3 scale, translation;
      D3DXQUATERNION rotation;
      m_track->GetSRT(position, i, &scale, &rotation, &translation);
      D3DXMATRIX s, r, t;
      D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
      D3DXMatrixRotationQuaternion(&r, &rotation);
      D3DXMatrixTranslation(&t, translation.x, translation.y, translation.z);
      // Replaces the frame's matrix, so the transform loaded from the file is lost for animated
      // frames. With row vectors this order scales first, then rotates, then moves; another order
      // would scale or turn the offset as well.
      m_frames[i]->TransformationMatrix = s * r * t;
    }
    return S_OK;
  }
  double GetTime() override { return m_time; }
  // Sets the clock back without touching the frames, which keep their pose until the next
  // AdvanceTime.
  HRESULT ResetTime() override {
    m_time = 0.0;
    return S_OK;
  }
  UINT GetNumAnimationSets() override { return UINT(m_sets.size()); }
  // Adds a reference that the caller must release.
  HRESULT GetAnimationSet(UINT index, LPD3DXANIMATIONSET* set) override {
    if (!set || index >= m_sets.size()) return D3DERR_INVALIDCALL;
    m_sets[index]->AddRef();
    *set = m_sets[index];
    return S_OK;
  }
  // Accepts track 0 alone, and just sets that this controller owns; null empties the track and
  // stops the animation. The clock goes on from its current value.
  HRESULT SetTrackAnimationSet(UINT track, LPD3DXANIMATIONSET set) override {
    if (track != 0) return D3DERR_INVALIDCALL;
    AnimationSet* found = nullptr;
    // Compares addresses to find the set in the controller's own list, which also yields the
    // concrete type without a cast.
    for (AnimationSet* s : m_sets)
      if (s == set) found = s;
    if (set && !found) return D3DERR_INVALIDCALL;
    // The new reference is taken before the old one is dropped, so putting the same set on again
    // does not lower its count in between.
    if (found) found->AddRef();
    if (m_track) m_track->Release();
    m_track = found;
    m_frames.clear();
    if (m_track)
      for (UINT i = 0; i < m_track->GetNumAnimations(); ++i) {
        LPCSTR name = nullptr;
        m_track->GetAnimationNameByIndex(i, &name);
        // One entry per animation, null included, so that m_frames[i] belongs to animation i.
        m_frames.push_back(D3DXFrameFind(m_root, name));
      }
    return S_OK;
  }
  // An empty track is reported as success with a null set, so callers must check the pointer as
  // well as the result.
  HRESULT GetTrackAnimationSet(UINT track, LPD3DXANIMATIONSET* set) override {
    if (track != 0 || !set) return D3DERR_INVALIDCALL;
    if (m_track) m_track->AddRef();
    *set = m_track;
    return S_OK;
  }

 private:
  // One reference held to each.
  std::vector<AnimationSet*> m_sets;
  // Not owned. Used to look up frames by name when the track changes.
  LPD3DXFRAME m_root;
  AnimationSet* m_track = nullptr;
  std::vector<LPD3DXFRAME> m_frames;  // of the track's animations
  double m_time = 0.0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------
namespace {

// Frames nest at most this deep; deeper files are refused.
constexpr int kMaxFrameDepth = 256;
// X files count time in ticks: 4800 a second unless the file says.
constexpr double kDefaultTicksPerSecond = 4800.0;

// Copies the 64 bytes as they are, without transposing, so the reader's matrix must hold its 16
// floats in the same row order.
D3DXMATRIX MatrixOf(const kp::xfile::Matrix& m) {
  D3DXMATRIX out;
  std::memcpy(out.m, m.data(), sizeof out.m);
  return out;
}

D3DCOLORVALUE ColourOf(const kp::xfile::Colour& c) { return D3DCOLORVALUE{c.r, c.g, c.b, c.a}; }

// Turns the scene into frames through the caller's allocator. It keeps a reference to the scene
// and copies nothing from it up front, so the scene must outlive the loader.
class Loader {
 public:
  Loader(const kp::xfile::Scene& scene, DWORD options, IDirect3DDevice9* device,
         LPD3DXALLOCATEHIERARCHY alloc)
      : m_scene(scene), m_options(options), m_device(device), m_alloc(alloc) {}

  // Makes the frame, then its mesh container, then its children by recursion. The output is set as
  // soon as the frame exists: after a failure the caller holds the part already built and can free
  // it with D3DXFrameDestroy.
  HRESULT BuildFrame(const kp::xfile::Node& node, int depth, LPD3DXFRAME* out) {
    // The root has depth 0. The limit bounds this recursion, and also the later ones in
    // D3DXFrameFind and D3DXFrameDestroy.
    if (depth > kMaxFrameDepth) {
      KP_D3DX_LOG("frames nest deeper than %d", kMaxFrameDepth);
      return D3DXERR_INVALIDDATA;
    }
    LPD3DXFRAME frame = nullptr;
    const HRESULT made = m_alloc->CreateFrame(node.name.c_str(), &frame);
    if (FAILED(made) || !frame) {
      KP_D3DX_LOG("frame \"%s\" not made (0x%08X)", node.name.c_str(), unsigned(made));
      return FAILED(made) ? made : E_OUTOFMEMORY;
    }
    // Cleared here instead of relying on the caller's CreateFrame, because the destroy walk
    // follows these pointers even when building stops half way.
    frame->pMeshContainer = nullptr;
    frame->pFrameSibling = nullptr;
    frame->pFrameFirstChild = nullptr;
    frame->TransformationMatrix = MatrixOf(node.transform);
    *out = frame;
    if (!node.meshes.empty())
      KP_RETURN_IF_FAILED_D3DX(BuildContainer(node, &frame->pMeshContainer));
    // Points at the place where the next child belongs: first the parent's child pointer, then the
    // sibling pointer of the child just made. The children keep the file's order this way.
    LPD3DXFRAME* link = &frame->pFrameFirstChild;
    for (unsigned child : node.children) {
      // Indices from the scene are checked before use.
      if (child >= m_scene.nodes.size()) return D3DXERR_INVALIDDATA;
      KP_RETURN_IF_FAILED_D3DX(BuildFrame(m_scene.nodes[child], depth + 1, link));
      link = &(*link)->pFrameSibling;
    }
    return S_OK;
  }

 private:
  HRESULT BuildContainer(const kp::xfile::Node& node, LPD3DXMESHCONTAINER* out);

  const kp::xfile::Scene& m_scene;
  DWORD m_options;
  IDirect3DDevice9* m_device;
  LPD3DXALLOCATEHIERARCHY m_alloc;
};

// The meshes of a node make one mesh container: their vertices one after the
// other, their triangles with the mesh's material as the attribute.
HRESULT Loader::BuildContainer(const kp::xfile::Node& node, LPD3DXMESHCONTAINER* out) {
  std::vector<const kp::xfile::Mesh*> meshes;
  bool normals = true, uvs = true, named = false;
  size_t vertexCount = 0, faceCount = 0;
  for (unsigned index : node.meshes) {
    if (index >= m_scene.meshes.size()) return D3DXERR_INVALIDDATA;
    const kp::xfile::Mesh* m = &m_scene.meshes[index];
    if (m->material >= m_scene.materials.size()) return D3DXERR_INVALIDDATA;
    meshes.push_back(m);
    const size_t count = m->positions.size();
    // A component is used just when each mesh of the node has it for all its vertices, as they
    // share one vertex format. One mesh without normals drops them for the whole container.
    normals = normals && count > 0 && m->normals.size() == count;
    uvs = uvs && count > 0 && m->texture.size() == count;
    // A single material that does not have its made flag set is enough for the whole list to be
    // passed on.
    named = named || !m_scene.materials[m->material].made;
    vertexCount += count;
    faceCount += m->triangles.size() / 3;
  }
  // The limit of 16,777,215 keeps later 32-bit sizes in range: with position, normal and texture
  // coordinates a vertex takes 32 bytes, so the buffer stays below 537 million bytes.
  if (vertexCount > 0xFFFFFF || faceCount > 0xFFFFFF) {
    KP_D3DX_LOG("mesh of %zu vertices and %zu faces refused", vertexCount, faceCount);
    return D3DXERR_INVALIDDATA;
  }
  const DWORD fvf = D3DFVF_XYZ | (normals ? D3DFVF_NORMAL : 0) | (uvs ? D3DFVF_TEX1 : 0);
  const FvfLayout layout = LayoutOf(fvf);

  // Materials in the order the meshes first use them; none when the file names
  // none.
  std::vector<unsigned> used;
  std::vector<DWORD> attributeOfMesh;
  for (const kp::xfile::Mesh* m : meshes) {
    // Materials 5, 2, 5 give the list 5, 2 and the attributes 0, 1, 0. For a new material the
    // search ends at the end of the list, and that distance is the index it gets when it is added.
    const auto at = std::find(used.begin(), used.end(), m->material);
    attributeOfMesh.push_back(DWORD(at - used.begin()));
    if (at == used.end()) used.push_back(m->material);
  }
  std::vector<D3DXMATERIAL> materials;
  // Sized in full before any pointer is taken: growing the vector later could move the strings and
  // leave pTextureFilename dangling. It must also live until the container has been created.
  std::vector<std::string> textureNames(used.size());
  if (named) {
    for (size_t i = 0; i < used.size(); ++i) {
      const kp::xfile::Material& source = m_scene.materials[used[i]];
      D3DXMATERIAL material{};
      material.MatD3D.Diffuse = ColourOf(source.diffuse);
      material.MatD3D.Specular = ColourOf(source.specular);
      material.MatD3D.Emissive = ColourOf(source.emissive);
      material.MatD3D.Power = source.power;
      if (!source.texture.empty()) {
        textureNames[i] = source.texture;
        material.pTextureFilename = textureNames[i].data();
      }
      materials.push_back(material);
    }
  }

  // The meshes' vertices one after the other, with their bones.
  std::vector<BYTE> bytes(vertexCount * layout.stride, 0);
  std::vector<std::vector<std::pair<DWORD, float>>> influences(vertexCount);
  std::vector<DWORD> indices, faceAttributes;
  indices.reserve(faceCount * 3);
  // Shared by the meshes of the node, so bones of the same name become one. The offset matrix of
  // the first one found is kept.
  std::map<std::string, DWORD> boneIndex;
  std::vector<Bone> bones;
  size_t base = 0;
  for (size_t k = 0; k < meshes.size(); ++k) {
    const kp::xfile::Mesh* m = meshes[k];
    const size_t count = m->positions.size();
    for (size_t v = 0; v < count; ++v) {
      BYTE* vertex = bytes.data() + (base + v) * layout.stride;
      std::memcpy(vertex, m->positions[v].data(), 12);
      if (normals) std::memcpy(vertex + layout.normal, m->normals[v].data(), 12);
      if (uvs) std::memcpy(vertex + layout.tex[0], m->texture[v].data(), 8);
    }
    for (size_t f = 0; f + 3 <= m->triangles.size(); f += 3) {
      for (size_t c = 0; c < 3; ++c) {
        const unsigned index = m->triangles[f + c];
        // Checked against the mesh's own count, before base is added. Otherwise a bad index could
        // land among the vertices of the next mesh.
        if (index >= count) {
          KP_D3DX_LOG("face names vertex %u of %zu", index, count);
          return D3DXERR_INVALIDDATA;
        }
        // Shifts the index past the earlier meshes: behind a mesh of 24 vertices, index 3 becomes
        // 27.
        indices.push_back(DWORD(base + index));
      }
      faceAttributes.push_back(attributeOfMesh[k]);
    }
    for (const kp::xfile::Bone& source : m->bones) {
      auto [it, added] = boneIndex.emplace(source.name, DWORD(bones.size()));
      if (added) bones.push_back(Bone{source.name, MatrixOf(source.offset), {}, {}});
      // A weight for a vertex the mesh does not have is dropped, whereas a bad face index above
      // stops the load.
      for (const kp::xfile::Weight& w : source.weights)
        if (w.vertex < count) influences[base + w.vertex].push_back({it->second, w.weight});
    }
    base += count;
  }

  // The reader gives each material's faces vertices of their own: vertices equal
  // in every component and weight become one again, as the file had them.
  std::unordered_map<std::string, DWORD> unique;
  std::vector<DWORD> newIndexOf(vertexCount);
  std::vector<size_t> kept;
  for (size_t v = 0; v < vertexCount; ++v) {
    auto& mine = influences[v];
    // Sorted so that the order in which the bones were listed does not keep two equal vertices
    // apart.
    std::sort(mine.begin(), mine.end());
    // The key is the raw bytes of the vertex followed by its bone and weight pairs. Equality is
    // therefore exact to the bit: vertices that differ slightly, or by 0.0 against -0.0, stay
    // separate.
    std::string key(reinterpret_cast<const char*>(bytes.data() + v * layout.stride), layout.stride);
    key.append(reinterpret_cast<const char*>(mine.data()), mine.size() * sizeof(mine[0]));
    auto [it, added] = unique.emplace(std::move(key), DWORD(kept.size()));
    // kept lists the old number of each surviving vertex, so its size is also the next new number.
    if (added) kept.push_back(v);
    newIndexOf[v] = it->second;
  }
  // From here on indices refer to the merged vertices.
  for (DWORD& index : indices) index = newIndexOf[index];
  // The bones get their vertices just now, because before merging the numbers would have been
  // those of the longer list.
  for (size_t n = 0; n < kept.size(); ++n)
    for (const auto& [bone, weight] : influences[kept[n]]) {
      bones[bone].vertices.push_back(DWORD(n));
      bones[bone].weights.push_back(weight);
    }

  Mesh* mesh = nullptr;
  KP_RETURN_IF_FAILED_D3DX(
      CreateMesh(m_device, m_options, fvf, DWORD(faceCount), DWORD(kept.size()), &mesh));
  // Releases the loader's reference when the function ends, on success too, so a container that
  // keeps the mesh must add its own reference in CreateMeshContainer.
  std::unique_ptr<Mesh, void (*)(Mesh*)> meshGuard(mesh, [](Mesh* m) { m->Release(); });
  void* data = nullptr;
  KP_RETURN_IF_FAILED_D3DX(mesh->LockVertexBuffer(0, &data));
  for (size_t n = 0; n < kept.size(); ++n)
    std::memcpy(static_cast<BYTE*>(data) + n * layout.stride,
                bytes.data() + kept[n] * layout.stride, layout.stride);
  KP_RETURN_IF_FAILED_D3DX(mesh->UnlockVertexBuffer());
  // Set first because WriteIndices rebuilds the attribute table from them.
  mesh->attributes() = faceAttributes;
  KP_RETURN_IF_FAILED_D3DX(mesh->WriteIndices(indices));

  // No bones means a null skin, which tells the allocator that the mesh is rigid. The bones are
  // moved out, so the local list must not be read after this.
  SkinInfo* skin = bones.empty() ? nullptr : new SkinInfo(std::move(bones));
  // Computed from the merged indices: before merging, faces of different materials had no vertices
  // in common and would not have been found as neighbours.
  const std::vector<DWORD> adjacency = ComputeAdjacency(indices);
  D3DXMESHDATA meshData{D3DXMESHTYPE_MESH, mesh};
  LPD3DXMESHCONTAINER container = nullptr;
  const HRESULT hr = m_alloc->CreateMeshContainer(
      meshes.front()->name.c_str(), &meshData, materials.empty() ? nullptr : materials.data(),
      nullptr, DWORD(materials.size()), adjacency.data(), skin, &container);
  // Same rule as for the mesh: the container must have added a reference if it keeps the skin.
  if (skin) skin->Release();
  if (FAILED(hr)) {
    KP_D3DX_LOG("mesh container of frame \"%s\" not made (0x%08X)", node.name.c_str(),
                unsigned(hr));
    // A callback may fail after it made a container, which is not yet linked to the frame and so
    // would be missed by D3DXFrameDestroy.
    if (container) m_alloc->DestroyMeshContainer(container);
    return hr;
  }
  if (container) container->pNextMeshContainer = nullptr;
  *out = container;
  return S_OK;
}

AnimationSet* MakeAnimationSet(const kp::xfile::Animation& source) {
  // A file rate that is zero, negative or NaN falls back to the default.
  const double ticks = source.ticksPerSecond > 0.0 ? source.ticksPerSecond : kDefaultTicksPerSecond;
  std::vector<Animation> animations;
  double last = 0.0;
  for (const kp::xfile::Channel& channel : source.channels) {
    Animation an;
    an.name = channel.node;
    for (const auto& key : channel.scales)
      an.scales.push_back({key.time / ticks, {key.value[0], key.value[1], key.value[2]}});
    for (const auto& key : channel.rotations) {
      // The reader negates the w the file holds; the file's quaternion is the
      // one D3DXMatrixRotationQuaternion turns into the frame's rotation.
      an.rotations.push_back(
          {key.time / ticks, {key.value[0], key.value[1], key.value[2], -key.value[3]}});
    }
    for (const auto& key : channel.positions)
      an.translations.push_back({key.time / ticks, {key.value[0], key.value[1], key.value[2]}});
    auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
    // Around needs its keys in order of time. The stable sort keeps keys with equal times in file
    // order, and the last of them is the one that holds from that time on.
    std::stable_sort(an.scales.begin(), an.scales.end(), byTime);
    std::stable_sort(an.rotations.begin(), an.rotations.end(), byTime);
    std::stable_sort(an.translations.begin(), an.translations.end(), byTime);
    for (const auto* keys : {&an.scales, &an.translations})
      if (!keys->empty()) last = std::max(last, keys->back().time);
    if (!an.rotations.empty()) last = std::max(last, an.rotations.back().time);
    animations.push_back(std::move(an));
  }
  // A duration of 9600 ticks at 4800 a second gives 2 seconds. Without a usable duration the time
  // of the latest key is taken, so the set still plays through to its end.
  double period = source.duration / ticks;
  if (!(period > 0.0) || !std::isfinite(period)) period = last;
  return new AnimationSet(source.name, period, std::move(animations));
}

// The reader descends one call a nested brace and runs out of stack on
// deeply nested input (tens of thousands of levels on an 8 MiB stack, fewer on
// a worker thread). Nesting beyond any frame depth the loader keeps is refused
// before the call.
constexpr int kMaxBraceDepth = 2 * kMaxFrameDepth;

// The deepest brace nesting of a text-form file (strings and comments skipped).
int TextBraceDepth(const char* text, size_t size) {
  int depth = 0, deepest = 0;
  // Begins behind the 16-byte file header.
  for (size_t i = 16; i < size; ++i) {
    const char c = text[i];
    if (c == '"') {
      // Braces inside a string do not nest. The loop stops on the closing quote, and the outer
      // loop then steps past it; an unclosed string runs to the end of the input.
      while (++i < size && text[i] != '"') {
      }
    } else if (c == '#' || (c == '/' && i + 1 < size && text[i + 1] == '/')) {
      while (i < size && text[i] != '\n') ++i;
    } else if (c == '{') {
      // Counts first and then compares, so "{ { } { } }" gives 2.
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// The same over the tokens of a binary-form file (floats of floatSize bytes);
// -1 when the tokens do not fit the input, which the reader refuses anyway.
int BinaryBraceDepth(const BYTE* data, size_t size, size_t floatSize) {
  // Reads four bytes at an address that need not be aligned. The callers check that they are
  // inside the input first.
  auto dword = [&](size_t at) {
    DWORD v;
    std::memcpy(&v, data + at, 4);
    return v;
  };
  int depth = 0, deepest = 0;
  size_t i = 16;
  while (i + 2 <= size) {
    // Tokens are two bytes with the low one first, put together by hand so that alignment does not
    // matter.
    const WORD token = WORD(data[i] | (data[i + 1] << 8));
    i += 2;
    // Number of data bytes after the token. It is 64 bits wide because a count from the file times
    // 8 can exceed 32 bits, and a wrapped value would make the walk resume in the middle of the
    // data.
    uint64_t skip = 0;
    switch (token) {
      case 1:  // name: count, bytes
        // The count itself must be inside the input before it is read.
        if (i + 4 > size) return -1;
        skip = 4 + uint64_t(dword(i));
        break;
      case 2:  // string: count, bytes, terminator
        if (i + 4 > size) return -1;
        skip = 4 + uint64_t(dword(i)) + 2;
        break;
      case 3: skip = 4; break;   // integer
      case 5: skip = 16; break;  // GUID
      case 6:                    // integer list
        if (i + 4 > size) return -1;
        skip = 4 + 4 * uint64_t(dword(i));
        break;
      case 7:  // float list
        if (i + 4 > size) return -1;
        skip = 4 + floatSize * uint64_t(dword(i));
        break;
      case 0x0A: deepest = std::max(deepest, ++depth); break;
      case 0x0B:
        if (depth > 0) --depth;
        break;
      // Tokens without data, such as separators and keywords, are just the two bytes already
      // passed.
      default: break;
    }
    if (skip > size - i) return deepest;  // the rest cannot nest deeper
    i += size_t(skip);
  }
  return deepest;
}

// Loaded once, from any thread; null when it cannot be (logged once).
constinit kp::loader::LayerModule g_reader{KP_XFILE_MODULE_FILE, KP_XFILE_MODULE_ENTRY,
                                           "d3dx9: no X file can be read",
                                           &kp::loader::TableOf<KpXFileTable>};

}  // namespace

// Changes the shared g_reader, not a copy, so the switch is visible to loads outside the current
// scope until the destructor runs.
kp::xfile::ScopedMissingXFileModule::ScopedMissingXFileModule() { g_reader.UseMissingFile(); }

kp::xfile::ScopedMissingXFileModule::~ScopedMissingXFileModule() { g_reader.UseRealFile(); }

// Refuses bad input in rising order of cost: arguments, size, header, nesting depth, and then the
// reader module. The scene it reads is turned into frames, and the animations are attached last
// because their controller looks up frames in the finished hierarchy. The user data argument is
// not used.
HRESULT D3DXLoadMeshHierarchyFromXInMemory(const void* memory, DWORD sizeOfMemory,
                                           DWORD meshOptions, IDirect3DDevice9* device,
                                           LPD3DXALLOCATEHIERARCHY alloc, void*,
                                           LPD3DXFRAME* frameHierarchy,
                                           LPD3DXANIMATIONCONTROLLER* animController) {
  if (!memory || !device || !alloc || !frameHierarchy) return D3DERR_INVALIDCALL;
  *frameHierarchy = nullptr;
  // Stays null when the file has no animations, so a caller must check it even after success.
  if (animController) *animController = nullptr;
  if (sizeOfMemory > KP_D3DX_MAX_XFILE_SIZE) {
    KP_D3DX_LOG("X file of %u bytes refused (the limit is %u)", unsigned(sizeOfMemory),
                unsigned(KP_D3DX_MAX_XFILE_SIZE));
    return D3DXERR_INVALIDDATA;
  }
  // The length test comes first and covers the header fields at offsets 8 and 12 that are read
  // below.
  if (sizeOfMemory < 16 || std::memcmp(memory, "xof ", 4) != 0) {
    KP_D3DX_LOG("not an X file (no \"xof \" header)");
    return D3DXERR_INVALIDDATA;
  }
  const char* text = static_cast<const char*>(memory);
  const bool isText = std::memcmp(text + 8, "txt ", 4) == 0;
  const bool isBinary = std::memcmp(text + 8, "bin ", 4) == 0;
  // The header names the form at offset 8 and, for binary files, the float size at offset 12:
  // "0064" means 8 bytes, anything else is taken as 4. Other forms are not scanned and count as
  // depth 0, as their braces are not visible here.
  const int depth = isText     ? TextBraceDepth(text, sizeOfMemory)
                    : isBinary ? BinaryBraceDepth(static_cast<const BYTE*>(memory), sizeOfMemory,
                                                  std::memcmp(text + 12, "0064", 4) == 0 ? 8 : 4)
                               : 0;
  if (depth > kMaxBraceDepth) {
    KP_D3DX_LOG("X file nested %d levels deep refused (the limit is %d)", depth, kMaxBraceDepth);
    return D3DXERR_INVALIDDATA;
  }
  // Loaded after the cheap checks, so input they refuse does not need the module.
  const auto* reader = static_cast<const KpXFileTable*>(g_reader.Load());
  if (!reader) {
    KP_D3DX_LOG("X file not read: the X-file module is not loaded");
    return D3DXERR_INVALIDDATA;
  }
  kp::xfile::Scene scene;
  // Running out of memory is turned into a result here, so that the exception does not leave a
  // function whose callers expect an HRESULT.
  try {
    std::string error;
    if (!reader->read(memory, sizeOfMemory, &scene, &error)) {
      KP_D3DX_LOG("X file not read: %s", error.c_str());
      return D3DXERR_INVALIDDATA;
    }
  } catch (const std::bad_alloc&) {
    KP_D3DX_LOG("out of memory while reading the X file");
    return E_OUTOFMEMORY;
  }
  // Checked because the first node is used as the root below.
  if (scene.nodes.empty()) {
    KP_D3DX_LOG("X file not read: no frames");
    return D3DXERR_INVALIDDATA;
  }
  LPD3DXFRAME root = nullptr;
  HRESULT hr;
  try {
    // Passes root by address, so it is set even when a deeper frame fails or memory runs out, and
    // the partial tree can be destroyed below.
    hr = Loader(scene, meshOptions, device, alloc).BuildFrame(scene.nodes.front(), 0, &root);
  } catch (const std::bad_alloc&) {
    KP_D3DX_LOG("out of memory while building the frames");
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    if (root) D3DXFrameDestroy(root, alloc);
    return hr;
  }
  // Sets are made just when the caller asked for a controller. The controller then owns them, but
  // not the frames.
  if (animController && !scene.animations.empty()) {
    std::vector<AnimationSet*> sets;
    for (const kp::xfile::Animation& animation : scene.animations)
      sets.push_back(MakeAnimationSet(animation));
    *animController = new AnimationController(std::move(sets), root);
  }
  *frameHierarchy = root;
  return S_OK;
}

// Searches depth first: a frame, then its children, then its next sibling, and returns the first
// match. Siblings of the root are searched too. Unnamed frames are passed over, and a null name
// finds nothing.
LPD3DXFRAME D3DXFrameFind(const D3DXFRAME* root, LPCSTR name) {
  for (const D3DXFRAME* frame = root; frame; frame = frame->pFrameSibling) {
    if (name && frame->Name && std::strcmp(frame->Name, name) == 0)
      return const_cast<LPD3DXFRAME>(frame);
    if (LPD3DXFRAME found = D3DXFrameFind(frame->pFrameFirstChild, name)) return found;
  }
  return nullptr;
}

// Frees the given frame, its siblings and everything below them, so passing a frame from the
// middle of a list also frees those after it. The memory goes back through the caller's allocator,
// which should be the one that made it.
HRESULT D3DXFrameDestroy(LPD3DXFRAME root, LPD3DXALLOCATEHIERARCHY alloc) {
  if (!alloc) return D3DERR_INVALIDCALL;
  while (root) {
    // Read before the frame is destroyed, since its memory is gone afterwards. The container loop
    // saves its next pointer for the same reason.
    LPD3DXFRAME next = root->pFrameSibling;
    // Children go before their parent, as the parent holds the only link to them.
    if (root->pFrameFirstChild) D3DXFrameDestroy(root->pFrameFirstChild, alloc);
    for (LPD3DXMESHCONTAINER c = root->pMeshContainer; c;) {
      LPD3DXMESHCONTAINER following = c->pNextMeshContainer;
      alloc->DestroyMeshContainer(c);
      c = following;
    }
    alloc->DestroyFrame(root);
    root = next;
  }
  return S_OK;
}

UINT D3DXGetFVFVertexSize(DWORD fvf) { return kpd3d::LayoutOfFvf(fvf).stride; }
