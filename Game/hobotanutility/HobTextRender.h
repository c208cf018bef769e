// A line of text drawn as a row of pre-transformed squares, one glyph
// texture per character, with an optional shadow pass and edge pass; the
// whole line is placed, scaled and rotated about one point. Main thread
// only, inside the draw pass.
#pragma once

#include <memory>
#include <vector>

#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Game/hobotanutility/HobTLSquareRender.h"
#include "win32/Win32Types.h"

// The placement of one glyph as the text line reads it.
struct SHobGlyphPlacement {
  LONG advance = 0;
  LONG cellHeight = 0;
  LONG originX = 0;  // the glyph's left from the pen position
  LONG originY = 0;  // the glyph's top from the top of the cell
  LONG glyphWidth = 0;
  LONG glyphHeight = 0;
  LONG atlasX = 0;  // where the glyph lies in its texture
  LONG atlasY = 0;
};

// The description of the text as the text field lays it out.
struct SHobTextDesc {
  const char* text = nullptr;
  DWORD face = 1;
  WORD height = 16;
  WORD weight = 0;
  DWORD colour = 0xFFFFFF;
  DWORD flags = 0x30000;  // 0x10000 shadow, 0x20000 edge
  BYTE antialias = 6;
  SHORT shadowX = 2;
  SHORT shadowY = 2;
  DWORD shadowColour = 0;  // Windows RGB
  WORD shadowAlpha = 200;
  SHORT edgeX = 1;
  SHORT edgeY = 1;
  DWORD edgeColour = 0;  // Windows RGB
  WORD edgeAlpha = 255;
  WORD reserved = 0;
  DWORD align = 56;
};

enum : DWORD { HOB_TEXT_SHADOW = 0x10000, HOB_TEXT_EDGE = 0x20000 };

// One character: its glyph texture and placement.
class CHobCharTexResource {
 public:
  CHobCharTexResource() = default;
  virtual ~CHobCharTexResource() { Release(); }
  CHobCharTexResource(const CHobCharTexResource&) = delete;
  CHobCharTexResource& operator=(const CHobCharTexResource&) = delete;

  // Renders the character (one or two bytes) alone into a glyph texture of
  // its own; text-field failures are logged there and leave it empty.
  void Build(const char* character, size_t length, const SHobTextDesc& desc);
  void Release();

  CVTexture* GetTexture() const {
    return m_buffer.GetTextureCount() ? m_buffer.GetTexture(0) : nullptr;
  }
  const SHobGlyphPlacement& GetPlacement() const { return m_placement; }
  const char* GetCharacter() const { return m_character; }

 private:
  HRESULT Render(const SHobTextDesc& desc, UINT edge);

  LONG m_fontHeight = 0;
  CTextFieldCharTextureBuffer m_buffer;
  SHobGlyphPlacement m_placement;
  char m_character[3] = {};
};

// One text: a copy of it and one resource per character.
class CHobStrTexResource {
 public:
  CHobStrTexResource() = default;
  virtual ~CHobStrTexResource() = default;

  void Build(const char* text, const SHobTextDesc& desc);
  size_t GetTextLength() const { return m_chars.size(); }
  const std::vector<std::unique_ptr<CHobCharTexResource>>& Chars() const { return m_chars; }

 private:
  LONG m_fontHeight = 0;
  std::vector<std::unique_ptr<CHobCharTexResource>> m_chars;
  std::vector<char> m_text;
};

class CHobCharRender final : public CHobTLSquareRender {
 public:
  SHobGlyphPlacement placement;
};

class CHobTextRender {
 public:
  CHobTextRender();
  ~CHobTextRender() { Release(); }
  CHobTextRender(const CHobTextRender&) = delete;
  CHobTextRender& operator=(const CHobTextRender&) = delete;

  // Builds one glyph texture and one square per character; always 0.
  HRESULT SetText(const char* text, WORD height, WORD weight);
  void Release();

  SHobTextDesc& Desc() { return m_desc; }
  void SetPosition(INT x, INT y) { m_x = x, m_y = y; }
  void SetCentre(INT x, INT y) { m_centreX = x, m_centreY = y; }
  void SetRotation(float degrees) { m_rotation = degrees; }
  void SetScaleX(float scale) { m_scaleX = scale; }
  void SetScaleY(float scale) { m_scaleY = scale; }
  void SetAlpha(BYTE value) { SetColourByte(24, value); }
  void SetRed(BYTE value) { SetColourByte(16, value); }
  void SetGreen(BYTE value) { SetColourByte(8, value); }
  void SetBlue(BYTE value) { SetColourByte(0, value); }
  void ApplyColor();

  // Width: the sum of (advance - origin x); height: the largest (cell
  // height - origin y).
  void Measure(LONG* width, LONG* height) const;
  // One to three squares per character (shadow, edge, glyph).
  HRESULT Draw();

  size_t GetCharCount() const { return m_squares.size(); }
  CHobCharRender* GetSquare(size_t i) {
    return i < m_squares.size() ? m_squares[i].get() : nullptr;
  }

 private:
  void SetColourByte(int shift, BYTE value);

  std::vector<std::unique_ptr<CHobCharRender>> m_squares;
  std::unique_ptr<CHobStrTexResource> m_string;
  SHobTextDesc m_desc;
  INT m_x = 0;
  INT m_y = 0;
  INT m_centreX = 0;
  INT m_centreY = 0;
  float m_rotation = 0.0f;  // degrees
  float m_scaleX = 1.0f;
  float m_scaleY = 1.0f;
  DWORD m_colour = 0xFFFFFFFFu;
};
