// Scene objects against plain sprite drawing, on the OpenGL device (llvmpipe
// here), into the 1024 x 576 virtual screen:
//  - BM_SceneSteadyFrame: a frame of a background and four character
//    pictures as scene objects (each object's move step and its draw
//    procedure's work, drawing from the image buffer), against DrawSprite of
//    the same pictures from textures of their own with the same scene
//    bracket; measured alternately. Counters: frame_ratio (rendering
//    finished; aim at most 1.2) and issue_ratio (the CPU's issuing alone).
//  - BM_ScenePictureChange: a character picture rendered again into its
//    cells and uploaded (and drawn), against CopyTextureRect of the picture
//    into a page plus CVTexture::Update of the page (and the same draw).
//    Counter: change_ratio (aim at most 1.3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/AdvObject/ImageBuffer.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/SurfaceCopy.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "bench/BenchDevice.h"
#include "win32/Win32.h"

namespace {

using AdvObject::CObject;
constexpr int kPictures = 5;  // the background and four characters

struct SPictureSpec {
  UINT width;
  UINT height;
  INT x;
  INT y;
};
constexpr SPictureSpec kSpecs[kPictures] = {{1024, 576, 0, 0},
                                            {320, 480, 40, 96},
                                            {320, 480, 280, 96},
                                            {320, 480, 520, 96},
                                            {320, 480, 700, 80}};

DWORD PixelOf(int picture, UINT x, UINT y) {
  if (picture == 0) return 0xFF000000u | (x & 0xFF) << 8 | (y & 0xFF);
  const double d = std::hypot((double(x) - 160) / 150, (double(y) - 240) / 230);
  const DWORD alpha = d < 1.0 ? 255 : 0;
  return alpha << 24 | (0x40u * picture) << 16 | (y & 0xFF);
}

void Fill(CSTexture* texture, int picture, UINT width, UINT height) {
  void* bits = nullptr;
  INT pitch = 0;
  if (FAILED(texture->Lock(0, nullptr, 0, &bits, &pitch))) return;
  for (UINT y = 0; y < height; ++y) {
    DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + size_t(y) * pitch);
    for (UINT x = 0; x < width; ++x) row[x] = PixelOf(picture, x, y);
  }
  texture->Unlock(0);
}

class SceneBench {
 public:
  SceneBench() {
    if (!gl_.ok()) return;
    CTaskInfo* parent = CreateTask(KP_HERE, nullptr, "scene");
    SetTaskProcedure(parent, &TaskNullMove, nullptr);
    LinkTask(nullptr, parent, 0);
    if (FAILED(manager_.Initialize(1024, 576, parent, &g_Graphics, 10)) ||
        FAILED(buffer_.Create(&g_Graphics, 512, 2, 4)) || !manager_.SetSharedTexture(&buffer_))
      return;

    for (int i = 0; i < kPictures; ++i) {
      const SPictureSpec& spec = kSpecs[i];
      // The scene object: an empty picture of the size, filled like a loaded one.
      CObject* object = manager_.CreateObject(i + 1, 0, i == 0 ? 0x00 : 0x10, "bench");
      object->SetSize(spec.width, spec.height);
      object->SetImage(60000000, false);
      object->SetValuePair(spec.x, spec.y);
      if (FAILED(object->RequestImage())) return;
      Fill(object->GetWorkingTexture(), i, spec.width, spec.height);
      object->MarkDirty(nullptr);
      objects_.push_back(object);
      // The same picture in a texture of its own.
      const UINT edge = spec.width > 512 ? 1024 : 512;
      sources_[i].Create(&g_Graphics, edge, D3DFMT_A8R8G8B8);
      Fill(&sources_[i], i, spec.width, spec.height);
      if (FAILED(g_Graphics.CreateTexture(&videos_[i], edge, 1, D3DFMT_A8R8G8B8, false, "")) ||
          FAILED(videos_[i]->SetSource(&sources_[i])) || FAILED(videos_[i]->Update(true)))
        return;
    }
    // A page for the reference of a picture change.
    page_.Create(&g_Graphics, 1024, D3DFMT_A8R8G8B8);
    if (FAILED(g_Graphics.CreateTexture(&pageVideo_, 1024, 1, D3DFMT_A8R8G8B8, false, "")) ||
        FAILED(pageVideo_->SetSource(&page_)))
      return;
    ok_ = true;
    SceneFrame();  // renders every object into its cells once
    Finish();
  }
  ~SceneBench() {
    manager_.Finalize();
    buffer_.Release();
  }

  bool ok() const { return ok_; }
  void Finish() { gl_.Finish(); }
  // Clears the virtual screen and waits for the device (not timed).
  void Prepare() { gl_.Prepare(0xFF000000u); }
  void End() { gl_.End(); }

  // What the objects' move and draw procedures do in a frame.
  void SceneFrame() {
    for (CObject* object : objects_) object->Update(16);
    for (CObject* object : objects_) {
      Bracket([object] { object->Draw(&g_Graphics); });
    }
  }
  // The same pictures from their own textures.
  void SpriteFrame() {
    for (int i = 0; i < kPictures; ++i) {
      const SPictureSpec& spec = kSpecs[i];
      const RECT source{0, 0, static_cast<LONG>(spec.width), static_cast<LONG>(spec.height)};
      Bracket([&] {
        DrawSprite(&g_Graphics, nullptr, spec.x, spec.y, videos_[i], &source, 0, 0, 1, 1, 0,
                   0xFFFFFF, 255, kSpriteBlendNormal);
      });
    }
  }
  // A character picture changed: rendered into its cells, uploaded, drawn.
  void ObjectChange() {
    CObject* object = objects_[1];
    object->MarkDirty(nullptr);
    Bracket([object] { object->Draw(&g_Graphics); });
  }
  void ReferenceChange() {
    const SPictureSpec& spec = kSpecs[1];
    const RECT picture{0, 0, static_cast<LONG>(spec.width), static_cast<LONG>(spec.height)};
    CopyTextureRect(page_.GetD3DTexture(), 512, 0, sources_[1].GetD3DTexture(), &picture);
    pageVideo_->Update(false);
    const RECT source{512, 0, 512 + picture.right, picture.bottom};
    Bracket([&] {
      DrawSprite(&g_Graphics, nullptr, spec.x, spec.y, pageVideo_, &source, 0, 0, 1, 1, 0, 0xFFFFFF,
                 255, kSpriteBlendNormal);
    });
  }

 private:
  // The bracket of every draw procedure.
  template <class F>
  static void Bracket(F draw) {
    if (FAILED(g_Graphics.BeginScene())) return;
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    g_Graphics.SetSamplerFilter(0);
    draw();
    g_Graphics.EndScene();
  }
  kpbench::GLBenchDevice gl_;
  bool ok_ = false;
  AdvObject::CManager manager_;
  AdvObject::CImageBuffer buffer_;
  std::vector<CObject*> objects_;
  CSTexture sources_[kPictures];
  CVTexture* videos_[kPictures] = {};
  CSTexture page_;
  CVTexture* pageVideo_ = nullptr;
};

SceneBench& Bench() { return kpbench::SoleSetup<SceneBench>(); }

template <class A, class B>
void Alternate(benchmark::State& state, A a, B b, const char* frameName, const char* issueName) {
  kpbench::Alternate(state, Bench(), a, b, frameName, issueName);
}

void BM_SceneSteadyFrame(benchmark::State& state) {
  Alternate(
      state, [](SceneBench& b) { b.SceneFrame(); }, [](SceneBench& b) { b.SpriteFrame(); },
      "frame_ratio", "issue_ratio");
}
BENCHMARK(BM_SceneSteadyFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScenePictureChange(benchmark::State& state) {
  Alternate(
      state, [](SceneBench& b) { b.ObjectChange(); }, [](SceneBench& b) { b.ReferenceChange(); },
      "change_ratio", nullptr);
}
BENCHMARK(BM_ScenePictureChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
