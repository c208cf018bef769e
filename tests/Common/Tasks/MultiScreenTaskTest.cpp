// The multi-screen: the two screens' priorities, the off-screen range in the
// draw ring, the cross-fade, device loss and the save section.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/AdvObject/SceneTestSupport.h"
#include "Common/Tasks/MultiScreenTask.h"

namespace {

constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);

// The render target each probe saw while drawing.
std::vector<IDirect3DSurface9*>& Targets() {
  static std::vector<IDirect3DSurface9*> targets;
  return targets;
}
TaskResult ProbeDraw(CTaskInfo*) {
  IDirect3DSurface9* target = nullptr;
  g_Graphics.GetDevice()->GetRenderTarget(0, &target);
  Targets().push_back(target);
  if (target) target->Release();
  return TaskResult::Continue;
}

class MultiScreenTaskTest : public scenetest::RecordingScene {
 protected:
  void SetUp() override {
    scenetest::RecordingScene::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateMultiScreenTask(&slot, parent), S_OK);
    task = dynamic_cast<CMultiScreenTask*>(slot);
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(Frame());  // linked in this frame
    ASSERT_TRUE(Frame());  // started
  }
  // A shown task drawing at the priority that notes the render target.
  void AddProbe(DWORD priority) {
    CTaskInfo* probe = CreateTask(KP_HERE, nullptr, "probe");
    SetTaskProcedure(probe, &TaskNullMove, nullptr);
    SetTaskDrawProcedure(probe, &ProbeDraw, nullptr);
    SetTaskDrawPriority(probe, priority);
    LinkTask(parent, probe, 0);
    probe->Show();
  }
  IDirect3DSurface9* Offscreen() {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(task->GetOffscreen()->GetSurface(&surface), S_OK);
    if (surface) surface->Release();
    return surface;
  }
  HANDLE Open(bool write) {
    const std::string path = folder.enginePath() + "section.bin";
    return write ? CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr)
                 : CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  CTaskInfo* slot = nullptr;
  CMultiScreenTask* task = nullptr;
};

TEST_F(MultiScreenTaskTest, NewThingsGoToTheActiveScreen) {
  DWORD priority = 0x2000000;
  AddActiveScreenPriority(task, &priority);
  EXPECT_EQ(priority, 0x3000000u);  // the lower screen, which is the visible one
  EXPECT_TRUE(IsPriorityOnActiveScreen(task, 0x3000000));
  SwapMultiScreens(task);
  priority = 0x2000000;
  AddActiveScreenPriority(task, &priority);
  EXPECT_EQ(priority, 0xA000000u);  // the upper screen, hidden
  EXPECT_TRUE(IsPriorityOnActiveScreen(task, 0xA000000));
  EXPECT_FALSE(IsPriorityOnActiveScreen(task, 0x3000000));

  for (DWORD p : {0x1000000u, 0x7FFFFFFu, 0x8000000u, 0x1100000Fu})
    EXPECT_TRUE(IsMultiScreenPriority(p)) << std::hex << p;
  for (DWORD p : {0xFFFFFFu, 0x11000010u, 0u, 0xF7000000u})
    EXPECT_FALSE(IsMultiScreenPriority(p)) << std::hex << p;
  struct Case {
    DWORD in, out;
  };
  for (const Case& c : {Case{0x08123456u, 0x01123456u}, Case{0x03123456u, 0x08123456u},
                        Case{0x0A123456u, 0x08123456u}}) {
    DWORD p = c.in;
    ToggleScreenPriority(&p);
    EXPECT_EQ(p, c.out) << std::hex << c.in;
  }
}

TEST_F(MultiScreenTaskTest, TheOffscreenRangeDrawsIntoTheHiddenTarget) {
  EXPECT_TRUE(task->IsVisible());
  EXPECT_EQ(task->GetBeginNode()->GetPriority(), 0x8000000u);
  EXPECT_EQ(task->GetEndNode()->GetPriority(), 0x11000010u);
  EXPECT_EQ(task->GetCompositeNode()->GetPriority(), 0x11000020u);
  AddProbe(0x3000000);
  AddProbe(0xA000000);
  AddProbe(0x11000030);
  Targets().clear();
  ASSERT_TRUE(Frame());
  ASSERT_EQ(Targets().size(), 3u);
  EXPECT_NE(Targets()[0], Offscreen());
  EXPECT_EQ(Targets()[1], Offscreen());
  EXPECT_EQ(Targets()[2], Targets()[0]);
  EXPECT_FALSE(task->IsRendering());

  // At once (0 ms): the lower screen goes off-screen.
  ASSERT_EQ(StartMultiScreenFade(task, 0), S_OK);
  EXPECT_TRUE(IsMultiScreenFadeIdle(task));
  EXPECT_EQ(task->GetSelector(), 0u);
  EXPECT_EQ(task->GetBeginNode()->GetPriority(), 0x1000000u);
  EXPECT_EQ(task->GetEndNode()->GetPriority(), 0x8000000u);
  Targets().clear();
  ASSERT_TRUE(Frame());
  ASSERT_EQ(Targets().size(), 3u);
  EXPECT_EQ(Targets()[0], Offscreen());
  EXPECT_NE(Targets()[1], Offscreen());
}

TEST_F(MultiScreenTaskTest, ACrossFadeRaisesTheHiddenScreenAndSwaps) {
  SwapMultiScreens(task);
  ASSERT_EQ(StartMultiScreenFade(task, 1000), S_OK);
  EXPECT_FALSE(IsMultiScreenFadeIdle(task));
  ASSERT_TRUE(Frame());  // the fade starts from this frame's clock
  EXPECT_EQ(task->GetOffscreen()->GetTextureFactor(), 0x00FFFFFFu);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame(100));
  EXPECT_EQ(task->GetOffscreen()->GetTextureFactor(), 0x7FFFFFFFu);  // half way: 127
  // The composite quad is drawn over the screen with that factor.
  recorder->ClearCalls();
  ASSERT_TRUE(Frame(100));
  bool factorSet = false;
  for (const D3D9RecordedCall& call : recorder->CallsOf(D3D9CallKind::SetRenderState))
    factorSet |= call.a0 == D3DRS_TEXTUREFACTOR && call.a1 == 0x99FFFFFFu;
  EXPECT_TRUE(factorSet);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame(100));
  EXPECT_EQ(task->GetSelector(), 1u);
  ASSERT_TRUE(Frame(100));  // the second is reached in this frame
  EXPECT_EQ(task->GetSelector(), 0u);
  EXPECT_TRUE(IsMultiScreenFadeIdle(task));
  EXPECT_EQ(task->GetOffscreen()->GetTextureFactor(), 0xFFFFFFFFu);
  EXPECT_EQ(task->GetBeginNode()->GetPriority(), 0x1000000u);
  EXPECT_EQ(task->GetCompositeNode()->GetProcedure(), &TaskNullDraw);
  EXPECT_EQ(task->GetProcedure(), &TaskNullMove);
  // Swapped is still set: new things go to the lower screen, now hidden.
  DWORD priority = 0x2000000;
  AddActiveScreenPriority(task, &priority);
  EXPECT_EQ(priority, 0x3000000u);
}

TEST_F(MultiScreenTaskTest, DeviceLossReleasesAndRecreatesTheTarget) {
  ASSERT_TRUE(task->GetOffscreen()->HasTarget());
  ASSERT_TRUE(controller.NotifyLostDevice());
  EXPECT_FALSE(task->GetOffscreen()->HasTarget());
  ASSERT_TRUE(controller.NotifyResetDevice());
  EXPECT_TRUE(task->GetOffscreen()->HasTarget());
  recorder->FailCreations(E_OUTOFMEMORY, 1);
  EXPECT_FALSE(controller.NotifyResetDevice());
}

TEST_F(MultiScreenTaskTest, TheSectionKeepsTheSelector) {
  HANDLE file = Open(true);
  ASSERT_EQ(WriteMultiScreenSection(task, file), S_OK);
  CloseHandle(file);
  EXPECT_EQ(folder.read("section.bin"), std::string("\x01\x10\x21", 3));

  CMultiScreenTask other;
  ASSERT_EQ(StartMultiScreenFade(&other, 0), S_OK);
  ASSERT_EQ(other.GetSelector(), 0u);
  file = Open(false);
  ASSERT_EQ(ReadMultiScreenSection(&other, file), S_OK);
  CloseHandle(file);
  EXPECT_EQ(other.GetSelector(), 1u);

  // A bad CRC is refused and nothing is taken; a short section fails too.
  ASSERT_EQ(StartMultiScreenFade(&other, 0), S_OK);
  folder.write("section.bin", std::string("\x01\x10\x22", 3));
  file = Open(false);
  EXPECT_EQ(ReadMultiScreenSection(&other, file), kBroken);
  CloseHandle(file);
  EXPECT_EQ(other.GetSelector(), 0u);
  EXPECT_TRUE(scenetest::Logged("error : param=0x00000001, (0n1)"));
  folder.write("section.bin", std::string("\x01\x10", 2));
  file = Open(false);
  EXPECT_TRUE(FAILED(ReadMultiScreenSection(&other, file)));
  CloseHandle(file);
  EXPECT_EQ(ReadMultiScreenSection(&other, nullptr), E_INVALIDARG);
}

TEST_F(MultiScreenTaskTest, ReleasingTakesTheNodesOutOfTheRing) {
  AddProbe(0xA000000);
  EndTask(task);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(slot, nullptr);
  Targets().clear();
  ASSERT_TRUE(Frame());
  ASSERT_EQ(Targets().size(), 1u);  // drawn on screen: no off-screen range any more

  // A fade asked for before the first move pass: the task starts, then fades.
  ASSERT_EQ(CreateMultiScreenTask(&slot, parent), S_OK);
  task = dynamic_cast<CMultiScreenTask*>(slot);
  ASSERT_EQ(StartMultiScreenFade(task, 0), S_OK);
  EXPECT_EQ(task->GetSelector(), 0u);
  ASSERT_EQ(StartMultiScreenFade(task, 100), S_OK);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(task->IsVisible());
  EXPECT_EQ(task->GetBeginNode()->GetPriority(), 0x1000000u);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Frame(100));
  EXPECT_EQ(task->GetSelector(), 1u);
  EndTask(task);
  ASSERT_TRUE(Frame());

  // A target that cannot be made: the task is released and the error returned.
  recorder->FailCreations(E_OUTOFMEMORY, 1);
  EXPECT_TRUE(FAILED(CreateMultiScreenTask(&slot, parent)));
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
