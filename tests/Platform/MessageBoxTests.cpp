/*
 * Checks message boxes answered from a script, a box with no display to show it on, and the names
 * given to result codes. The answer mode, the queue and the record of boxes are shared by the
 * whole process, so the tests set the mode they need and empty the record first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "dxerr/DxErr.h"
#include "win32/Win32.h"
#include "window/MessageBox.h"

namespace {

TEST(MessageBoxes, ScriptedBoxesAnswerFromTheQueueAndAreRecorded) {
  kp::platform::UseScriptedMessageBoxes(IDOK);
  kp::platform::TakeRecordedMessageBoxes();
  kp::platform::QueueMessageBoxAnswer(IDNO);
  kp::platform::QueueMessageBoxAnswer(IDRETRY);
  EXPECT_EQ(MessageBoxA(nullptr, "保存しますか？", "確認", MB_YESNO | MB_ICONQUESTION), IDNO);
  // Joined at once, so the boxes keep their order and this thread takes the second answer from the
  // shared queue.
  std::thread([] { EXPECT_EQ(MessageBoxA(nullptr, "b", "c", MB_RETRYCANCEL), IDRETRY); }).join();
  EXPECT_EQ(MessageBoxA(nullptr, "c", nullptr, MB_OK), IDOK);  // queue empty: the default

  auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "保存しますか？");
  EXPECT_EQ(boxes[0].caption, "確認");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[2].caption, "");
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
}

TEST(MessageBoxes, InteractiveWithoutDisplayReturnsZero) {
  // With a display, a real box would open and wait for somebody to answer it.
  if (getenv("DISPLAY") || getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "a display is present";
  kp::platform::UseInteractiveMessageBoxes();
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), 0);
  // Back to scripted answers, so that later tests do not open real boxes.
  kp::platform::UseScriptedMessageBoxes(IDOK);
}

TEST(DxErrors, NamesCommonResults) {
  struct Case {
    HRESULT hr;
    const char* name;
  } cases[] = {
      {S_OK, "S_OK"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND"},
      {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION), "ERROR_SHARING_VIOLATION"},
      {MAKE_HRESULT_VALUE(0x8876086C), "D3DERR_INVALIDCALL"},
      {MAKE_HRESULT_VALUE(0x88760868), "D3DERR_DEVICELOST"},
      {MAKE_HRESULT_VALUE(0x88760869), "D3DERR_DEVICENOTRESET"},
      {MAKE_HRESULT_VALUE(0x12345678), "Unknown"},
  };
  for (const Case& c : cases) EXPECT_STREQ(DXGetErrorStringA(c.hr), c.name);
}

}  // namespace
