// The staff roll and the gallery on the OpenGL device (llvmpipe here), from
// the sample game's built data (bin/data; skipped without it):
//  - BM_StaffRollFrame: one roll frame with 20 lines on the screen (the two
//    backgrounds, the reflection and the flat lines) against the same sprites
//    and triangle lists, built beforehand, sent straight to the device with
//    the states set once: engine_over_direct, aim at most 1.3;
//  - BM_StaffRollSampleLongestFrame: the sample's roll played through in
//    16 ms frames; longest_frame_ms is its longest frame (move and draw,
//    finished on the device);
//  - BM_GallerySwitch: a viewer variation switch (the picture decoded into
//    the viewer's texture and uploaded) against decoding the picture alone:
//    engine_over_direct, aim at most 1.3.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/MainWindow/FrameServices.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Game/Extra/ExtraCG.h"
#include "Game/StaffRole/StaffRoleWork.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/ThreadWorker.h"
#include "bench/BenchDevice.h"
#include "d3dx9/D3DX9.h"

namespace {

namespace fs = std::filesystem;

// The roll's time stands still between steps: now changes only where the code below adds to it, so
// how far the roll moves never depends on how fast the machine is.
class Clock : public IFrameServices {
 public:
  DWORD now = 10000;
  DWORD Now() override { return now; }
};

// Finds the data beside the executable, not in the working directory, so the benchmark can be
// started from anywhere. The result ends in a slash because file names are appended to it
// directly; it is empty when the link cannot be read.
std::string DataFolder() {
  char path[4096];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  return (fs::path(std::string(path, static_cast<size_t>(n))).parent_path() / "data").string() +
         "/";
}

// 20 lines 24 pixels apart, from the sample's two text sheets.
SStaffRoleLine Line(int i) {
  return i < 12 ? SStaffRoleLine{24, 2, 0, 40 * i, 480, 40}
                : SStaffRoleLine{24, 3, 0, 40 * ((i - 12) % 5), 480, 40};
}

// Holds the device and one running roll, together with a flat copy of what that roll draws. ok()
// turns true only after every step of the constructor has succeeded; each early return leaves it
// false.
class ExtrasBench {
 public:
  ExtrasBench() {
    if (!gl_.ok()) return;
    const std::string data = DataFolder();
    if (data.empty() || !fs::exists(data + "gd.arc")) return;
    SetDataFolder(data.c_str());
    SetHdDataFolder(data.c_str());
    SetFrameServices(&clock_);
    g_GameClock = GameClock();
    g_GameClock.TickAt(1000);
    if (g_ThreadWorker.StartWorkerThread(nullptr, 0) != TWR_OK) return;
    for (int i = 0; i < 20; ++i) lines_[i] = Line(i);
    // The built-in tables stay unchanged. Copies of them are linked through this object's own
    // members, table_ to entry_ to def_ to lines_, so the object must stay at one address while
    // the roll uses them.
    def_ = *GetStaffRoleResources().entries[0].def;
    def_.lines = lines_;
    def_.lineCount = 20;
    def_.enterTime = 0;
    entry_ = GetStaffRoleResources().entries[0];
    entry_.def = &def_;
    table_ = GetStaffRoleResources();
    table_.entries = &entry_;
    // The order matters: BuildDirect reads the line places and textures that StartRoll has brought
    // into being by moving and drawing.
    if (!StartRoll(&table_) || !BuildDirect()) return;
    ok_ = true;
  }
  // The task goes first, while the worker, the clock and the device still exist. The frame
  // services are cleared last because they point at clock_, a member that dies with this object.
  ~ExtrasBench() {
    if (roll_) ReleaseTask(rollTask_, __FILE__, __LINE__);
    g_ThreadWorker.Stop();
    SetFrameServices(nullptr);
  }
  bool ok() const { return ok_; }
  void Prepare() { gl_.Prepare(0xFF000000u); }
  void Finish() { gl_.Finish(); }
  void End() { gl_.End(); }

  void EngineRoll() { roll_->Draw(); }
  // Replays the lists made by BuildDirect. The quads carry rhw and so are already in screen
  // coordinates; the reflections go through the view and projection matrices and need their own
  // states, set once before their loop.
  void DirectRoll() {
    IDirect3DDevice9* d = gl_.device();
    d->BeginScene();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetupTransforms();
    // The backgrounds and the flat lines as pre-built quads.
    GsBlendFunc::g_Normal.SetRenderState(d, 255);
    GsBlendFunc::g_Normal.SetTextureStageState(d, 0);
    d->SetFVF(CTransformVertex::kFVF);
    for (const Quad& q : quads_) {
      d->SetTexture(0, q.texture);
      // Two triangles come from four strip vertices here, while the reflection's list spends six
      // vertices on its two.
      d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q.v, sizeof(CTransformVertex));
    }
    // The reflection's triangle lists.
    d->SetTransform(D3DTS_VIEW, &view_);
    d->SetTransform(D3DTS_PROJECTION, &projection_);
    GsBlendFunc::g_Add.SetRenderState(d, 255);
    GsBlendFunc::g_Add.SetTextureStageState(d, 0);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    // With lighting on, the device would work out colours from lights instead of taking those
    // stored in the vertices.
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetFVF(kStaffRoleReflectFvf);
    for (const Reflection& r : reflections_) {
      d->SetTexture(0, r.texture);
      d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, r.v, sizeof(SStaffRoleReflectVertex));
    }
    d->SetTexture(0, nullptr);
    d->EndScene();
  }

  // The sample's own roll, frame by frame: the longest frame in ms.
  double LongestSampleFrame() {
    // The roll of 20 lines is given up here for good, while quads_ and reflections_ still describe
    // it. EngineRoll and DirectRoll are therefore a matching pair only before this method has run.
    ReleaseTask(rollTask_, __FILE__, __LINE__);
    roll_ = nullptr;
    if (!StartRoll(&GetStaffRoleResources())) return 0;
    double longest = 0;
    // The limit of 2400 frames is 38.4 seconds of roll time at 16 ms each; a roll that reaches
    // state 0 earlier ends the loop.
    for (int frame = 0; frame < 2400 && roll_->GetState() != 0; ++frame) {
      gl_.Prepare(0xFF000000u);
      const double t0 = kpbench::NowSeconds();
      roll_->Move();
      roll_->Draw();
      // Waiting for the device belongs inside the timed part, otherwise drawing still queued would
      // be missed. End comes after the time is taken.
      gl_.Finish();
      longest = std::max(longest, kpbench::NowSeconds() - t0);
      gl_.End();
      // Both clocks advance by exactly 16 ms whatever the frame really took, so a slow frame
      // cannot make the next one move further.
      clock_.now += 16;
      const DWORD at = g_GameClock.GetLastTick() + 16;
      g_GameClock.StampFrameEndAt(at);
      g_GameClock.TickAt(at);
    }
    return longest * 1000.0;
  }

 private:
  // The texture is a bare pointer that is never released here; the roll's image has to outlive the
  // quad.
  struct Quad {
    IDirect3DTexture9* texture;
    CTransformVertex v[4];
  };
  struct Reflection {
    IDirect3DTexture9* texture;
    SStaffRoleReflectVertex v[6];
  };

  // Creates the roll from the table's first entry and leaves it at a place where it can be drawn
  // again and again. Used for the 20 lines as well as for the sample's own roll; false means that
  // the task or its Init failed.
  bool StartRoll(const SStaffRoleResourceTable* table) {
    roll_ = CreateWorkTask<CTWork_StaffRole>(&rollTask_, "CTWork_StaffRole", &task_);
    if (!roll_) return false;
    SStaffRolePictureSet set;
    set.Fill(table->entries[0], *table);
    if (FAILED(roll_->Init(task_, 0, set))) return false;
    roll_->Move();  // Start
    // Forward until the first line is near the top: all 20 on the screen.
    for (int i = 0; i < 10000 && roll_->GetLines() && roll_->GetLines()[0].y > 40; ++i) {
      // Steps of 10 ms, at most 10000 of them, end the wait after 100 seconds of roll time even if
      // the first line never gets up to 40.
      clock_.now += 10;
      roll_->Move();
    }
    Prepare();
    roll_->Draw();  // makes every picture ready
    roll_->Move();
    roll_->Draw();
    End();
    return true;
  }

  // Copies the roll as it stands now. EngineRoll draws without moving, so both sides go on showing
  // this same position. A missing background is skipped, but a missing line picture makes the
  // whole setup fail.
  bool BuildDirect() {
    const SStaffRoleKey& bg = roll_->GetBackground();
    const SStaffRolePictureSet& set = roll_->GetPictureSet();
    auto quad = [](CSRImage* image, float x, float y, const RECT& src, BYTE alpha) {
      Quad q{};
      q.texture = image->video->GetD3DTexture();
      // The width divides both u and v, which is right only for square textures. With a width of
      // 1024, a strip from 40 to 80 gets v from 0.0390625 to 0.078125.
      const float e = static_cast<float>(image->video->GsGetWidth());
      const float w = static_cast<float>(src.right - src.left);
      const float h = static_cast<float>(src.bottom - src.top);
      const float xs[4] = {x, x + w, x, x + w}, ys[4] = {y, y, y + h, y + h};
      const float us[4] = {float(src.left), float(src.right), float(src.left), float(src.right)};
      const float vs[4] = {float(src.top), float(src.top), float(src.bottom), float(src.bottom)};
      for (int i = 0; i < 4; ++i) {
        // Direct3D 9 puts pixel centres on whole coordinates, so the half pixel shift lines texels
        // up with pixels: x 10 becomes 9.5.
        q.v[i].x = xs[i] - 0.5f;
        q.v[i].y = ys[i] - 0.5f;
        q.v[i].z = 0.5f;
        q.v[i].rhw = 1.0f;
        // White with the alpha in the top byte leaves the texture's colours as they are; alpha 128
        // gives 0x80FFFFFF.
        q.v[i].color = (static_cast<DWORD>(alpha) << 24) | 0xFFFFFFu;
        q.v[i].u = us[i] / e;
        q.v[i].v = vs[i] / e;
      }
      return q;
    };
    for (auto [picture, x, y, alpha] : {std::tuple{bg.picture1, bg.x1, bg.y1, bg.alpha1},
                                        std::tuple{bg.picture2, bg.x2, bg.y2, bg.alpha2}}) {
      CSRImage* image = roll_->GetSlot(set.SlotOfBackground(picture));
      if (!image || !image->video) continue;
      const RECT src{0, 0, LONG(image->size[0]), LONG(image->size[1])};
      // Alpha is capped before it is narrowed, since 256 would turn into 0 as a BYTE and the
      // background would vanish.
      quads_.push_back(quad(image, float(x), float(y), src, BYTE(std::min(alpha, 255))));
    }
    for (int i = 0; i < 20; ++i) {
      const SStaffRoleLinePlace& line = roll_->GetLines()[i];
      CSRImage* image = roll_->GetSlot(line.slot);
      if (!image || !image->video) return false;
      quads_.push_back(quad(image, line.x, line.y, line.src, 255));
      float degrees = 0;
      // A line for which no angle is given has no reflection, so reflections_ may be shorter than
      // the 20 lines.
      if (!StaffRoleReflectionAngle(line.y, &degrees)) continue;
      Reflection r{image->video->GetD3DTexture(), {}};
      BuildStaffRoleReflection(line.src, image->video->GsGetWidth(), degrees,
                               StaffRoleReflectionColour(degrees), r.v);
      reflections_.push_back(r);
    }
    const D3DXVECTOR3 eye(250.0f, 100.0f, -2304.0f), at(245.0f, 95.0f, -2294.0f),
        up(0.0f, 1.0f, 0.0f);
    // The camera looks along (-5, -5, 10) with a 45 degree field of view. The two sides draw the
    // same reflection only while these numbers agree with the roll's own camera.
    D3DXMatrixLookAtLH(&view_, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection_, 3.14159265f / 4.0f, 0.75f, 50.0f, 5000.0f);
    return true;
  }

  // Declared first, so it is built before the other members and destroyed after them.
  kpbench::GLBenchDevice gl_;
  Clock clock_;
  SStaffRoleLine lines_[20];
  SStaffRoleDef def_{};
  SStaffRoleResource entry_{};
  SStaffRoleResourceTable table_{};
  CTaskInfo* rollTask_ = nullptr;
  CTaskInfo* task_ = nullptr;
  CTWork_StaffRole* roll_ = nullptr;
  std::vector<Quad> quads_;
  std::vector<Reflection> reflections_;
  D3DXMATRIX view_, projection_;
  bool ok_ = false;
};

ExtrasBench& Bench() { return kpbench::SoleSetup<ExtrasBench>(); }

void BM_StaffRollFrame(benchmark::State& state) {
  kpbench::Alternate(
      state, Bench(), [](ExtrasBench& b) { b.EngineRoll(); },
      [](ExtrasBench& b) { b.DirectRoll(); }, "engine_over_direct");
}
BENCHMARK(BM_StaffRollFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_StaffRollSampleLongestFrame(benchmark::State& state) {
  if (!Bench().ok()) {
    state.SkipWithError("no OpenGL device or no sample data");
    return;
  }
  double longest = 0;
  for (auto _ : state) longest = Bench().LongestSampleFrame();
  state.counters["longest_frame_ms"] = longest;
}
// One iteration plays the whole roll. With more, only the last result would be reported, as
// longest is overwritten each time.
BENCHMARK(BM_StaffRollSampleLongestFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

// The gallery's viewer on the sample's table, its second entry open.
class GalleryBench {
 public:
  // Bench() has to succeed first, because it sets up the data folder and the worker that the
  // viewer's loading relies on.
  GalleryBench() {
    if (!Bench().ok()) return;
    SetCgViewed(0);
    SetCgViewed(1);
    if (FAILED(CreateExtraCGTask(&task_, nullptr, 0))) return;
    hub_ = CreateWorkTask<TWork_CExtra>(&hubSlot_, "Extra", &hubTask_);
    if (!hub_) return;
    GetTaskWork(task_, &work_);
    work_->hubTask = hubTask_;
    // The viewer's procedure is called by hand, after waiting for the worker each time, until it
    // reaches its input step; 100 rounds without getting there count as failure.
    for (int i = 0; i < 100 && task_->GetProcedure() != &ExtraCGInputMove; ++i) {
      g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE);
      task_->GetProcedure()(task_);
    }
    if (task_->GetProcedure() != &ExtraCGInputMove) return;
    work_->openEntry = 1;  // the hill, two variations
    SetTaskProcedure(task_, &ExtraCGOpenMove, nullptr);
    if (task_->GetProcedure()(task_) != TaskResult::Continue) return;
    system_ = new CSTexture();
    ok_ = SUCCEEDED(system_->Create(&g_Graphics, 1024, static_cast<D3DFORMAT>(0)));
  }
  bool ok() const { return ok_; }
  // Empty counterparts of the ExtrasBench methods, so that both classes fit the same
  // kpbench::Alternate.
  void Prepare() {}
  void Finish() {}
  void End() {}
  void Engine() {
    // Flips between 0 and 1, so each call asks for a variation other than the one before.
    variation_ ^= 1;
    ExtraCGSwitchVariation(task_, variation_);
  }
  void Direct() {
    UINT size[2];
    // Only Engine changes variation_, so this loads picture 0 after a switch to variation 1 and
    // picture 1 after a switch to 0. Calls with no switch between them decode the same picture
    // again.
    LoadBgTexture(system_, variation_ == 0 ? 1 : 0, false, size, nullptr, nullptr);
  }

 private:
  CTaskInfo* task_ = nullptr;
  CTaskInfo* hubSlot_ = nullptr;
  CTaskInfo* hubTask_ = nullptr;
  TWork_CExtra* hub_ = nullptr;
  TWork_CExtraCG* work_ = nullptr;
  CSTexture* system_ = nullptr;
  INT32 variation_ = 0;
  bool ok_ = false;
};

void BM_GallerySwitch(benchmark::State& state) {
  GalleryBench& bench = kpbench::SoleSetup<GalleryBench>();
  kpbench::Alternate(
      state, bench, [](GalleryBench& b) { b.Engine(); }, [](GalleryBench& b) { b.Direct(); },
      "engine_over_direct");
}
BENCHMARK(BM_GallerySwitch)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
