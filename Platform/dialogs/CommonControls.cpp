#include "dialogs/CommonControls.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win32/Win32Error.h"

namespace {

struct Tool {
  TOOLINFOA info;
  std::string text;
};

struct Control {
  HWND parent = nullptr;
  int id = 0;
  // Button.
  int check = BST_UNCHECKED;
  // Tooltip.
  std::vector<Tool> tools;
  int delays[4] = {0, 100, 5000, 500};  // automatic, reshow, auto-pop, initial (ms)
  int maxTipWidth = -1;
  // Trackbar.
  LONG rangeMin = 0;
  LONG rangeMax = 100;
  LONG position = 0;
  LONG pageSize = 20;
  LONG lineSize = 1;
  LONG ticFrequency = 1;

  void ClampPosition() { position = std::clamp(position, rangeMin, std::max(rangeMin, rangeMax)); }
};

struct Controls {
  std::mutex mutex;
  std::map<HWND, Control> byWindow;
};

Controls& All() {
  static Controls* controls = new Controls;
  return *controls;
}

// Runs f on the window's control record under the lock; 0 when there is none.
template <class F>
LRESULT WithControl(HWND window, F f) {
  Controls& c = All();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto found = c.byWindow.find(window);
  return found == c.byWindow.end() ? 0 : f(found->second);
}

// The record is made on creation and dropped on destruction; every other
// message of a control is answered here or by the default handling.
void TrackLifetime(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    Control control;
    if (cs->style & WS_CHILD) {  // a dialog item; a pop-up's menu argument is no id
      control.parent = cs->hwndParent;
      control.id = static_cast<int>(reinterpret_cast<INT_PTR>(cs->hMenu));
    }
    Controls& c = All();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.byWindow[window] = control;
  } else if (message == WM_NCDESTROY) {
    Controls& c = All();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.byWindow.erase(window);
  }
}

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TrackLifetime(window, message, lParam);
  switch (message) {
    case BM_GETCHECK:
      return WithControl(window, [](Control& c) -> LRESULT { return c.check; });
    case BM_SETCHECK:
      WithControl(window, [&](Control& c) -> LRESULT {
        c.check = static_cast<int>(wParam);
        return 0;
      });
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

LRESULT TooltipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TrackLifetime(window, message, lParam);
  switch (message) {
    case TTM_ADDTOOLA:
      return WithControl(window, [&](Control& c) -> LRESULT {
        const auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
        if (!info) return FALSE;
        Tool tool{*info, info->lpszText ? info->lpszText : ""};
        c.tools.push_back(tool);
        return TRUE;
      });
    case TTM_DELTOOLA:
      return WithControl(window, [&](Control& c) -> LRESULT {
        const auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
        for (auto it = c.tools.begin(); info && it != c.tools.end(); ++it)
          if (it->info.hwnd == info->hwnd && it->info.uId == info->uId) {
            c.tools.erase(it);
            break;
          }
        return 0;
      });
    case TTM_GETTOOLCOUNT:
      return WithControl(window, [](Control& c) -> LRESULT {
        return static_cast<LRESULT>(c.tools.size());
      });
    case TTM_ENUMTOOLSA:
      return WithControl(window, [&](Control& c) -> LRESULT {
        auto* info = reinterpret_cast<TOOLINFOA*>(lParam);
        if (!info || wParam >= c.tools.size()) return FALSE;
        const Tool& tool = c.tools[wParam];
        LPSTR buffer = info->lpszText;
        *info = tool.info;
        info->lpszText = buffer;
        if (buffer) {
          size_t n = std::min<size_t>(tool.text.size(), KP_TOOLTIP_TEXT_LIMIT - 1);
          memcpy(buffer, tool.text.data(), n);
          buffer[n] = '\0';
        }
        return TRUE;
      });
    case TTM_SETDELAYTIME:
      WithControl(window, [&](Control& c) -> LRESULT {
        const int ms = static_cast<short>(LOWORD(lParam));
        if (wParam == TTDT_AUTOMATIC) {
          // One time sets all three, as the control derives them.
          const int base = ms < 0 ? 500 : ms;
          c.delays[TTDT_INITIAL] = base;
          c.delays[TTDT_AUTOPOP] = base * 10;
          c.delays[TTDT_RESHOW] = base / 5;
        } else if (wParam <= TTDT_INITIAL) {
          c.delays[wParam] = ms;
        }
        return 0;
      });
      return 0;
    case TTM_GETDELAYTIME:
      return WithControl(window, [&](Control& c) -> LRESULT {
        return wParam <= TTDT_INITIAL ? c.delays[wParam] : 0;
      });
    case TTM_SETMAXTIPWIDTH:
      return WithControl(window, [&](Control& c) -> LRESULT {
        const int previous = c.maxTipWidth;
        c.maxTipWidth = static_cast<int>(lParam);
        return previous;
      });
    case TTM_GETMAXTIPWIDTH:
      return WithControl(window, [](Control& c) -> LRESULT { return c.maxTipWidth; });
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

LRESULT TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TrackLifetime(window, message, lParam);
  switch (message) {
    case TBM_GETPOS:
      return WithControl(window, [](Control& c) -> LRESULT { return c.position; });
    case TBM_GETRANGEMIN:
      return WithControl(window, [](Control& c) -> LRESULT { return c.rangeMin; });
    case TBM_GETRANGEMAX:
      return WithControl(window, [](Control& c) -> LRESULT { return c.rangeMax; });
    case TBM_GETPAGESIZE:
      return WithControl(window, [](Control& c) -> LRESULT { return c.pageSize; });
    case TBM_GETLINESIZE:
      return WithControl(window, [](Control& c) -> LRESULT { return c.lineSize; });
    case TBM_SETPOS:
    case TBM_SETRANGE:
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
    case TBM_SETTICFREQ:
      WithControl(window, [&](Control& c) -> LRESULT {
        const LONG value = static_cast<LONG>(lParam);
        if (message == TBM_SETPOS) {
          c.position = value;
        } else if (message == TBM_SETRANGE) {
          c.rangeMin = static_cast<short>(LOWORD(lParam));
          c.rangeMax = static_cast<short>(HIWORD(lParam));
        } else if (message == TBM_SETRANGEMIN) {
          c.rangeMin = value;
        } else if (message == TBM_SETRANGEMAX) {
          c.rangeMax = value;
        } else {
          c.ticFrequency = static_cast<LONG>(wParam);
        }
        c.ClampPosition();
        return 0;
      });
      return 0;
    case TBM_SETPAGESIZE:
    case TBM_SETLINESIZE:
      return WithControl(window, [&](Control& c) -> LRESULT {
        LONG& size = message == TBM_SETPAGESIZE ? c.pageSize : c.lineSize;
        const LONG previous = size;
        size = static_cast<LONG>(lParam);
        return previous;
      });
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void RegisterControlClass(const char* name, WNDPROC procedure) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(nullptr, name, &existing)) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedure;
  wc.lpszClassName = name;
  RegisterClassExA(&wc);
}

}  // namespace

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) {
  if (!controls || controls->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RegisterControlClass(WC_BUTTONA, &ButtonProc);
  RegisterControlClass(TOOLTIPS_CLASSA, &TooltipProc);
  RegisterControlClass(TRACKBAR_CLASSA, &TrackbarProc);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  Controls& c = All();
  std::lock_guard<std::mutex> lock(c.mutex);
  for (const auto& [window, control] : c.byWindow)
    if (control.parent == dialog && control.id == id) return window;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, message, wParam, lParam) : 0;
}
