/*
 * Paints the caret over a finished frame with scissored colour clears alone, so it needs no
 * shader, texture or vertex data. DrawWindowCaret asks the window layer for the rectangle, scales
 * it from window to framebuffer size and hands it to DrawCaretRect, which clears one box for each
 * half.
 */
#include "d3d9/D3D9Caret.h"

#include <SDL2/SDL.h>

#include <algorithm>

#include "window/Caret.h"

namespace kpd3d {

void DrawCaretRect(const kpgl::GLFunctions& f, const RECT& rect, int framebufferHeight) {
  const int width = int(rect.right - rect.left);
  const int height = int(rect.bottom - rect.top);
  if (width <= 0 || height <= 0) return;
  // A caret one pixel wide is all white: 1 / 2 gives 0, raised to 1, which leaves no black half.
  const int light = std::max(1, width / 2);
  // GL counts rows from the bottom: height 600 and rect.bottom 120 give row 480.
  const int bottom = framebufferHeight - int(rect.bottom);
  f.Enable(GL_SCISSOR_TEST);
  f.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  f.Scissor(int(rect.left), bottom, light, height);
  f.ClearColor(1, 1, 1, 1);
  f.Clear(GL_COLOR_BUFFER_BIT);
  if (width > light) {
    f.Scissor(int(rect.left) + light, bottom, width - light, height);
    f.ClearColor(0, 0, 0, 1);
    f.Clear(GL_COLOR_BUFFER_BIT);
  }
}

void DrawWindowCaret(const kpgl::GLFunctions& f, SDL_Window* window, int width, int height) {
  RECT caret{};
  if (!kp::platform::GetCaretToDraw(window, &caret)) return;
  // Client coordinates are the window's; the drawable may be larger (high
  // pixel density).
  int windowWidth = 0, windowHeight = 0;
  SDL_GetWindowSize(window, &windowWidth, &windowHeight);
  if (windowWidth > 0 && windowHeight > 0 && (windowWidth != width || windowHeight != height)) {
    const auto scale = [](LONG v, int to, int from) { return LONG(int64_t(v) * to / from); };
    caret = RECT{scale(caret.left, width, windowWidth), scale(caret.top, height, windowHeight),
                 scale(caret.right, width, windowWidth), scale(caret.bottom, height, windowHeight)};
  }
  DrawCaretRect(f, caret, height);
}

}  // namespace kpd3d
