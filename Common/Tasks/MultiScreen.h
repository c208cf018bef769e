// The off-screen target of the multi-screen: a virtual-screen-sized render
// target whose quad is blended over the screen by the alpha of a texture
// factor (the cross-fade's opacity).
#pragma once

#include "Common/DirectGraphics/VFS.h"

class CMultiScreen : public CVFS {
 public:
  CMultiScreen() = default;
  ~CMultiScreen() override = default;

  // Alpha blending (source alpha, inverse source alpha); colour from the
  // texture, alpha from the texture factor.
  void SetTextureStage(IDirect3DDevice9* device) override;

  void SetTextureFactor(DWORD factor) { m_textureFactor = factor; }
  DWORD GetTextureFactor() const { return m_textureFactor; }

 private:
  DWORD m_textureFactor = 0xFFFFFFFFu;
};
