// The window's caret drawn over a presented frame (the caret itself lives in
// the window layer, window/Window.h).
#pragma once

#include "gl/GLContext.h"
#include "win32/Win32Types.h"

struct SDL_Window;

namespace kpd3d {

// Draws the window's caret, when it shows now, into the bound draw
// framebuffer of width x height, the window's client coordinates scaled to it.
// Leaves the scissor test on with a box of its own.
void DrawWindowCaret(const kpgl::GLFunctions& f, SDL_Window* window, int width, int height);
// One caret rectangle (top-down coordinates) in a framebuffer of that height:
// its left half white and its right half black, so that it shows on any
// picture.
void DrawCaretRect(const kpgl::GLFunctions& f, const RECT& rect, int framebufferHeight);

}  // namespace kpd3d
