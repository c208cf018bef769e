// The 3D scene's frame on the OpenGL device (llvmpipe here), into the 1024 x
// 576 virtual screen: 64 objects of three subsets each (opaque, alpha-blended
// and additive boxes, in fog) through CRenderScene::Draw, against the same
// draws with the same states issued straight to the device (the world
// transform, the vertex and index uploads, each subset's states, the draw),
// measured alternately. Counters: frame_ratio (rendering finished; aim at
// most 1.3) and issue_ratio (the CPU's issuing alone).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/ovantaUtility/RenderScene.h"
#include "Game/ovantaUtility/SceneStateCache.h"
#include "Game/slgpart/SLGDefaultFilter.h"
#include "Lib/app/DataFile.h"
#include "bench/BenchDevice.h"

namespace {

// SceneText takes i % 8 and i / 8 as column and row, so 64 fills the 8 x 8 grid exactly; a larger
// count would add rows further along the third axis.
constexpr int kObjects = 64;
constexpr float kDegreesToRadians = 0.017453292f;

// The scene's text form: an 8 x 8 grid of objects, each its own mesh of an
// opaque, an alpha-blended and an additive box.
std::string SceneText() {
  // DirectFrame doesn't repeat these fog values but reads them back from the loaded scene, so a
  // change here reaches both sides of the comparison.
  std::string text =
      "info\n  proj fov 45 near 1 far 5000 fog 1 fogcolour 0xFF808890 fogrange 400 1600\nend\n"
      "material solid\nmaterial glass flags 0x10000\nmaterial glow flags 0x20000\n";
  for (int i = 0; i < kObjects; ++i) {
    const std::string name = std::to_string(i);
    text.append("mesh m").append(name).append("\n");
    const char* subsets[3] = {"solid", "glass", "glow"};
    const char* colours[3] = {"0xFFC04030", "0x8040A0C0", "0xFF303060"};
    for (int s = 0; s < 3; ++s)
      text.append("  subset ")
          .append(subsets[s])
          .append("\n    box 0 ")
          .append(std::to_string(s * 25))
          .append(" 0 20 20 20 ")
          .append(colours[s])
          .append("\n  end\n");
    // The integer division picks the row: object 10 is in column 2, row 1 and gets x = 2 * 60 -
    // 210 = -90 and z = 1 * 90 - 300 = -210. Over the grid x runs from -210 to 210 and z from -300
    // to 330.
    text.append("end\nobject m")
        .append(name)
        .append(" prio ")
        .append(name)
        .append(" flags 0xAF pos ")
        .append(std::to_string((i % 8) * 60 - 210))
        .append(" -40 ")
        .append(std::to_string((i / 8) * 90 - 300))
        .append("\nend\n");
  }
  return text;
}

// Writes the scene beside the data folder with the scene3d tool beside the
// benchmark program; the data folder, or empty.
std::string WriteScene() {
  // readlink writes no terminator and returns -1 on failure. The length is therefore passed on
  // explicitly, and a failure gives an empty path instead of a huge size.
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::filesystem::path bin =
      std::filesystem::path(std::string(self, n > 0 ? n : 0)).parent_path();
  // The folder name is fixed, so a later run finds the folder in place and writes over the files
  // of the run before.
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "kp_bench_scene3d";
  std::filesystem::create_directories(data / "o3d");
  const std::filesystem::path source = data / "bench.txt";
  FILE* out = std::fopen(source.c_str(), "wb");
  if (out == nullptr) return {};
  const std::string text = SceneText();
  std::fwrite(text.data(), 1, text.size(), out);
  // The text must be flushed and closed before the tool, a separate process, reads it.
  std::fclose(out);
  const std::string command = (bin / "scene3d").string() + " build " + source.string() + " " +
                              (data / "o3d" / "bench.wed").string() + " >/dev/null 2>&1";
  // The tool's output is discarded, so its exit status is the only sign of failure; the empty
  // result then makes the constructor stop with ok_ still false.
  if (std::system(command.c_str()) != 0) return {};
  return data.string() + "/";
}

class Scene3dBench {
 public:
  Scene3dBench() {
    if (!gl_.ok()) return;
    const std::string data = WriteScene();
    if (data.empty() || !SetDataFolder(data.c_str())) return;
    // The chain stops at the first failure and keeps the order: the file is opened, its parts are
    // read, and the fog settings are applied once the info part is in. WriteScene leaves bench.wed
    // as a loose file in the o3d folder and writes no archive.
    if (FAILED(SLGSetDefaultFilter(&scene_)) || FAILED(scene_.OpenFile("o3d.arc", "bench.wed")) ||
        FAILED(scene_.ReadScene()) || FAILED(scene_.ReadObjects()) ||
        FAILED(scene_.ReadTextureList()) || FAILED(scene_.ReadInfo()) ||
        FAILED(scene_.ApplyFogSettings()))
      return;
    scene_.CloseFile();
    // DirectFrame takes its view and projection from this same camera, so the two sides can't
    // drift apart when these numbers change.
    scene_.SetCameraProjection(45.0f, 1.3333334f, 1.0f, 5000.0f);
    scene_.SetCameraPosition(0.0f, 150.0f, 500.0f);
    scene_.SetCameraLookAt(0.0f, 0.0f, -100.0f);
    ok_ = true;
    // One frame is drawn and waited for here, so that first-use work is done before any
    // measurement starts.
    SceneFrame();
    gl_.Finish();
  }
  // The body runs before the members are destroyed, so the shared cache is released while gl_ and
  // its device still exist.
  ~Scene3dBench() { SharedSceneStateCache().Release(); }

  bool ok() const { return ok_; }
  void Prepare() { gl_.Prepare(0xFF000000u); }
  void Finish() { gl_.Finish(); }
  void End() { gl_.End(); }

  void SceneFrame() {
    Bracket([this] { scene_.Draw(16, nullptr); });
  }

  // The same frame issued straight to the device.
  void DirectFrame() {
    // Camera and fog values are set once per frame, after the bracket's own SetupTransforms, which
    // they override. Everything that depends on an object or subset is left to DrawObject.
    Bracket([this] {
      IDirect3DDevice9* d = gl_.device();
      CRenderCamera& camera = scene_.Camera();
      d->SetTransform(D3DTS_VIEW, &camera.view);
      d->SetTransform(D3DTS_PROJECTION, &camera.projection);
      const CRenderFog& fog = scene_.Fog();
      d->SetRenderState(D3DRS_FOGENABLE, TRUE);
      d->SetRenderState(D3DRS_FOGCOLOR, fog.colour);
      d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
      d->SetRenderState(D3DRS_FOGSTART, Bits(fog.start));
      d->SetRenderState(D3DRS_FOGEND, Bits(fog.end));
      // The walk starts at the node after the first, which serves as the list's head and is not
      // drawn. Taking the scene's own list gives the direct side the same objects, and their order
      // matters because two of the three subsets blend.
      for (SRenderListNode* node = scene_.Data().renderList->next; node; node = node->next)
        DrawObject(d, *node->object);
    });
  }

 private:
  // Render states take a DWORD, but the fog distances are read as floats, so the bit pattern is
  // passed on: 400.0f becomes 0x43C80000. A plain cast would give the integer 400, which read as a
  // float is almost zero.
  static DWORD Bits(float f) {
    DWORD bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
  }

  // Uploads the object's vertices, sets its world matrix, then for each subset sets the full state
  // list, uploads the indices and draws. Nothing is skipped when a state already has the wanted
  // value, so the direct side pays for every call.
  static void DrawObject(IDirect3DDevice9* d, const SRenderObject& object) {
    CRenderElementEx& element = *object.element;
    d->SetVertexShader(nullptr);
    void* bits = nullptr;
    const UINT bytes = static_cast<UINT>(element.vertices.size());
    // D3DLOCK_DISCARD drops the old contents, so the lock need not wait for draws still using
    // them; the whole vertex array must therefore be written again.
    if (SUCCEEDED(element.vertexBuffer->Lock(0, bytes, &bits, D3DLOCK_DISCARD))) {
      std::memcpy(bits, element.vertices.data(), bytes);
      element.vertexBuffer->Unlock();
    }
    D3DXMATRIX scale, rotation, translation, world;
    D3DXMatrixScaling(&scale, object.baseScale[0], object.baseScale[1], object.baseScale[2]);
    // D3DX takes yaw, pitch and roll, which are the turns about y, x and z; hence the index order
    // 1, 0, 2.
    D3DXMatrixRotationYawPitchRoll(&rotation, object.baseRotation[1] * kDegreesToRadians,
                                   object.baseRotation[0] * kDegreesToRadians,
                                   object.baseRotation[2] * kDegreesToRadians);
    D3DXMatrixTranslation(&translation, object.basePosition[0], object.basePosition[1],
                          object.basePosition[2]);
    // D3DX matrices act on row vectors, so the leftmost factor applies first: scale, then rotate,
    // then move. Another order would scale or turn the object's position as well.
    D3DXMatrixMultiply(&world, &scale, &rotation);
    D3DXMatrixMultiply(&world, &world, &translation);
    d->SetTransform(D3DTS_WORLD, &world);
    for (SRenderSubset& subset : element.subsets) {
      const DWORD m = subset.material->flags;
      const bool blended = (m & (MATERIAL_ALPHA_BLEND | MATERIAL_ADDITIVE)) != 0;
      d->SetRenderState(D3DRS_FOGENABLE, TRUE);
      d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
      d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
      d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
      d->SetMaterial(&subset.material->material);
      d->SetTexture(0, nullptr);
      // Additive surfaces are still depth tested but leave no depth, so they don't hide what is
      // drawn behind them later.
      d->SetRenderState(D3DRS_ZWRITEENABLE, (m & MATERIAL_ADDITIVE) ? FALSE : TRUE);
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      // Both blends weight the source by its alpha. Additive keeps the whole destination and adds
      // to it, while the other keeps only the share the alpha leaves over.
      d->SetRenderState(D3DRS_DESTBLEND,
                        (m & MATERIAL_ADDITIVE) ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, blended);
      d->SetRenderState(D3DRS_ALPHATESTENABLE, blended);
      // Blended subsets drop pixels whose alpha is below 16, before they touch colour or depth.
      // With ALWAYS the reference value has no effect.
      d->SetRenderState(D3DRS_ALPHAFUNC, blended ? D3DCMP_GREATEREQUAL : D3DCMP_ALWAYS);
      d->SetRenderState(D3DRS_ALPHAREF, blended ? 16 : 255);
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      // In stage 0 there is no earlier stage, so D3DTA_CURRENT also yields the diffuse colour; the
      // two choices differ as states but not in result.
      d->SetTextureStageState(0, D3DTSS_COLORARG2, blended ? D3DTA_DIFFUSE : D3DTA_CURRENT);
      d->SetTextureStageState(0, D3DTSS_ALPHAOP, blended ? D3DTOP_MODULATE : D3DTOP_DISABLE);
      d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
      d->SetTexture(1, nullptr);
      d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      const UINT indexBytes = static_cast<UINT>(subset.indices.size() * sizeof(WORD));
      if (SUCCEEDED(subset.indexBuffer->Lock(0, indexBytes, &bits, D3DLOCK_DISCARD))) {
        std::memcpy(bits, subset.indices.data(), indexBytes);
        subset.indexBuffer->Unlock();
      }
      d->SetFVF(element.fvf);
      d->SetStreamSource(0, element.vertexBuffer, 0, element.vertexSize);
      d->SetIndices(subset.indexBuffer);
      // All subsets share the element's one vertex buffer, so the vertex range is the whole
      // element and only the index buffer and triangle count change.
      d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, element.vertexCount, 0, subset.triangles);
    }
  }

  // The wed object's draw bracket.
  template <class F>
  static void Bracket(F draw) {
    // If the scene can't begin, nothing is drawn and EndScene is not called. Both sides go through
    // this bracket, so its cost counts in both times.
    if (FAILED(g_Graphics.BeginScene())) return;
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    g_Graphics.SetupTransforms();
    draw();
    g_Graphics.EndScene();
  }

  // Declared first so that it is built before the scene and destroyed after it.
  kpbench::GLBenchDevice gl_;
  CRenderScene scene_;
  bool ok_ = false;
};

Scene3dBench& Bench() { return kpbench::SoleSetup<Scene3dBench>(); }

void BM_Scene3dFrame(benchmark::State& state) {
  kpbench::Alternate(
      state, Bench(), [](Scene3dBench& b) { b.SceneFrame(); },
      [](Scene3dBench& b) { b.DirectFrame(); }, "frame_ratio", "issue_ratio");
}
BENCHMARK(BM_Scene3dFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
