/*
 * Looks after the digit glyph set of a number render and its reset. SetGlyphSet first releases the
 * old set and resets position, scale, colour and digits, so those have to be set after it.
 */
#include "Game/hobotanutility/HobNumberRender.h"

void SHobDigitGlyphSet::Release() {
  for (CTextFieldCharTextureBuffer& glyph : glyphs) glyph.Release();
  textures.Release();
  further.Release();
  loader.Release();
}

void CHobNumberRender::SetGlyphSet(SHobDigitGlyphSet* set, bool owns) {
  Release();
  m_set = set;
  m_owns = owns;
}

void CHobNumberRender::Release() {
  if (m_set && m_owns) {
    m_set->Release();
    delete m_set;
  }
  m_set = nullptr;
  m_owns = false;
  x = y = centreX = centreY = anchor = reserved = 0;
  rotation = 0.0f;
  scaleX = scaleY = 1.0f;
  visible = 1;
  colour = 0xFFFFFFFFu;
  for (CHobNumberDigitRender& digit : digits) digit = CHobNumberDigitRender();
}
