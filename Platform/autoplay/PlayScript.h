// The play script of headless runs: a list of steps (wait for frames or for
// a colour, mouse and key input, screenshots, quit) that the autoplay runner
// carries out frame by frame. Text form (UTF-8, one step a line, '#' at the
// start of a word begins a comment):
//
//   timeout MS                 time limit of each later step (default 60000)
//   screenshots DIR            where screenshots go (relative: from the script's folder)
//   screen W H                 the size the coordinates are given in (the virtual
//                              screen), stretched over the presented frame
//   wait N                     N presented frames
//   wait-pixel X Y #RRGGBB T [MS]   until the pixel (X, Y) of a presented frame
//                              is within T of the colour in each channel
//   wait-pixel-not X Y #RRGGBB T [MS]   until it is not (what showed there went)
//   move X Y                   the mouse to (X, Y)
//   click X Y [left|right|middle]   move, press and release after two frames
//   press X Y [BUTTON]         move and press; release [BUTTON] lets go
//   wheel X Y up|down          move, then one notch of the mouse wheel
//   key NAME                   press and release after two frames
//   keydown NAME / keyup NAME
//   screenshot NAME            the presented frame as NAME.png
//   quit                       asks every window to close
//   wait-window full-screen|windowed   until the game's window covers the whole
//                              screen, or is a framed window of the game's size
//                              again (windowed plays only: a headless play has
//                              no window manager, and refuses the step)
//   stage NAME                 the play is in the stage NAME from here on
//                              (letters, digits, _ - .); takes no frame: the
//                              read record (ReadRecord.h) tells each file
//                              read with the stage it was read in
//   dialog-choose ID ITEM      in the next modal dialog: the drop-down list ID
//                              picks the item (its index, or its text) as the
//                              player picks it
//   dialog-check ID TEXT       in the next modal dialog: the check box of the
//                              tree item TEXT of the tree ID is clicked
//   dialog-click ID            the next modal dialog ends with a click on
//                              button ID instead of its default button
//   intact STEP                STEP only in a play on the data as built
//   damaged STEP               STEP only in a play on a damaged copy of the data
// The dialog steps take no frame: they wait, in order, for the next modal
// dialog, which carries them out before it is answered. One script serves a
// play on the data as built and one on a damaged copy: a wait for what a
// damaged file may leave undrawn (a background, a character, a movie) is an
// intact step, and what the damaged play waits for in its place (the message
// window's click-wait icon, the title's items) a damaged one.
//
// Without "screen", coordinates are of the presented frame (the back buffer).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kp::autoplay {

struct PlayStep {
  enum Kind {
    kWait,
    kWaitPixel,
    kMove,
    kClick,
    kPress,
    kRelease,
    kKey,
    kKeyDown,
    kKeyUp,
    kWheel,
    kScreenshot,
    kQuit,
    kDialogChoose,
    kDialogCheck,
    kDialogClick,
    kStage,
    kWaitWindow,
  };
  Kind kind = kWait;
  int line = 0;
  int x = 0, y = 0;
  uint32_t frames = 0;      // wait
  uint8_t colour[3] = {};   // wait-pixel: red, green, blue
  int tolerance = 0;        // wait-pixel
  bool unlike = false;      // wait-pixel-not: waits for any other colour
  uint32_t timeoutMs = 0;   // the step's time limit
  int button = 1;           // 1 left, 2 middle, 3 right (SDL's numbers)
  int scancode = 0;         // key steps (SDL scancode)
  int wheel = 0;            // wheel: 1 up (away from the player), -1 down
  std::string name;         // screenshot, stage; the key's name in key steps; dialog-check's text
  int control = 0;          // dialog steps: the control's id
  int index = 0;            // dialog-choose: the item (-1: the one whose text is name)
  bool fullScreen = false;  // wait-window: full-screen (else windowed)
};

// How the script is read for the play at hand.
struct PlayScriptOptions {
  bool damagedData =
      false;  // the play runs on a damaged copy: its damaged steps, not its intact ones
  uint32_t timeScale = 1;  // each step's time limit is this many times its written one
};
constexpr uint32_t kMaxTimeScale = 100;

struct PlayScript {
  std::vector<PlayStep> steps;
  std::string screenshotDir;  // as written; empty when not given
  int screenWidth = 0;        // 0: the presented frame's size
  int screenHeight = 0;
};

constexpr uint32_t kDefaultStepTimeoutMs = 60000;

// A build under a sanitizer runs the game several times slower (the thread
// sanitizer most): the runner and the players that wait by the clock give
// each step this many times its written limit.
#if defined(__SANITIZE_THREAD__)
constexpr uint32_t kStepTimeScale = 6;
#elif defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kStepTimeScale = 3;
#else
constexpr uint32_t kStepTimeScale = 1;
#endif
// A step's time limit in this build.
inline uint32_t StepTimeLimitMs(const PlayStep& s) { return s.timeoutMs * kStepTimeScale; }

// Whether a pixel wait is over for the pixel (r, g, b): the colour shows
// (wait-pixel) or no longer shows (wait-pixel-not).
inline bool PixelWaitDone(const PlayStep& s, int r, int g, int b) {
  const int rgb[3] = {r, g, b};
  bool like = true;
  for (int k = 0; k < 3; ++k) like = like && std::abs(rgb[k] - s.colour[k]) <= s.tolerance;
  return like != s.unlike;
}

// Reads a play script, with the steps of the play at hand; false with
// "LINE: message" in error.
bool ReadPlayScript(const std::string& text, PlayScript* script, std::string* error,
                    const PlayScriptOptions& options = {});

// The SDL scancode of a key name (letters, digits, F1..F12, return, escape,
// space, tab, backspace, up, down, left, right, pageup, pagedown, home, end,
// insert, delete, ctrl, shift, alt); 0 when unknown.
int ScancodeOfKeyName(const std::string& name);

}  // namespace kp::autoplay
