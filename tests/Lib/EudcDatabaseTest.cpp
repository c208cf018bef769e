// The user-defined-character database: what its definition files may hold,
// every refusal with its message, lookups ignoring case, and the two forms.
#include <gtest/gtest.h>

#include <string>

#include "Common/TextControl/TextTestSupport.h"
#include "Lib/user/compiler/EudcDatabase.h"

namespace {

using kptest::LogLines;

// 32 hex digits for 16 bytes, with letters in both cases, so each test that loads a font also
// checks that either case is accepted.
const std::string kMd5 = "0123456789abcdef0123456789ABCDEF";

// Builds one font block; chars holds complete "char" statements, each with its ';'. With no chars
// the block is empty, which is allowed.
std::string Single(const std::string& id, const std::string& md5, const std::string& chars = "") {
  return "ExternalSingleByteFont " + id + " \"" + md5 + "\" {\n" + chars + "}\n";
}
std::string Double(const std::string& id, const std::string& md5, const std::string& chars = "") {
  return "ExternalDoubleByteFont " + id + " \"" + md5 + "\" {\n" + chars + "}\n";
}

class EudcDefinitions : public ::testing::Test {
 protected:
  // Always writes the same file name, so only the last text exists on disk. The compiled form is
  // made by the real tool, and a tool failure comes back as E_UNEXPECTED to keep it apart from a
  // refusal by the loader.
  HRESULT Load(const std::string& text, bool compiled = false) {
    dir.write("eudd.def", text);
    std::string path = dir.enginePath() + "eudd.def";
    if (compiled) {
      if (kptest::RunTool("dtfa compile " + kptest::QuotePath(dir.path() / "eudd.def") + " " +
                          kptest::QuotePath(dir.path() / "eudd.bin")) != 0)
        return E_UNEXPECTED;
      path = dir.enginePath() + "eudd.bin";
    }
    // A refused load keeps the entries read before the error, so without this they would clash
    // with the next text as duplicates.
    db.Clear();
    return db.LoadFile(path.c_str(), compiled);
  }
  kptest::TempDir dir;
  CEudcDatabase db;
};

TEST_F(EudcDefinitions, EveryRefusalNamesItsReasonAndFailsAsBrokenData) {
  const std::string p64(64, 'p');
  // The two kinds order their arguments differently: a single-byte "char" gives placeholder, text
  // placeholder and code, a double-byte one gives the code right after the placeholder. The "x"
  // row drops the first digit of kMd5, so its length is right and only the character is wrong. The
  // duplicate rows differ in case only, and one pair spans two fonts.
  const struct {
    std::string text;
    const char* message;
  } kCases[] = {
      {Single("256", kMd5),
       "ExternalSingleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。"},
      {Single("-1", kMd5),
       "ExternalSingleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。"},
      {Single("0", kMd5 + "0"), "ExternalSingleByteFont : MD5 の指定が不正です。"},
      {Single("0", kMd5.substr(1)), "ExternalSingleByteFont : MD5 の指定が不正です。"},
      {Single("0", std::string("x").append(kMd5, 1)),
       "ExternalSingleByteFont : MD5 の指定が不正です。"},
      {Single("0", kMd5) + Single("0", kMd5),
       "ExternalSingleByteFont : 既に同じフォントが定義されています。"},
      {Double("300", kMd5),
       "ExternalDoubleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。"},
      {Double("0", kMd5.substr(2)), "ExternalDoubleByteFont : MD5 の指定が不正です。"},
      {Double("0", kMd5) + Double("0", kMd5),
       "ExternalDoubleByteFont : 既に同じフォントが定義されています。"},
      {Single("0", kMd5, "char \"\" 0 1;\n"),
       "char : スクリプトプレースホルダに空の文字列は指定できません。"},
      {Single("0", kMd5, "char \"a\" 0x10000 1;\n"),
       "char : テキストプレースホルダが２バイトの範囲を超えています。"},
      {Single("0", kMd5, "char \"a\" 0 256;\n"),
       "char : 文字コードが１バイトの範囲を超えています。"},
      {Single("0", kMd5, "char \"ab\" 0 1;\n") + Double("1", kMd5, "char \"AB\" 2 0;\n"),
       "char : プレースホルダが重複しています。"},
      {Single("0", kMd5, "char \"ab\" 0 1;\nchar \"aB\" 0 1;\n"),
       "char : スクリプトプレースホルダが重複しています。"},
      {Double("0", kMd5, "char \"\" 1 0;\n"),
       "char : プレースホルダに空の文字列は指定できません。"},
      {Double("0", kMd5, "char \"a\" 0x10000 0;\n"),
       "char : 文字コードが２バイトの範囲を超えています。"},
      // At most 64 bytes: a longer placeholder is refused.
      {Single("0", kMd5, "char \"" + p64 + "q\" 0 1;\n"),
       "char : プレースホルダが６４バイトを超えています。"},
      {Double("0", kMd5, "char \"" + p64 + "q\" 1 0;\n"),
       "char : プレースホルダが６４バイトを超えています。"},
  };
  for (const auto& c : kCases) {
    // A new log for each case, so a message from an earlier round cannot be counted.
    LogLines log;
    EXPECT_EQ(Load(c.text), KP_E_BROKEN_DATA) << c.message;
    // Exactly one: the reason is neither lost nor logged twice.
    EXPECT_EQ(log.Count(c.message), 1) << c.message;
  }
  // What came before the refused statement stays.
  ASSERT_EQ(Load(Single("0", kMd5, "char \"a\" 0 1;\n") + Single("0", kMd5)), KP_E_BROKEN_DATA);
  // The first font and its character remain; only the second definition of font 0 was turned away.
  EXPECT_EQ(db.GetFontCount(), 1u);
  EXPECT_EQ(db.GetCharCount(), 1u);
  // A double-byte MD5 is read by the decoder alone: its first 32 digits count.
  EXPECT_EQ(Load(Double("0", kMd5 + "zz")), S_OK);
}

TEST_F(EudcDefinitions, CharactersAndFontsAreFoundAsDefined) {
  const std::string p64(64, 'p');
  ASSERT_EQ(Load(Single("7", kMd5, "char \"\xF0\x40\" 0x1234 0x41;\nchar \"Name\" 2 0x42;\n") +
                 Double("7", kMd5, "char \"" + p64 + "\" 0x889F 0;\n")),
            S_OK);
  // The two bytes are one double-byte character, so a placeholder may be a character as well as a
  // name.
  const SEudcCharEntry* e = db.FindChar("\xF0\x40");
  ASSERT_NE(e, nullptr);
  // 0 is the single-byte kind, 1 the double-byte kind.
  EXPECT_EQ(e->fontType, 0);
  EXPECT_EQ(e->fontId, 7);
  EXPECT_EQ(e->textPlaceholder, 0x1234u);
  EXPECT_EQ(e->charCode, 0x41u);
  ASSERT_NE(db.FindChar("NAME"), nullptr);
  EXPECT_EQ(db.FindChar("nAmE")->charCode, 0x42u);
  ASSERT_NE(db.FindChar(p64.c_str()), nullptr);
  EXPECT_EQ(db.FindChar(p64.c_str())->fontType, 1);
  // 65 bytes: the lookup must not cut the name to 64 and then find the entry above.
  EXPECT_EQ(db.FindChar((p64 + "p").c_str()), nullptr);
  EXPECT_EQ(db.FindChar("\xF0\x41"), nullptr);
  // One id in both kinds.
  const SEudcFontRecord* single = db.FindFont(0, 7);
  // Kind and id together identify a font, so id 7 may exist once in each kind.
  const SEudcFontRecord* twin = db.FindFont(1, 7);
  ASSERT_NE(single, nullptr);
  ASSERT_NE(twin, nullptr);
  // The digits are decoded in pairs from the left: "01" gives byte 0 and the closing "EF" byte 15.
  EXPECT_EQ(single->md5[0], 0x01);
  EXPECT_EQ(single->md5[15], 0xEF);
  EXPECT_EQ(db.FindFont(0, 8), nullptr);

  // Created only now, so the single error counted below belongs to the lookup with null.
  LogLines log;
  EXPECT_EQ(db.FindChar(nullptr), nullptr);
  EXPECT_EQ(log.Count("error"), 1);
  SEudcCharEntry empty{};
  EXPECT_FALSE(db.AddChar(&empty));
  EXPECT_FALSE(db.AddChar(nullptr));
  // The record is already in the database, so adding it again is refused as a duplicate.
  EXPECT_FALSE(db.AddFont(single));
  EXPECT_FALSE(db.AddFont(nullptr));
}

TEST_F(EudcDefinitions, AnEmptyDefinitionLoadsAndBothFormsLoadAlike) {
  EXPECT_EQ(Load("# nothing here\n"), S_OK);
  EXPECT_EQ(db.GetFontCount(), 0u);
  EXPECT_EQ(db.GetCharCount(), 0u);
  EXPECT_EQ(Load("# nothing here\n", true), S_OK);
  EXPECT_EQ(db.GetCharCount(), 0u);

  const std::string text = Single("1", kMd5, "char \"\xF0\x40\" 3 0x41;\n") +
                           Double("2", kMd5, "char \"\xF0\x41\" 0x889F 0;\n");
  // The same assertions run on both forms; a difference in what the compiler stores would show in
  // the second round.
  for (bool compiled : {false, true}) {
    SCOPED_TRACE(compiled ? "compiled" : "text");
    ASSERT_EQ(Load(text, compiled), S_OK);
    EXPECT_EQ(db.GetFontCount(), 2u);
    ASSERT_NE(db.FindChar("\xF0\x41"), nullptr);
    EXPECT_EQ(db.FindChar("\xF0\x41")->charCode, 0x889Fu);
    EXPECT_EQ(db.FindChar("\xF0\x40")->textPlaceholder, 3u);
  }
  // The whole block on one line, without a line break at the end, must compile and load too.
  EXPECT_EQ(Load("ExternalDoubleByteFont 1 \"" + kMd5 + "\" { char \"a\" 1 0; }", true), S_OK);
  EXPECT_TRUE(FAILED(Load("ExternalSingleByteFont 1;")));  // the parser refuses the arguments
  // A missing file gives the system's own error and not the code for broken data, so callers can
  // tell the two apart.
  EXPECT_EQ(db.LoadFile((dir.enginePath() + "none.def").c_str(), false),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
