/*
 * Runs the window message queue and GTK's main context as one loop, and turns CP932 texts and
 * fonts into what GTK widgets take. EnsureGtk comes first: it starts the toolkit and hooks the
 * queue so that a message can interrupt GTK's poll. RunLoopOnce then serves one queued message, or
 * else one GTK pass, and sleeps only when both are idle. Fonts become CSS classes, registered once
 * for the screen and put on widgets by name.
 */
#include <SDL.h>
#include <SDL_syswm.h>
#include <glib-unix.h>

#include <map>
#include <mutex>

#include "dialogs/DialogsInternal.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Text.h"
#include "window/Window.h"

namespace kp::dialogs {

namespace {

int g_gtkState = 0;  // 0 not tried, 1 running, -1 unavailable

void WakeFromQueue() { g_main_context_wakeup(nullptr); }

gboolean StopWaiting(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  // The source ends itself here; the flag tells RunLoopOnce not to remove its id again.
  return G_SOURCE_REMOVE;
}

// The X11 connection of the SDL windows, so that their events wake the loop;
// -1 when SDL runs no X11 window.
int SdlConnectionFd() {
  kp::platform::AwaitEarlyVideoStart();
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return -1;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || strcmp(driver, "x11") != 0) return -1;
  // Ids are tried from 1 up. The first X11 window is enough, as SDL's windows share one display
  // connection.
  for (int id = 1; id < 64; ++id) {
    SDL_Window* sdl = SDL_GetWindowFromID(static_cast<Uint32>(id));
    if (!sdl) continue;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo fails unless the caller fills in the version first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11)
      return XConnectionNumber(info.info.x11.display);
  }
  return -1;
}

gboolean FdReady(gint, GIOCondition, gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool EnsureGtk() {
  if (g_gtkState == 0) {
    // The toolkit opens its own display connection: never while SDL's video
    // is coming up on the start-up thread (its X library must be set up for
    // threads before any connection is made).
    kp::platform::AwaitEarlyVideoStart();
    g_gtkState = gtk_init_check(nullptr, nullptr) ? 1 : -1;
    if (g_gtkState == 1) kp::platform::SetMessageWakeHook(&WakeFromQueue);
  }
  return g_gtkState == 1;
}

void WakeLoop() { g_main_context_wakeup(nullptr); }

void SyncDisplay() {
  if (g_gtkState != 1) return;
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
}

bool RunLoopOnce(bool block) {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
  }
  if (g_main_context_iteration(nullptr, FALSE)) return true;
  // True means only that no quit message was met, not that anything was done.
  if (!block) return true;
  // Nothing waits: block in GTK's poll until its own events, a wake from the
  // window queue, the SDL connection or the next timer.
  bool timerFired = false;
  bool sdlReady = false;
  guint timer = 0;
  const DWORD timeout = kp::platform::NextTimerTimeout();
  if (timeout != INFINITE) timer = g_timeout_add(timeout, &StopWaiting, &timerFired);
  guint fdSource = 0;
  const int fd = SdlConnectionFd();
  if (fd >= 0) fdSource = g_unix_fd_add(fd, G_IO_IN, &FdReady, &sdlReady);
  g_main_context_iteration(nullptr, TRUE);
  // Removing a source that has already ended makes GLib log an error, so only one that did not
  // fire is removed.
  if (timer && !timerFired) g_source_remove(timer);
  if (fdSource && !sdlReady) g_source_remove(fdSource);
  return true;
}

std::string ToUtf8(const char* cp932) {
  return cp932 ? kp::text::Cp932ToUtf8(cp932) : std::string();
}

std::string ToCp932(const char* utf8) { return utf8 ? kp::text::Utf8ToCp932(utf8) : std::string(); }

std::string MnemonicText(const char* cp932) {
  // Scanned as UTF-8, since the second byte of a CP932 character can equal '_'. For example,
  // "A&B_C && D" becomes "A_B__C & D".
  std::string utf8 = ToUtf8(cp932);
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '&') {
      if (i + 1 < utf8.size() && utf8[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

std::string FontClass(const char* faceCp932, int pixelSize, int weight) {
  static std::map<std::string, std::string> classes;
  char family[128] = "";
  if (!faceCp932 || !kp::platform::ResolveFontFamily(faceCp932, weight, family, sizeof family))
    return std::string();
  if (pixelSize <= 0) pixelSize = 12;
  if (weight <= 0) weight = FW_NORMAL;
  // Built after the defaults are filled in, so size 0 and size 12 share one class.
  const std::string key =
      std::string(family) + "/" + std::to_string(pixelSize) + "/" + std::to_string(weight);
  auto found = classes.find(key);
  if (found != classes.end()) return found->second;
  // Entries are never erased, so the map's size gives an unused number: the first font is kpfont1.
  const std::string cls = "kpfont" + std::to_string(classes.size() + 1);
  const std::string css = "." + cls + ", ." + cls + " * { font-family: \"" + family +
                          "\"; font-size: " + std::to_string(pixelSize) +
                          "px; font-weight: " + std::to_string(weight) + "; }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  classes.emplace(key, cls);
  return cls;
}

std::string FontClassOfHandle(HFONT font) {
  if (!font) return std::string();
  HDC dc = GetDC(nullptr);
  if (!dc) return std::string();
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICA tm{};
  char face[LF_FACESIZE] = "";
  const bool ok = previous && GetTextMetricsA(dc, &tm) && GetTextFaceA(dc, sizeof face, face) > 0;
  if (previous) SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  if (!ok) return std::string();
  // Height less internal leading is the em height CSS expects: 16 - 4 gives 12px.
  return FontClass(face, tm.tmHeight - tm.tmInternalLeading, tm.tmWeight);
}

void SetFontClass(GtkWidget* widget, const std::string& cls) {
  if (!widget || cls.empty()) return;
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  // The list is a copy, so removing classes does not disturb the walk; the names stay GTK's, and
  // only the list is freed.
  GList* classes = gtk_style_context_list_classes(style);
  for (GList* l = classes; l; l = l->next) {
    const char* name = static_cast<const char*>(l->data);
    if (g_str_has_prefix(name, "kpfont")) gtk_style_context_remove_class(style, name);
  }
  g_list_free(classes);
  gtk_style_context_add_class(style, cls.c_str());
}

}  // namespace kp::dialogs
