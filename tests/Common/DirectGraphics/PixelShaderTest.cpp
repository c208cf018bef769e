// The shader table loaded from "sh.bin" (written with the shbin tool): all five
// or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Common/DirectGraphics/GraphicsTestSupport.h"
#include "Common/DirectGraphics/PixelShader.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "support/TempDir.h"

namespace {

// Exercises the loading of a five-entry shader table and of single named shaders on a recording
// device, with the archive built by a command-line tool in a temporary folder. The fixture points
// the data folder at that temporary folder, and on the way out empties the table and puts the old
// folder back. ProgramOf tells shaders apart by the program name found 8 bytes into the function
// blob they give back. Loose files in an sh folder beside sh.bin stand in for archive members,
// which is how damaged bytes reach the loader.
std::string ProgramOf(IDirect3DPixelShader9* shader) {
  if (!shader) return "(null)";
  UINT size = 0;
  if (FAILED(shader->GetFunction(nullptr, &size))) return "(no function)";
  std::vector<BYTE> blob(size);
  // The name begins at offset 8, so a blob must have at least 9 bytes before that offset can be
  // read.
  if (FAILED(shader->GetFunction(blob.data(), &size)) || size < 9) return "(no function)";
  return reinterpret_cast<const char*>(blob.data() + 8);
}

class PixelShaderTest : public graphics_test::RecordingGraphicsTest {
 protected:
  void SetUp() override {
    RecordingGraphicsTest::SetUp();
    ASSERT_EQ(CreateDevice(), S_OK);
    device = graphics.GetDevice();
    // The data folder is set through free functions and outlives the fixture, so the old value is
    // kept for TearDown.
    savedDataFolder = GetDataFolder();
    ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  }
  void TearDown() override {
    // The table holds shaders made on this test's device, so it is emptied before the base class
    // tears down.
    ReleasePixelShaders();
    SetDataFolder(savedDataFolder.c_str());
    RecordingGraphicsTest::TearDown();
  }
  // Writes sh.bin with the tool: the standard members, or the given pairs.
  void BuildArchive(const std::string& pairs = "") {
    // Pairs have the form member=program and are separated by blanks; with none, the tool writes
    // its standard members. A failed ASSERT here returns from this helper only, and the calling
    // test goes on.
    ASSERT_EQ(kptest::RunTool("shbin create " + (dir.path() / "sh.bin").string() + " " + pairs +
                              " 2>/dev/null"),
              0);
  }
  void ExpectTableEmpty() {
    // Numbers 0 and 6 lie outside 1 to 5 and fall back to the first entry, so they give null only
    // when that entry is empty too.
    for (DWORD n = 0; n <= 6; ++n) EXPECT_EQ(GetPixelShader(n), nullptr) << n;
  }

  kptest::TempDir dir;
  std::string savedDataFolder;
  IDirect3DDevice9* device = nullptr;
};

TEST_F(PixelShaderTest, AllFiveLoadAndNumbersPickThem) {
  BuildArchive();
  ExpectTableEmpty();
  ASSERT_EQ(LoadPixelShaders(device), S_OK);
  const char* const programs[] = {"texture", "grayscale", "sepia", "chroma", "negpos"};
  for (DWORD n = 1; n <= 5; ++n) EXPECT_EQ(ProgramOf(GetPixelShader(n)), programs[n - 1]);
  // Any other number gives the first entry.
  EXPECT_EQ(GetPixelShader(0), GetPixelShader(1));
  EXPECT_EQ(GetPixelShader(6), GetPixelShader(1));
  EXPECT_EQ(GetPixelShader(0xFFFFFFFFu), GetPixelShader(1));
  // Member names count from 0 while shader numbers count from 1: name 2 belongs to shader 3. Past
  // the end there is no fallback, only null.
  EXPECT_STREQ(GetPixelShaderMemberName(2), "sepia_1_1.pso");
  EXPECT_EQ(GetPixelShaderMemberName(5), nullptr);

  // Loading again replaces the table.
  ASSERT_EQ(LoadPixelShaders(device), S_OK);
  // Five creations for each of the two loads.
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::CreatePixelShader).size(), 10u);
  ReleasePixelShaders();
  ExpectTableEmpty();

  // The movie renderers' members come from the same archive.
  IDirect3DPixelShader9* shader = nullptr;
  // A single load works while the table is empty, and its reference belongs to the caller, hence
  // the Release below.
  ASSERT_EQ(LoadPixelShader(device, &shader, "chromaNA_2_0.pso"), S_OK);
  EXPECT_EQ(ProgramOf(shader), "chromaNA");
  shader->Release();
}

TEST_F(PixelShaderTest, MissingMemberLeavesNoShaderLoaded) {
  BuildArchive(
      "TextureStd_2_0.pso=texture sepia_1_1.pso=sepia ChromaStd_2_0.pso=chroma "
      "negpos_1_1.pso=negpos");
  recorder->ClearCalls();
  const HRESULT hr = LoadPixelShaders(device);
  EXPECT_TRUE(FAILED(hr));
  // The first entry was created, then released again with the rest.
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::CreatePixelShader).size(), 1u);
  ExpectTableEmpty();
  // grayscale.pso, at index 1, was left out of the archive. The load stops there and logs that
  // index once.
  EXPECT_EQ(graphics_test::CountLines("error : param=0x00000001, (0n1)"), 1u);
}

TEST_F(PixelShaderTest, DamagedMembersAreJudgedByTheDevice) {
  BuildArchive();
  struct Case {
    const char* member;
    std::string bytes;
    int index;
  };
  // The explicit lengths 20 and 16 keep the embedded zero bytes, where a plain C string would end
  // at the first one. The index is the member's zero-based place in the table and is what the log
  // line must show.
  const Case cases[] = {
      {"sepia_1_1.pso", std::string("KPPS\x01\0\0\0nonsense\0\0\0\0", 20), 2},
      {"negpos_1_1.pso", "KPP", 4},  // shorter than any shader
      {"grayscale.pso", "", 1},
      {"TextureStd_2_0.pso", std::string("KPPS\x02\0\0\0texture\0", 16), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // A loose file in the archive's folder takes the member's place.
    const auto loose = dir.write(std::string("sh/") + c.member, c.bytes);
    graphics_test::Lines().clear();
    EXPECT_EQ(LoadPixelShaders(device), D3DERR_INVALIDCALL);
    ExpectTableEmpty();
    // Index 2 gives "error : param=0x00000002, (0n2)"; the fixed zeros leave room for one digit.
    const std::string line = "error : param=0x0000000" + std::to_string(c.index) + ", (0n" +
                             std::to_string(c.index) + ")";
    EXPECT_EQ(graphics_test::CountLines(line), 1u);
    // A file left behind would stop the next load early: the one at index 2 would hide the case at
    // index 4.
    std::filesystem::remove(loose);
  }
  // With the loose files gone the archive loads again.
  EXPECT_EQ(LoadPixelShaders(device), S_OK);
}

// A member one byte short, or with bytes after its shader, is refused as
// damaged and named, though the zero bytes after a short member would
// complete its shader.
TEST_F(PixelShaderTest, AMemberTheShaderDoesNotSpanWholeIsDamaged) {
  BuildArchive();
  std::vector<BYTE> blob;
  ASSERT_TRUE(KpMakePixelShaderBlob("textureConst", &blob));
  const std::string whole(blob.begin(), blob.end());
  // If the blob has the 24 bytes that the tool lists for textureConst, these cases are 23 and 28
  // bytes long.
  const std::string cases[] = {whole.substr(0, whole.size() - 1), whole + std::string(4, '\0')};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    const auto loose = dir.write("sh/texture_2_0.pso", bytes);
    // An earlier failure is taken out first, so that the one read below comes from this load.
    TakeAnyDataFileFailure();
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(LoadPixelShader(device, &shader, "texture_2_0.pso"), KP_E_BROKEN_DATA);
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(TakeDataFileFailure(KP_E_BROKEN_DATA).member, "texture_2_0.pso");
    std::filesystem::remove(loose);
  }
  IDirect3DPixelShader9* shader = nullptr;
  // The whole shader goes through the same loose-file route and loads, so the refusals above come
  // from the length.
  const auto loose = dir.write("sh/texture_2_0.pso", whole);
  ASSERT_EQ(LoadPixelShader(device, &shader, "texture_2_0.pso"), S_OK);
  shader->Release();
  std::filesystem::remove(loose);
}

TEST_F(PixelShaderTest, WithoutArchiveOrDevice) {
  // Starts as a non-null marker, so the null expected below shows that the failing load wrote to
  // it.
  IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(1);
  EXPECT_TRUE(FAILED(LoadPixelShader(device, &shader, "TextureStd_2_0.pso")));
  EXPECT_EQ(shader, nullptr);
  EXPECT_TRUE(FAILED(LoadPixelShaders(device)));
  EXPECT_EQ(graphics_test::CountLines("error : param=0x00000000, (0n0)"), 1u);
  // The archive is missing as well, so this result shows that the device argument is checked
  // first.
  EXPECT_EQ(LoadPixelShader(nullptr, &shader, "TextureStd_2_0.pso"), E_INVALIDARG);
  UtilityStartupHook();
}

TEST(ShbinToolTest, CreateAndList) {
  kptest::TempDir dir;
  const std::string archive = (dir.path() / "sh.bin").string();
  std::string out;
  ASSERT_EQ(kptest::RunTool("shbin create " + archive), 0);
  // The columns are index, size, member and program. The sizes fit 8 bytes plus the name and its
  // end, rounded up to four: grayscale is 8 + 9 + 1 = 18, so 20, and textureConst is 21, so 24.
  ASSERT_EQ(kptest::RunTool("shbin list " + archive, &out), 0);
  EXPECT_EQ(out,
            "0 16 TextureStd_2_0.pso texture\n"
            "1 20 grayscale.pso grayscale\n"
            "2 16 sepia_1_1.pso sepia\n"
            "3 16 ChromaStd_2_0.pso chroma\n"
            "4 16 negpos_1_1.pso negpos\n"
            "5 24 texture_2_0.pso textureConst\n"
            "6 20 chromaNA_2_0.pso chromaNA\n");
  // A well-formed pair with an unknown program exits with 1; a pair without "=" or an unknown
  // command exits with 2.
  EXPECT_EQ(kptest::RunTool("shbin create " + archive + " a.pso=nothing 2>/dev/null"), 1);
  EXPECT_EQ(kptest::RunTool("shbin create " + archive + " a.pso 2>/dev/null"), 2);
  EXPECT_EQ(kptest::RunTool("shbin frob 2>/dev/null"), 2);
  ASSERT_EQ(kptest::RunTool("shbin --help", &out), 0);
  EXPECT_NE(out.find("shbin create ARCHIVE"), std::string::npos);
}

}  // namespace
