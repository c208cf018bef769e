// eudc: the private fonts of user-defined characters and their definition
// file, and a look at text as the engine draws it.
//
//   eudc font [--family NAME] GLYPHS OUT.bin
//   eudc def SPEC OUT.def
//   eudc show [--folder DIR] [--face ID|--font FILE] [--size N] [--quality Q]
//             [--vertical] TEXT OUT.png
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/PrivateFont.h"
#include "Common/TextControl/PrivateFontNames.h"
#include "Common/TextControl/TextCharaImage.h"
#include "Common/TextControl/UserDefinedChars.h"
#include "GridFont.h"
#include "Lib/app/Log.h"
#include "Lib/app/MD5.h"
#include "Lib/user/compiler/EudcDatabase.h"
#include "Lib/user/gaf004/PngWriter.h"
#include "gdi/Gdi.h"
#include "tools/common/EngineTool.h"
#include "win32/Win32File.h"
#include "win32/Win32Text.h"

namespace {

// Turns text sources into private fonts and their definition file, and draws a text into a PNG
// with the engine's own character rendering. The font and def commands read their source line by
// line, gather the result in memory and write it at the end. The show command registers the fonts,
// renders one image per character, gives the engine state back and then lays the images out on a
// canvas. A failure past the argument check goes through one function that prints the message with
// the engine's log. Definitions carry the digests of the font files, so fonts are made first and
// definitions again after a font changes.
const char kUsage[] =
    "usage: eudc font [--family NAME] GLYPHS OUT.bin\n"
    "       eudc def SPEC OUT.def\n"
    "       eudc show [--folder DIR] [--face ID|--font FILE] [--size N] [--quality Q]\n"
    "                 [--vertical] TEXT OUT.png\n"
    "\n"
    "font  writes a TrueType font whose glyphs are the pixel grids of GLYPHS;\n"
    "      without --family it declares the engine's private face for its codes\n"
    "      (single-byte codes only: eudc1.bin's, else eudc2.bin's).\n"
    "def   writes the user-defined-character definition file (\"eudd.def\") of\n"
    "      SPEC, with the MD5 digests of the font files it names.\n"
    "show  draws TEXT as the engine renders it, black on white, into a PNG file.\n"
    "      The font table and the user-defined characters of DIR (default: the\n"
    "      current folder) are registered first; --face names a face id of the\n"
    "      table (default 0), --font a font file to use instead.\n"
    "\n"
    "Texts on the command line and in the files are UTF-8 (see tools/README.md).\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

constexpr kptool::EngineTool kTool("eudc", kUsage);

// The message, then what the engine logged.
int Fail(const std::string& message) {
  kTool.Fail(message);
  kTool.PrintLog();
  // Handing back the status lets a caller end with a single "return Fail(...)"; whatever it has
  // registered or opened must be released before that.
  return kptool::kFailure;
}

// Splits a source into trimmed lines. Blank and comment lines stay in the result as empty strings,
// so that index i is always line i + 1 of the file, which the error messages rely on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The cut comes before any quotes are looked at, so a '#' inside a quoted word starts a
    // comment too.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    while (!line.empty() && isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    size_t start = 0;
    while (start < line.size() && isspace(static_cast<unsigned char>(line[start]))) ++start;
    lines.push_back(line.substr(start));
  }
  return lines;
}

// Base 0 lets the text choose its notation: "65", "0x41" and "0101" all give 65. The whole text
// has to be used up, so "12x" fails, as does a number out of the range of long. The target may be
// overwritten even when the result is false, and signs are accepted, so callers check the range
// themselves.
bool ParseNumber(const std::string& text, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = strtol(text.c_str(), &end, 0);
  return errno == 0 && *end == '\0';
}

// The code point of a CP932 code (a byte, or lead << 8 | trail); 0 for none.
uint32_t CodePointOf(long code) {
  std::string bytes;
  if (code > 0xFF) {
    // A two-byte code needs a valid lead byte in its high half. The branch below refuses the
    // reverse case, a lead byte standing alone, along with zero and negative codes.
    if (code > 0xFFFF || !IsDBCSLeadByte(static_cast<BYTE>(code >> 8))) return 0;
    bytes.push_back(static_cast<char>(code >> 8));
  } else if (code <= 0 || IsDBCSLeadByte(static_cast<BYTE>(code))) {
    return 0;
  }
  bytes.push_back(static_cast<char>(code & 0xFF));
  std::string utf8;
  if (!kp::text::ConvertCp932ToUtf8(bytes, utf8, true) || utf8.empty()) return 0;
  // The converted character is decoded from UTF-8 by hand. For 0x82A0 the bytes are E3 81 82,
  // which give 3 << 12 | 1 << 6 | 2 = 0x3042. A longer sequence, or more than one character, of
  // over three bytes ends in 0 and is reported as no character.
  const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
  if (utf8.size() == 1) return u[0];
  if (utf8.size() == 2) return (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu);
  if (utf8.size() == 3) return (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
  return 0;
}

// --- font ------------------------------------------------------------------------

int MakeFont(const std::string& family, const std::string& glyphPath, const std::string& out) {
  std::string text;
  if (!kptool::ReadWholeFile(glyphPath, &text)) return Fail(glyphPath + ": cannot read");
  // Size 0 and descent -1 mean "not given yet"; both are tested further down.
  eudc::GridFont font{family, 0, -1, {}};
  const std::vector<std::string> lines = Lines(text);
  // Stays true while the glyph codes fit in one byte; it picks the default family once all glyphs
  // are read.
  bool allSingleByte = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Built before the glyph branch moves i on, so "too few rows" names the line of the glyph
    // statement and not the end of the file.
    const std::string where = glyphPath + ":" + std::to_string(i + 1) + ": ";
    std::istringstream words(lines[i]);
    std::string keyword, argument, rest;
    words >> keyword >> argument >> rest;
    if (keyword.empty()) continue;
    long value = 0;
    // Each statement is one keyword and one number, so this test serves all three; a third word is
    // an error. Glyph rows do not come through here, because the glyph branch consumes them
    // itself.
    if (argument.empty() || !rest.empty() || !ParseNumber(argument, &value))
      return Fail(where + "expected 'size N', 'descent N' or 'glyph CODE'");
    if (keyword == "size") {
      if (value < 1 || value > eudc::kMaxGridSize)
        return Fail(where + "the size must be 1.." + std::to_string(eudc::kMaxGridSize));
      font.size = static_cast<int>(value);
    } else if (keyword == "descent") {
      font.descent = static_cast<int>(value);
    } else if (keyword == "glyph") {
      // The size tells how many lines after a glyph statement are its rows, so without it the end
      // of the glyph could not be found.
      if (font.size == 0) return Fail(where + "'size' must come before the first glyph");
      const uint32_t codePoint = CodePointOf(value);
      if (codePoint == 0) return Fail(where + "the code is no CP932 character");
      allSingleByte = allSingleByte && value <= 0xFF;
      eudc::GridGlyph glyph{codePoint, -1, {}};
      // Takes the following lines as rows by advancing the outer loop's index. With size 16,
      // sixteen non-empty lines are consumed and the outer loop resumes after the last of them.
      // Empty lines between rows are skipped and do not count, so a blank pixel row has to be
      // written with dots.
      while (static_cast<int>(glyph.rows.size()) < font.size) {
        if (++i >= lines.size()) return Fail(where + "the glyph has too few rows");
        const std::string& row = lines[i];
        if (row.empty()) continue;
        // The first row fixes the glyph's width, which is -1 until then; later rows must match it.
        // Widths may differ from glyph to glyph.
        if (row.find_first_not_of("X.") != std::string::npos ||
            (glyph.width >= 0 && static_cast<int>(row.size()) != glyph.width) ||
            row.size() > static_cast<size_t>(eudc::kMaxGridSize))
          return Fail(glyphPath + ":" + std::to_string(i + 1) +
                      ": rows are 'X' and '.', all of one width (at most " +
                      std::to_string(eudc::kMaxGridSize) + ")");
        glyph.width = static_cast<int>(row.size());
        glyph.rows.push_back(row);
      }
      font.glyphs.push_back(glyph);
    } else {
      return Fail(where + "unknown statement '" + keyword + "'");
    }
  }
  if (font.glyphs.empty()) return Fail(glyphPath + ": no glyphs");
  // Without a descent, or with a negative one, an eighth of the size lies below the baseline: 3
  // rows for size 24, and none for sizes under 8.
  if (font.descent < 0) font.descent = font.size / 8;
  if (font.family.empty())
    font.family = kp::text::Cp932ToUtf8(allSingleByte ? kPrivateFontFace1 : kPrivateFontFace2);
  // The limit applies to the CP932 form, since a face name has LF_FACESIZE (32) bytes with its
  // terminator. Fifteen kana take 30 bytes and fit, although their UTF-8 form is 45 bytes long;
  // sixteen do not.
  std::string cp932;
  if (!kp::text::ConvertUtf8ToCp932(font.family, cp932, true) || cp932.empty() ||
      cp932.size() >= LF_FACESIZE)
    return Fail("the family must be 1 to 31 bytes of CP932 text");
  std::vector<uint8_t> bytes;
  std::string error;
  if (!eudc::BuildTrueTypeFont(font, &bytes, &error)) return Fail(glyphPath + ": " + error);
  if (!kptool::WriteWholeFile(out, bytes.data(), bytes.size())) return Fail(out + ": cannot write");
  return 0;
}

// --- def -------------------------------------------------------------------------

// Words of a line; a word in double quotes keeps its blanks (quoted is set).
bool SplitWords(const std::string& line, std::vector<std::string>* words,
                std::vector<bool>* quoted) {
  // The two lists grow together, so quoted[k] belongs to words[k]. A closing quote ends its word
  // even without a blank after it: "ab"cd gives ab (quoted) and cd. A quote inside a bare word is
  // an ordinary character, and "" gives an empty word.
  for (size_t i = 0; i < line.size();) {
    if (isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      words->push_back(line.substr(i + 1, end - i - 1));
      quoted->push_back(true);
      i = end + 1;
    } else {
      size_t end = i;
      while (end < line.size() && !isspace(static_cast<unsigned char>(line[end]))) ++end;
      words->push_back(line.substr(i, end - i));
      quoted->push_back(false);
      i = end;
    }
  }
  return true;
}

// The digest covers the file's bytes exactly as stored, so any change to a font file, however
// small, gives a different one.
bool FileMd5(const std::string& path, std::string* hex) {
  std::string bytes;
  if (!kptool::ReadWholeFile(path, &bytes)) return false;
  CMD5 md5;
  md5.Init();
  md5.Update(bytes.data(), static_cast<DWORD>(bytes.size()));
  *hex = md5.GetDigestString();
  return true;
}

int MakeDefinitions(const std::string& specPath, const std::string& out) {
  std::string text;
  if (!kptool::ReadWholeFile(specPath, &text)) return Fail(specPath + ": cannot read");
  // Font files are looked up relative to the folder of SPEC, not the current one; an absolute path
  // in SPEC replaces that folder.
  const std::filesystem::path folder = std::filesystem::path(specPath).parent_path();
  std::string def = "# user-defined characters (written by eudc def)\n";
  // An id is unique within its kind only: "single 0" and "double 0" may both appear.
  std::vector<std::pair<int, long>> fonts;  // (kind, id)
  // Collected over the whole file and not per block, so a placeholder cannot be used again under
  // another font.
  std::vector<std::string> placeholders;
  // It is -1 until the first font line, which makes a char line before any font an error.
  int kind = -1;  // of the open block: 0 single-byte, 1 double-byte
  const std::vector<std::string> lines = Lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = specPath + ":" + std::to_string(i + 1) + ": ";
    std::vector<std::string> w;
    std::vector<bool> quoted;
    if (!SplitWords(lines[i], &w, &quoted)) return Fail(where + "unclosed quote");
    if (w.empty()) continue;
    if ((w[0] == "single" || w[0] == "double") && w.size() == 3) {
      long id = 0;
      if (!ParseNumber(w[1], &id) || id < 0 || id > 255) return Fail(where + "ids are 0..255");
      const int newKind = w[0] == "single" ? 0 : 1;
      if (std::find(fonts.begin(), fonts.end(), std::make_pair(newKind, id)) != fonts.end())
        return Fail(where + "the font is defined already");
      fonts.emplace_back(newKind, id);
      std::string md5;
      const std::filesystem::path file = folder / w[2];
      if (!FileMd5(file.string(), &md5)) return Fail(where + file.string() + ": cannot read");
      // A block has no end mark in SPEC: the next font line closes the one before it, and the code
      // after the loop closes the last.
      if (kind >= 0) def += "}\n";
      kind = newKind;
      def += std::string(kind == 0 ? "ExternalSingleByteFont " : "ExternalDoubleByteFont ") +
             std::to_string(id) + " \"" + md5 + "\" {\n";
    } else if (w[0] == "char" && kind >= 0 && w.size() == (kind == 0 ? 4u : 3u)) {
      std::string placeholder;
      long code = 0, textCode = 0;
      if (quoted[1]) {
        if (!kp::text::ConvertUtf8ToCp932(w[1], placeholder, true))
          return Fail(where + "the placeholder has no CP932 form");
      } else {
        long value = 0;
        if (!ParseNumber(w[1], &value) || value < 0x8100 || value > 0xFFFF ||
            !IsDBCSLeadByte(static_cast<BYTE>(value >> 8)))
          return Fail(where + "a placeholder is a \"text\" or a double-byte code");
        // The code is stored lead byte first, the order it has in CP932 text: 0xF040 becomes the
        // bytes F0 40.
        placeholder = {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
      }
      // The placeholder is written between double quotes below with no escaping, so a quote or a
      // line break in it would end the string early. The length counts CP932 bytes, not
      // characters.
      if (placeholder.empty() || placeholder.size() > kEudcPlaceholderMax ||
          std::any_of(placeholder.begin(), placeholder.end(),
                      [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20; }))
        return Fail(where + "a placeholder holds 1 to 64 bytes, no quote or control character");
      // Compared without regard to case under the user's locale, so "Heart" and "heart" are the
      // same placeholder. CompareStringA returns CSTR_EQUAL for a match and 0 for an error, unlike
      // strcmp.
      for (const std::string& known : placeholders)
        if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, known.c_str(), -1,
                           placeholder.c_str(), -1) == CSTR_EQUAL)
          return Fail(where + "the placeholder is defined already");
      placeholders.push_back(placeholder);
      const bool single = kind == 0;
      // For a single-byte font word 2 is the text code and word 3 the font's code; for a
      // double-byte font word 2 is the code itself.
      if ((single && (!ParseNumber(w[2], &textCode) || textCode < 0 || textCode > 0xFFFF)) ||
          !ParseNumber(w[single ? 3 : 2], &code) || code < 0 || code > (single ? 0xFF : 0xFFFF))
        return Fail(where + (single ? "char PLACEHOLDER TEXTCODE CODE: codes 0..0xFFFF, 0..0xFF"
                                    : "char PLACEHOLDER CODE: code 0..0xFFFF"));
      // A char line always gets two numbers. Text code 0x8140 with code 0x41 is written as "0x8140
      // 0x41", while the double-byte code 0xF040 is written as "0xF040 0".
      char numbers[64];
      if (single)
        snprintf(numbers, sizeof numbers, "0x%04lX 0x%02lX", textCode, code);
      else
        snprintf(numbers, sizeof numbers, "0x%04lX 0", code);
      def += "  char \"" + placeholder + "\" " + numbers + ";\n";
    } else {
      return Fail(where + "expected 'single ID FILE', 'double ID FILE' or a 'char' line in one");
    }
  }
  if (kind >= 0) def += "}\n";
  if (!kptool::WriteWholeFile(out, def.data(), def.size())) return Fail(out + ": cannot write");

  // What was written must load in the engine.
  char enginePath[4096];
  CEudcDatabase check;
  if (!kp::platform::EnginePathFromHostPath(out.c_str(), enginePath, sizeof enginePath) ||
      FAILED(check.LoadFile(enginePath, false))) {
    // A file that the engine refuses is not left behind. An earlier file of the same name has been
    // overwritten by then.
    remove(out.c_str());
    return Fail(out + ": the definitions do not load");
  }
  return 0;
}

// --- show ------------------------------------------------------------------------

struct ShowOptions {
  std::string folder = ".";
  long face = 0;
  // When empty, all fonts come from the table.
  std::string fontFile;
  long size = 24;
  long quality = 3;
  bool vertical = false;
};

struct Canvas {
  UINT width = 0;
  UINT height = 0;
  // Coverage per pixel, row after row with no padding: pixel (x, y) is at y * width + x, 0 is
  // blank and 255 is full ink.
  std::vector<BYTE> alpha;
};

void PixelOfCanvas(SEncodePixel* pixel, void* user) {
  const Canvas* canvas = static_cast<const Canvas*>(user);
  // Inverts coverage into brightness: 0 becomes 255 (white) and 255 becomes 0 (black).
  pixel->pixel[0] = static_cast<BYTE>(255 - canvas->alpha[pixel->y * canvas->width + pixel->x]);
}

// The PNG writer's callbacks report 0 for success, so a short write has to come back as non-zero.
UINT WriteToFile(const void* data, UINT length, UINT, void* user) {
  return fwrite(data, 1, length, static_cast<FILE*>(user)) == length ? 0 : 1;
}

UINT FlushFile(void* user) { return fflush(static_cast<FILE*>(user)) == 0 ? 0 : 1; }

// Gives the engine's form of a host folder, ending in a backslash so that a file name can be
// appended directly. An empty argument means the current folder, which is what the parent path of
// a bare file name comes to; an empty result means failure.
std::string EngineFolder(const std::string& hostFolder) {
  char engine[4096];
  std::error_code error;
  const std::filesystem::path absolute =
      std::filesystem::absolute(hostFolder.empty() ? "." : hostFolder, error);
  if (error || !kp::platform::EnginePathFromHostPath(absolute.lexically_normal().string().c_str(),
                                                     engine, sizeof engine))
    return {};
  std::string folder = engine;
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

int Show(const ShowOptions& o, const std::string& textUtf8, const std::string& out) {
  std::string text;
  if (!kp::text::ConvertUtf8ToCp932(textUtf8, text, true) || text.empty())
    return Fail("the text must be CP932 characters");
  const std::string folder = EngineFolder(o.folder);
  if (folder.empty()) return Fail(o.folder + ": the folder cannot be used");
  HRESULT hr = InitUserDefinedChars(folder.c_str());
  // Not fatal: text without user-defined characters can still be drawn.
  if (FAILED(hr))
    fprintf(stderr, "eudc: no user-defined characters (%s)\n", kptool::HrText(hr).c_str());
  hr = RegisterFontTable(folder.c_str());
  if (hr == KP_E_NOT_READY_THREAD) {
    fprintf(stderr, "eudc: some fonts of the table are not registered\n");
  } else if (FAILED(hr)) {
    ReleaseUserDefinedChars();
    return Fail("the font table cannot be registered");
  }
  std::string fontPath;
  // The font's name is stored from index 1, behind the '@'. GDI takes a leading '@' as the
  // vertical variant of a face, so passing the array from 0 or from 1 chooses vertical or
  // horizontal with no second string.
  char fontFace[LF_FACESIZE + 1] = "@";
  if (!o.fontFile.empty()) {
    fontPath = EngineFolder(std::filesystem::path(o.fontFile).parent_path().string()) +
               std::filesystem::path(o.fontFile).filename().string();
    if (AddFontResourceExA(fontPath.c_str(), FR_PRIVATE, nullptr) < 1 ||
        !kp::platform::GetFontFileFaceName(fontPath.c_str(), fontFace + 1, LF_FACESIZE)) {
      ReleaseFontTable();
      ReleaseUserDefinedChars();
      return Fail(o.fontFile + ": not a font file");
    }
  }
  // The font file stands in for the chosen face id alone. A user-defined character mapped to
  // another id still gets its font from the table.
  auto makeFont = [&](DWORD faceId) -> HFONT {
    if (fontPath.empty() || faceId != static_cast<DWORD>(o.face))
      return GetFont(faceId, static_cast<int>(o.size), o.vertical, FW_NORMAL);
    return CreateFontA(static_cast<int>(o.size), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                       fontFace + (o.vertical ? 0 : 1));
  };

  STextCharStyle style{};
  style.quality = static_cast<BYTE>(o.quality);
  style.effects = o.vertical ? DWORD{TEXT_EFFECT_ROTATE} : 0u;
  std::vector<std::unique_ptr<CTextCharaImage>> images;
  bool ok = true;
  // Steps by character, not by byte, so the trail byte of a double-byte character is never taken
  // for a character of its own. The first failure ends the loop, but the cleanup after it still
  // runs.
  for (const char* p = text.c_str(); *p && ok; p = CharNextA(p)) {
    UINT code = static_cast<BYTE>(*p);
    if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1]) code = code << 8 | static_cast<BYTE>(p[1]);
    DWORD faceId = static_cast<DWORD>(o.face);
    // Mapping rewrites both the code and the face id in place, so it must come before the font is
    // made.
    if (IsUserDefinedCode(code)) MapUserDefinedChar(&code, &faceId);
    CPrivateFont font;
    font.Set(makeFont(faceId));
    auto image = std::make_unique<CTextCharaImage>();
    ok = font.IsValid() && image->Render(code, font.Get(), nullptr, style);
    images.push_back(std::move(image));
  }
  // Released on success and failure alike. The layout below reads just the finished images, no
  // longer the fonts or tables.
  if (!fontPath.empty()) RemoveFontResourceA(fontPath.c_str());
  ReleaseFontTable();
  ReleaseUserDefinedChars();
  if (!ok) return Fail("a character cannot be drawn");

  // Rows run right from x = 0; columns hang left of their position, so the
  // position sits at the right edge.
  Canvas canvas;
  // Cell sizes add up along the text, and the largest one sets the other dimension. Three cells of
  // 12 by 24 make a canvas of 36 by 24 in a row; three of 24 by 24 in a column make 25 by 72, with
  // x starting at 25. The minimum of 1 keeps the canvas from being empty.
  LONG along = 0, across = 0;
  for (const auto& image : images) {
    along += o.vertical ? image->GetCellHeight() : image->GetCellWidth();
    across = std::max<LONG>(across, o.vertical ? image->GetCellWidth() : image->GetCellHeight());
  }
  canvas.width = static_cast<UINT>(std::max<LONG>(1, o.vertical ? across + 1 : along));
  canvas.height = static_cast<UINT>(std::max<LONG>(1, o.vertical ? along : across));
  canvas.alpha.assign(static_cast<size_t>(canvas.width) * canvas.height, 0);
  LONG x = o.vertical ? across + 1 : 0, y = 0;
  for (const auto& image : images) {
    POINT origin;
    image->GetOriginOffset(&origin);
    const CAlphaSurface* body = image->GetBodyPlane();
    // The cell's origin and the body's offset inside the image can be negative, so positions are
    // computed as signed values and clipped afterwards.
    const LONG left = x + origin.x + image->GetBodyOffsetA();
    const LONG top = y + origin.y + image->GetBodyOffsetB();
    for (UINT by = 0; by < body->GetHeight(); ++by)
      for (UINT bx = 0; bx < body->GetWidth(); ++bx) {
        const LONG cx = left + static_cast<LONG>(bx), cy = top + static_cast<LONG>(by);
        if (cx < 0 || cy < 0 || cx >= static_cast<LONG>(canvas.width) ||
            cy >= static_cast<LONG>(canvas.height))
          continue;
        BYTE& to = canvas.alpha[static_cast<size_t>(cy) * canvas.width + cx];
        // The larger coverage wins, so where neighbouring images overlap, the blank part of one
        // does not erase the ink of the other. Source rows are GetPitch() bytes apart, which need
        // not equal the width.
        to = std::max(to, body->GetBits()[by * body->GetPitch() + bx]);
      }
    (o.vertical ? y : x) += o.vertical ? image->GetCellHeight() : image->GetCellWidth();
  }
  FILE* file = fopen(out.c_str(), "wb");
  if (!file) return Fail(out + ": cannot create");
  CPngWriter writer;
  const RECT rect{0, 0, static_cast<LONG>(canvas.width), static_cast<LONG>(canvas.height)};
  bool written = writer.Setup(WriteToFile, FlushFile, 0, 0, file) == 0 &&
                 writer.Write(&rect, PixelOfCanvas, &canvas, 0) == 0;
  // fclose stands first so that the file is closed even after a failed write; its own result
  // counts too, since buffered data may fail to reach the disk only then.
  written = fclose(file) == 0 && written;
  if (!written) {
    remove(out.c_str());
    return Fail(out + ": cannot write");
  }
  return 0;
}

int RunShow(int argc, char** argv) {
  ShowOptions o;
  std::vector<std::string> rest;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // An option at the very end has no value, so it falls through to the "--" branch and is
    // refused as wrong arguments.
    const bool hasValue = i + 1 < argc;
    if (a == "--vertical") {
      o.vertical = true;
    } else if (a == "--folder" && hasValue) {
      o.folder = argv[++i];
    } else if (a == "--font" && hasValue) {
      o.fontFile = argv[++i];
    } else if ((a == "--face" || a == "--size" || a == "--quality") && hasValue) {
      long* target = a == "--face" ? &o.face : a == "--size" ? &o.size : &o.quality;
      if (!ParseNumber(argv[++i], target) || *target < 0) return 2;
    } else if (a.rfind("--", 0) == 0) {
      return 2;
    } else {
      rest.push_back(a);
    }
  }
  // The upper bound on the size limits the memory that the character images and the canvas take.
  if (rest.size() != 2 || o.size < 1 || o.size > 2048) return 2;
  return Show(o, rest[0], rest[1]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if (kptool::IsHelpFlag(command)) return kTool.Help();
  const kptool::LogSession log;
  // Holds unless a command matches with its exact argument count, so unknown commands and wrong
  // counts both end in the usage text. The counts include the program and the command: "font
  // GLYPHS OUT.bin" makes 4.
  int status = kptool::kWrongArguments;
  if (command == "font" && argc == 4) {
    status = MakeFont("", argv[2], argv[3]);
  } else if (command == "font" && argc == 6 && strcmp(argv[2], "--family") == 0) {
    status = MakeFont(argv[3], argv[4], argv[5]);
  } else if (command == "def" && argc == 4) {
    status = MakeDefinitions(argv[2], argv[3]);
  } else if (command == "show") {
    status = RunShow(argc, argv);
  }
  if (status == kptool::kWrongArguments) kTool.Usage();
  return status;
}
