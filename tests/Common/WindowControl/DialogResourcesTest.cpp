// The dialogs' start-up pieces: the shared table read into each dialog's
// copy, the pictures loaded, uploaded and released, and the refusals.
#include "Common/WindowControl/DialogResources.h"

#include <filesystem>

#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/WindowControl/WindowLayoutTestSupport.h"
#include "Lib/app/DataFileFailure.h"
#include "support/CutMember.h"

namespace {

// Runs the start-up calls of the message and query dialogs on written tables and pictures, and
// checks what they leave in the global layouts and textures. Both dialogs read the same table into
// separate layouts, while one pair of textures serves them both. A failed start must leave no
// texture loaded, whether the table, a picture or the device caused it. For pictures inside an
// archive, the noted failure must also name the archive and its member.
constexpr HRESULT kBroken = static_cast<HRESULT>(0x8007049Cu);

pictest::SPictureSpec Picture(UINT width, UINT height) {
  pictest::SPictureSpec spec;
  spec.width = width;
  spec.height = height;
  return spec;
}

class DialogResourcesTest : public pictest::PictureTest {
 protected:
  void TearDown() override {
    // The textures are global and would outlast the test, so they are released before the base
    // fixture ends.
    ReleaseDialogTextures();
    pictest::PictureTest::TearDown();
  }
  void WriteTable(const windowtest::Values& values) {
    Write("wnd/Dialog.rcinfo.cd3", windowtest::TableBytes(values));
  }
  void WritePictures() {
    Write("wnd/dialog.4ag", pictest::Build4ag("dialog.4ag", {Picture(300, 200), Picture(240, 80)}));
  }
};

TEST_F(DialogResourcesTest, BothDialogsReadTheSharedTableAndPictures) {
  WriteTable(windowtest::DialogValues());
  WritePictures();
  ASSERT_EQ(InitMessageDialogs(nullptr), S_OK);
  // Success is 1 here and not S_OK, so a comparison with S_OK would fail on a good start.
  ASSERT_EQ(InitQueryDialogs(nullptr), 1);
  ASSERT_TRUE(AreDialogTexturesLoaded());
  CVTexture* const* textures = GetDialogTextures();
  ASSERT_NE(textures[0], nullptr);
  ASSERT_NE(textures[1], nullptr);
  // Texture widths are rounded up to a power of two: 300 becomes 512 and 240 becomes 256.
  EXPECT_EQ(GsGetWidth(textures[0]), 512u);
  EXPECT_EQ(GsGetWidth(textures[1]), 256u);
  for (const SDialogLayout* l : {&g_MessageDialogLayout, &g_QueryDialogLayout}) {
    const LONG expected[kDialogMetricCount] = {20, 18,  1,   12, 16, 22, 2, 2,
                                               2,  200, 200, 0,  0,  0,  0};
    for (DWORD i = 0; i < kDialogMetricCount; ++i) EXPECT_EQ(l->metrics[i], expected[i]) << i;
    EXPECT_EQ(l->frames[1].parts[0].x, 32);
    EXPECT_EQ(l->frames[0].texture, textures[0]);
    EXPECT_EQ(l->frames[0].statusOffsets, nullptr);
    EXPECT_EQ(l->cells[15], 112);
  }
  // The query's button frames: picture 1 and four 120 x 39 looks.
  EXPECT_EQ(g_QueryButtonLayouts[0].texture, textures[1]);
  EXPECT_EQ(g_QueryButtonLayouts[1].left, 54);
  // The right column starts where left part and middle end: 120 - 54 = 66, leaving a middle 12
  // wide.
  EXPECT_EQ(g_QueryButtonLayouts[1].parts[RCINFO_PART_TOP_RIGHT].x, 66);
  EXPECT_EQ(g_QueryButtonLayouts[1].statusOffsetCount, 8u);
  // The looks are stacked in the picture, so the second starts one height of 39 below the first.
  EXPECT_EQ(g_QueryButtonStatus[1].y, 39);
  EXPECT_EQ(UploadDialogTextures(), S_OK);
  ReleaseDialogTextures();
  EXPECT_FALSE(AreDialogTexturesLoaded());
  EXPECT_EQ(GetDialogTextures()[0], nullptr);
  // Releasing the textures leaves nothing to upload, and the call reports that as a failure of its
  // own.
  EXPECT_EQ(UploadDialogTextures(), static_cast<HRESULT>(0x80040203u));
}

TEST_F(DialogResourcesTest, MalformedTablesFailTheJob) {
  // Good pictures are in place, so each failure below can only come from the table.
  WritePictures();
  windowtest::Values truncated = windowtest::DialogValues();
  truncated.bytes.resize(truncated.bytes.size() - 4);
  struct Case {
    const char* what;
    windowtest::Values values;
  };
  for (const Case& c : {Case{"fade 0", windowtest::DialogValues(0, 200)},
                        Case{"divisor 0", windowtest::DialogValues(200, 0)},
                        Case{"divisor below 0", windowtest::DialogValues(200, -5)},
                        Case{"ends early", truncated}}) {
    WriteTable(c.values);
    EXPECT_EQ(InitMessageDialogs(nullptr), kBroken) << c.what;
    // Called even though the message dialogs failed, to show that the query dialogs check their
    // own reading of the table.
    EXPECT_EQ(InitQueryDialogs(nullptr), kBroken) << c.what;
    EXPECT_FALSE(AreDialogTexturesLoaded());
  }
  std::filesystem::remove(m_dir.path() / "wnd/Dialog.rcinfo.cd3");
  EXPECT_TRUE(FAILED(InitMessageDialogs(nullptr)));
}

TEST_F(DialogResourcesTest, AMissingOrBrokenPictureReleasesEverything) {
  WriteTable(windowtest::DialogValues());
  EXPECT_TRUE(FAILED(InitMessageDialogs(nullptr)));
  // Picture 0 can be read here, so this case checks that it is released again once picture 1 turns
  // out to be absent.
  Write("wnd/dialog.4ag", pictest::Build4ag("dialog.4ag", {Picture(16, 16)}));  // no picture 1
  EXPECT_TRUE(FAILED(InitMessageDialogs(nullptr)));
  EXPECT_FALSE(AreDialogTexturesLoaded());
  EXPECT_EQ(GetDialogTextures()[0], nullptr);
  EXPECT_EQ(GetDialogTextures()[1], nullptr);
}

TEST_F(DialogResourcesTest, PicturesOfTheArchiveThatCannotBeReadNameTheirMember) {
  WriteTable(windowtest::DialogValues());
  const std::string archive = Path("wnd.arc");
  const std::vector<BYTE> intact =
      pictest::Build4ag("dialog.4ag", {Picture(300, 200), Picture(240, 80)});
  pictest::SPictureSpec refused = Picture(240, 80);
  refused.broken = true;
  const std::vector<BYTE> damaged = pictest::Build4ag("dialog.4ag", {Picture(300, 200), refused});
  struct Case {
    const char* what;
    const std::vector<BYTE>& bytes;
    bool cut;
  };
  for (const Case& c : {Case{"a picture the reader refuses", damaged, false},
                        Case{"the member cut to half", intact, true}}) {
    SCOPED_TRACE(c.what);
    // No loose dialog.4ag is written in this test, so the picture has to come from the archive;
    // the table is still a loose file.
    ASSERT_TRUE(kptest::WriteArchive(archive, {{"dialog.4ag", {c.bytes.begin(), c.bytes.end()}}}));
    if (c.cut) {
      ASSERT_TRUE(kptest::HalveArchiveMember(archive, "dialog.4ag"));
    }
    // Drops any failure noted earlier, so that what is taken below belongs to this call.
    LetDataFileFailurePass();
    const HRESULT hr = InitMessageDialogs(nullptr);
    EXPECT_TRUE(FAILED(hr));
    const SDataFileFailure noted = TakeDataFileFailure(hr);
    EXPECT_EQ(noted.path, archive);
    EXPECT_EQ(noted.member, "dialog.4ag");
    EXPECT_FALSE(AreDialogTexturesLoaded());
  }

  // Intact, the same archive serves; a texture that cannot be made for lack
  // of memory names no file.
  ASSERT_TRUE(kptest::WriteArchive(archive, {{"dialog.4ag", {intact.begin(), intact.end()}}}));
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  ASSERT_NE(recorder, nullptr);
  // Only one creation fails, so the second start below succeeds without resetting the recorder.
  recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);
  LetDataFileFailurePass();
  EXPECT_EQ(InitMessageDialogs(nullptr), D3DERR_OUTOFVIDEOMEMORY);
  // The archive was readable, so a shortage of video memory must not be blamed on a file.
  EXPECT_TRUE(TakeAnyDataFileFailure().path.empty());
  EXPECT_EQ(InitMessageDialogs(nullptr), S_OK);
  EXPECT_TRUE(AreDialogTexturesLoaded());
}

TEST_F(DialogResourcesTest, TheFuzzSeedIsTheSampleTable) {
  windowtest::ExpectSeed("dialog.cd3", windowtest::TableBytes(windowtest::DialogValues()));
}

}  // namespace
