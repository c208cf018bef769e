// The 3D scene renderer on the recording device: opening with digests, the
// render list's passes and states, the camera and fog, the state cache, and
// the texture list on the worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Game/ovantaUtility/MMChankList.h"
#include "Game/ovantaUtility/RenderScene.h"
#include "Game/ovantaUtility/SceneStateCache.h"
#include "Game/ovantaUtility/TepolimaTextureList.h"
#include "Lib/app/DataFileFailure.h"
#include "SceneTestSupport.h"
#include "support/CutMember.h"
#include "support/DamagedMember.h"
#include "window/MessageBox.h"

namespace {

// A mesh of one triangle repeated n times: its draws show n as their count.
std::string Mesh(const std::string& name, const std::string& material, int triangles) {
  std::string text = "mesh " + name +
                     "\n  vertex 0 0 0 0xFFFFFFFF 0 0 0 0\n"
                     "  vertex 1 0 0 0xFFFFFFFF 1 0 1 0\n  vertex 0 1 0 0xFFFFFFFF 0 1 0 1\n"
                     "  subset " +
                     material + "\n";
  // The same three vertices serve each triangle, so only the index count grows with the number
  // asked for.
  for (int i = 0; i < triangles; ++i) text += "    tri 0 1 2\n";
  return text + "  end\nend\n";
}

// Fixture for drawing tests. The usual order is Load, StartRecording, Draw, and then questions to
// Draws and StateAtDraw, which read the recorder's calls. StartRecording must come right before
// the draw, because both count from the last clear.
class SceneTest : public pictest::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before the device is used.
    if (HasFatalFailure()) return;
    device = g_Graphics.GetDevice();
    recorder = KpD3D9GetRecorder(device);
    ASSERT_NE(recorder, nullptr);
  }
  void TearDown() override {
    // The scene and the shared cache let go before the base class tears down. The cache outlives a
    // single test, so without the release the next test could start with this one's values.
    scene.reset();
    SharedSceneStateCache().Release();
    PictureTest::TearDown();
  }
  // Builds o3d\NAME.wed and opens it; the result of OpenFile.
  HRESULT Open(const std::string& name, const std::string& text) {
    kptest::BuildWed(m_dir, "o3d/" + name, text);
    // Each call replaces the former scene, so a test that opens twice starts from a fresh object.
    scene = std::make_unique<CRenderScene>();
    EXPECT_EQ(scene->SetupDevice(&g_Graphics.GetCaps(), device), S_OK);
    return scene->OpenFile("o3d.arc", (name + ".wed").c_str());
  }
  void Load(const std::string& name, const std::string& text) {
    // The readers run in the order in which the scene is loaded: scene, objects, texture list,
    // information. A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_EQ(Open(name, text), S_OK);
    ASSERT_EQ(scene->ReadScene(), S_OK);
    ASSERT_EQ(scene->ReadObjects(), S_OK);
    ASSERT_EQ(scene->ReadTextureList(), S_OK);
    ASSERT_EQ(scene->ReadInfo(), S_OK);
  }
  // Triangle counts of the indexed draws since the last clear.
  std::vector<DWORD> Draws() const {
    std::vector<DWORD> counts;
    // In a recorded indexed draw, a1 is the primitive count, which Mesh makes different for each
    // mesh of a test.
    for (const D3D9RecordedCall& call : recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitive))
      counts.push_back(call.a1);
    return counts;
  }
  // Clears the record and notes the device's states, so that a state the
  // cache did not need to set is still known at each draw.
  void StartRecording() {
    for (DWORD state = 0; state < KP_D3DRS_COUNT; ++state)
      device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &m_renderStates[state]);
    for (DWORD stage = 0; stage < 2; ++stage) {
      // GetTexture adds a reference to the texture it returns, so it is released at once. Only
      // whether a texture is bound is kept, as 1 or 0, not which one.
      IDirect3DBaseTexture9* texture = nullptr;
      device->GetTexture(stage, &texture);
      m_textures[stage] = texture ? 1 : 0;
      if (texture) texture->Release();
      for (DWORD type = 1; type <= 32; ++type)
        device->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type),
                                     &m_stageStates[stage][type]);
    }
    // Clearing comes last, so that the record starts empty right after the states were noted.
    recorder->ClearCalls();
  }
  // The value a state had at the n-th indexed draw since StartRecording.
  DWORD StateAtDraw(D3D9CallKind kind, DWORD index, size_t draw, DWORD type = 0) const {
    // Begins with the value noted by StartRecording and replays the recorded calls over it. If the
    // state was never set in between, the noted value is the answer.
    DWORD value = kind == D3D9CallKind::SetRenderState ? m_renderStates[index]
                  : kind == D3D9CallKind::SetTexture   ? m_textures[index]
                                                       : m_stageStates[index][type];
    size_t draws = 0;
    for (const D3D9RecordedCall& call : recorder->Calls()) {
      // The count goes up at each indexed draw that is not the wanted one. For draw 1, the first
      // draw compares 0 and passes on, the second compares 1 and stops, so changes made between
      // the two are included. With fewer draws than asked for, the value at the end of the record
      // comes back.
      if (call.kind == D3D9CallKind::DrawIndexedPrimitive && draws++ == draw) break;
      // a0 is the render state, or the stage for textures and stage states. A stage state also has
      // its type in a1 and its value in a2, while a render state has its value in a1.
      if (call.kind != kind || call.a0 != index) continue;
      if (kind == D3D9CallKind::SetTexture)
        value = call.object0 ? 1u : 0u;
      else if (kind == D3D9CallKind::SetRenderState)
        value = call.a1;
      else if (call.a1 == type)
        value = call.a2;
    }
    return value;
  }

  IDirect3DDevice9* device = nullptr;
  D3D9Recorder* recorder = nullptr;
  std::unique_ptr<CRenderScene> scene;
  DWORD m_renderStates[KP_D3DRS_COUNT] = {};
  // 1 where a texture was bound to the stage, 0 where none was.
  DWORD m_textures[2] = {};
  // By stage and then by type. Types start at 1, so column 0 stays unused and is what a texture
  // query with the default type never reads.
  DWORD m_stageStates[2][33] = {};
};

// Each mesh has its own triangle count, so the list of counts tells which object was drawn and
// when. The objects m2 and m1 share priority 1 and stand in the reverse order of their meshes,
// which shows that the order of the objects decides. The object "nothing" has no mesh and adds no
// draw.
TEST_F(SceneTest, TheListDrawsByPriorityInThreePasses) {
  const std::string text =
      "material op\nmaterial alpha flags 0x10000\nmaterial both flags 0x30000\n"
      "material odd flags 0x80000\n" +
      Mesh("m1", "op", 1) + Mesh("m2", "op", 2) + Mesh("m3", "both", 3) + Mesh("m4", "odd", 4) +
      Mesh("m5", "op", 5) + Mesh("m6", "op", 6) + Mesh("m7", "alpha", 7) +
      Mesh("m8", "missing", 8) +
      "object m2 prio 1 flags 0xAF\nend\nobject m1 prio 1 flags 0xAF\nend\n"
      "object m3 prio 0 flags 0xAF\nend\nobject m4 prio 0 flags 0xAF\nend\n"
      "object m5 prio -1 flags 0xAF\nend\nobject m6 prio 2 flags 0xAE\nend\n"
      "object m7 prio 3 flags 0xAF\nend\nobject m8 prio 4 flags 0xAF\nend\n"
      "object nothing prio 5 flags 0xAF\nend\n";
  Load("list", text);
  StartRecording();
  ASSERT_EQ(scene->Draw(16, nullptr), S_OK);
  // 0x30000 in the second and third pass; equal priorities in file order;
  // -1, hidden and 0x80000 never; an unknown material draws as the default.
  EXPECT_EQ(Draws(), (std::vector<DWORD>{3, 3, 2, 1, 7, 8}));
  // The blended class's states, then the opaque ones.
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_ALPHABLENDENABLE, 0), TRUE);
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_DESTBLEND, 0),
            DWORD(D3DBLEND_INVSRCALPHA));
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_ALPHAREF, 1), 16u);
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_ALPHABLENDENABLE, 2), FALSE);
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_ZWRITEENABLE, 2), TRUE);
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_CULLMODE, 2), DWORD(D3DCULL_CCW));
}

// Both materials name a real texture, so an empty stage at the first draw comes from flag 0x2 and
// not from a texture that was never bound. The second draw shows that fill mode and texture are
// put back for the next material.
TEST_F(SceneTest, WireFrameMaterialsDrawWithoutTextures) {
  Load("wire", "texture t\nmaterial wire flags 0x2 image1 t image2 t\nmaterial solid image1 t\n" +
                   Mesh("a", "wire", 1) + Mesh("b", "solid", 2) +
                   "object a prio 0 flags 0xAF\nend\nobject b prio 1 flags 0xAF\nend\n");
  CVTexture* texture = nullptr;
  ASSERT_EQ(g_Graphics.CreateTexture(&texture, 4, 1, D3DFMT_UNKNOWN, false, "t"), S_OK);
  ASSERT_TRUE(scene->Data().SetTextureByName("t", texture));
  // SetTextureByName gives the texture to its name; this call then brings it to the materials that
  // use that name.
  scene->Data().BindMaterialTextures();
  StartRecording();
  ASSERT_EQ(scene->Draw(16, nullptr), S_OK);
  ASSERT_EQ(Draws(), (std::vector<DWORD>{1, 2}));
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_FILLMODE, 0), DWORD(D3DFILL_WIREFRAME));
  // For a texture query the second argument is the stage and the third the draw.
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetTexture, 0, 0), 0u);
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetTexture, 1, 0), 0u);
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_FILLMODE, 1), DWORD(D3DFILL_SOLID));
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetTexture, 0, 1), 1u);
  // Stage 1 modulates only with the second texture's bit and object bit 3.
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetTextureStageState, 1, 1, D3DTSS_COLOROP),
            DWORD(D3DTOP_DISABLE));
  // The test made this texture itself and not through the scene's texture list, so it also deletes
  // it.
  g_Graphics.DeleteTexture(texture);
}

TEST_F(SceneTest, TheNearLayerRestoresTheProjectionAndDropsItsFlags) {
  Load("near", "material op\n" + Mesh("a", "op", 1) + "object a prio 0 flags 0x1EF\nend\n");
  scene->SetCameraProjection(45, 1.3333334f, 1, 1000);
  scene->SetCameraPosition(0, 0, -10);
  StartRecording();
  ASSERT_EQ(scene->Draw(16, nullptr), S_OK);
  D3DXMATRIX expected;
  // The result is compared byte for byte below, so the angle has to be converted with this same
  // short value of pi; a longer one could differ in the last bits.
  D3DXMatrixPerspectiveFovLH(&expected, 45 * 3.141592f / 180, 1.3333334f, 1, 1000);
  D3DMATRIX after{};
  ASSERT_EQ(device->GetTransform(D3DTS_PROJECTION, &after), S_OK);
  EXPECT_EQ(std::memcmp(&after, &expected, sizeof after), 0);
  // The projection of the near layer is in force only during the draw and is already replaced when
  // Draw returns, so it has to be looked for in the record.
  bool nearSet = false;
  for (const D3D9RecordedCall& call : recorder->CallsOf(D3D9CallKind::SetTransform))
    if (call.a0 == D3DTS_PROJECTION) {
      DWORD bits33, bits43;
      // The two depth entries are compared as bit patterns, which leaves no room for rounding.
      std::memcpy(&bits33, &call.matrix._33, 4);
      std::memcpy(&bits43, &call.matrix._43, 4);
      if (bits33 == 0x3F8020CDu && bits43 == 0xC1A02900u) nearSet = true;
    }
  EXPECT_TRUE(nearSet);
  // Of 0x1EF the bits 0xE0 are cleared by the draw and 0x10F remains, so bit 0x100 is still set
  // for the next frame.
  EXPECT_EQ(scene->Data().objects[0]->flags, 0x10Fu);
}

TEST_F(SceneTest, FogFollowsTheSceneAndItsMaterials) {
  Load("fog",
       "info\n  proj fov 45 near 1 far 2000 fog 1 fogcolour 0xFF808080 fogrange 900 100\nend\n"
       "material op\nmaterial nofog flags 0x4\n" +
           Mesh("a", "op", 1) + Mesh("b", "nofog", 2) +
           "object a prio 0 flags 0xAF\nend\nobject b prio 1 flags 0xAF\nend\n");
  EXPECT_EQ(scene->GetFogSwitch(), 1u);
  EXPECT_FLOAT_EQ(scene->Fog().start, 100.0f);  // stored smaller first
  EXPECT_FLOAT_EQ(scene->Fog().end, 900.0f);
  StartRecording();
  ASSERT_EQ(scene->Draw(16, nullptr), S_OK);
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_FOGCOLOR, 0), 0xFF808080u);
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_FOGVERTEXMODE, 0),
            DWORD(D3DFOG_LINEAR));
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_FOGENABLE, 0), TRUE);
  // Material flag 0x4 switches fog off for its own draw, although fog is on for the scene.
  EXPECT_EQ(StateAtDraw(D3D9CallKind::SetRenderState, D3DRS_FOGENABLE, 1), FALSE);
  DWORD fog = 0;
  // StateAtDraw stops at a draw, so what holds after the last one is asked of the device itself.
  ASSERT_EQ(device->GetRenderState(D3DRS_FOGENABLE, &fog), S_OK);
  EXPECT_EQ(fog, TRUE);  // the material's switch is undone after its draw
}

TEST_F(SceneTest, ASceneWithoutInformationKeepsItsOwnersCameraAndFog) {
  Load("plain", "material op\n" + Mesh("a", "op", 1) + "object a prio 0 flags 0xAF\nend\n");
  scene->SetFogSwitch(true);
  scene->SetCameraProjection(30, 1.0f, 5, 50);
  // Load has already read the information once. This second read comes after the owner's settings,
  // so it would overwrite them if a scene without that chunk fell back to defaults.
  ASSERT_EQ(scene->ReadInfo(), S_OK);
  EXPECT_EQ(scene->GetFogSwitch(), 1u);
  EXPECT_FLOAT_EQ(scene->Camera().farZ, 50.0f);
  SSceneEnvironment environment{};
  // The environment is still filled when the file has none, here with its default values: white
  // fog from 500 to 2500.
  ASSERT_EQ(scene->GetEnvironment(&environment), S_OK);
  EXPECT_EQ(environment.fogColour, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(environment.fogStart, 500.0f);
  EXPECT_FLOAT_EQ(environment.fogEnd, 2500.0f);
  EXPECT_EQ(environment.bloomBlur, 4u);
  EXPECT_EQ(environment.colourWord, 0xFF000000u);
}

TEST_F(SceneTest, DigestsAreRequiredAndChecked) {
  const std::string body =
      "texture t\nmaterial op\n" + Mesh("a", "op", 1) + "object a prio 0 flags 0xAF\nend\n";
  // Without any digests the file is refused on opening, and the message names what is missing.
  EXPECT_EQ(Open("none", "digests none\n" + body), E_FAIL);
  EXPECT_NE(std::strstr(scene->GetLastMessage(), "MD5"), nullptr);
  // With a digest section that is wrong or incomplete, opening succeeds and the failure comes
  // later, from the reader of the checked chunks. ReadTextureList is called even after ReadObjects
  // failed, to show that it refuses by itself.
  for (const char* mode : {"spoilt", "upper", "missing"}) {
    ASSERT_EQ(Open(mode, std::string("digests ") + mode + "\n" + body), S_OK) << mode;
    EXPECT_EQ(scene->ReadScene(), S_OK) << mode;  // unchecked
    EXPECT_EQ(scene->ReadObjects(), E_FAIL) << mode;
    EXPECT_EQ(scene->ReadTextureList(), E_FAIL) << mode;
  }
  EXPECT_TRUE(FAILED(scene->OpenFile("o3d.arc", "absent.wed")));
}

// The content the digests guard, one text per chunk kind: texture names,
// materials, elements, objects, projection with cameras.
std::vector<std::string> CheckedContent(const CRenderObjectScene& s) {
  // Copies raw memory with its length, so zero bytes inside are compared too and floats have to
  // match exactly.
  const auto bytes = [](const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
  };
  std::string texts, materials, elements, objects, info;
  for (const auto& [name, texture] : s.textureNames)
    texts += name + "=" + std::to_string(texture.imageIndex) + ";";
  for (const auto& [name, m] : s.materials)
    materials += name + "," + std::to_string(m.flags) + "," +
                 bytes(&m.material, sizeof m.material) + "," + m.textureNames[0] + "," +
                 m.textureNames[1] + ";";
  for (const auto& e : s.elements) {
    elements += e->name + "," + std::to_string(e->fvf) + "," +
                bytes(e->vertices.data(), e->vertices.size());
    for (const SRenderSubset& subset : e->subsets) {
      // The mark before each subset keeps the same indices, split differently between subsets,
      // from giving the same text.
      elements += '|';
      elements += bytes(subset.indices.data(), subset.indices.size() * sizeof(WORD));
    }
    elements += ";";
  }
  for (const auto& o : s.objects)
    objects += o->name + "," + std::to_string(o->priority) + "," + std::to_string(o->flags) + "," +
               bytes(o->filePosition, sizeof o->filePosition) +
               bytes(o->fileRotation, sizeof o->fileRotation) +
               bytes(o->fileScale, sizeof o->fileScale) + ";";
  info = bytes(&s.projection, sizeof s.projection);
  // Cameras count by name and number of commands; the commands themselves are not compared.
  for (const SSceneCameraPath& c : s.cameras)
    info += c.name + "," + std::to_string(c.firstCommands.size()) + "," +
            std::to_string(c.secondCommands.size()) + ";";
  // The order matters to the caller, which takes text 2 as the elements.
  return {texts, materials, elements, objects, info};
}

// The material each subset was bound to, in element and subset order.
std::vector<const SSceneMaterial*> SubsetMaterials(const CRenderObjectScene& s) {
  // These are addresses, not copies. They point to the scene's materials or to the built-in one,
  // so they are of use only until the scene is loaded again.
  std::vector<const SSceneMaterial*> out;
  for (const auto& e : s.elements)
    for (const SRenderSubset& subset : e->subsets) out.push_back(subset.material);
  return out;
}

// The byte ranges of a scene file that its digests guard: the bodies of the
// checked chunks and their digest texts.
std::vector<std::pair<size_t, size_t>> GuardedRanges(const std::string& file) {
  const auto* data = reinterpret_cast<const BYTE*>(file.data());
  CMMChankCheck top;
  EXPECT_EQ(top.Parse(data, static_cast<LONG>(file.size())), 0);
  // Stays 0 when the file has no version chunk, which then counts as a version with the prefix.
  DWORD version = 0;
  if (const SChankNode* vera = top.Find(MakeChunkTag("VERA")))
    std::memcpy(&version, top.GetData(vera), 4);
  const SChankNode* scen = top.Find(MakeChunkTag("SCEN"));
  const SChankNode* md5 = top.Find(MakeChunkTag("MD5 "));
  EXPECT_TRUE(scen != nullptr && md5 != nullptr);
  if (scen == nullptr || md5 == nullptr) return {};
  const size_t prefix = version <= kSceneVersionWithPrefix ? 32 : 0;
  // Skips the 8 bytes of the chunk header and, in versions up to kSceneVersionWithPrefix, 32 more
  // before the first inner chunk. A chunk at offset 12 with the prefix has its content at 12 + 8 +
  // 32 = 52. The total size includes the header, so the same bytes are taken off the length below.
  const size_t inner = scen->offset + 8 + prefix;
  CMMChankCheck content;
  EXPECT_EQ(content.Parse(data + inner, static_cast<LONG>(scen->totalSize - 8 - prefix)), 0);
  CMMChankCheck digests;
  EXPECT_EQ(digests.Parse(top.GetData(md5), static_cast<LONG>(md5->totalSize - 8)), 0);
  std::vector<std::pair<size_t, size_t>> ranges;
  for (DWORD tag : {MakeChunkTag("TXTR"), MakeChunkTag("SURF"), MakeChunkTag("ELEM"),
                    MakeChunkTag("OBJ "), MakeChunkTag("INFO")}) {
    const SChankNode* chunk = content.Find(tag);
    const SChankNode* digest = digests.Find(tag);
    EXPECT_TRUE(chunk != nullptr && digest != nullptr)
        << std::string(reinterpret_cast<char*>(&tag), 4);
    if (chunk == nullptr || digest == nullptr) continue;
    // Ranges are a start in the file and a length. The 8 header bytes are left out, because a
    // changed header may hide the chunk instead of failing its digest.
    ranges.emplace_back(inner + chunk->offset + 8, chunk->totalSize - 8);
    // The digest's offset counts from the body of the MD5 chunk, so two headers are skipped: that
    // chunk's and the digest's own. The digest is text of 32 characters.
    ranges.emplace_back(md5->offset + 8 + digest->offset + 8, 32);
  }
  return ranges;
}

// Every byte of a scene changed in turn, loaded as the wed object loads it:
// either a step refuses the file with its code (E_FAIL for an open or a
// digest that fails, 0x8007049C for a chunk that does not load), or it loads
// whole, each guarded kind of content as the sound file has it or, where a
// changed header hides its chunk, absent (a subset whose material is then
// missing takes the built-in one). A change inside a guarded body or its
// digest is always refused.
TEST_F(SceneTest, EveryByteChangedInTurnIsRefusedOrLoadsWhole) {
  Load("box", kptest::kBoxScene);
  // Text copies of the sound content, needed because the same scene object is loaded again for
  // each changed byte.
  const std::vector<std::string> whole = CheckedContent(scene->Data());
  std::vector<std::string> subsetMaterials;
  // Names are kept and not the pointers, which would not outlast the next load.
  for (const SSceneMaterial* m : SubsetMaterials(scene->Data())) subsetMaterials.push_back(m->name);
  const std::vector<std::string> none = CheckedContent(CRenderObjectScene());
  // If a kind were empty in the sound file, whole and absent would look the same and the
  // comparison below would prove nothing.
  for (size_t kind = 0; kind < whole.size(); ++kind) ASSERT_NE(whole[kind], none[kind]) << kind;
  const std::string bytes = m_dir.read("o3d/box.wed");
  const auto guarded = GuardedRanges(bytes);
  // Five kinds of chunk, each with a body and a digest.
  ASSERT_EQ(guarded.size(), 10u);
  int refused = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    // The mask is not zero, so the byte changes whatever it was: 0x00 becomes 0xA5 and 0xA5
    // becomes 0x00.
    changed[i] = static_cast<char>(changed[i] ^ 0xA5);
    m_dir.write("o3d/g.wed", changed);
    // Opening on the same object also shows that nothing of the previous file is left over, since
    // leftovers would appear in the content compared below.
    HRESULT hr = scene->OpenFile("o3d.arc", "g.wed");
    for (HRESULT (CRenderScene::*read)() :
         {&CRenderScene::ReadScene, &CRenderScene::ReadObjects, &CRenderScene::ReadTextureList,
          &CRenderScene::ReadInfo})
      if (hr == S_OK) hr = (scene.get()->*read)();
    const bool inGuarded = std::any_of(guarded.begin(), guarded.end(), [&](const auto& r) {
      return i >= r.first && i < r.first + r.second;
    });
    if (hr != S_OK) {
      EXPECT_TRUE(hr == E_FAIL || hr == HRESULT(0x8007049C)) << "byte " << i << " hr " << hr;
      ++refused;
      continue;
    }
    EXPECT_FALSE(inGuarded) << "byte " << i << " changed a guarded chunk and loaded";
    const std::vector<std::string> loaded = CheckedContent(scene->Data());
    // Each kind is judged alone, so one may be absent while the others are whole. Anything in
    // between, such as half the materials, fails the test.
    for (size_t kind = 0; kind < whole.size(); ++kind)
      EXPECT_TRUE(loaded[kind] == whole[kind] || loaded[kind] == none[kind])
          << "byte " << i << " kind " << kind;
    // The sound subset names fit the bound list one to one only while the elements are all there,
    // so without them the check of materials is left out.
    if (loaded[2] != whole[2]) continue;
    const auto& materials = scene->Data().materials;
    const std::vector<const SSceneMaterial*> bound = SubsetMaterials(scene->Data());
    for (size_t k = 0; k < bound.size(); ++k) {
      const auto found = materials.find(subsetMaterials[k]);
      // Compared by address: the subset must point at the entry in this scene's own map or at the
      // built-in material, not merely at equal values.
      EXPECT_EQ(bound[k], found != materials.end() ? &found->second : &DefaultSceneMaterial())
          << "byte " << i << " subset " << k;
    }
  }
  // Guards against a loop that passes because no change was ever refused.
  EXPECT_GT(refused, 0);
}

TEST_F(SceneTest, NoListMeansNoDeviceCalls) {
  // Only a texture name and no object, so there is nothing to draw, and not even a state may reach
  // the device.
  Load("empty", "texture t\n");
  recorder->ClearCalls();
  EXPECT_EQ(scene->Draw(16, nullptr), S_OK);
  EXPECT_TRUE(recorder->Calls().empty());
  // No texture names: nothing to load, finished at once.
  Load("bare", "material op\n");
  EXPECT_EQ(scene->LoadTexture(false), S_OK);
  // Starts as a failure, so that S_OK afterwards shows the call has written it.
  HRESULT error = E_FAIL;
  EXPECT_TRUE(scene->IsLoadingFinished(&error));
  EXPECT_EQ(error, S_OK);
}

TEST_F(SceneTest, TheCacheSkipsValuesInForceAndRefusesBadIndexes) {
  CSceneStateCache& cache = SharedSceneStateCache();
  ASSERT_EQ(cache.Create(&g_Graphics.GetCaps(), device), S_OK);
  D3DMATERIAL9 red{};
  red.Diffuse = {1, 0, 0, 1};
  // One valid call and one with an index out of range, here render state 210 and stage 8. A
  // material has no index, so its second function simply returns the expected code.
  struct Setter {
    const char* name;
    std::function<HRESULT()> set;
    std::function<HRESULT()> bad;
  };
  const Setter setters[] = {
      {"render state", [&] { return cache.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW); },
       [&] { return cache.SetRenderState(210, 0); }},
      {"stage state", [&] { return cache.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD); },
       [&] { return cache.SetTextureStageState(8, D3DTSS_COLOROP, 0); }},
      {"material", [&] { return cache.SetMaterial(&red); },
       [] { return static_cast<HRESULT>(0x8876086C); }},
  };
  for (const Setter& s : setters) {
    recorder->ClearCalls();
    ASSERT_EQ(s.set(), S_OK) << s.name;
    // The first call must reach the device exactly once. The second, with the same value, must add
    // nothing to the record.
    const size_t first = recorder->Calls().size();
    EXPECT_EQ(first, 1u) << s.name;
    ASSERT_EQ(s.set(), S_OK) << s.name;
    EXPECT_EQ(recorder->Calls().size(), first) << s.name;
    EXPECT_EQ(s.bad(), static_cast<HRESULT>(0x8876086C)) << s.name;
  }
  EXPECT_EQ(cache.GetRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
  // Direct3D 9 render states begin at 7, so 6 names none and is answered with -1.
  EXPECT_EQ(cache.GetRenderState(6), static_cast<DWORD>(-1));
  cache.Release();
  // After Release there is no device to apply the states to, and the call fails instead of using
  // the old one. A cache that was never created refuses its setters in the same spirit.
  EXPECT_EQ(cache.Apply(), E_FAIL);
  CSceneStateCache bare;
  EXPECT_EQ(bare.SetRenderState(D3DRS_CULLMODE, 1), static_cast<HRESULT>(0x8876086C));
  EXPECT_EQ(bare.Create(nullptr, device), static_cast<HRESULT>(0x8876086C));
}

TEST_F(SceneTest, TextureListEntriesAndErrors) {
  CTepolimaTextureList list;
  // Entries exist only after Startup, so naming one before it fails with its own code. With two
  // entries the valid indexes are 0 and 1, and 2 is an invalid argument.
  EXPECT_EQ(list.SetTextureParam(0, 0, "a"), static_cast<HRESULT>(0x80040203));
  ASSERT_EQ(list.Startup(2), S_OK);
  EXPECT_EQ(list.SetTextureParam(2, 0, "a"), E_INVALIDARG);
  // Entries left at -1 count as loaded.
  HRESULT error = E_FAIL;
  EXPECT_TRUE(list.IsLoadingFinished(&error));
  EXPECT_EQ(list.UpdateAll(), S_OK);
  EXPECT_EQ(list.LoadTextureAS(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(SceneTest, TexturesLoadOnTheWorkerAndBindToMaterials) {
  // The loading below is queued for the worker, so it has to run before the wait can end.
  StartWorker();
  // Picture 0 is 3 wide, picture 1 is 4 wide (8 texels after rounding up).
  std::vector<pictest::SPictureSpec> pictures(2);
  pictures[0].width = 3;
  pictures[1].width = 5;
  Write("o3d/box0000.4ag", pictest::Build4ag("box0000.4ag", pictures));
  Load("box", "texture wood\ntexture stone\nmaterial op image1 stone image2 wood\n" +
                  Mesh("a", "op", 1) + "object a prio 0 flags 0xAF\nend\n");
  ASSERT_EQ(scene->LoadTexture(false), S_OK);
  EXPECT_EQ(scene->UpdateTexture(), static_cast<HRESULT>(0x80040203));  // not done yet
  HRESULT error = S_OK;
  // A failed load ends the wait at once instead of letting it run the full 5 seconds; the check of
  // error below then reports it.
  ASSERT_TRUE(
      pictest::WaitUntil([&] { return scene->IsLoadingFinished(&error) || FAILED(error); }, 5000));
  EXPECT_EQ(error, S_OK);
  ASSERT_EQ(scene->UpdateTexture(), S_OK);
  const CTepolimaTextureList& list = scene->Textures();
  ASSERT_EQ(list.GetCount(), 2u);
  // The scene file names wood first and stone second, which gives them pictures 0 and 1. The list
  // sorts by name, so stone comes first but keeps picture 1 and its width of 5.
  EXPECT_STREQ(list.GetEntry(0).name, "stone");  // in name order, with their image indexes
  EXPECT_EQ(list.GetEntry(0).imageIndex, 1);
  EXPECT_EQ(list.GetEntry(0).size[0], 5u);
  EXPECT_EQ(list.GetEntry(1).size[0], 3u);
  const SSceneMaterial& material = scene->Data().materials["op"];
  // The material names stone as its first image and wood as its second, so its textures follow the
  // list entries 0 and 1. They are bound by UpdateTexture, after the worker has finished.
  EXPECT_EQ(material.textures[0], list.GetEntry(0).video);
  EXPECT_EQ(material.textures[1], list.GetEntry(1).video);
  ASSERT_NE(material.textures[0], nullptr);
  // A second start queues nothing more.
  const size_t jobs = recorder->CallsOf(D3D9CallKind::CreateTexture).size();
  // The textures are already loaded, so this start succeeds without making any; the number of
  // creations in the record stays as it was.
  ASSERT_EQ(scene->Textures().LoadTextureAS(nullptr, Path("o3d\\box0000.4ag").c_str()), S_OK);
  EXPECT_TRUE(scene->IsLoadingFinished(&error));
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::CreateTexture).size(), jobs);
  EXPECT_FALSE(g_ThreadWorker.IsPaused());
}

// Loading at once or on the worker, a container member whose bytes fail is
// named in the box with its archive; one whose texture cannot be made for
// lack of memory names none.
TEST_F(SceneTest, TextureListNamesOnlyAContainerThatCannotBeRead) {
  StartWorker();
  const std::vector<BYTE> container = pictest::Build4ag("box0000.4ag", {pictest::Picture(64, 48)});
  const std::string archive = Path("o3d.arc");
  enum Damage { kFlipped, kHalved, kNoMemory };
  // Both ways of loading go through the same three kinds of damage, six rounds in all.
  for (bool onWorker : {false, true}) {
    for (Damage damage : {kFlipped, kHalved, kNoMemory}) {
      SCOPED_TRACE(testing::Message() << (onWorker ? "on the worker, " : "at once, ") << damage);
      // The archive is written anew each round, because the damage of the last one was done to the
      // file itself.
      ASSERT_TRUE(
          kptest::WriteArchive(archive, {{"box0000.4ag", {container.begin(), container.end()}}}));
      const std::filesystem::path host = m_dir.path() / "o3d.arc";
      if (damage == kFlipped) {
        ASSERT_TRUE(kptest::FlipMemberBytes(host, "box0000.4ag", std::string::npos, 16));
      } else if (damage == kHalved) {
        ASSERT_TRUE(kptest::HalveMemberSize(host, "box0000.4ag"));
      } else {
        // The container stays intact here; only the next creation on the device fails, so the
        // fault is not in the data.
        recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);
      }
      CTepolimaTextureList list;
      ASSERT_EQ(list.Startup(1), S_OK);
      ASSERT_EQ(list.SetTextureParam(0, 0, "stone"), S_OK);
      // Clears what an earlier round may have left to report and throws away its boxes, so the box
      // counted below belongs to this load alone.
      LetDataFileFailurePass();
      ShowExitErrorBox(nullptr);
      kp::platform::TakeRecordedMessageBoxes();
      const std::string path = Path("o3d\\box0000.4ag");
      HRESULT hr = S_OK;
      if (onWorker) {
        // Queuing succeeds even with a damaged archive. The failure is reported later through
        // IsLoadingFinished, which is why the wait also ends on a failed hr.
        ASSERT_EQ(list.LoadTextureAS(archive.c_str(), path.c_str()), S_OK);
        ASSERT_TRUE(pictest::WaitUntil([&] { return list.IsLoadingFinished(&hr) || FAILED(hr); }));
      } else {
        hr = list.LoadTexture(archive.c_str(), path.c_str(), 0, 0);
      }
      // Switches the failing creations off again, so that they cannot reach the next round.
      recorder->FailCreations(S_OK, 0);
      EXPECT_TRUE(FAILED(hr));
      // The failure is put into words only when the exit box is shown, so the box must be asked
      // for before its text can be read.
      ShowExitErrorBox(nullptr);
      const std::vector<kp::platform::RecordedMessageBox> boxes =
          kp::platform::TakeRecordedMessageBoxes();
      ASSERT_EQ(boxes.size(), 1u);
      if (damage == kNoMemory) {
        EXPECT_EQ(hr, D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_EQ(boxes[0].text.find("file="), std::string::npos) << boxes[0].text;
      } else {
        // The archive appears in its display form, and the member by its bare name, without the
        // o3d folder of the path that was asked for.
        const std::string named =
            "file=\"" + DisplayPath(archive.c_str()) + "\"\nmember=\"box0000.4ag\"";
        EXPECT_NE(boxes[0].text.find(named), std::string::npos) << boxes[0].text;
      }
    }
  }
}

TEST(RenderListNode, KeepsAShaderRecordOnlyWithDeviceAndShader) {
  // Made-up addresses that are never followed: the node is only expected to tell null from not
  // null.
  auto* device = reinterpret_cast<IDirect3DDevice9*>(0x10);
  auto* shader = reinterpret_cast<IDirect3DVertexShader9*>(0x20);
  SRenderShader full, noDevice, noShader;
  full.device = noShader.device = device;
  full.vertexShader = noDevice.vertexShader = shader;
  SRenderListNode node;
  // An incomplete record is passed over and not stored, so a new node still has none.
  node.SetShader(&noDevice);
  EXPECT_EQ(node.shader, nullptr);
  node.SetShader(&full);
  EXPECT_EQ(node.shader, &full);
  EXPECT_EQ(node.shaderUsable, 1u);
  node.SetShader(&noShader);  // not taken: the node keeps what it had
  EXPECT_EQ(node.shader, &full);
  // Null clears both the record and its flag, unlike an incomplete record, which leaves them
  // alone.
  node.SetShader(nullptr);
  EXPECT_EQ(node.shader, nullptr);
  EXPECT_EQ(node.shaderUsable, 0u);
}

}  // namespace
