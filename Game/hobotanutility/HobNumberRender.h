// A row of digit squares for numbers. The screens that hold one construct,
// reset and release it; its digit glyph set, when it owns one, is released
// with it.
#pragma once

#include <memory>

#include "Common/TextControl/TextFieldCharTexture.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "Game/hobotanutility/HobTextRender.h"
#include "Game/hobotanutility/HobTexture.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"

class CHobNumberDigitRender : public CHobTLSquareRender {
 public:
  DWORD value = 0;
  SHobGlyphPlacement placement;
};

// The glyphs of the digits and signs a number is drawn with.
struct SHobDigitGlyphSet {
  static constexpr DWORD kGlyphCount = 17;
  CTextFieldCharTextureBuffer glyphs[kGlyphCount];
  CHobTexture textures;
  CHobTexture further;
  CVpakMulTextureLoader loader;

  void Release();
};

class CHobNumberRender {
 public:
  static constexpr DWORD kDigitCount = 20;

  CHobNumberRender() = default;
  ~CHobNumberRender() { Release(); }
  CHobNumberRender(const CHobNumberRender&) = delete;
  CHobNumberRender& operator=(const CHobNumberRender&) = delete;

  // Takes a glyph set; with owns, it is released and deleted with the render.
  void SetGlyphSet(SHobDigitGlyphSet* set, bool owns);
  SHobDigitGlyphSet* GetGlyphSet() const { return m_set; }
  // Releases an owned glyph set and returns to the defaults.
  void Release();

  INT x = 0;
  INT y = 0;
  INT centreX = 0;
  INT centreY = 0;
  INT anchor = 0;
  float rotation = 0.0f;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  INT reserved = 0;
  INT visible = 1;
  DWORD colour = 0xFFFFFFFFu;
  CHobNumberDigitRender digits[kDigitCount];

 private:
  SHobDigitGlyphSet* m_set = nullptr;
  bool m_owns = false;
};
