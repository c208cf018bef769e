// Owns one GDI font handle.
#pragma once

#include "gdi/Gdi.h"

class CPrivateFont {
 public:
  CPrivateFont() = default;
  virtual ~CPrivateFont();
  CPrivateFont(const CPrivateFont&) = delete;
  CPrivateFont& operator=(const CPrivateFont&) = delete;

  // Stores the handle (deleting the one held before) and answers it.
  HFONT Set(HFONT font);
  // Whether the handle is the one held.
  bool Is(HFONT font) const { return m_font == font; }
  // Whether a (non-null) handle is held.
  bool IsValid() const { return m_font != nullptr; }
  HFONT Get() const { return m_font; }
  void Delete();

 private:
  HFONT m_font = nullptr;
};
