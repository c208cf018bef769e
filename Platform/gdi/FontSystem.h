// The font machinery under gdi/'s font calls: FreeType for outlines,
// fontconfig for finding faces (with the program's own aliases and the fonts
// added for this process), HarfBuzz for vertical forms. One instance; every
// member is used with the gdi lock held (GdiInternal.h), which also keeps
// FreeType to one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include "win32/Win32Types.h"

struct _FcConfig;
struct hb_font_t;
struct hb_buffer_t;

namespace kp::gdi {

// One face of one font file, shared by the fonts that use it.
struct FaceData {
  std::string file;  // host path
  int index = 0;
  std::shared_ptr<const std::vector<BYTE>> bytes;  // fonts added for the process
  FT_Face face = nullptr;
  hb_font_t* shaper = nullptr;  // made on first use
  int unitsPerEm = 0;
  int ascender = 0;      // the face's ascender and descender (font units): a positive
  int descender = 0;     // cell height is split in their ratio
  int averageWidth = 0;  // font units
  int weight = 0;        // 1..1000, as the face declares it
  int references = 0;
  bool detached = false;         // its file was removed; freed with the last reference
  std::map<int, FT_Size> sizes;  // by pixels per em
  std::unordered_map<DWORD, FT_UInt> verticalGlyphs;  // by code point

  ~FaceData();
  // Makes the size of that many pixels per em the face's active one.
  bool ActivateSize(int pixelsPerEm);
};

// The characters of the basic plane a font file's face has (one bit each).
typedef std::vector<uint64_t> Coverage;
typedef std::pair<std::string, int> FaceKey;  // host path, face index

// What a face request resolves to; shared by the fonts made from it.
struct Resolution {
  FaceKey face;
  std::vector<std::string> families;  // UTF-8, as the matched font lists them
  // The other faces in fontconfig's order of fallback, with their coverage.
  std::vector<std::pair<FaceKey, std::shared_ptr<const Coverage>>> fallbacks;
};

class FontSystem {
 public:
  static FontSystem& Get();

  // False when FreeType or fontconfig could not start, and after Shutdown.
  bool Ready() const { return m_ready; }
  // Frees what fontconfig holds for the process (at exit).
  void Shutdown();

  // The face a UTF-8 family request resolves to (weight 1..1000, japanese:
  // prefer faces for Japanese text); null with the last error.
  std::shared_ptr<Resolution> Resolve(const std::string& family, int weight, bool japanese);
  // A referenced face of a file; null with the last error.
  FaceData* OpenFace(const std::string& file, int index);
  void ReleaseFace(FaceData* face);
  // The first fallback face of a resolution that has the code point, with its
  // glyph; null when none has it. The face is referenced.
  FaceData* FindFallback(Resolution& resolution, DWORD codePoint, FT_UInt* glyph);
  // The vertical form of a glyph (the face's 'vert' substitution), or glyph.
  FT_UInt VerticalGlyph(FaceData* face, DWORD codePoint, FT_UInt glyph);

  // Fonts of a file for this process (host path). Add answers the number of
  // faces (0 with the last error); adds of one file are counted.
  int AddFile(const std::string& file);
  bool RemoveFile(const std::string& file);
  // The family of the first face of a file as fonts are asked for it.
  bool FamilyOfFile(const std::string& file, std::string* family);

  // The code point of a CP932 code (a byte, or lead << 8 | trail); 0 when the
  // code has none.
  DWORD CodePointOfCp932(UINT code);

 private:
  FontSystem();
  void RebuildApplicationFonts();

  bool m_ready = false;
  FT_Library m_library = nullptr;
  _FcConfig* m_config = nullptr;
  hb_buffer_t* m_shapeBuffer = nullptr;
  std::map<FaceKey, FaceData*> m_faces;
  std::map<std::string, std::shared_ptr<Resolution>> m_resolutions;
  std::map<FaceKey, std::shared_ptr<const Coverage>> m_coverage;
  struct AddedFile {
    std::shared_ptr<const std::vector<BYTE>> bytes;
    int faces;
    int adds;
  };
  std::map<std::string, AddedFile> m_added;
  std::vector<DWORD> m_cp932;  // 65536 entries; kUnknown until converted
};

}  // namespace kp::gdi
