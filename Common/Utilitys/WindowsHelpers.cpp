/*
 * Independent wrappers over window, dialog, version and display calls. The one piece of shared
 * state is the adapter source, which ListDisplayDevices loads on each call and falls back from to
 * Direct3D when it is null. DescribeDisplayDevices builds its text from that list, and the
 * centring functions share the same integer arithmetic.
 */
#include "Common/Utilitys/WindowsHelpers.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "d3d9/D3D9.h"

// --- Version number -------------------------------------------------------------

DWORD GetFileVersionNumber(const char* path) {
  constexpr DWORD kFailed = 0xFFFFFFFFu;
  KP_FAIL_IF(!path, kFailed);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) return kFailed;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
  if (!block || !GetFileVersionInfoA(path, handle, size, block.get())) return kFailed;

  void* value = nullptr;
  UINT length = 0;
  // The strings of a version record are stored per language and code page. The first such pair in
  // the file names the table that is queried next, so at least its 4 bytes must be present.
  if (!VerQueryValueA(block.get(), "\\VarFileInfo\\Translation", &value, &length) || length < 4)
    return kFailed;
  WORD translation[2];
  memcpy(translation, value, sizeof translation);
  char query[64];
  snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1],
           "FileVersion");
  // The value now points into the block, which therefore has to live until the numbers are parsed.
  if (!VerQueryValueA(block.get(), query, &value, &length)) return kFailed;

  DWORD parts[4];
  KP_FAIL_IF(!ParseNumberList(static_cast<const char*>(value), 4, parts), kFailed);
  DWORD version = 0;
  for (DWORD part : parts) {
    KP_FAIL_IF(part > 255, kFailed);
    // The first number ends up in the top byte: "1, 2, 3, 4" gives 0x01020304. A part above 255
    // would spill into its neighbour, hence the check before it.
    version = version << 8 | part;
  }
  return version;
}

// --- Display adapters -------------------------------------------------------------

namespace {

// No adapter source: the class of the provider is not registered.
constexpr HRESULT kNoProvider = MAKE_HRESULT_VALUE(0x80040154);
constexpr size_t kDescribeLimit = 1024;
constexpr size_t kTextLimit = 255;  // each of description and memory

// Atomic, so the source can be replaced on one thread while another lists the adapters.
std::atomic<DisplayAdapterSource> g_adapterSource{nullptr};

IDirect3D9* PlatformAdapters() { return Direct3DCreate9(D3D_SDK_VERSION); }

// The video memory of the first graphics card that reports it, as "%u MB";
// "unknown" when none does.
std::string VideoMemoryText() {
  DIR* dir = opendir("/sys/class/drm");
  if (!dir) return "unknown";
  unsigned long long bytes = 0;
  while (dirent* entry = readdir(dir)) {
    // Names with a dash, such as card0-HDMI-A-1, are a card's connectors and not cards of their
    // own.
    if (strncmp(entry->d_name, "card", 4) != 0 || strchr(entry->d_name, '-')) continue;
    std::ifstream in(std::string("/sys/class/drm/") + entry->d_name +
                     "/device/mem_info_vram_total");
    if (in >> bytes && bytes) break;
    // Keeps the outcome of a failed read from being taken for a size after the loop.
    bytes = 0;
  }
  closedir(dir);
  if (!bytes) return "unknown";
  char text[32];
  snprintf(text, sizeof text, "%llu MB", bytes / (1024 * 1024));
  return text;
}

}  // namespace

void SetDisplayAdapterSource(DisplayAdapterSource source) { g_adapterSource.store(source); }

HRESULT ListDisplayDevices(std::vector<std::string>* devices) {
  if (!devices) return E_POINTER;
  devices->clear();
  DisplayAdapterSource source = g_adapterSource.load();
  // The interface is released at the end of this function, so a source has to hand over a
  // reference of its own.
  IDirect3D9* d3d = (source ? source : &PlatformAdapters)();
  if (!d3d) return kNoProvider;
  const std::string memory = VideoMemoryText().substr(0, kTextLimit);
  HRESULT hr = S_OK;
  for (UINT i = 0; i < d3d->GetAdapterCount(); ++i) {
    D3DADAPTER_IDENTIFIER9 identifier{};
    hr = d3d->GetAdapterIdentifier(i, 0, &identifier);
    // Adapters listed before the failure stay in the vector, and the failure is still returned.
    if (FAILED(hr)) break;
    // Cuts a longer description to 255 characters, the same limit the memory text has.
    identifier.Description[kTextLimit] = '\0';
    devices->push_back(std::string(identifier.Description) + "\t" + memory);
  }
  d3d->Release();
  return hr;
}

int DescribeDisplayDevices(char* out, size_t size) {
  if (!out || size == 0) return 0;
  if (size > kDescribeLimit) size = kDescribeLimit;
  std::vector<std::string> devices;
  ListDisplayDevices(&devices);  // a failure leaves what was listed
  std::string text;
  for (const std::string& device : devices) text += device + "\n";
  if (devices.empty()) text = "取得できませんでした";
  // Cut to fit without splitting a double-byte character.
  size_t n = 0;
  while (n < text.size()) {
    size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[n])) && n + 1 < text.size() ? 2 : 1;
    // One byte is kept back for the terminator, so a size of 1 yields an empty text.
    if (n + step > size - 1) break;
    n += step;
  }
  memcpy(out, text.data(), n);
  out[n] = '\0';
  return 0;
}

// --- Tooltips and check boxes -------------------------------------------------------

HWND CreateTooltipWindow(HINSTANCE instance, HWND owner) {
  HWND tooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner,
                                 nullptr, instance, nullptr);
  if (!tooltip) return nullptr;
  // The delay travels in the low 16 bits of the parameter, which 30000 still fits.
  SendMessageA(tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(30000, 0));
  SendMessageA(tooltip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(200, 0));
  // Setting a maximum width also allows a tip to take more than one line.
  SendMessageA(tooltip, TTM_SETMAXTIPWIDTH, 0, 1024);
  return tooltip;
}

bool AddTooltip(HWND tooltip, HWND control, const char* text) {
  if (!tooltip || !control || !text) return false;
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  // Lets the tooltip watch the control's mouse messages itself, so the dialog need not relay them.
  info.uFlags = TTF_SUBCLASS;
  info.hwnd = control;
  // Measured once: a control resized later keeps the old tool area.
  GetClientRect(control, &info.rect);
  info.lpszText = const_cast<LPSTR>(text);
  return SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}

void SetDlgItemCheck(HWND dialog, int id, int flag) {
  SendDlgItemMessageA(dialog, id, BM_SETCHECK, flag ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool IsDlgItemChecked(HWND dialog, int id) {
  return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// --- Window placement ---------------------------------------------------------------

namespace {

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

// The left (or top) edge that puts the centre of a window of size over the
// centre of a span (integer halves of each).
LONG Centred(LONG spanStart, LONG spanSize, LONG size) {
  // A window 300 wide over a span of 800 starting at 100 lands at 100 + 400 - 150 = 350.
  return spanStart + spanSize / 2 - size / 2;
}

}  // namespace

void CenterWindowOnParent(HWND window) {
  RECT own{}, parent{}, work{};
  // A window without a parent or owner fails the second query and stays where it is.
  if (!GetWindowRect(window, &own) || !GetWindowRect(GetParent(window), &parent)) return;
  LONG x = Centred(parent.left, Width(parent), Width(own));
  LONG y = Centred(parent.top, Height(parent), Height(own));
  // In a work area from 0 to 1920, a window 800 wide wanted at 1500 is pulled back to 1120. When
  // the work area cannot be read, the plain centred place is used.
  if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    // The left and top edges win over the right and bottom ones, so a window
    // larger than the work area starts at its left and top.
    x = std::max(work.left, std::min(x, work.right - Width(own)));
    y = std::max(work.top, std::min(y, work.bottom - Height(own)));
  }
  SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
}

void CenterWindowOver(HWND reference, HWND window) {
  RECT own{}, over{};
  if (!GetWindowRect(window, &own) || !GetWindowRect(reference, &over)) return;
  SetWindowPos(window, nullptr, Centred(over.left, Width(over), Width(own)),
               Centred(over.top, Height(over), Height(own)), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CenterWindowOnScreen(HWND window, BOOL repaint) {
  RECT own{};
  if (!GetWindowRect(window, &own)) return;
  // MoveWindow sets the size as well, so the window's own width and height are passed back
  // unchanged.
  MoveWindow(window, Centred(0, GetSystemMetrics(SM_CXMAXTRACK), Width(own)),
             Centred(0, GetSystemMetrics(SM_CYMAXTRACK), Height(own)), Width(own), Height(own),
             repaint);
}

void GetClientRectOnScreen(HWND window, RECT* rect) {
  if (!rect) return;
  POINT origin{0, 0};
  GetClientRect(window, rect);
  ClientToScreen(window, &origin);
  // The client rectangle starts at (0, 0), so adding the origin's screen position to all four
  // edges is enough.
  rect->left += origin.x;
  rect->right += origin.x;
  rect->top += origin.y;
  rect->bottom += origin.y;
}

bool DrawRectOutline(const RECT* rect, HDC dc) {
  // LineTo leaves out its end point, so each corner is drawn by the line that starts there. A
  // rectangle (0, 0, 10, 5) has its far corner at (9, 4). The context's current position is left
  // at the top left corner.
  MoveToEx(dc, rect->left, rect->top, nullptr);
  LineTo(dc, rect->right - 1, rect->top);
  LineTo(dc, rect->right - 1, rect->bottom - 1);
  LineTo(dc, rect->left, rect->bottom - 1);
  LineTo(dc, rect->left, rect->top);
  return true;
}
