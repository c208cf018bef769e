// A scene begun for a stretch of Direct3D drawing of the caller's own, with a
// known 2D render state; the scene ends when the scope ends, also on every
// early return.
#pragma once

#include "win32/Win32Types.h"

class CGraphics;

class SceneScope {
 public:
  explicit SceneScope(CGraphics* graphics) : m_graphics(graphics), m_begun(false) {}
  // Ends the scene when Begin succeeded.
  ~SceneScope();
  SceneScope(const SceneScope&) = delete;
  SceneScope& operator=(const SceneScope&) = delete;

  // Begins the scene on the graphics object, applies the state block captured
  // at device creation, then sets culling none, lighting off, depth test and
  // depth writes off, alpha test on with function GREATER (the alpha
  // reference stays as the state block left it). A failed begin is logged and
  // returned; nothing is ended then.
  HRESULT Begin();
  bool IsBegun() const { return m_begun; }

 private:
  CGraphics* m_graphics;
  bool m_begun;
};
