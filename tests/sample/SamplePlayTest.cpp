// The sample game played headless as a child process on a temporary install
// folder (the program, its libraries and the built data copied in), driven
// by a play script: what the screenshots show, what is saved, what is heard,
// what the log and the message-box record hold, and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/GameRes/ApplicationConfig.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Lib/app/DataFile.h"
#include "sample/SampleInstall.h"
#include "support/LogReader.h"
#include "support/PngFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const char* const kBin = KP_TOOLS_DIR;
const char* const kSource = KP_TEST_SOURCE_DIR;

using sampletest::ReadAll;

// A screenshot as 8-bit RGB rows.
using Picture = kptest::PngPicture;

// PNG bytes held in a string, decoded to RGB.
bool DecodeRgb(const std::string& bytes, Picture* out) {
  return kptest::DecodePng(bytes.data(), bytes.size(), false, out);
}

// A host path as the engine's file layer takes it (backslashes, one at the end).
std::string EnginePath(const fs::path& folder) {
  std::string s = folder.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s + "\\";
}

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// The pixel under a virtual-screen point of a picture of the screen (a
// screenshot is the window's 1024 x 576 picture, Shot checks; a thumbnail
// is smaller).
const uint8_t* Virtual(const Picture& p, int x, int y) {
  return p.At(x * p.width / 1024, y * p.height / 576);
}

bool Near(const uint8_t* rgb, uint32_t colour, int tolerance) {
  const int want[3] = {static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                       static_cast<int>(colour & 0xFF)};
  for (int k = 0; k < 3; ++k)
    if (std::abs(rgb[k] - want[k]) > tolerance) return false;
  return true;
}

// Pixels of a virtual rectangle near the colour.
int CountNear(const Picture& p, int left, int top, int right, int bottom, uint32_t colour,
              int tolerance) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += Near(Virtual(p, x, y), colour, tolerance);
  return n;
}

// A virtual rectangle (left, top, right, bottom) left out of a comparison.
struct Area {
  int left, top, right, bottom;
  bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The mean absolute difference of two screenshots per channel, leaving out
// virtual rectangles.
double MeanDifferenceOutside(const Picture& a, const Picture& b, std::initializer_list<Area> out) {
  if (a.width != 1024 || b.width != 1024 || a.height != 576 || b.height != 576) return 255;
  double sum = 0;
  size_t n = 0;
  for (int y = 0; y < 576; ++y)
    for (int x = 0; x < 1024; ++x) {
      if (std::any_of(out.begin(), out.end(), [&](const Area& r) { return r.Holds(x, y); }))
        continue;
      for (int k = 0; k < 3; ++k) sum += std::abs(a.At(x, y)[k] - b.At(x, y)[k]);
      n += 3;
    }
  return sum / static_cast<double>(n);
}

// What changes with the time a shot is taken at from page 4 on and after a
// load: the figure's cell (blurred, so wider than the figure), the texture
// movie's frame at the top left, and the system tray at the bottom right,
// which shows while the pointer has lately been over it.
constexpr Area kFigure{40, 180, 220, 380};
constexpr Area kBlurredFigure{0, 170, 260, 400};
constexpr Area kTextureMovie{0, 0, 200, 110};
constexpr Area kTray{690, 490, 1010, 566};
// The save and load screens: slot 1's and 2's thumbnails (the figure's cell
// when it was saved) and the lines that change with the time of a save (its
// date and play time), and on the large preview the figure's cell and the
// texture movie's frame.
constexpr Area kSlotThumbnails{48, 76, 176, 236};
constexpr Area kSlotTimes{184, 72, 472, 218};
constexpr Area kPreviewMoving{488, 140, 600, 340};

// The figure of the sprite sequence at the school gate: its blue head and
// its body in one of its two cell colours.
void ExpectFigure(const Picture& p, const char* name) {
  EXPECT_GT(CountNear(p, 70, 180, 190, 280, 0x3050D0, 24), 6000) << name;
  EXPECT_GT(
      CountNear(p, 50, 290, 210, 370, 0x40A050, 24) + CountNear(p, 50, 290, 210, 370, 0xF09030, 24),
      12000)
      << name;
}

class SamplePlay : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path bin(kBin);
    if (!sampletest::SampleBuilt(bin))
      GTEST_SKIP() << "the sample game's data are not built (target sample_game)";
    sampletest::InstallSample(bin, dir_.path());
  }

  // Runs the program with the play script; returns its exit status.
  int Play(const fs::path& script) {
    const fs::path root = dir_.path();
    return sampletest::WaitProgram(sampletest::StartProgram(
        (root / "kp7365.zidir").string(), {},
        sampletest::SampleEnvironment(
            root, {"SDL_VIDEODRIVER=offscreen", "KP_AUTOPLAY=" + script.string(),
                   "KP_AUTOPLAY_SCREENSHOTS=" + (root / "shots").string(),
                   sampletest::ReuseCheckVariable(root / "reuse-check.txt")})));
  }

  // Every frame of the play the device drew only in part, or not again, or
  // presented only in part, or not again, it also drew in full: the pixels
  // were the same each time, and the play reached each kind.
  void ExpectFramesAsDrawnInFull() const {
    const sampletest::ReuseReport report =
        sampletest::ReadReuseReport(dir_.path() / "reuse-check.txt");
    ASSERT_TRUE(report.read) << report.text;
    EXPECT_EQ(report.differ, 0u) << report.differences;
    EXPECT_GT(report.leftOut, 0u) << report.text;
    EXPECT_GT(report.drawnInPart, 0u) << report.text;
    EXPECT_GT(report.presentsLeftOut, 0u) << report.text;
  }

  // The saves the sample ships (sample/saves.script, played at build time)
  // as the install folder's Savedata.
  void InstallShippedSaves() {
    const fs::path shipped = fs::path(kBin) / "sample_saves";
    ASSERT_TRUE(fs::exists(shipped / "kp7365-trial-a-0001.bin"))
        << "the shipped saves are not built (target sample_saves)";
    fs::copy(shipped, dir_.path() / "Savedata", fs::copy_options::recursive);
  }

  // Plays sample/SCRIPT to the title's exit item: exit status 0, no error in
  // the log, no message box.
  void PlayToTheEnd(const char* script) {
    // A save's comment dialog is a GTK window: it needs an X display (the
    // test's own virtual one).
    ASSERT_NE(std::getenv("DISPLAY"), nullptr)
        << "runs under a virtual X display (tests/CMakeLists.txt)";
    const int status = Play(fs::path(kSource) / "sample" / script);
    if (const char* keep = std::getenv("KP_SAMPLE_SHOTS")) {
      fs::create_directories(keep);
      for (const auto& shot : fs::directory_iterator(dir_.path() / "shots"))
        fs::copy_file(shot.path(), fs::path(keep) / shot.path().filename(),
                      fs::copy_options::overwrite_existing);
    }
    const kptest::LogContents log = Log();
    ASSERT_TRUE(log.ok) << log.error;
    ASSERT_EQ(status, 0) << Errors(log) << Boxes();
    EXPECT_EQ(Errors(log), "");
    EXPECT_EQ(Boxes(), "");
    ExpectFramesAsDrawnInFull();
  }

  // The system file and the global file of the play read back under the
  // sample's own configuration (its characters size both); released by
  // ReleaseGlobalFiles.
  void ReadGlobalFiles() {
    ASSERT_TRUE(SetDataFolder(EnginePath(dir_.path() / "data").c_str()));
    ASSERT_EQ(LoadApplicationConfig(), S_OK);
    EXPECT_EQ(
        ReadSystemFile(Save("kp7365-trial-Sys.bin").c_str(), &g_GameSystemInf, &g_KeyAssignInfo),
        S_OK);
    ASSERT_EQ(InitScenarioVariables(), S_OK);  // the sample's definitions name the globals
    GetReadTextFlags()->Clear();
    EXPECT_EQ(ReadGlobalSaveFile(Save("kp7365-trial-0000.bin").c_str()), S_OK);
  }
  static void ReleaseGlobalFiles() {
    ReleaseScenarioVariables();
    ReleaseGameGlobal();
  }

  kptest::LogContents Log() const { return kptest::ReadLogFile(dir_.path() / "kp7365-zidir.log"); }

  // Every error record of the log, one a line.
  static std::string Errors(const kptest::LogContents& log) {
    std::string out;
    for (const kptest::LogRecord& r : log.records)
      if (r.levelField == 0)
        out += r.path + "(" + std::to_string(r.line) + "): " + r.message + "\n";
    return out;
  }

  Picture Shot(const char* name) const {
    Picture p;
    EXPECT_TRUE(kptest::ReadPng(dir_.path() / "shots" / (std::string(name) + ".png"), false, &p))
        << name;
    // The window's 1024 x 576 client area, not the 1024 x 768 back buffer.
    EXPECT_EQ(p.width, 1024) << name;
    EXPECT_EQ(p.height, 576) << name;
    return p;
  }

  // The screenshot against tests/sample/golden/NAME.png by the mean
  // difference of its samples (written anew with KP_UPDATE_GOLDEN=1): effects
  // that move (particles, a wave) differ a little from run to run.
  void ExpectGolden(const char* name, double most, std::initializer_list<Area> out = {}) const {
    const Picture shot = Shot(name);
    ASSERT_EQ(shot.channels, 3) << name;
    const fs::path stored = golden::SourceRoot() / "tests" / "sample" / "golden" /
                            ("play_" + std::string(name) + ".png");
    const char* update = std::getenv("KP_UPDATE_GOLDEN");
    if (update != nullptr && *update == '1') {
      std::vector<DWORD> pixels(size_t(shot.width) * shot.height);
      for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) pixels[size_t(y) * shot.width + x] = shot.Rgb(x, y);
      ASSERT_TRUE(golden::WritePng(stored, pixels, UINT(shot.width), UINT(shot.height)));
      return;
    }
    std::vector<DWORD> pixels;
    UINT width = 0, height = 0;
    ASSERT_TRUE(golden::ReadPng(stored, &pixels, &width, &height)) << stored;
    Picture want;
    want.width = int(width);
    want.height = int(height);
    want.channels = 3;
    for (DWORD p : pixels)
      for (int shift : {16, 8, 0}) want.samples.push_back(uint8_t(p >> shift & 0xFF));
    EXPECT_LT(MeanDifferenceOutside(shot, want, out), most) << name << " against " << stored;
  }

  // Whether the audio written while playing holds sound.
  bool Heard() const {
    const std::string raw = ReadAll(dir_.path() / "audio.raw");
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
      if (raw[i] != 0 || raw[i + 1] != 0) return true;
    return false;
  }

  std::string Boxes() const { return ReadAll(dir_.path() / "shots" / "message-boxes.txt"); }
  std::string Dialogs() const { return ReadAll(dir_.path() / "shots" / "dialogs.txt"); }

  fs::path Save(const char* name) const { return dir_.path() / "Savedata" / name; }

  kptest::TempDir dir_;
};

// Start-up, logo, title, the title's pop-up menu and its exit item.
TEST_F(SamplePlay, StartsToTheTitleAndEndsFromIt) {
  ASSERT_EQ(Play(fs::path(kSource) / "tests" / "sample" / "title.script"), 0);
  const kptest::LogContents log = Log();
  ASSERT_TRUE(log.ok) << log.error;
  EXPECT_EQ(Errors(log), "");
  EXPECT_EQ(Boxes(), "");
  ExpectFramesAsDrawnInFull();

  const Picture logo = Shot("logo");
  EXPECT_TRUE(Near(Virtual(logo, 100, 100), 0xFFFFFF, 8));
  EXPECT_GT(CountNear(logo, 422, 150, 602, 330, 0xF08020, 60), 1000);  // the orange disc
  const Picture title = Shot("title");
  EXPECT_TRUE(Near(Virtual(title, 10, 10), 0x20306A, 24));            // the evening sky
  EXPECT_TRUE(Near(Virtual(title, 390, 370), 0x283060, 12));          // "new game", normal
  EXPECT_TRUE(Near(Virtual(title, 390, 424), 0x283060, 12));          // "load", normal
  EXPECT_GT(CountNear(title, 375, 360, 648, 414, 0xFFFFFF, 40), 80);  // its white label
  const Picture exit = Shot("title_exit");
  EXPECT_TRUE(Near(Virtual(exit, 390, 505), 0xF0C0D0, 12));  // "exit", hovered
  EXPECT_TRUE(Near(Virtual(exit, 390, 370), 0x283060, 12));
  // The pop-up menu in the bottom right corner: its light entries.
  EXPECT_GT(CountNear(Shot("title_menu"), 824, 400, 1024, 576, 0xF4F4FC, 24), 8000);
  // The title music plays.
  EXPECT_TRUE(Heard());
  EXPECT_TRUE(fs::exists(Save("kp7365-trial-Sys.bin")));
  EXPECT_TRUE(fs::exists(Save("kp7365-trial-0000.bin")));
}

// The sample's path is played in three tests, each from the title: from a
// new game to the first save and its load, and from the save the sample
// ships in slot 1 (sample/saves.script, page 4) on through the effect tasks
// and through the end and the extras. KP_SAMPLE_SHOTS=DIR keeps a play's
// screenshots there.

// Logo, title, pages 1 to 4 with their effects, movies, sprites and 3D
// scene, the save to slot 1 and its load (sample/play_opening.script).
TEST_F(SamplePlay, PlaysTheOpening) {
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd("play_opening.script"));
  // The save asked for a comment; the play script took the offered one. Its
  // caption names the slot and the title of the game being saved (the
  // record is UTF-8).
  const std::string dialogs = Dialogs();
  const std::string comment =
      reinterpret_cast<const char*>(u8"template=163\tNo.01 - 夕暮れの約束　朝の校門\t");
  EXPECT_EQ(dialogs.rfind(comment, 0), 0u) << dialogs;
  EXPECT_EQ(std::count(dialogs.begin(), dialogs.end(), '\n'), 1) << dialogs;
  EXPECT_NE(dialogs.find("\tanswer=1\n"), std::string::npos) << dialogs;

  const Picture title = Shot("title");
  EXPECT_TRUE(Near(Virtual(title, 390, 370), 0x283060, 12));
  // Movies: the full-screen movie fills the view (its opening shot: the
  // game's title in light letters over the dusk sky, the hills' dark
  // outline below); after the load the texture movie plays again in the
  // top-left corner at alpha 200 over the morning sky (blurred with the
  // page): its dusk sky across the corner, up to its edge, and Misaki's dress
  // where the pan has her.
  const Picture movie = Shot("movie");
  EXPECT_GT(CountNear(movie, 0, 0, 1024, 150, 0x2C2240, 24), 100000);
  EXPECT_GT(CountNear(movie, 280, 230, 744, 320, 0xE0D8D0, 48), 3000);
  EXPECT_GT(CountNear(movie, 0, 540, 1024, 576, 0x201830, 24), 25000);
  const Picture movtex = Shot("movtex_loaded");
  EXPECT_GT(CountNear(movtex, 4, 25, 188, 40, 0x4F486A, 24), 2000);
  EXPECT_EQ(CountNear(movtex, 200, 25, 240, 40, 0x4F486A, 24), 0);
  EXPECT_GT(CountNear(movtex, 40, 40, 150, 90, 0xBE7A9A, 32), 300);
  // Text in the message window (white glyphs over the dark skin), Misaki's
  // dress where her picture stands (its foot at x 512).
  const Picture page1 = Shot("page1");
  EXPECT_GT(CountNear(page1, 0, 288, 1024, 576, 0xFFFFFF, 40), 300);
  const Picture misaki = Shot("misaki");
  EXPECT_GT(CountNear(misaki, 412, 200, 612, 576, 0xE07090, 40), 500);
  // Her line carries a reading in ruby, 「きょう」 in small letters over
  // 「今日」 (the seventh and eighth characters), between the name window and
  // the line.
  EXPECT_GT(CountNear(misaki, 286, 404, 338, 416, 0xFFFFFF, 40), 40);
  EXPECT_EQ(CountNear(misaki, 130, 404, 280, 416, 0xFFFFFF, 40), 0);  // none over 「おはよう！」
  ExpectGolden("misaki", 3.0, {kFigure, kTextureMovie, kTray});
  // The message window stands at its skin's default size, 800 x 160 at
  // (112, 400): its dark grey fills the box.
  EXPECT_GT(CountNear(misaki, 130, 420, 900, 550, 0x5E6163, 24), 70000);
  // The page after loading is the page that was saved.
  // The figure stands by the gate before the save and after the load; its
  // cell depends on the time, so the pictures are compared outside it.
  ExpectFigure(Shot("figure"), "figure");
  ExpectFigure(Shot("after_load"), "after_load");
  EXPECT_LT(MeanDifferenceOutside(Shot("before_save"), Shot("after_load"), {kFigure}), 4.0);
  // The 3D scene at the gate: the red box right of the middle, the green
  // floor near it and the floor far off in the pale fog; the same box again
  // after the load.
  const Picture scene = Shot("scene3d");
  EXPECT_GT(CountNear(scene, 770, 60, 870, 130, 0xD04030, 8), 6000);
  EXPECT_TRUE(Near(Virtual(scene, 980, 190), 0x50A060, 16));
  EXPECT_TRUE(Near(Virtual(scene, 800, 14), 0xC0C8D8, 24));
  EXPECT_GT(CountNear(Shot("after_load"), 770, 60, 870, 130, 0xD04030, 8), 6000);
  // The load screen writes slot 1's text in the label colour the play set.
  EXPECT_GT(CountNear(Shot("slot_label"), 0, 60, 1024, 220, 0xF0D040, 40), 30);
  // Left on the load question focuses its check box: its box and label turn
  // the focus's gold on a band (unfocused they are #D0D4F0 on the
  // question's face).
  const Picture question = Shot("load_question_check");
  EXPECT_TRUE(Near(Virtual(question, 403, 286), 0xFFE080, 8));
  EXPECT_GT(CountNear(question, 400, 278, 626, 295, 0xFFE080, 24), 100);
  ExpectGolden("load_question_check", 3.0, {kSlotThumbnails, kSlotTimes, kPreviewMoving});
  // The page's pop-up menu hides what it covers: its entries keep their own
  // colour over the message window.
  EXPECT_GT(CountNear(Shot("page_menu"), 824, 400, 1024, 576, 0xF4F4FC, 4), 25000);
  ExpectGolden("page_menu", 4.0, {kBlurredFigure, kTextureMovie});
  EXPECT_TRUE(Heard());

  // Screen and scene effects: the flash at its peak over the scene; snow over
  // page 2; the endless blur and a wave over page 4 before the save, and both
  // made again by the load, so that the two blurred pages are equal.
  const Picture flash = Shot("flash");
  EXPECT_TRUE(Near(Virtual(flash, 100, 100), 0xFFFFFF, 8));
  ExpectGolden("flash", 2.0);
  ExpectGolden("snow", 6.0);
  EXPECT_LT(MeanDifferenceOutside(Shot("blur_saved"), Shot("blur_loaded"),
                                  {kBlurredFigure, kTextureMovie, kTray}),
            4.0);
  for (const char* name : {"blur_saved", "blur_loaded", "wave_saved", "wave_loaded"})
    ExpectGolden(name, 4.0, {kBlurredFigure, kTextureMovie, kTray});

  // Slot 1: its digest, its header and both thumbnails (PNG pictures after
  // the header, each behind its length), which show the saved page.
  const std::string slot = Save("kp7365-trial-a-0001.bin").string();
  EXPECT_EQ(VerifySlotFileAt(slot.c_str()), S_OK);
  SSlotHeader header{};
  EXPECT_EQ(ReadSlotHeaderAt(slot.c_str(), &header, nullptr, nullptr), S_OK);
  EXPECT_EQ(header.labelColor, 0xF0D040u);
  const std::string file = ReadAll(slot);
  ASSERT_GT(file.size(), 181u);
  const uint32_t smallLength = Le32(file, 173);
  ASSERT_LT(181u + smallLength, file.size());
  const uint32_t largeLength = Le32(file, 177 + smallLength);
  ASSERT_LE(181u + smallLength + largeLength, file.size());
  Picture small, large;
  ASSERT_TRUE(DecodeRgb(file.substr(177, smallLength), &small));
  ASSERT_TRUE(DecodeRgb(file.substr(181 + smallLength, largeLength), &large));
  EXPECT_EQ(small.width, 128);
  EXPECT_EQ(small.height, 72);
  EXPECT_EQ(large.width, 512);
  EXPECT_EQ(large.height, 288);
  // Misaki's dress in the middle of the large one.
  EXPECT_GT(CountNear(large, 412, 200, 612, 400, 0xE07090, 40), 500);
  // The system file and the global file read back under the sample's own
  // configuration (its characters size both); the global file holds the
  // read-text flags of the lines played (text ids 1 to 3 of "main").
  ASSERT_NO_FATAL_FAILURE(ReadGlobalFiles());
  for (DWORD id : {1u, 2u, 3u}) EXPECT_TRUE(GetReadTextFlags()->IsSet("main", id)) << id;
  EXPECT_TRUE(IsCgViewed(4));  // background 5, registered for the extras
  ReleaseGlobalFiles();
}

// From the shipped save: petals over page 5, the picture sequence under
// page 6, the overlay animation over page 7 and its save to slot 2 and load
// (sample/play_effects.script).
TEST_F(SamplePlay, PlaysTheEffectsFromTheShippedSave) {
  ASSERT_NO_FATAL_FAILURE(InstallShippedSaves());
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd("play_effects.script"));
  // The save to slot 2 asked for a comment, which the play took.
  const std::string dialogs = Dialogs();
  const std::string comment =
      reinterpret_cast<const char*>(u8"template=163\tNo.02 - 夕暮れの約束　朝の校門\tanswer=1\n");
  EXPECT_EQ(dialogs, comment);
  EXPECT_EQ(VerifySlotFileAt(Save("kp7365-trial-a-0002.bin").c_str()), S_OK);
  // The save screen after it shows slot 2's picture large and whole, its
  // right third with the page's message window among it, beside the slots.
  const Picture saved = Shot("slot2_saved");
  EXPECT_GT(CountNear(saved, 830, 340, 1000, 420, 0x796B62, 12), 4000);
  ExpectGolden("slot2_saved", 4.0, {kSlotThumbnails, kSlotTimes, kPreviewMoving});

  // Effect tasks: petals over page 5; the picture sequence ends on the
  // hill (its lower field at the bottom left, Misaki kept); the overlay
  // animation over page 7 before the save to slot 2 and after its load.
  ExpectGolden("petals", 6.0, {kTextureMovie});
  const Picture sequenceEnd = Shot("fullanm_end");
  EXPECT_GT(CountNear(sequenceEnd, 0, 470, 100, 576, 0x508848, 24), 5000);
  EXPECT_GT(CountNear(sequenceEnd, 412, 200, 612, 400, 0xE07090, 40), 500);
  ExpectGolden("fullanm_end", 4.0, {kTextureMovie});
  EXPECT_LT(MeanDifferenceOutside(Shot("anime_saved"), Shot("anime_loaded"),
                                  {kFigure, kTextureMovie, kTray}),
            4.0);
  ExpectGolden("anime_loaded", 4.0, {kFigure, kTextureMovie, kTray});
}

// From the shipped save, fast-forwarded to the choice: the place selection,
// the battle, the staff roll, the title again and the extras
// (sample/play_ending.script).
TEST_F(SamplePlay, PlaysTheEndFromTheShippedSave) {
  ASSERT_NO_FATAL_FAILURE(InstallShippedSaves());
  ASSERT_NO_FATAL_FAILURE(PlayToTheEnd("play_ending.script"));
  EXPECT_EQ(Dialogs(), "");
  // The title after the return is the first title but for its menu, which
  // now shows the extras item third (its white label), the four items
  // apart from one another above the screen's bottom.
  const Picture titleAgain = Shot("title_again");
  EXPECT_LT(MeanDifferenceOutside(Shot("title"), titleAgain, {{375, 333, 648, 549}}), 2.0);
  EXPECT_GT(CountNear(titleAgain, 375, 441, 648, 495, 0xFFFFFF, 40), 80);
  for (int y : {333, 387, 441, 495})
    EXPECT_TRUE(Near(Virtual(titleAgain, 390, y + 10), 0x283060, 12)) << y;
  // The place selection in its place mode: four rows with their shadows,
  // the fourth (the library) focused with its yellow label and marker.
  const Picture place = Shot("select_place");
  EXPECT_GT(CountNear(place, 540, 350, 640, 382, 0xFFE060, 40), 100);
  EXPECT_GT(CountNear(place, 436, 345, 470, 385, 0xFFD040, 40), 200);
  EXPECT_GT(CountNear(place, 707, 140, 717, 410, 0x000000, 8), 1500);
  // The toggle button under the face card is whole: its frame's left edge at
  // the screen's edge; the face is Ren's, his hair as in the story.
  EXPECT_GT(CountNear(place, 0, 550, 6, 566, 0xFFFFFF, 24), 40);
  EXPECT_TRUE(Near(Virtual(place, 58, 452), 0xA07040, 16));
  // The rows' highlight blinks by the clock: left out of the comparison (the
  // rows, their shadows, labels and marker are checked above).
  ExpectGolden("select_place", 3.0, {{465, 120, 725, 410}});
  // After it the dusk comes back for its lines: the hill, Misaki (her pink
  // dress) and Ren (his blue) over it, then the page that tells how to
  // fight, three lines in the window.
  const Picture placeLine = Shot("place_line");
  EXPECT_GT(CountNear(placeLine, 0, 390, 100, 450, 0x70A060, 16), 4000);
  EXPECT_GT(CountNear(placeLine, 280, 150, 440, 400, 0xE07090, 24), 20000);
  EXPECT_GT(CountNear(placeLine, 600, 150, 760, 400, 0x4060A0, 32), 20000);
  EXPECT_GT(CountNear(placeLine, 130, 420, 900, 450, 0xFFFFFF, 40), 300);
  const Picture help = Shot("battle_help");
  for (int row : {420, 448, 476})
    EXPECT_GT(CountNear(help, 130, row, 900, row + 28, 0xFFFFFF, 40), 300) << row;
  ExpectGolden("battle_help", 2.0);
  // The battle: its gauge's frame and the shots' star over the centre while
  // casting; the white of the win over the whole screen (the play waits for
  // it over the darkest tree).
  const Picture casting = Shot("battle_casting");
  EXPECT_GT(CountNear(casting, 20, 462, 770, 466, 0xA0B8E0, 24), 1000);
  EXPECT_GT(CountNear(casting, 412, 188, 612, 388, 0xFFF8C0, 16), 5000);
  EXPECT_GT(CountNear(Shot("battle_won"), 0, 0, 1024, 576, 0xFFFFFF, 64), 560000);
  // The staff roll: white lines left of the middle over the dusk sky (their
  // rows' text in the first 144 pixels), their reflection right of them,
  // whole on the screen.
  const Picture roll = Shot("staff_roll");
  EXPECT_GT(CountNear(roll, 272, 0, 416, 576, 0xFFFFFF, 40), 300);
  EXPECT_EQ(CountNear(roll, 416, 0, 1024, 576, 0xFFFFFF, 40), 0);
  EXPECT_GT(CountNear(roll, 0, 0, 300, 300, 0x30284A, 40), 20000);
  ExpectGolden("staff_roll", 4.0);
  // The extras. The gallery: the gate and the hill open (the hill's green),
  // the station locked, the tower's cell pointed by its frame.
  const Picture gallery = Shot("extras_gallery");
  EXPECT_GT(CountNear(gallery, 400, 164, 518, 190, 0x70A060, 16), 2500);
  EXPECT_GT(CountNear(gallery, 534, 102, 654, 192, 0x303848, 8), 8000);
  EXPECT_GT(CountNear(gallery, 668, 100, 792, 194, 0xFFE0A0, 24), 800);
  // The viewer scrolled the tall tower to its top: the night sky above the
  // tower's dark shaft, the viewer's buttons at the bottom right.
  const Picture viewer = Shot("extras_viewer");
  EXPECT_GT(CountNear(viewer, 0, 0, 300, 40, 0x182040, 12), 10000);
  EXPECT_GT(CountNear(viewer, 345, 210, 395, 570, 0x201828, 8), 17000);
  EXPECT_EQ(CountNear(viewer, 345, 0, 395, 190, 0x201828, 8), 0);
  EXPECT_GT(CountNear(viewer, 968, 538, 1001, 560, 0x283060, 8), 300);
  // The music room: track 4 marked playing, its tab current.
  const Picture music = Shot("extras_music");
  EXPECT_GT(CountNear(music, 107, 203, 387, 228, 0xFFE0A0, 24), 600);
  EXPECT_EQ(CountNear(music, 107, 163, 387, 188, 0xFFE0A0, 24), 0);
  EXPECT_GT(CountNear(music, 405, 558, 514, 576, 0xC04060, 8), 1000);
  // Its second list: the marks number the tracks by their music, 21 to 36,
  // and the list button reads which list of two shows.
  const Picture secondList = Shot("extras_music_list2");
  EXPECT_GT(CountNear(secondList, 363, 88, 385, 106, 0x604070, 8), 150);
  ExpectGolden("extras_music_list2", 2.0);
  // The memories, their tab current (left by Escape afterwards).
  EXPECT_GT(CountNear(Shot("extras_memory"), 286, 558, 395, 576, 0xC04060, 8), 1000);
  // Memory 1 replayed: the morning gate and its line in the window.
  const Picture replay = Shot("extras_replay");
  EXPECT_TRUE(Near(Virtual(replay, 990, 10), 0x80B8F0, 24));
  EXPECT_GT(CountNear(replay, 112, 400, 912, 560, 0xFFFFFF, 40), 300);

  // The gallery's pictures of the play: the gate, the hill and the tower,
  // not the station; memory 1 replayed, the others only unlocked.
  ASSERT_NO_FATAL_FAILURE(ReadGlobalFiles());
  for (DWORD picture : {0u, 1u, 3u}) EXPECT_TRUE(IsCgViewed(picture)) << picture;
  EXPECT_FALSE(IsCgViewed(2));
  EXPECT_TRUE(IsMemoryReplayed(0));
  EXPECT_FALSE(IsMemoryReplayed(1));
  EXPECT_TRUE(IsMemoryUnlocked(5));
  ReleaseGlobalFiles();
}

}  // namespace
