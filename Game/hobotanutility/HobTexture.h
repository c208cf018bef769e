// An owned array of texture pairs; destroying it releases every pair.
#pragma once

#include <vector>

#include "Game/hobotanutility/TextureLoadEntry.h"

class CHobTexture {
 public:
  CHobTexture() = default;
  virtual ~CHobTexture() { Release(); }
  CHobTexture(const CHobTexture&) = delete;
  CHobTexture& operator=(const CHobTexture&) = delete;

  // count empty pairs in place of the old ones.
  void Allocate(size_t count) {
    Release();
    m_pairs.resize(count);
  }
  void Release() {
    for (STexturePair& pair : m_pairs) ReleaseTexturePair(&pair);
    m_pairs.clear();
  }
  size_t GetCount() const { return m_pairs.size(); }
  STexturePair* At(size_t i) { return i < m_pairs.size() ? &m_pairs[i] : nullptr; }

 private:
  std::vector<STexturePair> m_pairs;
};
