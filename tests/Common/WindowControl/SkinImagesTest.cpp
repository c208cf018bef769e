// The skin job on the real worker: where the definition comes from, the
// picture sets it loads from "wnd.arc", refusals and cancels.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/WindowControl/SkinImages.h"
#include "Lib/app/DataFileFailure.h"
#include "SkinTestSupport.h"

namespace {

using namespace AdvWindow;

class SkinJobTest : public pictest::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    ReleaseWindowSkins();
  }
  void TearDown() override {
    ReleaseWindowSkins();
    PictureTest::TearDown();
  }

  // Runs the job on the worker; the run status, and the result in *result.
  DWORD RunJob(HRESULT* result) {
    StartWorker();
    DWORD handle = THREAD_JOB_NO_HANDLE;
    EXPECT_EQ(StartWindowSkinJob(&handle), S_OK);
    if (handle == THREAD_JOB_NO_HANDLE) return TWR_SYSTEM_ERROR;
    return Collect(handle, result);
  }
  // "wnd.arc" with the sample picture set and the given further members.
  void WriteArchive(std::vector<std::string> members = {}) {
    ASSERT_TRUE(skin_test::WriteSamplePictureSet(m_dir));
    members.push_back("msgwnd.4ag");
    ASSERT_TRUE(skin_test::WriteWindowArchive(m_dir, members));
  }
};

TEST_F(SkinJobTest, TextFormIsPreferredAndPicturesLoadFromTheArchive) {
  WriteArchive();
  Write("skin.def", skin_test::ReadSkinSource());
  Write("other.def", "Skin \"Compiled\" { ImageSet \"msgwnd.4ag\"; }\n");
  ASSERT_TRUE(skin_test::CompileDefinition(m_dir.path() / "other.def", m_dir.path() / "skin.bin"));
  HRESULT result = S_OK;
  ASSERT_EQ(RunJob(&result), TWR_OK);
  EXPECT_TRUE(IsWindowSkinLoaded());
  EXPECT_EQ(FindSkinIndex("Default"), 0);
  EXPECT_EQ(FindSkinIndex("Compiled"), -1);
  ASSERT_NE(FindSkinData("Plain"), nullptr);
  CSkinImageList* pictures = GetSkinImageList("MSGWND.4ag");
  ASSERT_NE(pictures, nullptr);
  ASSERT_EQ(pictures->GetCount(), 1u);
  CSTexture* window = nullptr;
  ASSERT_EQ(pictures->GetTexture(0, &window), S_OK);
  EXPECT_EQ(window->GsGetWidth(), 64u);
  EXPECT_EQ(pictures->GetTexture(1, &window), E_INVALIDARG);
  EXPECT_EQ(GetSkinImageList("other.4ag"), nullptr);

  // Loaded: a second start queues nothing.
  DWORD handle = 0x1234;
  EXPECT_EQ(StartWindowSkinJob(&handle), S_OK);
  EXPECT_EQ(handle, 0x1234u);
  EXPECT_EQ(StartWindowSkinJob(nullptr), E_INVALIDARG);
}

TEST_F(SkinJobTest, CompiledFormIsReadWithoutATextForm) {
  WriteArchive();
  Write("src.def", skin_test::ReadSkinSource());
  ASSERT_TRUE(skin_test::CompileDefinition(m_dir.path() / "src.def", m_dir.path() / "skin.bin"));
  HRESULT result = S_OK;
  ASSERT_EQ(RunJob(&result), TWR_OK);
  EXPECT_EQ(g_SkinDatabase.GetSkinCount(), 2u);
}

TEST_F(SkinJobTest, WithoutAFileTheArchivesSkinDefIsRead) {
  m_dir.write("skin.def", "Skin \"FromArchive\" { ImageSet \"msgwnd.4ag\"; }\n");
  WriteArchive({"skin.def"});
  std::filesystem::remove(m_dir.path() / "skin.def");
  HRESULT result = S_OK;
  ASSERT_EQ(RunJob(&result), TWR_OK);
  EXPECT_EQ(FindSkinIndex("FromArchive"), 0);
}

TEST_F(SkinJobTest, RefusalsEndTheJobWithTheirResult) {
  struct Case {
    const char* name;
    std::string definition;
    std::vector<pictest::SPictureSpec> pictures;  // of "set.4ag"
    HRESULT result;
  };
  pictest::SPictureSpec huge;
  huge.width = 8193;  // a 16384 texture: above the device's largest
  huge.height = 1;
  pictest::SPictureSpec small;
  small.width = small.height = 4;
  const Case cases[] = {
      {"no picture set", "Skin \"A\" { }\n", {}, KP_E_BROKEN_DATA},
      {"picture beyond the largest texture",
       "Skin \"A\" { ImageSet \"set.4ag\"; }\n",
       {small, huge},
       KP_E_BROKEN_DATA},
      {"unknown keyword", "Skin \"A\" { Bogus; }\n", {}, E_FAIL},
  };
  for (const Case& c : cases) {
    ReleaseWindowSkins();
    Write("skin.def", c.definition);
    Write("set.4ag",
          pictest::Build4ag("set.4ag", c.pictures.empty() ? std::vector{small} : c.pictures));
    ASSERT_TRUE(skin_test::WriteWindowArchive(m_dir, {"set.4ag"}));
    HRESULT result = S_OK;
    EXPECT_EQ(RunJob(&result), TWR_JOB_FAILED) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_FALSE(IsWindowSkinLoaded()) << c.name;
  }
  // The refused picture set left nothing behind.
  EXPECT_EQ(GetSkinImageList("set.4ag"), nullptr);
}

// The job's failure comes to the thread that collects it with the file it
// came from: the archive and member of a picture set that cannot be decoded,
// a definition file that is a folder or a link that loops (never the
// archive's copy tried in its place).
TEST_F(SkinJobTest, AFailureNamesTheFileItCameFrom) {
  pictest::SPictureSpec broken;
  broken.width = broken.height = 8;
  broken.broken = true;
  struct Case {
    const char* name;
    std::string file;  // the end of the path named
    std::string member;
  };
  const Case cases[] = {
      {"undecodable picture", "wnd.arc", "set.4ag"},
      {"skin.bin a folder", "skin.bin", ""},
      {"skin.bin a looping link", "skin.bin", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseWindowSkins();
    LetDataFileFailurePass();
    std::filesystem::remove_all(m_dir.path() / "skin.bin");
    std::filesystem::remove(m_dir.path() / "skin.def");
    m_dir.write("skin.def", "Skin \"A\" { ImageSet \"set.4ag\"; }\n");
    Write("set.4ag", pictest::Build4ag("set.4ag", {broken}));
    ASSERT_TRUE(skin_test::WriteWindowArchive(m_dir, {"set.4ag", "skin.def"}));
    if (c.file == "skin.bin") {
      std::filesystem::remove(m_dir.path() / "skin.def");  // only in the archive
      if (c.name == std::string("skin.bin a folder"))
        std::filesystem::create_directory(m_dir.path() / "skin.bin");
      else
        std::filesystem::create_symlink("skin.bin", m_dir.path() / "skin.bin");
    }
    HRESULT result = S_OK;
    EXPECT_EQ(RunJob(&result), TWR_JOB_FAILED);
    const SDataFileFailure named = TakeDataFileFailure(result);
    const size_t at = named.path.rfind('\\');
    EXPECT_EQ(at == std::string::npos ? named.path : named.path.substr(at + 1), c.file);
    EXPECT_EQ(named.member, c.member);
  }
  std::filesystem::remove_all(m_dir.path() / "skin.bin");
}

TEST_F(SkinJobTest, PictureLandsTopLeftInAPowerOfTwoTexture) {
  pictest::SPictureSpec picture;
  picture.width = 300;
  picture.height = 200;
  Write("big.4ag", pictest::Build4ag("big.4ag", {picture}));
  ASSERT_TRUE(skin_test::WriteWindowArchive(m_dir, {"big.4ag"}));
  Write("skin.def", "Skin \"A\" { ImageSet \"big.4ag\"; }\n");
  HRESULT result = S_OK;
  ASSERT_EQ(RunJob(&result), TWR_OK);
  CSTexture* texture = nullptr;
  ASSERT_EQ(GetSkinImageList("big.4ag")->GetTexture(0, &texture), S_OK);
  ASSERT_EQ(texture->GsGetWidth(), 512u);
  const std::vector<DWORD> pixels = pictest::ReadTexture32(texture);
  EXPECT_EQ(pixels[0], pictest::ColourArgb(0, 0));
  EXPECT_EQ(pixels[199 * 512 + 299], pictest::ColourArgb(299, 199));
  EXPECT_EQ(pixels[199 * 512 + 300], 0u);
  EXPECT_EQ(pixels[200 * 512], 0u);
}

// A handler that answers the cancel test as scripted.
class ScriptedHandler : public IThreadJobHandlerInterface {
 public:
  explicit ScriptedHandler(int cancelFrom) : m_cancelFrom(cancelFrom) {}
  bool IsCancelled() override { return ++m_calls >= m_cancelFrom; }
  DWORD Lock() override { return 1; }
  void Unlock() override {}
  void SetResult(HRESULT value) override { result = value; }
  HRESULT result = S_OK;

 private:
  int m_cancelFrom;
  int m_calls = 0;
};

TEST_F(SkinJobTest, CancelsEndTheJobWithStatusTwoAndNothingLoaded) {
  WriteArchive();
  Write("skin.def", skin_test::ReadSkinSource());
  // A cancel request seen before the first, second and third check.
  for (int from = 1; from <= 3; ++from) {
    CThreadJob_WindowSkinInit job;
    ScriptedHandler handler(from);
    EXPECT_EQ(job.Run(&handler), TWR_CANCELLED) << from;
    EXPECT_FALSE(IsWindowSkinLoaded());
  }
  // A cancel during picture decoding: the decoder polls the job's flag.
  CThreadJob_WindowSkinInit job;
  ScriptedHandler never(1000);
  job.Cancel();
  EXPECT_EQ(job.Run(&never), TWR_CANCELLED);
  EXPECT_FALSE(IsWindowSkinLoaded());
  // Not loaded: a new start queues a job again.
  HRESULT result = S_OK;
  EXPECT_EQ(RunJob(&result), TWR_OK);
}

TEST_F(SkinJobTest, VideoTexturesTakeThePicturesAsSources) {
  pictest::SPictureSpec picture;
  picture.width = picture.height = 8;
  Write("two.4ag", pictest::Build4ag("two.4ag", {picture, picture}));
  ASSERT_TRUE(skin_test::WriteWindowArchive(m_dir, {"two.4ag"}));
  Write("skin.def", "Skin \"A\" { ImageSet \"two.4ag\"; }\n");
  HRESULT result = S_OK;
  ASSERT_EQ(RunJob(&result), TWR_OK);
  CSkinVTextureList list;
  const UINT one[] = {256};
  ASSERT_EQ(list.Create(&g_Graphics, 1, one), S_OK);
  EXPECT_EQ(list.SetSources(GetSkinImageList("two.4ag")), E_INVALIDARG);  // two pictures
  const UINT two[] = {256, 128};
  ASSERT_EQ(list.Create(&g_Graphics, 2, two), S_OK);
  ASSERT_EQ(list.SetSources(GetSkinImageList("two.4ag")), S_OK);
  ASSERT_EQ(list.Update(true), S_OK);
  CVTexture* texture = nullptr;
  ASSERT_EQ(list.GetTexture(1, &texture), S_OK);
  EXPECT_EQ(texture->GsGetWidth(), 128u);
  EXPECT_NE(texture->GetSource(), nullptr);
  EXPECT_EQ(list.GetTexture(2, &texture), static_cast<HRESULT>(0x80070103));
  EXPECT_EQ(list.GetTexture(0, nullptr), E_INVALIDARG);
  ASSERT_EQ(list.DetachSources(), S_OK);
  EXPECT_EQ(texture->GetSource(), nullptr);
  list.Release();
  EXPECT_EQ(list.GetTexture(0, &texture), KP_E_NO_WORK);
  EXPECT_EQ(list.Create(&g_Graphics, 0, two), E_INVALIDARG);
}

}  // namespace
