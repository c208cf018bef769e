// The texture lists: PNG members of Vpak archives and images of ".4ag"
// containers (in an archive or loose), loaded on the worker thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Game/hobotanutility/Hob4agMTTextureLoader.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/VpakWriter.h"
#include "support/CutMember.h"
#include "support/DamagedMember.h"
#include "window/MessageBox.h"

using namespace pictest;

namespace {

class TextureLoaderTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    if (HasFatalFailure()) return;
    StartWorker();
  }
  // An archive in the data folder holding the members.
  void WriteArchive(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& members) {
    CVpakWriter writer;
    for (const auto& m : members)
      ASSERT_EQ(writer.AddBytes(m.first.c_str(), m.second.data(), m.second.size()), S_OK);
    ASSERT_EQ(writer.Write(Path(name).c_str()), S_OK);
  }
  std::string Container(const char* name, const std::vector<const char*>& tags) {
    std::vector<SPictureSpec> pictures;
    UINT width = 3;
    for (const char* tag : tags) {
      SPictureSpec spec;
      spec.width = width++;
      spec.height = 2;
      spec.tags = {tag};
      pictures.push_back(spec);
    }
    std::vector<BYTE> bytes = Build4ag(name, pictures);
    return std::string(bytes.begin(), bytes.end());
  }
  template <class Loader>
  void Finish(Loader& loader) {
    ASSERT_TRUE(WaitUntil([&] { return loader.IsLoadingFinished() == 1; }));
  }
  static void ClearExitError() {
    ShowExitErrorBox(nullptr);
    NoteDataFileFailure(nullptr, S_OK);
    kp::platform::TakeRecordedMessageBoxes();
  }
  // The box a failure reported by its owner shows.
  static std::string ReportedBox(HRESULT hr) {
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
    ReportError(KP_HERE, hr);
    ShowExitErrorBox(nullptr);
    std::vector<kp::platform::RecordedMessageBox> boxes = kp::platform::TakeRecordedMessageBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    return boxes.empty() ? std::string() : boxes[0].text;
  }
  std::string Named(const std::string& file, const char* member = nullptr) const {
    std::string where = "file=\"" + DisplayPath(Path(file).c_str()) + "\"";
    if (member) where += "\nmember=\"" + std::string(member) + "\"";
    return where;
  }
};

TEST_F(TextureLoaderTest, EmptyListsFinishAtOnce) {
  CVpakMulTextureLoader vpak;
  EXPECT_EQ(vpak.StartLoading(), S_OK);
  EXPECT_EQ(vpak.IsLoadingFinished(), 1);
  CHob4agMTTextureLoader fourAg;
  fourAg.Init();
  EXPECT_EQ(fourAg.StartLoading(), S_OK);
  EXPECT_EQ(fourAg.IsLoadingFinished(), 1);
}

TEST_F(TextureLoaderTest, VpakListLoadsFindsAndStartsOnlyNewEntries) {
  WriteArchive("QG.vpak",
               {{"titleselectbg.png", MakePng(20, 10)}, {"titleselectlogo.png", MakePng(5, 7)}});
  CVpakMulTextureLoader loader;
  loader.Init();
  ASSERT_EQ(loader.AddTexture("QG.vpak", "titleselectbg.png", 1), S_OK);
  ASSERT_EQ(loader.StartLoading(), S_OK);
  Finish(loader);
  STextureLoadEntry* bg = loader.FindTexture("QG.vpak", "titleselectbg.png");
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg, loader.GetTextureEntry(0));
  EXPECT_EQ(bg->loaded, 1u);
  EXPECT_EQ(bg->pair.size[0], 20u);
  EXPECT_EQ(bg->pair.size[1], 10u);
  ASSERT_NE(bg->pair.video, nullptr);
  EXPECT_EQ(bg->pair.video->GsGetWidth(), 32u);
  EXPECT_EQ(ReadTexture32(bg->pair.system)[1], ColourArgb(1, 0));
  EXPECT_EQ(loader.FindTexture("QG.vpak", "TitleSelectBg.png"), nullptr);  // bytes, not case
  EXPECT_EQ(loader.FindTexture("qg.vpak", "titleselectbg.png"), nullptr);

  // More entries after the start: only they are started; create flag 0 keeps
  // the picture in the system texture.
  CVTexture* video = bg->pair.video;
  ASSERT_EQ(loader.AddTexture("QG.vpak", "titleselectlogo.png", 0), S_OK);
  ASSERT_EQ(loader.StartLoading(), S_OK);
  EXPECT_EQ(bg->job, THREAD_JOB_NO_HANDLE);
  Finish(loader);
  STextureLoadEntry* logo = loader.GetTextureEntry(1);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->loaded, 1u);
  EXPECT_EQ(logo->pair.video, nullptr);
  EXPECT_EQ(logo->pair.size[0], 5u);
  EXPECT_EQ(loader.GetTextureEntry(2), nullptr);

  // A picture arriving for an entry that has its video texture refreshes it.
  const UINT textures = g_Graphics.GetTextureCount();
  bg->started = 0;
  bg->loaded = 0;
  ASSERT_EQ(loader.StartLoading(), S_OK);
  Finish(loader);
  EXPECT_EQ(bg->pair.video, video);
  EXPECT_EQ(g_Graphics.GetTextureCount(), textures);

  loader.Release();
  EXPECT_EQ(loader.GetEntryCount(), 0u);
  EXPECT_EQ(g_Graphics.GetTextureCount(), textures - 1);
}

TEST_F(TextureLoaderTest, OpenFailuresEmptyTheListAndLongNamesAreRefused) {
  WriteArchive("QG.vpak", {{"a.png", MakePng(4, 4)}});
  CVpakMulTextureLoader loader;
  ASSERT_EQ(loader.AddTexture("QG.vpak", "a.png", 1), S_OK);
  ASSERT_EQ(loader.AddTexture("QG.vpak", "missing.png", 1), S_OK);
  const HRESULT hr = loader.StartLoading();
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(loader.GetEntryCount(), 0u);

  const std::string longName(260, 'a');
  EXPECT_EQ(loader.AddTexture("QG.vpak", longName.c_str(), 1), E_INVALIDARG);
  EXPECT_EQ(loader.AddTexture(longName.c_str(), "a.png", 1), E_INVALIDARG);
  EXPECT_EQ(loader.GetEntryCount(), 0u);
  CHob4agMTTextureLoader fourAg;
  fourAg.Init();
  EXPECT_EQ(fourAg.AddTexture(longName.c_str(), 0, 1), E_INVALIDARG);
  EXPECT_EQ(fourAg.AddTextureByName("Title.4ag", longName.c_str(), 1), E_INVALIDARG);
  EXPECT_EQ(fourAg.GetEntryCount(), 0u);

  // A loose container that is not there: the list is released.
  ASSERT_EQ(fourAg.AddTexture("nothere.4ag", 0, 1), S_OK);
  EXPECT_TRUE(FAILED(fourAg.StartLoading()));
  EXPECT_EQ(fourAg.GetEntryCount(), 0u);
}

TEST_F(TextureLoaderTest, CancelKeepsEntriesAndTheWorkersPauseState) {
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < 8; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    name += ".png";
    members.push_back({name, MakePng(64, 64)});
  }
  WriteArchive("many.arc", members);
  for (bool pausedBefore : {false, true}) {
    CVpakMulTextureLoader loader;
    for (const auto& m : members)
      ASSERT_EQ(loader.AddTexture("many.arc", m.first.c_str(), 1), S_OK);
    ASSERT_EQ(loader.StartLoading(), S_OK);
    if (pausedBefore) g_ThreadWorker.Pause();
    loader.CancelLoading();
    EXPECT_EQ(g_ThreadWorker.IsPaused(), pausedBefore);
    EXPECT_EQ(loader.GetEntryCount(), members.size());
    for (size_t i = 0; i < members.size(); ++i)
      EXPECT_EQ(loader.GetTextureEntry(i)->job, THREAD_JOB_NO_HANDLE);
    EXPECT_EQ(loader.IsLoadingFinished(), 1);
    g_ThreadWorker.Resume();
  }
}

TEST_F(TextureLoaderTest, FourAgImagesByIndexAndNameInAnArchive) {
  WriteArchive("gd.arc", {{"Title.4ag", Container("Title.4ag", {"skin.png", "atlas.png"})}});
  CHob4agMTTextureLoader loader;
  loader.Init();
  ASSERT_TRUE(loader.SetArchivePath("gd.arc"));
  ASSERT_EQ(loader.AddTexture("Title.4ag", 1, 1), S_OK);
  ASSERT_EQ(loader.AddTextureByName("Title.4ag", "pics\\SKIN.PNG", 1), S_OK);
  ASSERT_EQ(loader.AddTextureByName("Title.4ag", "unknown.png", 0), S_OK);
  EXPECT_EQ(loader.GetTextureEntry(1)->imageIndex, -1);  // found when loading starts
  ASSERT_EQ(loader.StartLoading(), S_OK);
  Finish(loader);
  STextureLoadEntry* atlas = loader.FindTexture("Title.4ag", 1);
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->loaded, 1u);
  EXPECT_EQ(atlas->pair.size[0], 4u);
  EXPECT_NE(atlas->pair.video, nullptr);
  STextureLoadEntry* skin = loader.FindTextureByName("Title.4ag", "pics\\SKIN.PNG");
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->imageIndex, 0);
  EXPECT_EQ(skin->pair.size[0], 3u);
  EXPECT_EQ(loader.FindTextureByName("Title.4ag", "pics\\skin.png"), nullptr);
  STextureLoadEntry* unknown = loader.FindTextureByName("Title.4ag", "unknown.png");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->imageIndex, 0);  // no image of that name: the first
  EXPECT_EQ(unknown->loaded, 1u);
  EXPECT_EQ(unknown->pair.video, nullptr);
  EXPECT_EQ(loader.FindTexture("title.4ag", 1), nullptr);
}

TEST_F(TextureLoaderTest, FourAgLooseFilesResolveNamesAtOnce) {
  const std::string bytes = Container("Menu.4ag", {"one.png", "two.png"});
  Write("Menu.4ag", std::vector<BYTE>(bytes.begin(), bytes.end()));
  CHob4agMTTextureLoader loader;
  loader.Init();
  ASSERT_EQ(loader.AddTextureByName("Menu.4ag", "TWO.png", 1), S_OK);
  EXPECT_EQ(loader.GetTextureEntry(0)->imageIndex, 1);
  EXPECT_STREQ(loader.GetTextureEntry(0)->name, Path("Menu.4ag").c_str());
  EXPECT_TRUE(FAILED(loader.AddTextureByName("Menu.4ag", "three.png", 1)));
  EXPECT_EQ(loader.GetEntryCount(), 1u);
  ASSERT_EQ(loader.StartLoading(), S_OK);
  Finish(loader);
  STextureLoadEntry* two = loader.FindTexture("Menu.4ag", 1);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->pair.size[0], 4u);
  EXPECT_EQ(two->file, INVALID_HANDLE_VALUE);
  EXPECT_NE(two->pair.video, nullptr);
}

// A container that cannot be read fails the start with its own failure,
// not a fixed code, and its file (or archive member) is named.
TEST_F(TextureLoaderTest, FourAgStartFailuresAreTheContainersAndNameIt) {
  std::string bytes = Container("Menu.4ag", {"one.png", "two.png"});
  bytes.resize(64);
  Write("Menu.4ag", bytes);
  UINT size[2] = {};
  const HRESULT expected = Read4agImageSize("Menu.4ag", 1, size);
  ASSERT_TRUE(FAILED(expected));
  CHob4agMTTextureLoader loose;
  loose.Init();
  ASSERT_EQ(loose.AddTexture("Menu.4ag", 1, 1), S_OK);
  const HRESULT hr = loose.StartLoading();
  EXPECT_EQ(hr, expected);
  EXPECT_EQ(loose.GetEntryCount(), 0u);
  EXPECT_NE(ReportedBox(hr).find(Named("Menu.4ag")), std::string::npos);

  WriteArchive("gd.arc", {{"Title.4ag", bytes}});
  CHob4agMTTextureLoader archived;
  archived.Init();
  ASSERT_TRUE(archived.SetArchivePath("gd.arc"));
  ASSERT_EQ(archived.AddTexture("Title.4ag", 1, 1), S_OK);
  const HRESULT inArchive = archived.StartLoading();
  EXPECT_TRUE(FAILED(inArchive));
  EXPECT_NE(inArchive, static_cast<HRESULT>(0x8007000Du));
  EXPECT_NE(ReportedBox(inArchive).find(Named("gd.arc", "Title.4ag")), std::string::npos);
  ClearExitError();
}

// A picture whose job failed: its owner gets the job's failure, with the file
// named; a picture that loaded, or none, gives the owner's own code.
TEST_F(TextureLoaderTest, APictureThatDidNotArriveGivesItsJobsFailureNamed) {
  std::string png = MakePng(8, 8);
  png.resize(png.size() / 2);
  WriteArchive("QG.vpak", {{"good.png", MakePng(4, 4)}, {"cut.png", png}});
  CVpakMulTextureLoader vpak;
  ASSERT_EQ(vpak.AddTexture("QG.vpak", "good.png", 1), S_OK);
  ASSERT_EQ(vpak.AddTexture("QG.vpak", "cut.png", 1), S_OK);
  ASSERT_EQ(vpak.StartLoading(), S_OK);
  Finish(vpak);
  STextureLoadEntry* cut = vpak.FindTexture("QG.vpak", "cut.png");
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->pair.video, nullptr);
  const HRESULT failure = vpak.EntryFailure(cut, E_INVALIDARG);
  EXPECT_TRUE(FAILED(failure));
  EXPECT_NE(failure, E_INVALIDARG);
  EXPECT_NE(ReportedBox(failure).find(Named("QG.vpak", "cut.png")), std::string::npos);
  EXPECT_EQ(vpak.EntryFailure(vpak.FindTexture("QG.vpak", "good.png"), E_INVALIDARG), E_INVALIDARG);
  EXPECT_EQ(vpak.EntryFailure(nullptr, E_INVALIDARG), E_INVALIDARG);

  SPictureSpec broken = Picture(6, 4);
  broken.broken = true;
  Write("Menu.4ag", Build4ag("Menu.4ag", {Picture(3, 2), broken}));
  CHob4agMTTextureLoader fourAg;
  fourAg.Init();
  ASSERT_EQ(fourAg.AddTexture("Menu.4ag", 1, 1), S_OK);
  ASSERT_EQ(fourAg.StartLoading(), S_OK);
  Finish(fourAg);
  STextureLoadEntry* entry = fourAg.FindTexture("Menu.4ag", 1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->pair.video, nullptr);
  const HRESULT fourAgFailure = fourAg.EntryFailure(entry, E_INVALIDARG);
  EXPECT_TRUE(FAILED(fourAgFailure));
  EXPECT_NE(fourAgFailure, E_INVALIDARG);
  const std::string box = ReportedBox(fourAgFailure);
  EXPECT_NE(box.find(Named("Menu.4ag")), std::string::npos) << box;
  EXPECT_EQ(box.find("member="), std::string::npos) << box;
  ClearExitError();
}

// A picture that cannot be opened after an earlier picture's job has failed:
// the list collects the failed job as it lets go, and the box still names
// the picture that could not be opened, not the earlier one nor none.
TEST_F(TextureLoaderTest, AnEarlierFailedJobLeavesTheOpenFailureNamed) {
  WriteArchive("QG.vpak", {{"a.png", MakePng(32, 24)}});
  ASSERT_TRUE(kptest::FlipMemberBytes(m_dir.path() / "QG.vpak", "a.png", std::string::npos, 16));
  LetDataFileFailurePass();
  CVpakMulTextureLoader vpak;
  vpak.Init();
  ASSERT_EQ(vpak.AddTexture("QG.vpak", "a.png", 1), S_OK);
  ASSERT_EQ(vpak.StartLoading(), S_OK);
  STextureLoadEntry* first = vpak.FindTexture("QG.vpak", "a.png");
  ASSERT_NE(first, nullptr);
  // Its job ends (failed) and is left for the list to collect.
  ASSERT_EQ(g_ThreadWorker.WaitJob(first->job), static_cast<DWORD>(TWR_OK));
  ASSERT_EQ(vpak.AddTexture("QG.vpak", "missing.png", 1), S_OK);
  const HRESULT failure = vpak.StartLoading();
  ASSERT_TRUE(FAILED(failure));
  const std::string box = ReportedBox(failure);
  EXPECT_NE(box.find(Named("QG.vpak", "missing.png")), std::string::npos) << box;
  ClearExitError();
}

// An intact picture whose texture the device has no memory for names no
// file; a member cut to half (its header sound, its rest following it) is
// read no further than its end and names archive and member.
TEST_F(TextureLoaderTest, OnlyAPictureThatCannotBeReadIsNamed) {
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  ASSERT_NE(recorder, nullptr);
  const std::string container = Container("Menu.4ag", {"a.png", "b.png"});
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "no memory");
    WriteArchive("gd.arc", {{"Menu.4ag", container}});
    if (cut) {
      ASSERT_TRUE(kptest::HalveArchiveMember(Path("gd.arc"), "Menu.4ag"));
    } else {
      recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);
    }
    LetDataFileFailurePass();
    CHob4agMTTextureLoader fourAg;
    fourAg.Init();
    ASSERT_TRUE(fourAg.SetArchivePath("gd.arc"));
    ASSERT_EQ(fourAg.AddTexture("Menu.4ag", 1, 1), S_OK);
    HRESULT failure = fourAg.StartLoading();
    if (SUCCEEDED(failure)) {
      Finish(fourAg);
      failure = fourAg.EntryFailure(fourAg.FindTexture("Menu.4ag", 1), E_INVALIDARG);
    }
    ASSERT_TRUE(FAILED(failure));
    const std::string box = ReportedBox(failure);
    if (cut) {
      EXPECT_NE(box.find(Named("gd.arc", "Menu.4ag")), std::string::npos) << box;
    } else {
      EXPECT_EQ(failure, D3DERR_OUTOFVIDEOMEMORY);
      EXPECT_EQ(box.find("file="), std::string::npos) << box;
    }
    ClearExitError();
    fourAg.Release();
  }
  recorder->FailCreations(S_OK, 0);
}

// The same for a PNG member of a Vpak list: the set's job reports only that a
// picture failed, so the picture's own code decides whether it is named.
TEST_F(TextureLoaderTest, OnlyAPngThatCannotBeReadIsNamed) {
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  ASSERT_NE(recorder, nullptr);
  enum Damage { kNoMemory, kFlipped, kHalved };
  for (Damage damage : {kNoMemory, kFlipped, kHalved}) {
    SCOPED_TRACE(damage);
    WriteArchive("QG.vpak", {{"bg.png", MakePng(32, 24)}});
    const std::filesystem::path archive = m_dir.path() / "QG.vpak";
    if (damage == kFlipped) {
      ASSERT_TRUE(kptest::FlipMemberBytes(archive, "bg.png", std::string::npos, 16));
    } else if (damage == kHalved) {
      ASSERT_TRUE(kptest::HalveMemberSize(archive, "bg.png"));
    } else {
      recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);
    }
    LetDataFileFailurePass();
    CVpakMulTextureLoader vpak;
    vpak.Init();
    ASSERT_EQ(vpak.AddTexture("QG.vpak", "bg.png", 1), S_OK);
    ASSERT_EQ(vpak.StartLoading(), S_OK);
    Finish(vpak);
    const HRESULT failure = vpak.EntryFailure(vpak.FindTexture("QG.vpak", "bg.png"), E_INVALIDARG);
    ASSERT_TRUE(FAILED(failure));
    EXPECT_NE(failure, E_INVALIDARG);
    const std::string box = ReportedBox(failure);
    if (damage == kNoMemory) {
      EXPECT_EQ(failure, D3DERR_OUTOFVIDEOMEMORY);
      EXPECT_EQ(box.find("file="), std::string::npos) << box;
    } else {
      EXPECT_NE(box.find(Named("QG.vpak", "bg.png")), std::string::npos) << box;
    }
    ClearExitError();
    vpak.Release();
  }
  recorder->FailCreations(S_OK, 0);
}

// A PNG member whose bytes fail (flipped, or its size halved) is named with
// its archive and member by its job's own records, before the list collects
// the job: a picture preloaded and shown later is named when it fails.
TEST_F(TextureLoaderTest, AFailedPngJobNamesArchiveAndMemberWhereItFails) {
  for (bool halved : {false, true}) {
    SCOPED_TRACE(halved ? "size halved" : "bytes flipped");
    WriteArchive("kp7364.bin", {{"sunset_a.png", MakePng(32, 24)}});
    const std::filesystem::path archive = m_dir.path() / "kp7364.bin";
    if (halved) {
      ASSERT_TRUE(kptest::HalveMemberSize(archive, "sunset_a.png"));
    } else {
      ASSERT_TRUE(kptest::FlipMemberBytes(archive, "sunset_a.png", std::string::npos, 16));
    }
    LetDataFileFailurePass();
    ClearLog();
    CVpakMulTextureLoader vpak;
    vpak.Init();
    ASSERT_EQ(vpak.AddTexture("kp7364.bin", "sunset_a.png", 1), S_OK);
    ASSERT_EQ(vpak.StartLoading(), S_OK);
    STextureLoadEntry* entry = vpak.FindTexture("kp7364.bin", "sunset_a.png");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(g_ThreadWorker.WaitJob(entry->job), static_cast<DWORD>(TWR_OK));
    // The picture's failure and the worker's record of its job.
    EXPECT_EQ(CountLogged("file=\"kp7364.bin\", content=\"sunset_a.png\""), 2u);
    vpak.Release();
    LetDataFileFailurePass();
  }
}

}  // namespace
