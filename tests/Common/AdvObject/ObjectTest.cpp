// Scene objects in a running scene on the recording device: pictures loaded
// on the real worker from gaf4 containers, placement and drawing, modules.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Common/AdvObject/ImageBuffer.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "SceneTestSupport.h"

namespace {

using namespace scenetest;
using AdvObject::CObject;

// Entry 5 alone has this colour and the size 200 x 100, so a pixel read back from the page tells
// which entry was loaded.
constexpr DWORD kRed = 0xFFE01010u;

// Picture ids used here name a container and an entry: 10000005 is entry 5 of bg0000.4ag, 20000000
// is entry 0 of bu0000.4ag. The entries differ in colour, so a wrong index shows in the pixels
// even where two sizes are equal.
class ObjectTest : public RecordingScene {
 protected:
  void SetUp() override {
    RecordingScene::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be asked
    // for here; otherwise the containers would be made for a half-built scene.
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(MakeContainer(
        "bg0000.4ag", {Flat(8, 8, 0xFF000001u), Flat(16, 8, 0xFF000002u), Flat(32, 8, 0xFF000003u),
                       Flat(8, 8, 0xFF000004u), Flat(8, 8, 0xFF000005u), Flat(200, 100, kRed)}));
    ASSERT_NO_FATAL_FAILURE(MakeContainer("bu0000.4ag", {Flat(300, 500, 0xFF2040E0u)}));
  }

  // An object of an empty picture (category 6) of the size, drawn once.
  CObject* Shown(DWORD id, INT32 width, INT32 height) {
    CObject* object = manager.CreateObject(id, 0, 0, "plain");
    EXPECT_NE(object, nullptr);
    // The size is set first because an empty picture has no file to take one from.
    object->SetSize(width, height);
    object->SetImage(60000000, false);
    EXPECT_TRUE(Frame());  // linked in this frame: moved from the next one
    return object;
  }
  // The vertices of the draws of the next frame.
  std::vector<std::vector<CTransformVertex>> DrawsOfNextFrame() {
    // The recorder gathers calls from frame to frame; clearing it leaves only the draws of the
    // frame that follows.
    recorder->ClearCalls();
    EXPECT_TRUE(Frame());
    std::vector<std::vector<CTransformVertex>> draws;
    // One element for each draw call, in call order. A plain sprite is six vertices, two
    // triangles: vertex 0 is its top left corner and vertex 4 the bottom right one, which is why
    // the tests look at these two.
    for (const D3D9RecordedCall& call : recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP))
      draws.push_back(sprite_test::DrawnVertices<CTransformVertex>(call));
    return draws;
  }
  // Reads one pixel of the object's picture from the system memory copy of its page, with x and y
  // counted from the picture's own corner. The object must already hold a place in the buffer,
  // since page and cell come from its record.
  DWORD PagePixel(const CObject* object, UINT x, UINT y) {
    const AdvObject::SObjectRecord& r = object->GetRecord();
    CSTexture* page = buffer.GetPage(r.position.page)->system;
    void* bits = nullptr;
    INT pitch = 0;
    EXPECT_EQ(page->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    // Cells are 512 pixels square: x = 199 in cell column 1 is pixel 512 + 199 = 711 of the page.
    const UINT left = r.position.cellX * 512u + x;
    const UINT top = r.position.cellY * 512u + y;
    // The pitch counts bytes, so the row is stepped on a BYTE pointer and only then is the pointer
    // read as pixels.
    const DWORD value = reinterpret_cast<DWORD*>(static_cast<BYTE*>(bits) + top * pitch)[left];
    page->Unlock(0);
    return value;
  }
};

TEST_F(ObjectTest, PictureLoadsOnTheWorkerAndIsDrawnOnceFound) {
  g_ThreadWorker.Pause();  // the job stays queued until resumed
  CObject* object = manager.CreateObject(3, 0, 0, "bg");
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->SetImage(10000005, false));
  // This frame only links the object's task; it takes its first step in the next one.
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());  // the first move: the job is queued
  ASSERT_TRUE(object->IsLoading());
  EXPECT_EQ(object->GetRenderCount(), 0u);
  EXPECT_EQ(object->GetWorkingTexture()->GetD3DTexture(), nullptr);
  // The unloaded object still takes part in drawing, and says in the log, with its name, that it
  // has no picture yet.
  EXPECT_TRUE(Logged("画像がロードされていません。: bg"));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(object->GetRenderCount(), 0u);

  // The load held back by the pause finishes within this call, but the object takes the picture up
  // only in the next frame.
  WaitForLoad(object);
  // One frame finds the finished load, renders the picture and draws it, so both the render count
  // and the draw are checked after a single frame.
  const auto draws = DrawsOfNextFrame();
  EXPECT_FALSE(object->IsLoading());
  EXPECT_EQ(object->GetRenderCount(), 1u);
  // SetSize was not called: the size comes from the loaded picture.
  EXPECT_EQ(object->GetWidth(), 200);
  EXPECT_EQ(object->GetHeight(), 100);
  // (199, 99) is the last pixel of the picture, so a copy that stopped short in either direction
  // would miss it.
  EXPECT_EQ(PagePixel(object, 199, 99), kRed);  // entry 5 of container 0
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].size(), 6u);
  // Direct3D 9 puts pixel centres on whole coordinates, so a sprite at 0 that is 200 wide runs
  // from -0.5 to 199.5.
  EXPECT_FLOAT_EQ(draws[0][0].x, -0.5f);
  EXPECT_FLOAT_EQ(draws[0][4].x, 199.5f);
  EXPECT_FLOAT_EQ(draws[0][4].y, 99.5f);
  // Unchanged afterwards: drawn, not rendered again.
  EXPECT_EQ(DrawsOfNextFrame().size(), 1u);
  EXPECT_EQ(object->GetRenderCount(), 1u);
}

TEST_F(ObjectTest, ASecondPictureInTheSameFrameCancelsTheFirstLoad) {
  // With the worker held, the first job cannot finish before the second picture is set, so there
  // is still a load to cancel.
  g_ThreadWorker.Pause();
  CObject* object = manager.CreateObject(11, 0, 0x10, "face");
  ASSERT_NE(object, nullptr);
  ASSERT_TRUE(Frame());
  object->SetImage(10000005, false);
  // Asked for directly instead of by the move step, so that both requests fall between the same
  // two frames.
  ASSERT_EQ(object->RequestImage(), S_OK);
  // Kept for asking the worker about this job after the object has moved on to another.
  const DWORD first = object->GetLoadJob();
  ASSERT_TRUE(object->IsLoading());
  // Setting the picture is enough to cancel the running load; the new one starts only with the
  // next request.
  object->SetImage(20000000, false);
  EXPECT_FALSE(object->IsLoading());
  EXPECT_TRUE(Logged("cancel"));
  ASSERT_EQ(object->RequestImage(), S_OK);
  DWORD state = 0;
  // The worker no longer knows the cancelled job at all, so its result cannot reach the object
  // later.
  EXPECT_EQ(g_ThreadWorker.GetJobResult(first, &state), TWR_UNKNOWN_HANDLE);
  WaitForLoad(object);
  ASSERT_TRUE(Frame());
  // 300 x 500 is the second picture; the first would have given 200 x 100.
  EXPECT_EQ(object->GetWidth(), 300);
  EXPECT_EQ(object->GetHeight(), 500);
  EXPECT_EQ(object->GetRenderCount(), 1u);
}

TEST_F(ObjectTest, AHeldPictureWaitsToBeApplied) {
  CObject* object = manager.CreateObject(1, 0, 0, "bg");
  ASSERT_NE(object, nullptr);
  // The second argument holds the picture: it is loaded as usual, but the frames do not apply it
  // until UpdateImageIfLoaded is called.
  object->SetImage(10000005, true);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  WaitForLoad(object);
  // Several frames pass with the load finished, to show that the picture stays held: the loaded
  // flag is set while the width is still 0.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame());
  EXPECT_FALSE(object->IsLoading());
  EXPECT_NE(object->GetRuntimeFlags() & AdvObject::OBJECT_RT_LOADED, 0u);
  EXPECT_EQ(object->GetWidth(), 0);
  EXPECT_EQ(object->GetRenderCount(), 0u);
  // The first call applies the held picture, the second finds nothing waiting and answers S_FALSE.
  // Rendering is left to the next frame.
  ASSERT_EQ(object->UpdateImageIfLoaded(), S_OK);
  EXPECT_EQ(object->UpdateImageIfLoaded(), S_FALSE);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(object->GetWidth(), 200);
  EXPECT_EQ(object->GetRenderCount(), 1u);
}

TEST_F(ObjectTest, PictureCategories) {
  struct Case {
    INT32 imageId;
    HRESULT expected;
    bool saved;
  };
  // The category is the id divided by 10000000. 59999999 gives 5 and is refused as not
  // implemented, 60000000 gives 6, the empty picture, and 70000000 gives 7, past the last
  // category. Id 0 asks for nothing and keeps the object out of the save; -1 asks for nothing
  // either but is still saved.
  const Case cases[] = {
      {0, S_OK, false},
      {60000000, S_OK, true},
      {30000000, E_NOTIMPL, true},
      {40000001, E_NOTIMPL, true},
      {59999999, E_NOTIMPL, true},
      {70000000, E_INVALIDARG, true},
      {-1, S_OK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.imageId);
    CObject* object = manager.CreateObject(20, 0, 0, "category");
    ASSERT_NE(object, nullptr);
    object->SetSize(40, 30);
    object->SetImage(c.imageId, false);
    EXPECT_EQ(object->RequestImage(), c.expected);
    EXPECT_EQ(object->IsSaved(), c.saved);
    if (c.expected == S_OK && c.imageId >= 0) {
      EXPECT_EQ(object->GetWorkingWidth(), 40);
      // The working texture can be larger than the picture: a width of 40 sits in a texture 64
      // wide.
      EXPECT_EQ(object->GetWorkingTexture()->GsGetWidth(), 64u);
    }
    // The id is used again in the next round, and CreateObject returns null for an id in use
    // unless it is asked to take the object over.
    manager.DeleteObject(object);
  }
  // Through the move step the failure ends the frame and becomes the exit error.
  CObject* object = manager.CreateObject(21, 0, 0, "refused");
  object->SetImage(30000000, false);
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(HasExitError());
  // The first frame passed because the task was only linked in it; the picture is asked for in
  // this one. The logged 0x80004001 is E_NOTIMPL.
  EXPECT_FALSE(Frame());
  EXPECT_TRUE(HasExitError());
  EXPECT_TRUE(Logged("hr=0x80004001"));
}

TEST_F(ObjectTest, AnchorOffsetAndTrimPlaceTheSprite) {
  CObject* object = Shown(5, 200, 100);
  object->SetValuePair(512, 288);
  // 0x1 centres across and 0x4 centres down: the left edge is 512 - 200 / 2 = 412 and the top 288
  // - 100 / 2 = 238.
  object->SetModeBits(0x1 | 0x4);
  auto draws = DrawsOfNextFrame();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_FLOAT_EQ(draws[0][0].x, 412 - 0.5f);
  EXPECT_FLOAT_EQ(draws[0][0].y, 238 - 0.5f);

  // The offset moves the picture against the anchor; the bottom-right anchor
  // and the origin anchor.
  struct Case {
    DWORD bits;
    INT32 offsetX, offsetY;
    float left, top;
  };
  const POINT origin{30, 40};
  // This pair is the object's own anchor point. It counts only in the case with 0x3 and 0xC; the
  // other two ignore it.
  object->SetPairFromRecord(&origin);
  // Right and bottom: 512 - 200 = 312 and 288 - 100 = 188. Own origin: 512 - 30 = 482 and 288 - 40
  // = 248. Top left with an offset, which is subtracted: 512 - 10 = 502 and 288 + 20 = 308.
  for (const Case& c : {Case{0x2 | 0x8, 0, 0, 312, 188}, Case{0x3 | 0xC, 0, 0, 482, 248},
                        Case{0x0, 10, -20, 502, 308}}) {
    SCOPED_TRACE(c.bits);
    object->SetModeBits(c.bits);
    object->SetOffset(c.offsetX, c.offsetY);
    draws = DrawsOfNextFrame();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(draws[0][0].x, c.left - 0.5f);
    EXPECT_FLOAT_EQ(draws[0][0].y, c.top - 0.5f);
  }
  // Trim: a pixel less on each side, the rest of the picture in place.
  object->SetOffset(0, 0);
  object->SetModeBits(0);
  object->SetTrim(true, true);
  draws = DrawsOfNextFrame();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_FLOAT_EQ(draws[0][0].x, 513 - 0.5f);
  EXPECT_FLOAT_EQ(draws[0][0].y, 289 - 0.5f);
  // Two pixels fewer across leave 198, so the right edge is 513 + 198 = 711, one short of the
  // untrimmed 712.
  EXPECT_FLOAT_EQ(draws[0][4].x, 513 + 198 - 0.5f);
  EXPECT_FLOAT_EQ(draws[0][4].y, 289 + 98 - 0.5f);
  // The texture coordinate moves in by one texel along with the corner, so the picture is cut and
  // not squeezed.
  EXPECT_FLOAT_EQ(draws[0][0].u, 1.0f / 1024.0f);
  object->SetTrimBits(0);
  EXPECT_EQ(object->GetMode() & 0x3000, 0u);
}

TEST_F(ObjectTest, RepeatHoldsOnlyOnTheUnscaledPath) {
  CObject* object = Shown(5, 100, 50);
  object->SetValuePair(10, 20);
  // S_OK reports a change and S_FALSE the mode already set. The two repeat bits, 0x4000 across and
  // 0x8000 down, exclude each other, and a bit outside them is refused.
  EXPECT_EQ(object->SetRepeatMode(0x4000), S_OK);
  EXPECT_EQ(object->SetRepeatMode(0x4000), S_FALSE);
  EXPECT_EQ(object->SetRepeatMode(0xC000), E_INVALIDARG);
  EXPECT_EQ(object->SetRepeatMode(0x100), E_INVALIDARG);
  auto draws = DrawsOfNextFrame();
  ASSERT_EQ(draws.size(), 1u);
  // Twelve vertices are two quads, the sprite and its copy one screen further: 1024 to the right
  // here, 576 down for 0x8000.
  ASSERT_EQ(draws[0].size(), 12u);
  EXPECT_FLOAT_EQ(draws[0][6].x, draws[0][0].x + 1024.0f);
  EXPECT_FLOAT_EQ(draws[0][6].y, draws[0][0].y);
  ASSERT_EQ(object->SetRepeatMode(0x8000), S_OK);
  draws = DrawsOfNextFrame();
  ASSERT_EQ(draws[0].size(), 12u);
  EXPECT_FLOAT_EQ(draws[0][6].y, draws[0][0].y + 576.0f);

  // Scaled or rotated: one quad, about the anchor.
  object->SetScale(50, 100);
  draws = DrawsOfNextFrame();
  ASSERT_EQ(draws[0].size(), 6u);
  EXPECT_FLOAT_EQ(draws[0][4].x - draws[0][0].x, 50.0f);
  object->SetScale(100, 100);
  object->SetRotation(900);  // 90 degrees
  draws = DrawsOfNextFrame();
  ASSERT_EQ(draws[0].size(), 6u);
  // The corner at (100, 50) from the anchor turns to (-50, 100), clockwise as y runs down the
  // screen, hence 10 - 50 and 20 + 100. The tolerance allows for rounding in the sine and cosine.
  EXPECT_NEAR(draws[0][4].x, 10 - 50 - 0.5f, 0.01f);
  EXPECT_NEAR(draws[0][4].y, 20 + 100 - 0.5f, 0.01f);
}

TEST_F(ObjectTest, LookSettersKeepTheirRanges) {
  CObject* object = manager.CreateObject(7, 0, 0, "look");
  ASSERT_NE(object, nullptr);
  // Opacity is clamped to 0..255, whereas a blend mode above 20 is refused and the one before it
  // stays.
  object->SetOpacity(-5);
  EXPECT_EQ(object->GetOpacity(), 0);
  object->SetOpacity(300);
  EXPECT_EQ(object->GetOpacity(), 255);
  object->SetOpacity(128);
  EXPECT_EQ(object->GetOpacity(), 128);
  EXPECT_TRUE(object->SetBlendMode(20));
  EXPECT_FALSE(object->SetBlendMode(21));
  EXPECT_EQ(object->GetBlendMode(), 20);
  EXPECT_FALSE(object->SetSize(-1, 5));
  EXPECT_FALSE(object->SetPosition(nullptr));
  EXPECT_FALSE(object->GetScale(nullptr));
  // The result tells whether the cell changed, so setting the same one again gives false.
  EXPECT_TRUE(object->SetCell(3));
  EXPECT_FALSE(object->SetCell(3));
  EXPECT_TRUE(object->IsDirty());
  object->SetVisible(false);
  EXPECT_FALSE(object->IsShown());
  EXPECT_FALSE(object->GetTask()->IsVisible());
}

TEST_F(ObjectTest, ModulesStepFilterAndLeaveInOrder) {
  CObject* object = Shown(9, 64, 64);
  CTestModule* a = AddModule(object, 11, 1);
  CTestModule* b = AddModule(object, 12, 2);
  CTestModule* c = AddModule(object, 13, 3);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  // The second argument is the slot key, which is unique within an object.
  EXPECT_EQ(AddModule(object, 11, 4), nullptr);     // slot in use
  EXPECT_EQ(object->AttachModule(14, a), nullptr);  // already attached
  EXPECT_EQ(object->AttachModule(14, nullptr), nullptr);
  // Re-link with keys: filters run 3, 1; steps run 2, 1, 3.
  for (auto [module, filterKey, stepKey] :
       {std::tuple{a, 5u, 1u}, std::tuple{b, 9u, 0u}, std::tuple{c, 2u, 7u}}) {
    // The module is detached around the key changes, so that attaching it again places it by the
    // new keys. Step keys 0, 1, 7 belong to modules 2, 1, 3, and filter keys 2, 5, 9 to modules 3,
    // 1, 2.
    ASSERT_TRUE(object->DetachModule(module));
    module->SetFilterKey(filterKey);
    module->SetStepKey(stepKey);
    ASSERT_NE(object->AttachModule(module->GetSlotKey(), module), nullptr);
  }
  a->category = c->category = AdvObject::MODULE_CATEGORY_FILTER;
  b->dirtyAnswer = AdvObject::MODULE_DIRTY_RECT;
  b->dirtyRect = RECT{4, 5, 20, 30};
  b->finishAfter = 2;
  object->MarkDirty(nullptr);
  Events().clear();
  ASSERT_TRUE(Frame(40));
  // Every module sees the filter pass, in filter order.
  EXPECT_EQ(Events(), (std::vector<std::string>{"step:2", "step:1", "step:3", "filter:3",
                                                "filter:1", "filter:2"}));
  EXPECT_EQ(b->lastElapsed, 40u);
  // The filter is given a rectangle 512 wide, the width of a page cell, not the 64 of the picture
  // or the 16 of b's rectangle.
  EXPECT_EQ(a->lastFilterRect.right - a->lastFilterRect.left, 512);

  // b finishes in its second step and is gone before the next module steps;
  // leaving, it marks its rectangle dirty.
  Events().clear();
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Events(), (std::vector<std::string>{"step:2", "gone:2", "step:1", "step:3", "filter:3",
                                                "filter:1"}));
  EXPECT_EQ(object->FindModule(12), nullptr);
  EXPECT_EQ(object->GetModuleCount(), 2u);
  Events().clear();
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Events(), (std::vector<std::string>{"step:1", "step:3"}));  // nothing dirty
  EXPECT_TRUE(object->DeleteModuleById(13));
  EXPECT_FALSE(object->DeleteModuleById(13));
  // A module can end its owner.
  EXPECT_TRUE(a->StopOwner());
  // Stopping the owner ends its task only. The object stays until the manager deletes it, and
  // module 1 leaves with it.
  EXPECT_FALSE(object->GetTask()->IsActive());
  manager.DeleteObject(object);
  EXPECT_EQ(Events().back(), "gone:1");
}

TEST_F(ObjectTest, DirtyRectanglesFromModulesReachTheFilters) {
  CObject* object = Shown(9, 64, 64);
  ASSERT_TRUE(Frame());
  CTestModule* motion = AddModule(object, 11, 1);
  ASSERT_NE(motion, nullptr);
  motion->dirtyAnswer = AdvObject::MODULE_DIRTY_RECT;
  motion->dirtyRect = RECT{4, 8, 20, 16};
  object->MarkDirty(&motion->dirtyRect);  // outside a move step: not kept
  ASSERT_TRUE(Frame());
  // Rebuilt in the move step: the module's rectangle.
  const AdvObject::SDirtyRects& rects = object->GetDirtyRects();
  EXPECT_EQ(rects.count, 1u);
  EXPECT_EQ(rects.bounds.left, 4);
  EXPECT_EQ(rects.bounds.bottom, 16);
  EXPECT_FALSE(object->IsDirty());  // rendered and drawn
}

TEST_F(ObjectTest, CreatingAnExistingIdTakesTheObjectOverOnlyWhenAsked) {
  CObject* object = manager.CreateObject(31, 7, 0x10, "first");
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(object->GetTask()->GetName(), "AdvObject-31[\"first\"]");
  // The low part is the object's priority, 7, and the high part comes from the layer bits:
  // 0x4000000 for 0x10, and 0xF7000000 for 0x30 further down.
  EXPECT_EQ(object->GetTask()->GetDrawPriority(), 0x4000007u);
  EXPECT_EQ(object->GetTask()->GetPriority(), 10u);
  EXPECT_EQ(manager.CreateObject(31, 9, 0x20, "second"), nullptr);
  EXPECT_EQ(object->GetPriority(), 7u);
  object->SetVisible(false);
  // 0x200 asks to take over an object in use and 0x30 is its new layer. Layer and priority are
  // replaced and the object is shown again, but it keeps its first name.
  CObject* again = manager.CreateObject(31, 9, 0x230, "second");
  EXPECT_EQ(again, object);
  EXPECT_STREQ(object->GetObjectName().c_str(), "first");
  EXPECT_EQ(object->GetMode() & 0x30, 0x30u);
  EXPECT_EQ(object->GetPriority(), 9u);
  EXPECT_EQ(object->GetTask()->GetDrawPriority(), 0xF7000009u);
  EXPECT_TRUE(object->IsShown());
  EXPECT_EQ(manager.GetObjectCount(), 1u);
  // A null name is "unknown"; only the creation bits are kept.
  CObject* unnamed = manager.CreateObject(32, 0, 0xFFFF, nullptr);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_STREQ(unnamed->GetObjectName().c_str(), "unknown");
  // 0x100 is the shown flag, which the object sets itself, so it is masked out. Of 0xFFFF the
  // layer bits 0x30 and the bit 0x400 remain; 0x200 works at creation but is not kept.
  EXPECT_EQ(unnamed->GetMode() & ~0x100u, 0x430u);
  // A task ended by the task system takes its object along.
  EndTask(unnamed->GetTask());
  ASSERT_TRUE(Frame());
  EXPECT_EQ(manager.FindObject(32), nullptr);
  EXPECT_TRUE(manager.DeleteObjectById(31));
  EXPECT_FALSE(manager.DeleteObjectById(31));
  ASSERT_TRUE(Frame());
}

TEST_F(ObjectTest, RunsOnlyWhileInitialized) {
  CManager stored;
  EXPECT_FALSE(stored.IsInitialized());
  EXPECT_EQ(stored.CreateObject(1, 0, 0, "x"), nullptr);
  EXPECT_TRUE(stored.SetSharedTexture(nullptr));
  EXPECT_FALSE(stored.SetSharedTexture(&buffer));
  AdvObject::CImageBuffer empty;
  EXPECT_FALSE(manager.SetSharedTexture(&empty));
  // A zero width and a missing parent are errors. Without graphics the call succeeds but the
  // manager does not count as initialized.
  EXPECT_EQ(stored.Initialize(0, 576, parent, &g_Graphics, 10), E_INVALIDARG);
  EXPECT_EQ(stored.Initialize(1024, 576, nullptr, &g_Graphics, 10), E_INVALIDARG);
  EXPECT_EQ(stored.Initialize(1024, 576, parent, nullptr, 10), S_OK);
  EXPECT_FALSE(stored.IsInitialized());
  EXPECT_EQ(stored.CreateModule(100), nullptr);
  EXPECT_TRUE(Logged("指定されたモジュールは登録されていません。: Type=100"));
  // This type is already registered with the running manager, and a second registration does not
  // replace the first.
  EXPECT_EQ(manager.RegisterModule(kValueModuleType, &TestModuleFactory<kValueModuleType>), E_FAIL);
  EXPECT_EQ(manager.RegisterModule(60, nullptr), E_INVALIDARG);
  // A module made without a factory is not destroyed by Release.
  CTestModule loose(kValueModuleType);
  // The module lives on the stack, so a Release that deleted it would corrupt memory; no event
  // shows that it was left alone.
  loose.value = 77;
  loose.Release();
  EXPECT_TRUE(Events().empty());
  EXPECT_FALSE(loose.StopOwner());
}

}  // namespace
