/*
 * Turns a request for a font into faces that can be drawn: fontconfig chooses the files, FreeType
 * opens them and HarfBuzz finds vertical glyph forms. Resolve gives the best face and an ordered
 * list of fallbacks, OpenFace opens a face and counts its users, and FindFallback searches the
 * list for a character the main face lacks. Fonts added for the process change what fontconfig can
 * choose, so adding or removing a file drops the cached resolutions. The caches are shared and the
 * FontSystem methods do not lock them; preparation and shutdown hold All().mutex around their
 * calls.
 */
#include "gdi/FontSystem.h"

#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include FT_TRUETYPE_TABLES_H

#include "gdi/FontCheck.h"
#include "gdi/GdiInternal.h"
#include "win32/Win32Error.h"
#include "win32/Win32Text.h"

namespace kp::gdi {

namespace {

// Marks a CP932 code not looked up yet, as opposed to 0, which records that the code has no
// character.
constexpr DWORD kUnknown = 0xFFFFFFFFu;

// The engine's Japanese system faces and the installed faces that stand in for
// them (Mincho falls back to Gothic), for the face asked for. UTF-8, as
// fontconfig reads it.
const char8_t kAliases[] =
    u8R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test qual="first" name="family"><string>ＭＳ ゴシック</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>IPAGothic</string></edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>ＭＳ Ｐゴシック</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>IPAPGothic</string><string>IPAGothic</string></edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>MS UI Gothic</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>IPAPGothic</string><string>IPAGothic</string></edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>ＭＳ 明朝</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>IPAMincho</string><string>IPAGothic</string></edit>
  </match>
  <match target="pattern">
    <test qual="first" name="family"><string>ＭＳ Ｐ明朝</string></test>
    <edit name="family" mode="assign_replace" binding="strong"><string>IPAPMincho</string><string>IPAMincho</string><string>IPAPGothic</string><string>IPAGothic</string></edit>
  </match>
</fontconfig>
)";

bool ReadWholeFile(const std::string& path, std::vector<BYTE>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    SetLastErrorFromErrno();
    return false;
  }
  out->clear();
  BYTE chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
  // fread returns 0 both at the end and on an error, so the stream is asked which it was before it
  // is closed. On an error, out keeps the part read so far.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) SetLastError(ERROR_READ_FAULT);
  return ok;
}

// Copies the n-th value, because the string fontconfig returns belongs to the pattern and goes
// with it. A missing value gives an empty string, which Resolve uses to end its list of family
// names.
std::string StringOf(FcPattern* pattern, const char* object, int n = 0) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

}  // namespace

FaceData::~FaceData() {
  // The shaper holds its own reference on the FreeType face, so both must be given up. For a face
  // opened from memory, the bytes member outlives this body, as FreeType reads from it until the
  // face is closed.
  if (shaper) hb_font_destroy(shaper);
  if (face) FT_Done_Face(face);  // frees the sizes with it
}

// Keeps one FreeType size object per pixel height, so going back to a height only activates it.
// FT_Set_Pixel_Sizes works on the active size, so a new one is activated first; otherwise the call
// would alter another cached height.
bool FaceData::ActivateSize(int pixelsPerEm) {
  auto it = sizes.find(pixelsPerEm);
  if (it == sizes.end()) {
    FT_Size size = nullptr;
    if (FT_New_Size(face, &size) != 0) return false;
    if (FT_Activate_Size(size) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelsPerEm)) != 0) {
      FT_Done_Size(size);
      return false;
    }
    sizes.emplace(pixelsPerEm, size);
    return true;
  }
  return FT_Activate_Size(it->second) == 0;
}

FontSystem& FontSystem::Get() {
  static FontSystem* system = new FontSystem;  // lives to the end of the process
  return *system;
}

// The characters of the basic plane in a fontconfig character set.
static std::shared_ptr<const Coverage> CoverageOf(FcCharSet* charset) {
  auto coverage = std::make_shared<Coverage>(0x10000 / 64, 0);
  FcChar32 page[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  for (FcChar32 base = FcCharSetFirstPage(charset, page, &next);
       base != FC_CHARSET_DONE && base < 0x10000; base = FcCharSetNextPage(charset, page, &next)) {
    // A page is a bitmap of 256 code points from base on. In page 0x3000, word 2 and bit 2 stand
    // for 0x3000 + 64 + 2 = 0x3042, stored as bit 2 of coverage word 193.
    for (int word = 0; word < FC_CHARSET_MAP_SIZE; ++word)
      for (int bit = 0; bit < 32; ++bit)
        if (page[word] >> bit & 1) {
          const FcChar32 cp = base + word * 32 + bit;
          (*coverage)[cp / 64] |= uint64_t{1} << (cp % 64);
        }
  }
  return coverage;
}

// Characters beyond the basic plane count as not covered, so FindFallback finds no face for them.
static bool Covers(const Coverage& coverage, DWORD codePoint) {
  return codePoint < 0x10000 && (coverage[codePoint / 64] >> (codePoint % 64) & 1) != 0;
}

FontSystem::FontSystem() : m_cp932(0x10000, kUnknown) {
  // m_ready is set at the very end, so a failure on the way leaves the system refusing Resolve,
  // AddFile and FamilyOfFile with ERROR_NOT_SUPPORTED.
  if (FT_Init_FreeType(&m_library) != 0) return;
  // The aliases come before the system's rules, so that they see the face
  // asked for before the system adds its generic families.
  m_config = FcConfigCreate();
  if (!m_config ||
      !FcConfigParseAndLoadFromMemory(m_config, reinterpret_cast<const FcChar8*>(kAliases),
                                      FcTrue) ||
      !FcConfigParseAndLoad(m_config, nullptr, FcTrue) || !FcConfigBuildFonts(m_config))
    return;
  m_shapeBuffer = hb_buffer_create();
  m_ready = hb_buffer_allocation_successful(m_shapeBuffer);
  // The configuration holds patterns that leak checkers cannot follow (they
  // are linked by offsets): it goes at exit, before the checks.
  std::atexit([] {
    std::lock_guard<std::mutex> lock(All().mutex);
    Get().Shutdown();
  });
}

void FontSystem::Shutdown() {
  // Cleared first, so that later requests fail with an error instead of reaching the destroyed
  // configuration. Open faces are left alone.
  m_ready = false;
  m_resolutions.clear();
  if (m_config) FcConfigDestroy(m_config);
  m_config = nullptr;
}

std::shared_ptr<Resolution> FontSystem::Resolve(const std::string& family, int weight,
                                                bool japanese) {
  if (!m_ready) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // The line break keeps family and weight apart, as in "Arial", a line break and "400j" for a
  // Japanese request.
  const std::string key = family + '\n' + std::to_string(weight) + (japanese ? "j" : "");
  auto cached = m_resolutions.find(key);
  if (cached != m_resolutions.end()) return cached->second;

  FcPattern* pattern = FcPatternCreate();
  if (!family.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // fontconfig has its own weight scale: 400 becomes 80 and 700 becomes 200.
  FcPatternAddInteger(pattern, FC_WEIGHT, static_cast<int>(FcWeightFromOpenType(weight)));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  if (japanese) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  // Both substitutions must come before the match: the first applies the aliases and the system's
  // rules, the second fills in the properties still unset.
  FcConfigSubstitute(m_config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(m_config, pattern, &result);
  auto r = std::make_shared<Resolution>();
  if (match) {
    r->face.first = StringOf(match, FC_FILE);
    FcPatternGetInteger(match, FC_INDEX, 0, &r->face.second);
    for (int n = 0;; ++n) {
      std::string name = StringOf(match, FC_FAMILY, n);
      if (name.empty()) break;
      r->families.push_back(name);
    }
    FcPatternDestroy(match);
  }
  // The fallbacks, in the order fontconfig gives for the request.
  if (FcFontSet* set = FcFontSort(m_config, pattern, FcTrue, nullptr, &result)) {
    // The sort was asked to trim, so fonts that add no characters to the earlier ones are already
    // left out. The main face is skipped below, as a fallback is wanted for what it lacks.
    for (int i = 0; i < set->nfont; ++i) {
      FaceKey key{StringOf(set->fonts[i], FC_FILE), 0};
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &key.second);
      FcCharSet* charset = nullptr;
      if (key.first.empty() || key == r->face ||
          FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch)
        continue;
      // The reference points into the map, where a new key starts as null. Each face's bitmap is
      // thus built once and shared by the resolutions that list it.
      std::shared_ptr<const Coverage>& coverage = m_coverage[key];
      if (!coverage) coverage = CoverageOf(charset);
      r->fallbacks.emplace_back(key, coverage);
    }
    FcFontSetDestroy(set);
  }
  FcPatternDestroy(pattern);
  // A failed request is not cached, so the next one tries again.
  if (r->face.first.empty() || r->families.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  m_resolutions.emplace(key, r);
  return r;
}

// Each successful call adds a reference that must be given back through ReleaseFace. A face found
// in m_faces may have had none left, since installed faces stay open when unused.
FaceData* FontSystem::OpenFace(const std::string& file, int index) {
  const FaceKey key{file, index};
  auto it = m_faces.find(key);
  if (it != m_faces.end()) {
    ++it->second->references;
    return it->second;
  }
  // Owned by the unique_ptr until the end, so the failing returns below close whatever was opened.
  auto data = std::make_unique<FaceData>();
  data->file = file;
  data->index = index;
  auto added = m_added.find(file);
  FT_Error error;
  if (added != m_added.end()) {
    // A file added for the process is read once, so that a later change of the
    // file on disk cannot pull the face from under its fonts.
    data->bytes = added->second.bytes;
    error = FT_New_Memory_Face(m_library, data->bytes->data(),
                               static_cast<FT_Long>(data->bytes->size()), index, &data->face);
  } else {
    error = FT_New_Face(m_library, file.c_str(), index, &data->face);
  }
  if (error != 0 || !FT_IS_SCALABLE(data->face)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  FT_Face face = data->face;
  data->unitsPerEm = face->units_per_EM;
  data->ascender = face->ascender;
  // FreeType gives the descender as negative below the baseline; here it becomes a positive depth.
  // With 880 and -120 the line height checked below is 880 + 120 = 1000 design units.
  data->descender = -face->descender;
  data->averageWidth = face->units_per_EM / 2;
  data->weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->xAvgCharWidth > 0) data->averageWidth = os2->xAvgCharWidth;
    if (os2->usWeightClass > 0) data->weight = os2->usWeightClass;
  }
  if (data->unitsPerEm <= 0 || data->ascender + data->descender <= 0) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  data->references = 1;
  FaceData* raw = data.release();
  m_faces.emplace(key, raw);
  return raw;
}

void FontSystem::ReleaseFace(FaceData* face) {
  if (!face || --face->references > 0) return;
  // Faces of installed files stay open for the next font; faces of removed
  // files go with their last font.
  if (face->detached) delete face;
}

// The coverage bitmaps rule out most candidates without opening their files. The face returned
// carries a reference that the caller must release; a face that has no glyph after all is released
// here and the search goes on. Null means that no fallback has the character.
FaceData* FontSystem::FindFallback(Resolution& r, DWORD codePoint, FT_UInt* glyph) {
  for (const auto& [key, coverage] : r.fallbacks) {
    if (!Covers(*coverage, codePoint)) continue;
    FaceData* face = OpenFace(key.first, key.second);
    if (!face) continue;
    *glyph = FT_Get_Char_Index(face->face, codePoint);
    if (*glyph != 0) return face;
    ReleaseFace(face);
  }
  return nullptr;
}

// Shapes the single character from top to bottom, so that the font's own vertical substitutions
// apply, and falls back to the glyph passed in. The answer is cached by code point alone, so glyph
// has to be this face's glyph for that character.
FT_UInt FontSystem::VerticalGlyph(FaceData* face, DWORD codePoint, FT_UInt glyph) {
  auto it = face->verticalGlyphs.find(codePoint);
  if (it != face->verticalGlyphs.end()) return it->second;
  if (!face->shaper) {
    hb_face_t* shapeFace = hb_ft_face_create_referenced(face->face);
    face->shaper = hb_font_create(shapeFace);
    hb_face_destroy(shapeFace);
  }
  FT_UInt result = glyph;
  // Clearing the shared buffer also resets direction, script and language, so they are set again
  // for each character.
  hb_buffer_clear_contents(m_shapeBuffer);
  const hb_codepoint_t text = codePoint;
  hb_buffer_add_codepoints(m_shapeBuffer, &text, 1, 0, 1);
  hb_buffer_set_direction(m_shapeBuffer, HB_DIRECTION_TTB);
  hb_buffer_set_script(m_shapeBuffer, hb_unicode_script(hb_unicode_funcs_get_default(), text));
  hb_buffer_set_language(m_shapeBuffer, hb_language_from_string("ja", -1));
  hb_shape(face->shaper, m_shapeBuffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(m_shapeBuffer, &count);
  // After shaping, the codepoint field holds a glyph index. Several glyphs or index 0 cannot
  // replace one glyph, so the original is kept.
  if (count == 1 && info[0].codepoint != 0) result = info[0].codepoint;
  face->verticalGlyphs.emplace(codePoint, result);
  return result;
}

int FontSystem::AddFile(const std::string& file) {
  if (!m_ready) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  auto it = m_added.find(file);
  if (it != m_added.end()) {
    // Adding a file again only counts it, without a new read; RemoveFile must be called as many
    // times before the file goes.
    ++it->second.adds;
    return it->second.faces;
  }
  auto bytes = std::make_shared<std::vector<BYTE>>();
  if (!ReadWholeFile(file, bytes.get())) return 0;
  FT_Face probe = nullptr;
  // Index -1 opens no particular face but checks the format and tells how many faces the file
  // holds.
  if (bytes->empty() || FT_New_Memory_Face(m_library, bytes->data(),
                                           static_cast<FT_Long>(bytes->size()), -1, &probe) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  const int faces = static_cast<int>(probe->num_faces);
  FT_Done_Face(probe);
  if (faces < 1 ||
      !FcConfigAppFontAddFile(m_config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  m_added.emplace(file, AddedFile{bytes, faces, 1});
  // The new file may be a better match for requests already answered.
  m_resolutions.clear();
  return faces;
}

bool FontSystem::RemoveFile(const std::string& file) {
  auto it = m_added.find(file);
  if (it == m_added.end()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (--it->second.adds > 0) return true;
  m_added.erase(it);
  // Faces still in use are marked detached and leave the map, so their fonts keep working and the
  // last ReleaseFace deletes them. Adding the same path later then opens its new contents instead
  // of an old face.
  for (auto face = m_faces.begin(); face != m_faces.end();) {
    if (face->first.first != file) {
      ++face;
      continue;
    }
    face->second->detached = true;
    if (face->second->references == 0) delete face->second;
    face = m_faces.erase(face);
  }
  for (auto coverage = m_coverage.begin(); coverage != m_coverage.end();)
    coverage = coverage->first.first == file ? m_coverage.erase(coverage) : std::next(coverage);
  // Must follow the erase from m_added, because the rebuild adds again whatever is still listed
  // there.
  RebuildApplicationFonts();
  return true;
}

void FontSystem::RebuildApplicationFonts() {
  m_resolutions.clear();
  // Null after Shutdown; RemoveFile does not check m_ready, so it can still get here then.
  if (!m_config) return;
  // fontconfig cannot drop one file: clear the process's fonts and add the
  // others again.
  FcConfigAppFontClear(m_config);
  for (const auto& [file, added] : m_added)
    FcConfigAppFontAddFile(m_config, reinterpret_cast<const FcChar8*>(file.c_str()));
}

bool FontSystem::FamilyOfFile(const std::string& file, std::string* family) {
  if (!m_ready) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  int count = 0;
  FcPattern* query =
      FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
  if (!query) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  *family = StringOf(query, FC_FAMILY);
  FcPatternDestroy(query);
  if (family->empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

// Takes a single byte, or a lead byte in the high half and a trail byte in the low half, and
// returns the Unicode code point or 0 for none. 0x82A0 converts to the UTF-8 bytes E3 81 82, which
// give 0x3000 | 0x40 | 0x02 = 0x3042. Results are kept in the table.
DWORD FontSystem::CodePointOfCp932(UINT code) {
  if (code > 0xFFFF) return 0;
  DWORD& entry = m_cp932[code];
  if (entry != kUnknown) return entry;
  // Stored before the conversion, so a code that fails is remembered and not tried again.
  entry = 0;
  std::string bytes;
  if (code > 0xFF) {
    bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
  } else {
    bytes.push_back(static_cast<char>(code));
  }
  std::string utf8;
  if (code == 0 || !kp::text::ConvertCp932ToUtf8(bytes, utf8, true)) return entry;
  // One character of UTF-8 back to its code point.
  const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
  // Length and lead byte must agree, so a result of several characters, such as two ASCII letters
  // with n = 2, matches no branch and stays 0.
  const size_t n = utf8.size();
  if (n == 1 && u[0] < 0x80)
    entry = u[0];
  else if (n == 2 && (u[0] & 0xE0) == 0xC0)
    entry = (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu);
  else if (n == 3 && (u[0] & 0xF0) == 0xE0)
    entry = (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
  else if (n == 4 && (u[0] & 0xF8) == 0xF0)
    entry = (u[0] & 0x07u) << 18 | (u[1] & 0x3Fu) << 12 | (u[2] & 0x3Fu) << 6 | (u[3] & 0x3Fu);
  return entry;
}

}  // namespace kp::gdi

namespace kp::platform {

// Uses a configuration of its own, without the aliases or the process's added fonts, so the answer
// concerns installed faces alone. If that configuration cannot be loaded, both names are reported
// missing.
std::string MissingJapaneseFontFaces() {
  std::string missing;
  FcConfig* config = FcConfigCreate();
  if (!config) return "IPAGothic, IPAPGothic";
  if (FcConfigParseAndLoad(config, nullptr, FcTrue) && FcConfigBuildFonts(config)) {
    for (const char* family : {"IPAGothic", "IPAPGothic"}) {
      FcPattern* pattern = FcPatternCreate();
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
      FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
      // Listing returns just the fonts that have this family name, whereas a match would offer the
      // nearest other font and hide the absence.
      FcFontSet* found = FcFontList(config, pattern, objects);
      if (!found || found->nfont == 0)
        missing += (missing.empty() ? "" : ", ") + std::string(family);
      if (found) FcFontSetDestroy(found);
      FcObjectSetDestroy(objects);
      FcPatternDestroy(pattern);
    }
  } else {
    missing = "IPAGothic, IPAPGothic";
  }
  FcConfigDestroy(config);
  return missing;
}

void PrepareFontSystem() {
  std::lock_guard<std::mutex> lock(kp::gdi::All().mutex);
  kp::gdi::FontSystem::Get();
}

}  // namespace kp::platform
