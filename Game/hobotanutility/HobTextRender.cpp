/*
 * Turns a string into a row of textured squares and draws them as one line. SetText builds a
 * string resource that renders each character into its own texture through a temporary text field,
 * then makes one square per character from that texture and its measured placement. Draw walks the
 * squares with a pen position and can put a shadow and an edge pass under each glyph. Glyph size,
 * weight and style are read from m_desc during SetText, so a later change through Desc() needs
 * another SetText, while shadow and edge tints are read again at each Draw.
 */
#include "Game/hobotanutility/HobTextRender.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

namespace {

// Windows RGB (red low) -> the red, green and blue bytes of an ARGB word.
constexpr UINT kMaxGlyphEdge = 1024;
// Render passes this code back unchanged, and it is the one failure that makes Build try a larger
// texture.
constexpr HRESULT kGlyphDoesNotFit = static_cast<HRESULT>(0x80070103u);

// Swaps the red and blue bytes and puts alpha on top: red 0x0000FF with alpha 200 gives
// 0xC8FF0000.
DWORD RgbToArgb(DWORD rgb, DWORD alpha) {
  return (alpha << 24) | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

}  // namespace

void CHobCharTexResource::Release() { m_buffer.Release(); }

void CHobCharTexResource::Build(const char* character, size_t length, const SHobTextDesc& desc) {
  Release();
  // A failed render leaves these zeros, so the character then takes no width in the line.
  m_placement = SHobGlyphPlacement{};
  std::memset(m_character, 0, sizeof m_character);
  // At most two bytes go into the three-byte buffer, so the cleared last byte ends the string.
  std::memcpy(m_character, character, std::min<size_t>(length, 2));
  m_fontHeight = desc.height;
  // An edge needs extra room: height 16 with edge offsets of 1 asks for 16 + 16 + 1 = 33, so the
  // first texture tried is 64 on a side.
  const UINT extra = (desc.flags & HOB_TEXT_EDGE)
                         ? desc.height + std::max<UINT>(std::abs(desc.edgeX), std::abs(desc.edgeY))
                         : 0;
  // The glyph's strip may need more than the font height (its planes side by
  // side): a texture it does not fit in is replaced by one twice as large.
  HRESULT hr = E_FAIL;
  // A start size above kMaxGlyphEdge skips the loop, and hr is then still E_FAIL and gets logged.
  for (UINT edge = NextPowerOfTwo(desc.height + extra); edge <= kMaxGlyphEdge; edge *= 2) {
    hr = Render(desc, edge);
    if (hr != kGlyphDoesNotFit) break;
  }
  if (FAILED(hr)) LOG_HR(hr);
}

HRESULT CHobCharTexResource::Render(const SHobTextDesc& desc, UINT edge) {
  m_buffer.Release();
  CTextField field;
  HRESULT hr = field.Create(&g_Graphics, nullptr, nullptr, 0);
  if (SUCCEEDED(hr)) hr = field.SetSize(static_cast<LONG>(edge), static_cast<LONG>(edge));
  if (SUCCEEDED(hr)) hr = m_buffer.Create(&g_Graphics, 1, &edge);
  if (SUCCEEDED(hr)) hr = m_buffer.AttachField(&field);
  if (SUCCEEDED(hr)) {
    STextFieldDesc text{};
    text.text = m_character;
    text.faceId = desc.face;
    text.size = desc.height;
    text.weight = desc.weight;
    text.style.colour = desc.colour;
    text.style.effects = desc.flags & (HOB_TEXT_SHADOW | HOB_TEXT_EDGE);
    text.style.quality = desc.antialias;
    text.style.shadowX = desc.shadowX;
    text.style.shadowY = desc.shadowY;
    text.style.shadowColour = desc.shadowColour;
    text.style.shadowAlpha = desc.shadowAlpha;
    text.style.edgeX = desc.edgeX;
    text.style.edgeY = desc.edgeY;
    text.style.edgeColour = desc.edgeColour;
    text.style.edgeAlpha = desc.edgeAlpha;
    text.align = desc.align;
    hr = field.SetText(&text);
  }
  if (SUCCEEDED(hr)) hr = field.Update(true);
  if (SUCCEEDED(hr)) hr = m_buffer.Flush();
  STextGlyphExport glyph{};
  DWORD count = 1;
  if (SUCCEEDED(hr)) hr = field.ExportLineGlyphs(0, &count, &glyph, nullptr, nullptr);
  if (SUCCEEDED(hr) && count >= 1) {
    m_placement.advance = glyph.advance;
    m_placement.cellHeight = glyph.fontHeight;
    m_placement.originX = glyph.body.x - glyph.x;
    m_placement.originY = glyph.body.y - glyph.y;
    m_placement.glyphWidth = glyph.body.width;
    m_placement.glyphHeight = glyph.body.height;
    m_placement.atlasX = glyph.body.atlasX;
    m_placement.atlasY = glyph.body.atlasY;
  }
  // Reached on failure too, since the steps above are skipped once hr has failed. The buffer
  // outlives this local field and must not stay attached to it.
  m_buffer.DetachField(&field);
  field.Clear();
  field.Release();
  return hr;
}

void CHobStrTexResource::Build(const char* text, const SHobTextDesc& desc) {
  m_chars.clear();
  m_fontHeight = desc.height;
  const size_t length = text ? std::strlen(text) : 0;
  m_text.assign(text, text + length);
  m_text.push_back('\0');
  for (size_t i = 0; i < length;) {
    // A lead byte with its trail byte is one character; a lead byte that
    // ends the text stands alone.
    const size_t bytes = (IsDBCSLeadByte(static_cast<BYTE>(m_text[i])) && i + 1 < length) ? 2 : 1;
    auto resource = std::make_unique<CHobCharTexResource>();
    resource->Build(&m_text[i], bytes, desc);
    m_chars.push_back(std::move(resource));
    i += bytes;
  }
}

CHobTextRender::CHobTextRender() { m_desc.antialias = g_GameSystemInf.GetTextAntialiasFormat(); }

HRESULT CHobTextRender::SetText(const char* text, WORD height, WORD weight) {
  Release();
  // Only the caller's pointer is stored here; the glyphs are built from the copy that Build makes.
  m_desc.text = text;
  m_desc.height = height;
  m_desc.weight = weight;
  m_string = std::make_unique<CHobStrTexResource>();
  m_string->Build(text, m_desc);
  for (const auto& resource : m_string->Chars()) {
    auto square = std::make_unique<CHobCharRender>();
    square->SetTexture(resource->GetTexture());
    square->placement = resource->GetPlacement();
    const SHobGlyphPlacement& p = square->placement;
    square->SetSourceRect(p.atlasX, p.atlasY, p.atlasX + p.glyphWidth, p.atlasY + p.glyphHeight);
    m_squares.push_back(std::move(square));
  }
  ApplyColor();
  return S_OK;
}

void CHobTextRender::Release() {
  // The squares go before the resources that own the textures they were given.
  m_squares.clear();
  m_string.reset();
}

void CHobTextRender::SetColourByte(int shift, BYTE value) {
  // Clears one byte of the ARGB word and puts the new value in: shift 16 with 0x80 turns
  // 0xFFFFFFFF into 0xFF80FFFF.
  m_colour = (m_colour & ~(0xFFu << shift)) | (static_cast<DWORD>(value) << shift);
  ApplyColor();
}

void CHobTextRender::ApplyColor() {
  for (auto& square : m_squares) square->SetColour(m_colour);
}

void CHobTextRender::Measure(LONG* width, LONG* height) const {
  LONG w = 0, h = 0;
  for (const auto& square : m_squares) {
    w += square->placement.advance - square->placement.originX;
    h = std::max(h, square->placement.cellHeight - square->placement.originY);
  }
  if (width) *width = w;
  if (height) *height = h;
}

HRESULT CHobTextRender::Draw() {
  LONG pen = 0;
  HRESULT result = S_OK;
  // Keeps the first failure while the remaining passes and glyphs are still drawn.
  const auto remember = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  };
  for (auto& square : m_squares) {
    const SHobGlyphPlacement& p = square->placement;
    square->SetLeftTop(m_x, m_y);
    square->SetScaleX(m_scaleX);
    square->SetScaleY(m_scaleY);
    square->SetRotationDegrees(m_rotation);
    const DWORD c0 = square->GetColour();
    const DWORD alpha = c0 >> 24;
    // The squares share m_x and m_y and differ only in their pivot. With a centre of 0, a pen of
    // 20 and an origin of 2 give cx = -22, which puts the glyph 22 to the right of the shared
    // point, so scale and rotation act on the line as a whole.
    const INT cx = m_centreX - pen - p.originX;
    const INT cy = m_centreY - p.originY;
    if (m_desc.flags & HOB_TEXT_SHADOW) {
      // The pass alpha follows the square's own: 128 with a shadow alpha of 200 gives 128 * 200 /
      // 255 = 100.
      square->SetColour(RgbToArgb(m_desc.shadowColour, alpha * m_desc.shadowAlpha / 255));
      square->SetCentre(cx - m_desc.shadowX, cy - m_desc.shadowY);
      remember(square->Draw());
    }
    if (m_desc.flags & HOB_TEXT_EDGE) {
      square->SetColour(RgbToArgb(m_desc.edgeColour, alpha * m_desc.edgeAlpha / 255));
      square->SetCentre(cx, cy);
      remember(square->Draw());
    }
    square->SetColour(c0);
    square->SetCentre(cx, cy);
    remember(square->Draw());
    pen += p.advance;
  }
  return result;
}
