// Fixtures of the font and glyph tests: grid fonts written by the eudc tool,
// fonts of the system faces, and a capture of the log lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Lib/app/Log.h"
#include "gdi/Gdi.h"
#include "support/TempDir.h"

namespace kptest {

// Writes the grid text and makes a font of it with "eudc font"; answers the
// font's engine path (empty when the tool failed).
inline std::string WriteGridFont(const TempDir& dir, const std::string& name,
                                 const std::string& grid, const std::string& familyUtf8 = "") {
  const auto source = dir.write(name + ".grid", grid);
  const std::string family = familyUtf8.empty() ? "" : "--family '" + familyUtf8 + "' ";
  if (RunTool("eudc font " + family + QuotePath(source) + " " + QuotePath(dir.path() / name)) != 0)
    return {};
  return dir.enginePath() + name;
}

// A grid of one glyph per code: rows of 'X' and '.'.
inline std::string GridText(
    int size, int descent,
    const std::vector<std::pair<unsigned, std::vector<std::string>>>& glyphs) {
  std::string text = "size " + std::to_string(size) + "\ndescent " + std::to_string(descent) + "\n";
  for (const auto& [code, rows] : glyphs) {
    text += "glyph " + std::to_string(code) + "\n";
    for (const std::string& row : rows) text += row + "\n";
  }
  return text;
}

inline HFONT MakeFont(const char* face, int height, int weight = FW_NORMAL,
                      DWORD charSet = SHIFTJIS_CHARSET) {
  return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charSet, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
}

// A text context with a font selected for the object's life.
class FontContext {
 public:
  explicit FontContext(HFONT font) : m_dc(GetDC(nullptr)), m_font(font) {
    m_previous = SelectObject(m_dc, font);
  }
  ~FontContext() {
    SelectObject(m_dc, m_previous);
    ReleaseDC(nullptr, m_dc);
    DeleteObject(m_font);
  }
  FontContext(const FontContext&) = delete;
  FontContext& operator=(const FontContext&) = delete;
  HDC dc() const { return m_dc; }
  HFONT font() const { return m_font; }
  std::string Face() const {
    char face[LF_FACESIZE + 1] = {};
    GetTextFaceA(m_dc, sizeof face, face);
    return face;
  }

 private:
  HDC m_dc;
  HFONT m_font;
  HGDIOBJ m_previous;
};

// The log lines written while the object lives.
class LogLines {
 public:
  LogLines() {
    Current() = this;
    SetLogLineHook(&Capture);
  }
  ~LogLines() {
    SetLogLineHook(nullptr);
    Current() = nullptr;
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  int Count(const std::string& part) const {
    int n = 0;
    for (const std::string& line : m_lines) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  static LogLines*& Current() {
    static LogLines* current = nullptr;
    return current;
  }
  static int Capture(DWORD, const char* text, uintptr_t) {
    if (Current()) Current()->m_lines.push_back(text);
    return 0;
  }
  std::vector<std::string> m_lines;
};

}  // namespace kptest

namespace kptest {

// A grid font of 16 pixels (descent 2) for the glyph tests: 'A' (0x41) an odd
// shape, 'B' (0x42) one row of three pixels, "亜" (0x889F) a full-width shape.
struct GridGlyphs {
  static constexpr int kSize = 16;
  static constexpr int kDescent = 2;
  static const std::vector<std::string>& A() {
    static const std::vector<std::string> rows = {
        "............", "............", "....XXX.....", "...X...X....",
        "..X.....X...", "..X.....X...", "..XXXXXXX...", "..X.....X...",
        "..X.....X...", ".XX.....XX..", "............", "..........X.",
        "............", "............", "............", "............"};
    return rows;
  }
  static const std::vector<std::string>& B() {
    static const std::vector<std::string> rows = {"........", "........", "........", "........",
                                                  "........", "........", "........", "..XXX...",
                                                  "........", "........", "........", "........",
                                                  "........", "........", "........", "........"};
    return rows;
  }
  static const std::vector<std::string>& Wide() {
    static const std::vector<std::string> rows = {
        "................", ".XXXXXXXXXXXXX..", ".X.....X.....X..", ".X.....X.....X..",
        ".XXXXXXXXXXXXX..", ".X.....X.....X..", ".X.....X.....X..", ".XXXXXXXXXXXXX..",
        "................", "...X.......X....", "....X.....X.....", ".....X...X......",
        "......X.X.......", ".......X........", "................", "XXXXXXXXXXXXXXXX"};
    return rows;
  }
  static std::string Text() {
    return GridText(kSize, kDescent, {{0x41, A()}, {0x42, B()}, {0x889F, Wide()}});
  }
  // The lit part of a grid as alpha rows: 255 lit, 0 not.
  static std::vector<std::vector<BYTE>> Expected(const std::vector<std::string>& rows) {
    int top = -1, bottom = -1, left = 1 << 20, right = -1;
    for (int y = 0; y < static_cast<int>(rows.size()); ++y)
      for (int x = 0; x < static_cast<int>(rows[y].size()); ++x)
        if (rows[y][x] == 'X') {
          if (top < 0) top = y;
          bottom = y;
          left = std::min(left, x);
          right = std::max(right, x);
        }
    std::vector<std::vector<BYTE>> out;
    for (int y = top; y <= bottom && top >= 0; ++y) {
      std::vector<BYTE> row;
      for (int x = left; x <= right; ++x) row.push_back(rows[y][x] == 'X' ? 255 : 0);
      out.push_back(row);
    }
    return out;
  }
};

}  // namespace kptest

namespace kptest {

// A test suite with the grid font of GridGlyphs added for the process under
// the family Family (one family per suite, so that suites do not meet).
template <const char* Family>
class GridFontSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempDir>();
    s_path = WriteGridFont(*s_dir, "grid.bin", GridGlyphs::Text(), Family);
    ASSERT_FALSE(s_path.empty());
    ASSERT_EQ(AddFontResourceExA(s_path.c_str(), FR_PRIVATE, nullptr), 1);
  }
  static void TearDownTestSuite() {
    RemoveFontResourceA(s_path.c_str());
    s_dir.reset();
  }
  // The grid font at its own size, "@" variant when vertical.
  static HFONT Grid(bool vertical = false) {
    const std::string face = std::string(vertical ? "@" : "") + Family;
    return MakeFont(face.c_str(), GridGlyphs::kSize, FW_NORMAL, DEFAULT_CHARSET);
  }

 private:
  static inline std::unique_ptr<TempDir> s_dir;
  static inline std::string s_path;
};

}  // namespace kptest
