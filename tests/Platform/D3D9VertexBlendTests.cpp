// Vertex blending on the recording device: the vertices handed to the backend
// against a plain computation, indexed draws, the blend matrices' states, the
// caps; and the software-vertex-processing flag.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RecordingDeviceSupport.h"
#include "d3d9/D3D9.h"
#include "d3dx9/D3DX9.h"

namespace {

// Gives a test its own recording device: the test draws through `device`, then reads what reached
// the backend out of `recorder`. The recorder is fetched from the device and not released here.
class RecordingBlend : public ::testing::Test {
 protected:
  void SetUp() override { Create(D3DCREATE_MULTITHREADED); }
  void TearDown() override { Destroy(); }

  // The behaviour flags are a parameter because they are fixed at creation: a test that needs
  // others calls Destroy and then Create again. The recorder is fetched anew, as it belongs to the
  // new device.
  void Create(DWORD behaviour) {
    ASSERT_EQ(kptest::CreateSmallRecordingDevice(D3D9RecordingConfig{}, &d3d, &device, behaviour),
              D3D_OK);
    recorder = KpD3D9GetRecorder(device);
    ASSERT_NE(recorder, nullptr);
  }
  void Destroy() {
    if (device) {
      // Release returns the references left. A test therefore has to unbind and release its
      // buffers and state blocks first, or this check fails in TearDown.
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d) d3d->Release();
    // With both pointers null, Destroy can run again or follow a failed creation without releasing
    // anything twice.
    device = nullptr;
    d3d = nullptr;
  }

  // Four bones: a turn, a shift, a scale and a turn with a shift.
  void SetBones() {
    // The matrices are kept in the fixture as well as set on the device, since PlainBlend computes
    // from them and the state block test compares with them.
    D3DXMatrixRotationZ(&bones[0], 0.5f);
    D3DXMatrixTranslation(&bones[1], 1.0f, -2.0f, 3.0f);
    D3DXMatrixScaling(&bones[2], 2.0f, 0.5f, 1.5f);
    D3DXMATRIX turn, shift;
    D3DXMatrixRotationY(&turn, -0.75f);
    D3DXMatrixTranslation(&shift, 0.0f, 4.0f, -1.0f);
    // Vectors are rows here, so the left factor acts first: a vertex is turned, then shifted.
    bones[3] = turn * shift;
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(device->SetTransform(D3DTS_WORLDMATRIX(i), &bones[i]), D3D_OK);
  }

  // Searches from the newest call backwards, so state changes recorded after a draw do not matter.
  // The range test relies on the draw kinds lying next to each other in the enum. The result
  // refers into the recorder's list; the tests finish reading it before they call the device
  // again.
  const D3D9RecordedCall& LastDraw() {
    const auto& calls = recorder->Calls();
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->kind >= D3D9CallKind::DrawPrimitive &&
          it->kind <= D3D9CallKind::DrawIndexedPrimitiveUP)
        return *it;
    ADD_FAILURE() << "no draw";
    return calls.back();
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3D9Recorder* recorder = nullptr;
  D3DXMATRIX bones[4];
};

// Vertices of a position, `betas` floats, a normal and a colour.
std::vector<BYTE> MakeVertices(UINT betas, UINT count) {
  // Packs the vertices without padding, so callers get the stride by dividing the size by the
  // count: 28 + 4 * betas bytes, or 36 for two betas.
  std::vector<BYTE> bytes;
  for (UINT v = 0; v < count; ++v) {
    std::vector<float> f = {1.0f + v, -0.5f * v, 2.0f - v};
    // Weights differ by slot and by vertex, so a mixed-up slot or vertex shows. Vertex 0 has 0.1
    // and 0.25, vertex 1 has 0.15 and 0.3. With three betas vertex 3 has 0.25, 0.4 and 0.55, which
    // sum to 1.2 and leave -0.2 for the last bone.
    for (UINT b = 0; b < betas; ++b) f.push_back(0.1f + 0.15f * b + 0.05f * v);
    f.insert(f.end(), {0.0f, 0.6f, 0.8f});
    const BYTE* p = reinterpret_cast<const BYTE*>(f.data());
    bytes.insert(bytes.end(), p, p + f.size() * 4);
    // One colour per vertex, which shows that the unblended part stays with its own vertex.
    const DWORD color = 0xFF102030u + v;
    bytes.insert(bytes.end(), reinterpret_cast<const BYTE*>(&color),
                 reinterpret_cast<const BYTE*>(&color) + 4);
  }
  return bytes;
}

// The blend of one vertex written out plainly: (position, normal) of the
// weighted sum over the bones, the last weight one less the others.
void PlainBlend(const BYTE* vertex, UINT weights, const D3DXMATRIX* bones, D3DXVECTOR3* position,
                D3DXVECTOR3* normal, UINT betas) {
  float f[3 + 4 + 3];
  // Takes position, betas and normal but not the colour; four betas fill the array exactly with
  // ten floats.
  std::memcpy(f, vertex, (3 + betas + 3) * 4);
  // The normal follows all the floats the vertex holds, so its offset depends on `betas` and not
  // on how many of them are used as weights.
  const D3DXVECTOR3 p(f[0], f[1], f[2]), n(f[3 + betas], f[4 + betas], f[5 + betas]);
  *position = D3DXVECTOR3(0, 0, 0);
  *normal = D3DXVECTOR3(0, 0, 0);
  float rest = 1.0f;
  // N weights blend N + 1 bones. For vertex 0 with two weights the turns use 0.1, 0.25 and then
  // the rest, 0.65.
  for (UINT i = 0; i <= weights; ++i) {
    const float w = i < weights ? f[3 + i] : rest;
    rest -= w;
    D3DXVECTOR3 tp, tn;
    // The position takes the bone's translation, the normal only its upper 3x3 part. The normal is
    // neither put through an inverse transpose nor brought back to unit length, so the device's
    // blend is expected to do neither.
    D3DXVec3TransformCoord(&tp, &p, &bones[i]);
    D3DXVec3TransformNormal(&tn, &n, &bones[i]);
    *position += tp * w;
    *normal += tn * w;
  }
}

// Each case draws four vertices from user memory and compares every one with PlainBlend. The cases
// part the number of floats in the vertex from the number of weights used, as the smaller of
// format and render state decides.
TEST_F(RecordingBlend, BlendedVerticesEqualAPlainComputation) {
  SetBones();
  struct Case {
    DWORD position;
    // Floats between position and normal, whether or not they are weights; packed indices count as
    // one, since they take up four bytes too.
    UINT betas;
    DWORD blend;
    UINT weights;  // what the draw blends with
  } cases[] = {
      {D3DFVF_XYZB1, 1, D3DVBF_1WEIGHTS, 1},
      {D3DFVF_XYZB2, 2, D3DVBF_2WEIGHTS, 2},
      {D3DFVF_XYZB3, 3, D3DVBF_3WEIGHTS, 3},
      {D3DFVF_XYZB4, 4, D3DVBF_3WEIGHTS, 3},                           // a fourth float left alone
      {D3DFVF_XYZB3, 3, D3DVBF_1WEIGHTS, 1},                           // fewer weights than floats
      {D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4, 2, D3DVBF_2WEIGHTS, 1},  // indices are no weight
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "betas " << c.betas << " blend " << c.blend);
    const UINT count = 4;
    const std::vector<BYTE> vertices = MakeVertices(c.betas, count);
    const UINT stride = UINT(vertices.size() / count);
    device->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
    device->SetFVF(c.position | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), stride), D3D_OK);
    const D3D9RecordedCall& draw = LastDraw();
    // The betas are used up by the blend, so the format falls back to a plain position: 12 bytes
    // of position, 12 of normal and 4 of colour make the 28 below.
    ASSERT_EQ(draw.blendedFvf, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE));
    ASSERT_EQ(draw.blended.size(), size_t(count) * 28);
    for (UINT v = 0; v < count; ++v) {
      D3DXVECTOR3 position, normal;
      PlainBlend(vertices.data() + v * stride, c.weights, bones, &position, &normal, c.betas);
      float got[6];
      DWORD color;
      // Copied out with memcpy because the recorded vertices are raw bytes, read here as floats
      // and a DWORD.
      std::memcpy(got, draw.blended.data() + v * 28, 24);
      std::memcpy(&color, draw.blended.data() + v * 28 + 24, 4);
      EXPECT_NEAR(got[0], position.x, 1e-4f);
      EXPECT_NEAR(got[1], position.y, 1e-4f);
      EXPECT_NEAR(got[2], position.z, 1e-4f);
      EXPECT_NEAR(got[3], normal.x, 1e-4f);
      EXPECT_NEAR(got[4], normal.y, 1e-4f);
      EXPECT_NEAR(got[5], normal.z, 1e-4f);
      // Compared exactly, unlike the floats: the colour is carried over and not computed.
      EXPECT_EQ(color, 0xFF102030u + v);
    }
  }
}

// Checks that base vertex and start index both count when the used vertices are picked. The last
// draw adds base 1 to index 9 and gets 10, the first number past the ten vertices, so it has to
// fail.
TEST_F(RecordingBlend, IndexedDrawsBlendTheVerticesTheirIndicesUse) {
  SetBones();
  const UINT count = 10;
  const std::vector<BYTE> vertices = MakeVertices(2, count);
  const UINT stride = UINT(vertices.size() / count);
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(UINT(vertices.size()), 0, 0, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, vertices.data(), vertices.size());
  vb->Unlock();
  // The leading nines catch a draw that ignores the start index: with base 2 they would mean
  // vertex 11, which the buffer lacks.
  const WORD indices[6] = {9, 9, 9, 5, 3, 4};  // the draw uses the last three
  ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  device->SetStreamSource(0, vb, 0, stride);
  device->SetIndices(ib);
  device->SetFVF(D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
  device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_2WEIGHTS);
  // Base vertex 2: vertices 7, 5 and 6; the lowest, 5, comes first.
  ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 3, 3, 1), D3D_OK);
  const D3D9RecordedCall& draw = LastDraw();
  // Only the span from the lowest to the highest used vertex is blended, three of the ten. It has
  // to come from the indices: the draw's own range, 0 and 3, would name vertices 2 to 4.
  ASSERT_EQ(draw.blended.size(), size_t(3) * 28);
  // The blended vertices are in buffer order, not index order, so entry v is vertex 5 + v.
  for (UINT v = 0; v < 3; ++v) {
    D3DXVECTOR3 position, normal;
    PlainBlend(vertices.data() + (5 + v) * stride, 2, bones, &position, &normal, 2);
    float got[3];
    std::memcpy(got, draw.blended.data() + v * 28, 12);
    EXPECT_NEAR(got[0], position.x, 1e-4f);
    EXPECT_NEAR(got[2], position.z, 1e-4f);
  }
  // An index past the buffer's vertices is refused, not read.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 10, 0, 1), D3DERR_INVALIDCALL);
  // Unbound first, so that the device keeps no hold on the buffers when the test releases them.
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  vb->Release();
  ib->Release();
}

// Two cases have a weight in the vertex but a state that blends with none. The third has the state
// but no weight, because its only beta holds indices.
TEST_F(RecordingBlend, NothingIsBlendedWithoutTheStateOrWeights) {
  SetBones();
  const std::vector<BYTE> vertices = MakeVertices(1, 3);
  const UINT stride = UINT(vertices.size() / 3);
  struct Case {
    DWORD fvf;
    DWORD blend;
  } cases[] = {
      {D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_DIFFUSE, D3DVBF_DISABLE},
      {D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_DIFFUSE, D3DVBF_0WEIGHTS},
      {D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_DIFFUSE, D3DVBF_1WEIGHTS},
  };
  for (const Case& c : cases) {
    device->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
    device->SetFVF(c.fvf);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices.data(), stride), D3D_OK);
    EXPECT_TRUE(LastDraw().blended.empty());
  }
}

TEST_F(RecordingBlend, BlendMatricesAreStatesOfTheirOwnAndCapsAllowFour) {
  D3DCAPS9 caps{};
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.MaxVertexBlendMatrices, 4u);
  // Has to come before the state block, which captures the matrices current at its creation.
  SetBones();
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, &block), D3D_OK);
  D3DXMATRIX identity, got;
  D3DXMatrixIdentity(&identity);
  for (int i = 0; i < 4; ++i) device->SetTransform(D3DTS_WORLDMATRIX(i), &identity);
  // Shows that the overwrite took effect; otherwise the comparison after Apply would pass even if
  // Apply did nothing.
  ASSERT_EQ(device->GetTransform(D3DTS_WORLDMATRIX(2), &got), D3D_OK);
  EXPECT_EQ(got, identity);
  ASSERT_EQ(block->Apply(), D3D_OK);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(device->GetTransform(D3DTS_WORLDMATRIX(i), &got), D3D_OK);
    EXPECT_EQ(got, bones[i]) << i;
  }
  // Matrices 0 to 3 fill the four that the caps report, so number 4 is the first one refused.
  EXPECT_EQ(device->SetTransform(D3DTS_WORLDMATRIX(4), &identity), D3DERR_INVALIDCALL);
  block->Release();
}

TEST_F(RecordingBlend, SoftwareVertexProcessingIsKeptAndRecorded) {
  EXPECT_FALSE(device->GetSoftwareVertexProcessing());
  ASSERT_EQ(device->SetSoftwareVertexProcessing(TRUE), D3D_OK);
  EXPECT_TRUE(device->GetSoftwareVertexProcessing());
  const auto calls = recorder->CallsOf(D3D9CallKind::SetSoftwareVertexProcessing);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a0, DWORD(TRUE));
  // The flag can also come from creation, so the device is built again with it and asked without
  // any Set call before.
  Destroy();
  Create(D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  EXPECT_TRUE(device->GetSoftwareVertexProcessing());
}

// Sizes add up by part. Position with rhw is 16 bytes, a colour 4 and a texture coordinate set two
// floats unless a size flag says otherwise: 16 + 4 + 8 = 28. Three betas bring the position to 24,
// so with normal and one set it is 24 + 12 + 8 = 44.
TEST(D3DXVertexSize, FollowsTheFormatsParts) {
  struct Case {
    DWORD fvf;
    UINT size;
  } cases[] = {
      {D3DFVF_XYZ, 12},
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28},
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, 48},
      {D3DFVF_XYZB3 | D3DFVF_NORMAL | D3DFVF_TEX1, 44},
      {D3DFVF_XYZ | D3DFVF_PSIZE, 16},
      {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1), 28},
      {D3DFVF_XYZW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0), 32},
      {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

}  // namespace
