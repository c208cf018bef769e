// A desktop of a test's own for the windowed plays of the sample game: a
// virtual X display (Xvfb, which picks its own number) with the window
// manager (openbox) on it, and the game's windows as the display shows them.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "sample/SampleInstall.h"
#include "sample/XPlayer.h"

namespace xdesktop {

// A process the test started, ended by its id when the test ends.
struct Child {
  pid_t pid = -1;
  ~Child() { Stop(); }
  void Stop() {
    if (pid > 0) {
      sampletest::StopProgram(pid);
      pid = -1;
    }
  }
};

// Starts a virtual X display of the size given ("WxHxDEPTH"); its name
// (":N") in *display. False when the server cannot start.
inline bool StartDisplay(const char* size, Child* server, std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  const char* argv[] = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                        size,   "-nolisten",  "tcp", nullptr};
  const bool started =
      posix_spawnp(&server->pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c;
  while (started && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!started || number.empty()) {
    server->pid = -1;
    return false;
  }
  *display = ":" + number;
  return true;
}

// Starts the window manager on the display, with the display's own settings
// (no session, its home the install folder), and waits until it runs.
inline ::testing::AssertionResult StartWindowManager(xplay::Player& player, Child* wm,
                                                     const std::filesystem::path& home,
                                                     const std::string& display) {
  wm->pid = sampletest::StartProgram(
      "/usr/bin/openbox", {"--sm-disable"},
      sampletest::SampleEnvironment(home, {"DISPLAY=" + display, "HOME=" + home.string()}));
  if (wm->pid <= 0)
    return ::testing::AssertionFailure()
           << "openbox cannot start (scripts/install-deps.sh installs it)";
  for (int i = 0; i < 200 && !player.WindowManagerRuns(); ++i) xplay::SleepMs(50);
  if (!player.WindowManagerRuns())
    return ::testing::AssertionFailure() << "the window manager does not run";
  return ::testing::AssertionSuccess();
}

// The program's largest window on the screen now (the main window under its
// dialogs); 0 when none shows.
inline Window LargestWindowOf(xplay::Player& player, pid_t pid) {
  Window best = 0;
  int area = 0;
  for (Window w : player.ClientsOf(pid)) {
    xplay::Rect r;
    if (player.Place(w, &r) && r.width * r.height > area) {
      best = w;
      area = r.width * r.height;
    }
  }
  return best;
}

// Where the game draws its screen of screenW x screenH inside the window's
// inside: the largest rectangle of its shape, centred (black bands above and
// below, or beside, on a screen of another shape).
inline xplay::Rect DrawnView(const xplay::Rect& inside, int screenW, int screenH) {
  xplay::Rect view = inside;
  if (int64_t(inside.width) * screenH > int64_t(inside.height) * screenW)
    view.width = int(int64_t(inside.height) * screenW / screenH);
  else
    view.height = int(int64_t(inside.width) * screenH / screenW);
  view.x += (inside.width - view.width) / 2;
  view.y += (inside.height - view.height) / 2;
  return view;
}
// The point of the display under the game screen's point (x, y) drawn in view.
inline xplay::Rect ScreenPoint(const xplay::Rect& view, int x, int y, int screenW, int screenH) {
  return {view.x + x * view.width / screenW, view.y + y * view.height / screenH, 1, 1};
}

}  // namespace xdesktop
