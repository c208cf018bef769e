// The font table with the private fonts of an install folder, the
// user-defined characters, and the small text helpers.
#include <gtest/gtest.h>

#include <string>

#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/PrivateFont.h"
#include "Common/TextControl/PrivateFontNames.h"
#include "Common/TextControl/TextHelpers.h"
#include "Common/TextControl/TextTestSupport.h"
#include "Common/TextControl/UserDefinedChars.h"
#include "Lib/app/MD5.h"
#include "Lib/user/compiler/EudcDatabase.h"
#include "win32/Win32Text.h"

namespace {

using kptest::FontContext;
using kptest::LogLines;
using kptest::QuotePath;

// Registration went on to the end, but at least one row was left out.
constexpr HRESULT kSkipped = MAKE_HRESULT_VALUE(0x80040202);
// RegisterFont gives this for a row that is already in the table. RegisterFontTable, run a second
// time, still answers S_OK.
constexpr HRESULT kAlreadyRegistered = MAKE_HRESULT_VALUE(0x80071392);

// An install folder with both private fonts and the definitions of three
// user-defined characters.
class InstallFolder : public ::testing::Test {
 protected:
  // The font table and the definitions are global, so each test starts by emptying them. TearDown
  // does the same while dir, and the font files in it, still exist.
  void SetUp() override {
    ReleaseFontTable();
    ReleaseUserDefinedChars();
  }
  void TearDown() override {
    ReleaseFontTable();
    ReleaseUserDefinedChars();
  }

  // fill: the glyph's row pattern; family: empty for the engine's own face.
  bool WriteFont(const std::string& name, unsigned code, const std::string& fill,
                 const std::string& family = "") {
    // The glyph repeats one pattern over its 8 rows, so "XX......" is a bar two columns wide. That
    // makes its width enough to tell two versions of a font apart.
    return !kptest::WriteGridFont(
                dir, name, kptest::GridText(8, 1, {{code, std::vector<std::string>(8, fill)}}),
                family)
                .empty();
  }
  // spec: the lines of "eudc def".
  bool WriteDefinitions(const std::string& spec) {
    const auto source = dir.write("eudd.spec", spec);
    return kptest::RunTool("eudc def " + QuotePath(source) + " " +
                           QuotePath(dir.path() / "eudd.def")) == 0;
  }
  void WriteAll() {
    // The fonts are written before the definitions, because the definitions carry a digest of each
    // font file as it is at that moment. A font changed afterwards is refused.
    ASSERT_TRUE(WriteFont("eudc1.bin", 0x41, "XX......"));
    ASSERT_TRUE(WriteFont("eudc2.bin", 0x889F, "XXXXXXXX"));
    ASSERT_TRUE(
        WriteDefinitions("single 0 eudc1.bin\nchar 0xF040 0 0x41\nchar \"Name\" 1 0x41\n"
                         "double 0 eudc2.bin\nchar 0xF041 0x889F\n"));
  }
  HRESULT Register() {
    // Must run first: the digests that RegisterFontTable checks the private files against come
    // from these definitions.
    const HRESULT hr = InitUserDefinedChars(dir.enginePath().c_str());
    if (FAILED(hr)) return hr;
    return RegisterFontTable(dir.enginePath().c_str());
  }
  static std::string FaceOf(DWORD faceId, bool vertical = false) {
    HFONT font = GetFont(faceId, 16, vertical, FW_NORMAL);
    if (!font) return "(none)";
    // GDI hands out a substitute when a face is missing, so a valid handle proves little. The name
    // of the face actually selected is what counts.
    FontContext f(font);
    return f.Face();
  }

  kptest::TempDir dir;
};

TEST_F(InstallFolder, RegistersEveryRowWithThePrivateFonts) {
  WriteAll();
  LogLines log;
  ASSERT_EQ(Register(), S_OK);
  // The built-in table has no count; the row with FACE_TABLE_END closes it.
  for (const SFontTableRow* row = kBuiltInFontTable; row->id != FACE_TABLE_END; ++row)
    EXPECT_NE(g_FontTable.Find(row->id), nullptr) << row->id;
  EXPECT_EQ(std::string(g_FontTable.Find(FACE_PRIVATE_SINGLE_BYTE)->file),
            dir.enginePath() + "eudc1.bin");
  EXPECT_EQ(FaceOf(FACE_PRIVATE_SINGLE_BYTE), kPrivateFontFace1);
  EXPECT_EQ(FaceOf(FACE_PRIVATE_DOUBLE_BYTE), kPrivateFontFace2);
  // The system faces are accepted with their substitutes.
  EXPECT_EQ(log.Count("標準フォントは代替フォントを使用します。"), 4);
  // Their names, written out as bytes, are the faces' names in the engine's
  // encoding.
  const char* const systemFaces[] = {"ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝",
                                     "ＭＳ Ｐ明朝"};
  // Relies on the first four rows of the built-in table being these faces in this order.
  for (size_t i = 0; i < std::size(systemFaces); ++i)
    EXPECT_STREQ(kBuiltInFontTable[i].face, systemFaces[i]) << i;

  EXPECT_EQ(g_FontTable.RegisterFont(&kBuiltInFontTable[0], nullptr), kAlreadyRegistered);
  // A second run over a filled table succeeds and leaves the private face usable.
  EXPECT_EQ(RegisterFontTable(dir.enginePath().c_str()), S_OK);
  EXPECT_EQ(FaceOf(FACE_PRIVATE_SINGLE_BYTE), kPrivateFontFace1);
  const SFontTableRow strange{0x03000000, "x", "", 0, 0};
  EXPECT_EQ(g_FontTable.RegisterFont(&strange, nullptr), E_INVALIDARG);
  EXPECT_EQ(g_FontTable.RegisterFont(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(InstallFolder, GetFontMakesTheRowsFaceOrNothing) {
  WriteAll();
  ASSERT_EQ(Register(), S_OK);
  LogLines log;
  // An id without a row gives no font at all, not a default one, and the log names the id.
  EXPECT_EQ(GetFont(0x00000009, 24, false, FW_NORMAL), nullptr);
  EXPECT_EQ(log.Count("not found : face=0x00000009"), 1);

  // Vertical fonts are asked for with an '@' before the face name. The substitute may report its
  // English or its Japanese name, so both are accepted.
  FontContext mincho(GetFont(FACE_MINCHO, 24, true, 400));
  EXPECT_TRUE(mincho.Face() == "@IPAMincho" || mincho.Face() == "@IPA明朝") << mincho.Face();
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(mincho.dc(), &tm));
  EXPECT_EQ(tm.tmHeight, 24);
  EXPECT_EQ(tm.tmWeight, 400);
  EXPECT_EQ(FaceOf(FACE_PRIVATE_DOUBLE_BYTE, true), std::string("@") + kPrivateFontFace2);
}

TEST_F(InstallFolder, AMissingOrAlteredPrivateFontEndsRegistration) {
  WriteAll();
  ASSERT_EQ(InitUserDefinedChars(dir.enginePath().c_str()), S_OK);
  // One more byte after the definitions were loaded is enough to make the digest wrong.
  dir.write("eudc2.bin", dir.read("eudc2.bin") + "x");
  // Damaged and missing files end registration with their own error, unlike the skipped rows in
  // the next two tests.
  EXPECT_EQ(RegisterFontTable(dir.enginePath().c_str()), KP_E_BROKEN_DATA);
  std::filesystem::remove(dir.path() / "eudc2.bin");
  EXPECT_EQ(RegisterFontTable(dir.enginePath().c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(InstallFolder, APrivateFontOfAnotherFaceIsSkipped) {
  // The file matches its digest, since the definitions are made from it below. What fails is the
  // face: the font names another family than the table row asks for.
  ASSERT_TRUE(WriteFont("eudc1.bin", 0x41, "XX......", "Someone Else"));
  ASSERT_TRUE(WriteFont("eudc2.bin", 0x889F, "XXXXXXXX"));
  ASSERT_TRUE(WriteDefinitions("single 0 eudc1.bin\ndouble 0 eudc2.bin\n"));
  LogLines log;
  EXPECT_EQ(Register(), kSkipped);
  EXPECT_EQ(g_FontTable.Find(FACE_PRIVATE_SINGLE_BYTE), nullptr);
  // The row after the skipped one is still registered, even though Register reports kSkipped.
  EXPECT_NE(g_FontTable.Find(FACE_PRIVATE_DOUBLE_BYTE), nullptr);
  // Five and not one, because the four system faces, which are also answered by other fonts, log
  // the same message.
  EXPECT_EQ(log.Count("異なるフォントが選択されました"), 5);
  EXPECT_EQ(log.Count("フォントの登録に失敗 : id=0x01000000"), 1);
  // Its file was removed again: the face is not there.
  FontContext other(kptest::MakeFont("Someone Else", 8, FW_NORMAL, DEFAULT_CHARSET));
  EXPECT_NE(other.Face(), "Someone Else");
}

TEST_F(InstallFolder, AFileFontWithoutADigestIsSkippedAndTheNextRowFollows) {
  ASSERT_TRUE(WriteFont("eudc1.bin", 0x41, "XX......"));
  ASSERT_TRUE(WriteFont("eudc2.bin", 0x889F, "XXXXXXXX"));
  // The definitions name no single-byte font, so eudc1.bin exists but has no digest to be checked
  // against.
  ASSERT_TRUE(WriteDefinitions("double 0 eudc2.bin\n"));
  EXPECT_EQ(Register(), kSkipped);
  EXPECT_EQ(g_FontTable.Find(FACE_PRIVATE_SINGLE_BYTE), nullptr);
  EXPECT_NE(g_FontTable.Find(FACE_PRIVATE_DOUBLE_BYTE), nullptr);
  EXPECT_EQ(FaceOf(FACE_PRIVATE_DOUBLE_BYTE), kPrivateFontFace2);
}

TEST_F(InstallFolder, ClearingRemovesThePrivateFontsSoThatTheyRegisterAgain) {
  WriteAll();
  ASSERT_EQ(Register(), S_OK);
  ReleaseFontTable();
  EXPECT_EQ(g_FontTable.Find(FACE_PRIVATE_SINGLE_BYTE), nullptr);
  {
    // With the font file removed, asking for the face by name brings a substitute. The block
    // closes this context before the same face is registered again.
    FontContext gone(kptest::MakeFont(kPrivateFontFace1, 8, FW_NORMAL, DEFAULT_CHARSET));
    EXPECT_NE(gone.Face(), kPrivateFontFace1);
  }
  // A new font file with its new digest: registered afresh, its new glyph drawn.
  ASSERT_TRUE(WriteFont("eudc1.bin", 0x41, "XXXX...."));
  // The digest changes with the file, so the definitions have to be written anew after the font.
  ASSERT_TRUE(WriteDefinitions("single 0 eudc1.bin\ndouble 0 eudc2.bin\n"));
  // ReleaseFontTable does not empty the definitions. The ones still loaded hold the digest of the
  // first eudc1.bin, which the new file does not match.
  ReleaseUserDefinedChars();
  ASSERT_EQ(Register(), S_OK);
  FontContext f(GetFont(FACE_PRIVATE_SINGLE_BYTE, 8, false, FW_NORMAL));
  ABC abc{};
  ASSERT_TRUE(GetCharABCWidthsA(f.dc(), 0x41, 0x41, &abc));
  // At size 8 a column of the grid is one pixel, so the new glyph is 4 wide. A 2 would mean the
  // first font is still in use.
  EXPECT_EQ(abc.abcB, 4u);
}

TEST_F(InstallFolder, VerifyFontFileComparesTheWholeFile) {
  std::string bytes(5000, 'q');
  dir.write("font.bin", bytes);
  const std::string path = dir.enginePath() + "font.bin";
  BYTE digest[16];
  CMD5 md5;
  md5.Init();
  md5.Update(bytes.data(), static_cast<DWORD>(bytes.size()));
  md5.GetDigest(digest);
  EXPECT_EQ(VerifyFontFile(path.c_str(), digest), S_OK);
  // A single bit in the last of the 16 bytes must be noticed, so a comparison that stops early
  // would fail here.
  digest[15] ^= 1;
  EXPECT_EQ(VerifyFontFile(path.c_str(), digest), KP_E_BROKEN_DATA);
  EXPECT_EQ(VerifyFontFile(nullptr, digest), E_INVALIDARG);
  EXPECT_EQ(VerifyFontFile(path.c_str(), nullptr), E_INVALIDARG);
  EXPECT_EQ(VerifyFontFile((dir.enginePath() + "none.bin").c_str(), digest),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(InstallFolder, UserDefinedCharactersMapToTheirPrivateFaces) {
  WriteAll();
  ASSERT_EQ(InitUserDefinedChars(dir.enginePath().c_str()), S_OK);
  // Mapping replaces both the code and the face: 0xF040 becomes 0x41 in the single-byte font. A
  // code without a definition returns false and leaves both as they came in.
  const struct {
    UINT code;
    bool mapped;
    UINT glyph;
    DWORD face;
  } kCases[] = {{0xF040, true, 0x41, FACE_PRIVATE_SINGLE_BYTE},
                {0xF041, true, 0x889F, FACE_PRIVATE_DOUBLE_BYTE},
                {0xF042, false, 0xF042, 0}};
  for (const auto& c : kCases) {
    UINT code = c.code;
    DWORD face = 0;
    EXPECT_EQ(MapUserDefinedChar(&code, &face), c.mapped) << c.code;
    EXPECT_EQ(code, c.glyph);
    EXPECT_EQ(face, c.face);
  }
}

TEST(UserDefinedCodes, AreTheLeadBytesF0ToF8WithTheirTrailBytes) {
  // The cases sit on the edges: trail bytes run from 0x40 to 0xFC without 0x7F, so 0xF47E and
  // 0xF480 count while 0xF07F, 0xF03F and 0xF0FD do not.
  const struct {
    UINT code;
    bool expected;
  } kCases[] = {{0xF040, true},  {0xF8FC, true},  {0xF47E, true},  {0xF480, true},
                {0xF07F, false}, {0xF0FD, false}, {0xF03F, false}, {0xF940, false},
                {0xEFFF, false}, {0xEF40, false}, {0x8140, false}, {0x41, false}};
  for (const auto& c : kCases) EXPECT_EQ(IsUserDefinedCode(c.code), c.expected) << c.code;
}

TEST(UserDefinedChars, TheTextFormIsPreferredAndOneOfTheFormsMustExist) {
  // This test has no fixture, so it empties the global definitions itself before and after.
  ReleaseUserDefinedChars();
  kptest::TempDir dir;
  EXPECT_EQ(InitUserDefinedChars(nullptr), E_INVALIDARG);
  EXPECT_EQ(InitUserDefinedChars(dir.enginePath().c_str()),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  const std::string md5(32, '0');
  // Named other.def because a file called eudd.def would be found as the text form, and the
  // compiled one would not be tried.
  const auto compiledSource = dir.write(
      "other.def", "ExternalDoubleByteFont 1 \"" + md5 + "\" { char \"\xF0\x41\" 5 0; }\n");
  ASSERT_EQ(kptest::RunTool("dtfa compile " + QuotePath(compiledSource) + " " +
                            QuotePath(dir.path() / "eudd.bin")),
            0);
  // Succeeds although the folder holds no font file: the definitions are read here, and the fonts
  // are checked at registration.
  ASSERT_EQ(InitUserDefinedChars(dir.enginePath().c_str()), S_OK);
  EXPECT_NE(g_EudcDatabase.FindChar("\xF0\x41"), nullptr);
  ReleaseUserDefinedChars();

  // The text form defines another character than the compiled one. With both files present, the
  // character that is found tells which was read.
  dir.write("eudd.def", "ExternalDoubleByteFont 1 \"" + md5 + "\" { char \"\xF0\x40\" 5 0; }\n");
  ASSERT_EQ(InitUserDefinedChars(dir.enginePath().c_str()), S_OK);
  EXPECT_NE(g_EudcDatabase.FindChar("\xF0\x40"), nullptr);
  EXPECT_EQ(g_EudcDatabase.FindChar("\xF0\x41"), nullptr);
  ReleaseUserDefinedChars();
  EXPECT_EQ(g_EudcDatabase.GetCharCount(), 0u);
}

TEST(PrivateFont, HoldsOneHandleAndDeletesTheOneItReplaces) {
  // Both handles pass to the holder with Set, so the test does not delete them itself.
  HFONT first = kptest::MakeFont("ＭＳ ゴシック", 12), second = kptest::MakeFont("ＭＳ 明朝", 12);
  {
    CPrivateFont font;
    EXPECT_FALSE(font.IsValid());
    EXPECT_EQ(font.Set(first), first);
    EXPECT_TRUE(font.Is(first));
    EXPECT_EQ(font.Set(second), second);
    // DeleteObject fails on a handle that is already gone, which is how the test sees that the
    // holder deleted it.
    EXPECT_FALSE(DeleteObject(first));  // deleted by the replacement
    EXPECT_TRUE(font.IsValid());
  }
  EXPECT_FALSE(DeleteObject(second));  // deleted with the holder
}

TEST(TextHelpers, PositionsControlCharactersAndValues) {
  // The first number is compared first, and the second matters only when the first ones are equal.
  // Equal positions are not less in either direction.
  EXPECT_TRUE(PositionLess({1, 5}, {2, 0}));
  EXPECT_TRUE(PositionLess({1, 4}, {1, 5}));
  EXPECT_FALSE(PositionLess({1, 5}, {1, 5}));
  EXPECT_FALSE(PositionLess({2, 0}, {1, 9}));
  EXPECT_TRUE(U16Less(1, 2));
  EXPECT_FALSE(U16Less(2, 2));
  EXPECT_TRUE(IsControlChar(10));
  EXPECT_TRUE(IsControlChar(0x7F));
  EXPECT_FALSE(IsControlChar('A'));
  EXPECT_FALSE(IsControlChar(0x8140));
  DWORD v = 7, flags = 0x38;
  ClearValue(&v);
  EXPECT_EQ(v, 0u);
  // The destination comes first, the source second.
  CopyFlags(&v, &flags);
  EXPECT_EQ(v, 0x38u);
  EXPECT_TRUE(ValueDiffers(&v, 0x39));
  EXPECT_FALSE(ValueDiffers(&v, 0x38));
}

}  // namespace
