/*
 * Owns one GDI font handle and deletes it on replacement, Delete or destruction.
 */
#include "Common/TextControl/PrivateFont.h"

CPrivateFont::~CPrivateFont() { Delete(); }

HFONT CPrivateFont::Set(HFONT font) {
  // Setting the held handle again must not delete it.
  if (font != m_font) Delete();
  m_font = font;
  return font;
}

void CPrivateFont::Delete() {
  if (m_font) DeleteObject(m_font);
  m_font = nullptr;
}
