// Fixture of the text-field tests: the grid font of GridGlyphs (and a blank
// space) registered in the font table under kFieldFace, a recording device, a
// glyph buffer of one 256-pixel atlas and one attached field.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Common/DirectGraphics/GraphicsTestSupport.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/TextControl/TextTestSupport.h"

namespace kptest {

constexpr DWORD kFieldFace = 0x00000010;
constexpr char kFieldFamily[] = "KP Field Grid";

inline std::string FieldGridText() {
  std::string text = GridGlyphs::Text();
  text += "glyph 32\n";
  for (int i = 0; i < GridGlyphs::kSize; ++i) text += "........\n";
  return text;
}

inline STextCharStyle PlainStyle(DWORD colour = 0x00FFFFFF, DWORD effects = 0) {
  STextCharStyle s{};
  s.colour = colour;
  s.effects = effects;
  s.quality = 3;
  return s;
}

inline STextFieldDesc Desc(const char* text, DWORD align = TEXT_ALIGN_DEFAULT,
                           const STextCharStyle& style = PlainStyle()) {
  return STextFieldDesc{text, kFieldFace, GridGlyphs::kSize, FW_NORMAL, style, align};
}

// The grid font added for the process and registered as kFieldFace, for the
// life of a test suite.
class FieldFont {
 public:
  static void Add() {
    s_dir = std::make_unique<TempDir>();
    s_path = WriteGridFont(*s_dir, "field.bin", FieldGridText(), kFieldFamily);
    ASSERT_FALSE(s_path.empty());
    ASSERT_EQ(AddFontResourceExA(s_path.c_str(), FR_PRIVATE, nullptr), 1);
    SFontTableRow row{};
    row.id = kFieldFace;
    std::strcpy(row.face, kFieldFamily);
    row.charSet = DEFAULT_CHARSET;
    ASSERT_EQ(g_FontTable.RegisterFont(&row, nullptr), S_OK);
  }
  static void Remove() {
    g_FontTable.Clear();
    RemoveFontResourceA(s_path.c_str());
    s_dir.reset();
  }

 private:
  static inline std::unique_ptr<TempDir> s_dir;
  static inline std::string s_path;
};

class TextFieldTest : public graphics_test::RecordingGraphicsTest {
 protected:
  static void SetUpTestSuite() { FieldFont::Add(); }
  static void TearDownTestSuite() { FieldFont::Remove(); }

  void SetUp() override {
    RecordingGraphicsTest::SetUp();
    ASSERT_EQ(CreateDevice(), S_OK);
    const UINT edges[] = {256};
    ASSERT_EQ(buffer.Create(&graphics, 1, edges), S_OK);
    ASSERT_EQ(field.Create(&graphics, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(field.SetSize(40, 100), S_OK);
    ASSERT_EQ(buffer.AttachField(&field), S_OK);
  }
  void TearDown() override {
    field.Release();
    buffer.Release();
    RecordingGraphicsTest::TearDown();
  }

  // Sets the text and runs the layout.
  void Lay(const char* text, DWORD align = TEXT_ALIGN_DEFAULT,
           const STextCharStyle& style = PlainStyle()) {
    const STextFieldDesc desc = Desc(text, align, style);
    ASSERT_EQ(field.SetText(&desc), S_OK);
    ASSERT_EQ(field.Update(false), S_OK);
  }
  POINT At(size_t index) const {
    return POINT{field.Chars()[index]->m_x, field.Chars()[index]->m_y};
  }

  CTextFieldCharTextureBuffer buffer;
  CTextField field;
};

}  // namespace kptest
