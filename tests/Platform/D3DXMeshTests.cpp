// X-file models through the loader, on files xmodel writes: the frame tree,
// the mesh as written (positions, winding, UVs, normals, materials), the bones
// and their weights, normals computed for a file without them, the blended
// mesh's bone combinations, the keyframed animation sets and their controller,
// and input the loader refuses.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "D3DXMeshTestSupport.h"
#include "RecordingDeviceSupport.h"
#include "support/TempDir.h"
#include "tools/common/Tool.h"

namespace {

using kptest::QuotePath;

constexpr double kPi = 3.14159265358979323846;

class D3DXMesh : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kptest::CreateSmallRecordingDevice(D3D9RecordingConfig{}, &d3d, &device), D3D_OK);
  }
  void TearDown() override {
    // Drawn buffers stay bound to the device.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    // The controller goes first, while the frames whose matrices it writes still exist.
    if (controller) controller->Release();
    // The tree has to go back through the allocator that built it, which also brings the counts
    // below down to 0.
    if (root) D3DXFrameDestroy(root, &alloc);
    EXPECT_EQ(alloc.frames, 0);
    EXPECT_EQ(alloc.containers, 0);
    if (device) {
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d) d3d->Release();
  }

  // xmodel's file for the arguments.
  std::string Model(const std::string& arguments) {
    const auto path = dir.path() / "model.x";
    // Runs the tool and expects exit code 0, then returns the file's bytes, so a test can load
    // them as they are or cut them up first.
    EXPECT_EQ(kptest::RunTool("xmodel " + arguments + " " + QuotePath(path)), 0);
    std::string bytes;
    EXPECT_TRUE(kptool::ReadWholeFile(path.string(), &bytes));
    return bytes;
  }
  // Overwrites `root` and `controller` without freeing what they held. A test that loads more than
  // once has to destroy the frames and release the controller in between.
  HRESULT Load(const std::string& bytes) {
    return D3DXLoadMeshHierarchyFromXInMemory(bytes.data(), DWORD(bytes.size()), 544, device,
                                              &alloc, nullptr, &root, &controller);
  }
  // The mesh is looked for in the frame named "Root"; null comes back when there is no such frame
  // or it carries no mesh, so tests check before use.
  D3DXMESHCONTAINER* Container() {
    D3DXFRAME* frame = D3DXFrameFind(root, "Root");
    return frame ? frame->pMeshContainer : nullptr;
  }

  kptest::TempDir dir;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  kptest::CopyingAllocator alloc;
  LPD3DXFRAME root = nullptr;
  LPD3DXANIMATIONCONTROLLER controller = nullptr;
};

// A mesh's vertices and faces read back.
struct MeshContents {
  DWORD fvf = 0, stride = 0;
  std::vector<BYTE> vertices;
  std::vector<DWORD> indices, attributes;

  // Copies everything out under short read-only locks, so the contents stay valid after the mesh
  // is released.
  explicit MeshContents(ID3DXMesh* mesh) {
    fvf = mesh->GetFVF();
    stride = mesh->GetNumBytesPerVertex();
    void* data = nullptr;
    EXPECT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), S_OK);
    vertices.assign(static_cast<BYTE*>(data),
                    static_cast<BYTE*>(data) + size_t(stride) * mesh->GetNumVertices());
    mesh->UnlockVertexBuffer();
    EXPECT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, &data), S_OK);
    // The index width depends on the mesh's options; both widths are widened to DWORD, so the
    // tests need not care.
    for (DWORD i = 0; i < mesh->GetNumFaces() * 3; ++i)
      indices.push_back((mesh->GetOptions() & D3DXMESH_32BIT) ? static_cast<DWORD*>(data)[i]
                                                              : static_cast<WORD*>(data)[i]);
    mesh->UnlockIndexBuffer();
    DWORD* a = nullptr;
    EXPECT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &a), S_OK);
    attributes.assign(a, a + mesh->GetNumFaces());
    mesh->UnlockAttributeBuffer();
  }
  // The offset is in bytes from the vertex's start. In the tests 0 is the position and 12 the
  // normal; the UV is at 24, or at 12 when there is no normal.
  const float* At(DWORD v, UINT offset) const {
    return reinterpret_cast<const float*>(vertices.data() + size_t(v) * stride + offset);
  }
};

// xmodel's tube: ring k, side s at (r cos a, k L, r sin a), a = 2 pi s / R.
struct Tube {
  int segments, sides;
  double radius = 0.25;
  // (ring, side) of a position.
  std::pair<int, int> Locate(const float* p) const {
    // Rings are one unit apart, so the height rounded to an integer is the ring.
    const int ring = int(std::lround(p[1]));
    double a = std::atan2(p[2], p[0]);
    // atan2 gives angles from -pi to pi; the negative ones are moved up so that sides count from 0
    // around the circle.
    if (a < 0) a += 2 * kPi;
    // The modulo closes the circle: with four sides, an angle a hair under 2 pi rounds to side 4,
    // which is side 0.
    return {ring, int(std::lround(a / (2 * kPi) * sides)) % sides};
  }
  // The written faces as (ring, side) triples, clockwise from outside.
  std::vector<std::vector<std::pair<int, int>>> Faces() const {
    std::vector<std::vector<std::pair<int, int>>> out;
    // Faces come segment by segment, two for each side, so face number / (2 * sides) is the
    // segment. The material check relies on this order.
    for (int k = 0; k < segments; ++k)
      for (int s = 0; s < sides; ++s) {
        // The corners of one quad: a and b on the lower ring, c and d above them. The last side
        // wraps round to side 0.
        const std::pair<int, int> a{k, s}, b{k, (s + 1) % sides}, c{k + 1, s},
            d{k + 1, (s + 1) % sides};
        out.push_back({a, c, b});
        out.push_back({b, c, d});
      }
    return out;
  }
};

TEST_F(D3DXMesh, FramesMeshAndMaterialsAsWritten) {
  ASSERT_EQ(Load(Model("--segments 3 --sides 4 --texture skin.png")), S_OK);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(controller != nullptr, true);
  // Root > Bone0 > Bone1 > Bone2, and the camera beside the root.
  LPD3DXFRAME bone0 = D3DXFrameFind(root, "Bone0");
  ASSERT_NE(bone0, nullptr);
  ASSERT_NE(bone0->pFrameFirstChild, nullptr);
  EXPECT_STREQ(bone0->pFrameFirstChild->Name, "Bone1");
  ASSERT_NE(bone0->pFrameFirstChild->pFrameFirstChild, nullptr);
  EXPECT_STREQ(bone0->pFrameFirstChild->pFrameFirstChild->Name, "Bone2");
  // _42 is the y translation: each bone sits one segment above its parent, with no turn.
  EXPECT_FLOAT_EQ(bone0->pFrameFirstChild->TransformationMatrix._42, 1.0f);
  EXPECT_FLOAT_EQ(bone0->pFrameFirstChild->TransformationMatrix._11, 1.0f);
  LPD3DXFRAME camera = D3DXFrameFind(root, "Camera");
  ASSERT_NE(camera, nullptr);
  EXPECT_FLOAT_EQ(camera->TransformationMatrix._42, 1.0f);
  EXPECT_FLOAT_EQ(camera->TransformationMatrix._43, -5.0f);
  EXPECT_EQ(D3DXFrameFind(root, "Nothing"), nullptr);

  D3DXMESHCONTAINER* c = Container();
  ASSERT_NE(c, nullptr);
  ID3DXMesh* mesh = c->MeshData.pMesh;
  EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  // 4 rings of 4, shared by the faces of both materials.
  EXPECT_EQ(mesh->GetNumVertices(), 16u);
  ASSERT_EQ(mesh->GetNumFaces(), 24u);
  IDirect3DVertexBuffer9* vb = nullptr;
  // GetVertexBuffer adds a reference, hence the Release once the description is read.
  ASSERT_EQ(mesh->GetVertexBuffer(&vb), S_OK);
  D3DVERTEXBUFFER_DESC desc{};
  vb->GetDesc(&desc);
  vb->Release();
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

  ASSERT_EQ(c->NumMaterials, 2u);
  EXPECT_FLOAT_EQ(c->pMaterials[0].MatD3D.Diffuse.r, 0.8f);
  EXPECT_FLOAT_EQ(c->pMaterials[0].MatD3D.Diffuse.b, 0.4f);
  EXPECT_FLOAT_EQ(c->pMaterials[0].MatD3D.Power, 10.0f);
  EXPECT_STREQ(c->pMaterials[0].pTextureFilename, "skin.png");
  EXPECT_FLOAT_EQ(c->pMaterials[1].MatD3D.Diffuse.b, 0.8f);
  EXPECT_EQ(c->pMaterials[1].pTextureFilename, nullptr);

  // Every face is a written face with its corners in the written order (up to
  // where it starts), its material, and each corner's UV and normal.
  const Tube tube{3, 4};
  const MeshContents m(mesh);
  const auto written = tube.Faces();
  // Holds the numbers of the written faces already met, so duplicates show as a size below 24.
  std::set<size_t> seen;
  for (DWORD f = 0; f < 24; ++f) {
    std::vector<std::pair<int, int>> corners;
    for (int k = 0; k < 3; ++k) {
      const DWORD v = m.indices[f * 3 + k];
      const float* p = m.At(v, 0);
      const auto [ring, side] = tube.Locate(p);
      // The distance from the y axis has to be the tube's radius, as Locate itself looks only at
      // height and angle.
      EXPECT_NEAR(std::hypot(p[0], p[2]), 0.25, 1e-5);
      const float* n = m.At(v, 12);
      const double a = 2 * kPi * side / 4;
      EXPECT_NEAR(n[0], std::cos(a), 1e-5);
      EXPECT_NEAR(n[1], 0.0, 1e-5);
      EXPECT_NEAR(n[2], std::sin(a), 1e-5);
      const float* uv = m.At(v, 24);
      // u runs around the tube and v along it: side 1 of 4 gives 0.25, and the top ring, 3 of 3,
      // gives 1.
      EXPECT_NEAR(uv[0], side / 4.0, 1e-5);
      EXPECT_NEAR(uv[1], ring / 3.0, 1e-5);
      corners.push_back({ring, side});
    }
    // The list's size stands for "not found". All three rotations of a face are tried, but never
    // the mirrored order, so a face with flipped winding finds no match.
    size_t match = written.size();
    for (size_t w = 0; w < written.size(); ++w)
      for (int r = 0; r < 3; ++r)
        if (corners[0] == written[w][r] && corners[1] == written[w][(r + 1) % 3] &&
            corners[2] == written[w][(r + 2) % 3])
          match = w;
    ASSERT_LT(match, written.size()) << "face " << f << " is not a written face";
    seen.insert(match);
    // A segment has 4 * 2 = 8 faces and the segments take turns between the two materials: face 9
    // is in segment 1 and has material 1, face 17 is in segment 2 and has material 0 again.
    EXPECT_EQ(m.attributes[f], (match / 8) % 2) << "face " << f;
  }
  // With 24 faces read and 24 different matches, each written face is there exactly once.
  EXPECT_EQ(seen.size(), 24u);
  // Adjacency: every edge has a neighbour but those of the tube's ends.
  int neighbours = 0;
  // 24 faces have 72 edges, and 0xFFFFFFFF marks an edge without a neighbour. The two open ends
  // have four such edges each, which leaves 64.
  for (DWORD i = 0; i < 72; ++i) neighbours += c->pAdjacency[i] != 0xFFFFFFFFu;
  EXPECT_EQ(neighbours, 72 - 2 * 4);

  // Each subset draws; an attribute with no faces draws nothing.
  EXPECT_EQ(mesh->DrawSubset(0), S_OK);
  EXPECT_EQ(mesh->DrawSubset(1), S_OK);
  EXPECT_EQ(mesh->DrawSubset(7), S_OK);
}

TEST_F(D3DXMesh, BonesOffsetsAndWeightsAsWritten) {
  ASSERT_EQ(Load(Model("--segments 3 --sides 4")), S_OK);
  D3DXMESHCONTAINER* c = Container();
  ASSERT_NE(c, nullptr);
  ID3DXSkinInfo* skin = c->pSkinInfo;
  ASSERT_NE(skin, nullptr);
  ASSERT_EQ(skin->GetNumBones(), 3u);
  const MeshContents m(c->MeshData.pMesh);
  const Tube tube{3, 4};
  // Expected weight of bone b on ring k: 2 parts to bone k, 1 to k - 1 and k + 1.
  auto expected = [](int bone, int ring) {
    // Parts of bones outside 0 to 2 are dropped before dividing. Ring 1 gives 1/4, 2/4, 1/4; ring
    // 0 gives 2/3 and 1/3; ring 3 has no bone of its own, so bone 2 gets the whole weight.
    double total = 0, mine = 0;
    for (int b = ring - 1; b <= ring + 1; ++b)
      if (b >= 0 && b < 3) {
        const double part = b == ring ? 2 : 1;
        total += part;
        if (b == bone) mine = part;
      }
    return mine / total;
  };
  for (DWORD b = 0; b < 3; ++b) {
    EXPECT_STREQ(skin->GetBoneName(b), ("Bone" + std::to_string(b)).c_str());
    // The offset matrix takes a vertex from mesh space into the bone's space, so it undoes the b
    // segments by which the bone is lifted.
    EXPECT_FLOAT_EQ(skin->GetBoneOffsetMatrix(b)->_42, -float(b));
    const DWORD n = skin->GetNumBoneInfluences(b);
    std::vector<DWORD> vertices(n);
    std::vector<float> weights(n);
    ASSERT_EQ(skin->GetBoneInfluence(b, vertices.data(), weights.data()), S_OK);
    // Counts the influences by ring; the check after the loop wants four on each, one for each
    // side.
    std::map<int, int> perRing;
    for (DWORD i = 0; i < n; ++i) {
      const int ring = tube.Locate(m.At(vertices[i], 0)).first;
      EXPECT_NEAR(weights[i], expected(int(b), ring), 1e-5) << "bone " << b << " ring " << ring;
      ++perRing[ring];
    }
    // Every vertex of each ring the bone reaches, once.
    for (const auto& [ring, count] : perRing) EXPECT_EQ(count, 4) << "ring " << ring;
    // Bone 0 has no ring below it and so reaches only rings 0 and 1. Bone 2 still reaches three,
    // because the tube has one ring more than bones.
    EXPECT_EQ(perRing.size(), b == 0 ? 2u : 3u);  // rings b - 1 .. b + 1
  }
  DWORD most = 0;
  EXPECT_EQ(skin->GetMaxVertexInfluences(&most), S_OK);
  // Ring 1 is the one that all three bones reach.
  EXPECT_EQ(most, 3u);
}

TEST_F(D3DXMesh, WithoutNormalsTheCloneGetsComputedOnes) {
  ASSERT_EQ(Load(Model("--segments 2 --sides 8 --no-normals --no-materials")), S_OK);
  D3DXMESHCONTAINER* c = Container();
  ASSERT_NE(c, nullptr);
  ID3DXMesh* mesh = c->MeshData.pMesh;
  EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_TEX1);
  // No material list: no materials, every face attribute 0.
  EXPECT_EQ(c->NumMaterials, 0u);
  const MeshContents plain(mesh);
  for (DWORD a : plain.attributes) EXPECT_EQ(a, 0u);

  ID3DXMesh* clone = nullptr;
  // The clone gets the same format with room for a normal, which D3DXComputeNormals then fills
  // from the faces. The plain mesh stays as it was, for comparison.
  ASSERT_EQ(mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL, device, &clone),
            S_OK);
  EXPECT_EQ(clone->GetNumFaces(), mesh->GetNumFaces());
  ASSERT_EQ(D3DXComputeNormals(clone, c->pAdjacency), S_OK);
  const MeshContents m(clone);
  // The clone can go already, since MeshContents holds copies.
  clone->Release();
  const Tube tube{2, 8};
  // Vertex v of the clone is compared with vertex v of the plain mesh, so cloning has to keep the
  // order of the vertices.
  for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) {
    const float* p = m.At(v, 0);
    const float* n = m.At(v, 12);
    const float* uv = m.At(v, 24);
    const double a = 2 * kPi * tube.Locate(p).second / 8;
    // Outward, as the clockwise winding says.
    EXPECT_NEAR(n[0], std::cos(a), 1e-4) << "vertex " << v;
    EXPECT_NEAR(n[1], 0.0, 1e-4);
    EXPECT_NEAR(n[2], std::sin(a), 1e-4);
    // The UV has moved from offset 12 to 24 to make room for the normal; its values are copied, so
    // they are compared exactly.
    EXPECT_EQ(std::vector<float>(uv, uv + 2),
              std::vector<float>(plain.At(v, 12), plain.At(v, 12) + 2));
  }
  EXPECT_EQ(D3DXComputeNormals(mesh, nullptr), D3DERR_INVALIDCALL);  // no NORMAL
}

// Walks the combination table and checks each corner of each face: its range, its weights traced
// back to the original vertex, and that its bones are in the table. Each combination is then drawn
// as a subset.
TEST_F(D3DXMesh, BlendedMeshKeepsEveryCombinationWithinFourBones) {
  ASSERT_EQ(Load(Model("--segments 8 --sides 6")), S_OK);
  D3DXMESHCONTAINER* c = Container();
  ASSERT_NE(c, nullptr);
  ID3DXSkinInfo* skin = c->pSkinInfo;
  ASSERT_NE(skin, nullptr);
  DWORD most = 0, count = 0;
  ID3DXBuffer* table = nullptr;
  ID3DXBuffer* remap = nullptr;
  ID3DXMesh* blended = nullptr;
  ASSERT_EQ(skin->ConvertToBlendedMesh(c->MeshData.pMesh, 544, c->pAdjacency, nullptr, nullptr,
                                       &remap, &most, &count, &table, &blended),
            S_OK);
  EXPECT_EQ(most, 4u);  // a face spans two rings: bones k - 1 .. k + 2
  // Four bones need three stored weights, as the fourth is one less the others.
  EXPECT_EQ(blended->GetFVF(), D3DFVF_XYZB3 | D3DFVF_NORMAL | D3DFVF_TEX1);
  EXPECT_EQ(blended->GetNumFaces(), c->MeshData.pMesh->GetNumFaces());
  // Eight bones cannot fit into one combination of four, so there have to be several.
  ASSERT_GT(count, 1u);

  // Each vertex's slot weights are its weights for the combination's bones.
  std::vector<std::map<DWORD, float>> weightsOf(c->MeshData.pMesh->GetNumVertices());
  // Turns the skin info's lists, kept by bone, into one map for each vertex, numbered as in the
  // original mesh.
  for (DWORD b = 0; b < skin->GetNumBones(); ++b) {
    std::vector<DWORD> v(skin->GetNumBoneInfluences(b));
    std::vector<float> w(v.size());
    skin->GetBoneInfluence(b, v.data(), w.data());
    for (size_t i = 0; i < v.size(); ++i) weightsOf[v[i]][b] = w[i];
  }
  const MeshContents m(blended);
  const auto* combos = static_cast<D3DXBONECOMBINATION*>(table->GetBufferPointer());
  // For each vertex of the blended mesh, the number of the original vertex it came from. One
  // original may appear several times when combinations share it.
  const auto* original = static_cast<DWORD*>(remap->GetBufferPointer());
  DWORD faces = 0;
  for (DWORD i = 0; i < count; ++i) {
    const D3DXBONECOMBINATION& k = combos[i];
    // The combinations' face ranges follow one another without gaps; the sum at the end shows that
    // they cover the whole mesh.
    EXPECT_EQ(k.FaceStart, faces);
    faces += k.FaceCount;
    int used = 0;
    // UINT_MAX marks an empty slot. The loops below read slots 0 to used - 1, so the empty ones
    // have to come last.
    for (DWORD s = 0; s < most; ++s) used += k.BoneId[s] != UINT_MAX;
    EXPECT_LE(used, 4);
    for (DWORD f = k.FaceStart; f < k.FaceStart + k.FaceCount; ++f) {
      // A combination's number is also its faces' attribute, which is why DrawSubset(i) draws
      // combination i.
      EXPECT_EQ(m.attributes[f], i);
      for (int corner = 0; corner < 3; ++corner) {
        const DWORD v = m.indices[f * 3 + corner];
        // A draw of this combination names only this vertex range, so an index outside it would
        // miss its vertex.
        ASSERT_GE(v, k.VertexStart);
        ASSERT_LT(v, k.VertexStart + k.VertexCount);
        // The weights come straight after the 12 bytes of position.
        const float* betas = m.At(v, 12);
        float sum = 0;
        for (int s = 0; s < used; ++s) {
          const auto& mine = weightsOf[original[v]];
          const auto it = mine.find(k.BoneId[s]);
          // The last slot in use has no stored weight and takes what is left. With 0.25 and 0.5 in
          // the first two of three slots, it is 0.25.
          const float w = s + 1 < used ? betas[s] : 1.0f - sum;
          // A combination serves whole faces, so it may hold bones that do not move this vertex;
          // their weight has to be 0.
          EXPECT_NEAR(w, it == mine.end() ? 0.0f : it->second, 1e-5);
          sum += w;
        }
        // Every bone of the vertex is in the combination.
        for (const auto& [bone, w] : weightsOf[original[v]]) {
          // The check the other way round: the slots above show that the listed weights are right,
          // this one that no bone of the vertex was left out.
          bool found = false;
          for (int s = 0; s < used; ++s) found = found || k.BoneId[s] == bone;
          EXPECT_TRUE(found);
        }
      }
    }
    EXPECT_EQ(blended->DrawSubset(i), S_OK);
  }
  EXPECT_EQ(faces, blended->GetNumFaces());
  table->Release();
  remap->Release();
  blended->Release();
}

// Faces span two rings: W weights a vertex make W + 1 bones a face, which the
// conversion takes up to the four the device blends.
TEST_F(D3DXMesh, BlendedMeshWeightsFollowTheBonesAFaceNeeds) {
  // With one weight a face needs two bones and one stored weight, XYZB1; with two weights, three
  // bones and XYZB2. Four weights would make five bones, more than the device blends, so the
  // conversion has to refuse.
  const struct {
    const char* weights;
    HRESULT result;
    DWORD most, fvf;
  } cases[] = {
      {"1", S_OK, 2, D3DFVF_XYZB1},
      {"2", S_OK, 3, D3DFVF_XYZB2},
      {"4", D3DERR_INVALIDCALL, 0, 0},
  };
  for (const auto& k : cases) {
    ASSERT_EQ(
        Load(Model(std::string("--segments 6 --sides 4 --no-materials --weights ") + k.weights)),
        S_OK);
    D3DXMESHCONTAINER* c = Container();
    ASSERT_NE(c, nullptr);
    DWORD most = 0, count = 0;
    // The out pointers start out as something other than null, so the failing case shows that the
    // conversion clears them itself.
    ID3DXBuffer* table = reinterpret_cast<ID3DXBuffer*>(1);
    ID3DXMesh* blended = reinterpret_cast<ID3DXMesh*>(1);
    EXPECT_EQ(c->pSkinInfo->ConvertToBlendedMesh(c->MeshData.pMesh, 544, c->pAdjacency, nullptr,
                                                 nullptr, nullptr, &most, &count, &table, &blended),
              k.result)
        << k.weights;
    if (SUCCEEDED(k.result)) {
      EXPECT_EQ(most, k.most);
      EXPECT_EQ(blended->GetFVF(), k.fvf | D3DFVF_NORMAL | D3DFVF_TEX1);
      table->Release();
      blended->Release();
    } else {
      EXPECT_EQ(table, nullptr);
      EXPECT_EQ(blended, nullptr);
    }
    // Each turn loads a model of its own, so this one is freed here. The nulls keep TearDown from
    // freeing it a second time.
    D3DXFrameDestroy(root, &alloc);
    root = nullptr;
    controller->Release();
    controller = nullptr;
  }
}

TEST_F(D3DXMesh, KeyframedSetsMoveTheFramesAndWrapAtThePeriod) {
  ASSERT_EQ(Load(Model("--segments 3 --sides 4 --sets 2")), S_OK);
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(controller->GetNumAnimationSets(), 2u);
  ID3DXAnimationSet* sets[2] = {};
  // GetAnimationSet hands out a reference, so both sets are released further down.
  for (UINT i = 0; i < 2; ++i) ASSERT_EQ(controller->GetAnimationSet(i, &sets[i]), S_OK);
  EXPECT_STREQ(sets[0]->GetName(), "Bend0");
  EXPECT_STREQ(sets[1]->GetName(), "Bend1");
  EXPECT_DOUBLE_EQ(sets[0]->GetPeriod(), 2.0);
  EXPECT_DOUBLE_EQ(sets[1]->GetPeriod(), 4.0);
  // 2.5 lies half a second into the second run of a period of 2.
  EXPECT_DOUBLE_EQ(sets[0]->GetPeriodicPosition(2.5), 0.5);
  std::set<std::string> names;
  for (UINT i = 0; i < sets[0]->GetNumAnimations(); ++i) {
    LPCSTR name = nullptr;
    ASSERT_EQ(sets[0]->GetAnimationNameByIndex(i, &name), S_OK);
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"Bone1", "Bone2", "Camera"}));

  // Keys at their times, and between them.
  UINT cameraIndex = 0, boneIndex = 0;
  // Found by name, so the test does not depend on the order of the animations within a set.
  ASSERT_EQ(sets[1]->GetAnimationIndexByName("Camera", &cameraIndex), S_OK);
  ASSERT_EQ(sets[1]->GetAnimationIndexByName("Bone1", &boneIndex), S_OK);
  // The second set goes out and back: camera and bend reach their furthest at 2 seconds and return
  // by 4, where the period ends and the pose equals that at 0.
  struct Case {
    double time, cameraX, angle;
  } cases[] = {
      {0.0, 0.0, 0.0}, {1.0, 2.0, 0.25}, {2.0, 4.0, 0.5}, {3.0, 2.0, 0.25}, {4.0, 0.0, 0.0}};
  for (const Case& k : cases) {
    D3DXVECTOR3 s, t;
    D3DXQUATERNION q;
    ASSERT_EQ(sets[1]->GetSRT(k.time, cameraIndex, &s, &q, &t), S_OK);
    EXPECT_NEAR(t.x, k.cameraX, 1e-5) << k.time;
    EXPECT_NEAR(t.y, 1.0, 1e-5);
    EXPECT_NEAR(t.z, -5.0, 1e-5);
    EXPECT_NEAR(s.x, 1.0, 1e-5);
    ASSERT_EQ(sets[1]->GetSRT(k.time, boneIndex, &s, &q, &t), S_OK);
    // A turn by an angle about z is the quaternion (0, 0, sin(angle / 2), cos(angle / 2)), so an
    // angle of 0.5 is checked against the sine and cosine of 0.25.
    EXPECT_NEAR(q.z, std::sin(k.angle / 2), 1e-5) << k.time;
    EXPECT_NEAR(q.w, std::cos(k.angle / 2), 1e-5) << k.time;
    EXPECT_NEAR(t.y, 1.0, 1e-5);
  }
  sets[0]->Release();

  // The controller plays set 0 on the frames: Bone1 turned about z (from +x
  // toward +y) on top of its segment's lift; the period wraps, the time runs on.
  ASSERT_EQ(controller->SetTrackAnimationSet(0, sets[1]), S_OK);
  // The track now plays this set, and the controller has to keep it alive without the test's
  // reference.
  sets[1]->Release();
  ASSERT_EQ(controller->AdvanceTime(1.0, nullptr), S_OK);
  // 1 + 4 seconds make 5, one second into the second run of this set's period of 4. The frames
  // therefore have to show the row for time 1 above: an angle of 0.25 and a camera x of 2.
  ASSERT_EQ(controller->AdvanceTime(4.0, nullptr), S_OK);
  EXPECT_DOUBLE_EQ(controller->GetTime(), 5.0);
  // Refers to the frame's own matrix, which AdvanceTime has written.
  const D3DXMATRIX& bone = D3DXFrameFind(root, "Bone1")->TransformationMatrix;
  D3DXMATRIX r, t;
  D3DXMatrixRotationZ(&r, 0.25f);
  D3DXMatrixTranslation(&t, 0, 1, 0);
  // The rotation is the left factor and acts first, so the lift of one unit is not turned.
  const D3DXMATRIX want = r * t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(bone.m[i][j], want.m[i][j], 1e-5) << i << j;
  EXPECT_NEAR(bone._12, std::sin(0.25), 1e-5);  // +x turns toward +y
  EXPECT_NEAR(D3DXFrameFind(root, "Camera")->TransformationMatrix._41, 2.0, 1e-5);
}

// The skin info keeps the name as the file gives it, even when no frame bears it. Code that looks
// up a bone's frame by name therefore has to expect null.
TEST_F(D3DXMesh, ABoneNamingNoFrameLoadsAndIsNotFound) {
  ASSERT_EQ(Load(Model("--segments 2 --sides 4 --stray-bone")), S_OK);
  ID3DXSkinInfo* skin = Container()->pSkinInfo;
  ASSERT_NE(skin, nullptr);
  bool stray = false;
  for (DWORD b = 0; b < skin->GetNumBones(); ++b)
    if (std::string(skin->GetBoneName(b)) == "Missing") stray = true;
  EXPECT_TRUE(stray);
  EXPECT_EQ(D3DXFrameFind(root, "Missing"), nullptr);
}

// Builds the deeply nested inputs; the piece may hold zero bytes, since std::string appends by
// length.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(D3DXMesh, BrokenInputFailsAndLeavesNothing) {
  // An intact model to cut from: the two "cut" cases end it in the middle and inside its face
  // list, where a valid start is followed by missing data.
  const std::string good = Model("--segments 2 --sides 4");
  const struct {
    const char* what;
    // A std::string with its own length, because the nested binary case has zero bytes that would
    // end a plain C string early.
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"no header", "Frame Root { }"},
      {"wrong magic", "xif 0303txt 0032\nFrame Root {}\n"},
      {"header only", "xof 0303txt 0032"},
      {"garbage after the header", "xof 0303txt 0032\n{{{;;;}}} 1 2 3 Mesh {"},
      {"binary garbage", std::string("xof 0303bin 0032") + std::string(64, '\xff')},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"cut at a face", good.substr(0, good.find("3;0,")) + "3;0,1"},
      // Nesting that would take Assimp's reader off the end of its stack.
      {"deep text nesting", "xof 0303txt 0032\n" + Repeat("Frame{", 60000)},
      // (binary: the name token "Frame" and an opening brace token)
      {"deep binary nesting", "xof 0303bin 0032" + Repeat(std::string("\x01\x00\x05\x00\x00\x00"
                                                                      "Frame\x0a\x00",
                                                                      13),
                                                          60000)},
  };
  for (const auto& k : cases) {
    // Starts out as something other than null, so the checks below prove that a failed load clears
    // both results.
    LPD3DXFRAME frame = reinterpret_cast<LPD3DXFRAME>(1);
    LPD3DXANIMATIONCONTROLLER anim = reinterpret_cast<LPD3DXANIMATIONCONTROLLER>(1);
    EXPECT_TRUE(FAILED(D3DXLoadMeshHierarchyFromXInMemory(
        k.bytes.data(), DWORD(k.bytes.size()), 544, device, &alloc, nullptr, &frame, &anim)))
        << k.what;
    EXPECT_EQ(frame, nullptr) << k.what;
    EXPECT_EQ(anim, nullptr) << k.what;
    // Whatever a load had allocated before it failed has to be back by now, as the caller gets no
    // tree to destroy.
    EXPECT_EQ(alloc.frames, 0) << k.what;
    EXPECT_EQ(alloc.containers, 0) << k.what;
  }
  // Too large: refused by its size before it is read.
  EXPECT_EQ(D3DXLoadMeshHierarchyFromXInMemory(good.data(), KP_D3DX_MAX_XFILE_SIZE + 1, 544, device,
                                               &alloc, nullptr, &root, &controller),
            D3DXERR_INVALIDDATA);
  // Good bytes but no device: the meshes could not be created, so the call is refused for its
  // arguments and not for its data.
  EXPECT_EQ(D3DXLoadMeshHierarchyFromXInMemory(good.data(), DWORD(good.size()), 544, nullptr,
                                               &alloc, nullptr, &root, &controller),
            D3DERR_INVALIDCALL);
}

}  // namespace
