/*
 * Keeps one formatted message and draws it once per call in alternating colours until the frame
 * time it has accumulated passes the limit. Setting a message restarts both the time and the
 * blink. The draw and step functions are replaceable pointers that are never null, because passing
 * null puts the default back.
 */
#include "Common/DebugControl/DebugOverlay.h"

#include <cstdarg>
#include <cstdio>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ScenarioControl/GameClock.h"

namespace {

constexpr DWORD kShownTime = 9999;  // ms; the overlay stops once the counter passes it
constexpr INT kX = 10, kY = 552;
constexpr DWORD kBlinkColour = 0xFFFF6464u, kColour = 0xFFFFC8C8u, kBackground = 0xFF000000u;

char g_message[1024] = "";
DWORD g_shownTime = 0;
bool g_blink = false;

void DrawWithGraphics(INT x, INT y, DWORD colour, DWORD background, const char* text) {
  g_Graphics.BeginScene();
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  g_Graphics.DrawDebugText(x, y, colour, background, text);
  g_Graphics.EndScene();
}

DWORD RawFrameStep() { return g_GameClock.GetRawStep(); }

DebugOverlayDrawFunc g_draw = &DrawWithGraphics;
DebugOverlayStepFunc g_step = &RawFrameStep;

}  // namespace

void SetDebugOverlayMessage(const char* format, ...) {
  g_message[0] = '\0';
  if (format) {
    va_list args;
    va_start(args, format);
    vsnprintf(g_message, sizeof g_message, format, args);
    va_end(args);
  }
  g_shownTime = 0;
  // The flag flips before each draw, so a new message starts in kBlinkColour.
  g_blink = false;
}

void ShowDebugOverlayMessage() {
  // The time is tested before this frame's step is added: with 16 ms steps, 625 frames draw, and
  // the next call finds 10000 and stops.
  if (g_message[0] == '\0' || g_shownTime > kShownTime) return;
  g_shownTime += g_step();
  g_blink = !g_blink;
  g_draw(kX, kY, g_blink ? kBlinkColour : kColour, kBackground, g_message);
}

void SetDebugOverlayDrawHook(DebugOverlayDrawFunc draw) {
  g_draw = draw ? draw : &DrawWithGraphics;
}

void SetDebugOverlayStepSource(DebugOverlayStepFunc step) { g_step = step ? step : &RawFrameStep; }
