/*
 * Passes dialog, control and colour chooser calls to a function table supplied by a module that is
 * loaded at run time and kept in g_module. Calls that create something go through DialogModule,
 * which loads the module, while calls on an existing dialog or control use LoadedDialogModule and
 * never start a load. Control classes are registered here with small window procedures that look
 * the table up for each message. A few Win32 functions that need no table are answered directly.
 * Every forwarding function has its own result for a null table.
 */
#include "dialogs/loader/DialogModule.h"

#include <array>
#include <utility>

#include "loader/LayerModule.h"
#include "win32/Win32Error.h"

namespace kp::dialogs {

namespace {

// Loaded once, from any thread; null when it cannot be (logged once).
constinit loader::LayerModule g_module{KP_DIALOGS_MODULE_FILE, KP_DIALOGS_MODULE_ENTRY,
                                       "dialogs: no dialogs can be shown",
                                       &loader::TableOf<KpDialogsTable>};

template <int I>
LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The first message to a control loads the module. Without it, FALSE for WM_NCCREATE makes the
  // window's creation fail.
  if (const KpDialogsTable* t = DialogModule())
    return t->controlProcs[I](window, message, wParam, lParam);
  // No module: the control cannot be made.
  return message == WM_NCCREATE ? FALSE : DefWindowProcA(window, message, wParam, lParam);
}

// Expands 0 to 8 into &ControlProc<0> to &ControlProc<8>, so the array grows with
// kControlClassCount.
template <int... I>
constexpr auto MakeControlProcs(std::integer_sequence<int, I...>) {
  return std::array<WNDPROC, sizeof...(I)>{&ControlProc<I>...};
}
constexpr auto kControlProcs =
    MakeControlProcs(std::make_integer_sequence<int, kControlClassCount>());

struct ClassEntry {
  const char* name;
  UINT style;
};
// The order must follow ControlClass, because one index picks the name here, the procedure in
// kControlProcs and the module's entry: TRACKBAR_CLASSA stands at 4, which is kTrackbarClass.
constexpr ClassEntry kControlClasses[kControlClassCount] = {
    {WC_BUTTONA, 0},      {WC_STATICA, 0},   {WC_EDITA, 0},     {TOOLTIPS_CLASSA, KP_CS_HOSTED},
    {TRACKBAR_CLASSA, 0}, {WC_LISTVIEWA, 0}, {WC_TREEVIEWA, 0}, {WC_COMBOBOXA, 0},
    {WC_LISTBOXA, 0},
};

}  // namespace

const KpDialogsTable* DialogModule() { return static_cast<const KpDialogsTable*>(g_module.Load()); }

const KpDialogsTable* LoadedDialogModule() {
  return static_cast<const KpDialogsTable*>(g_module.Loaded());
}

// The switch is made on the one shared g_module, so it acts on the entire process and not just on
// the calling thread.
ScopedMissingDialogModule::ScopedMissingDialogModule() { g_module.UseMissingFile(); }

ScopedMissingDialogModule::~ScopedMissingDialogModule() { g_module.UseRealFile(); }

void RegisterControlClasses() {
  for (int i = 0; i < kControlClassCount; ++i) {
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // A name that is already registered is skipped, which makes repeated calls harmless and leaves
    // an existing class as it is.
    if (GetClassInfoExA(nullptr, kControlClasses[i].name, &existing)) continue;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = kControlClasses[i].style;
    wc.lpfnWndProc = kControlProcs[i];
    wc.lpszClassName = kControlClasses[i].name;
    RegisterClassExA(&wc);
  }
}

// Works because each class has a distinct procedure address. The class's procedure is compared,
// not the window's own, so a subclassed control is still recognised.
bool IsControlClass(HWND window, ControlClass cls) {
  return GetClassLongPtrA(window, GCLP_WNDPROC) == reinterpret_cast<ULONG_PTR>(kControlProcs[cls]);
}

}  // namespace kp::dialogs

using kp::dialogs::DialogModule;
using kp::dialogs::LoadedDialogModule;

// --- made here: no GTK needed ----------------------------------------------------------

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) {
  if (!controls || controls->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The requested class flags are not read; any valid request registers the whole set.
  kp::dialogs::RegisterControlClasses();
  return TRUE;
}

int GetDlgCtrlID(HWND window) { return static_cast<int>(GetWindowLongPtrA(window, GWLP_ID)); }

// Both client origins are taken to the screen, and their difference moves each point. With from at
// (100,50) and to at (30,20), the offset is (70,30) and point (5,5) becomes (75,35). A null window
// stands for the screen, with origin (0,0).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT a{0, 0}, b{0, 0};
  if (from) ClientToScreen(from, &a);
  if (to) ClientToScreen(to, &b);
  const int dx = a.x - b.x, dy = a.y - b.y;
  // A null array is accepted; the offset is still returned.
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(static_cast<short>(dx), static_cast<short>(dy));
}

// The context is the window handle itself, so nothing is allocated and ImmReleaseContext has
// nothing to free.
HIMC ImmGetContext(HWND window) {
  return IsWindow(window) ? reinterpret_cast<HIMC>(window) : nullptr;
}

BOOL ImmReleaseContext(HWND, HIMC) { return TRUE; }

// --- made by the module, which these load -------------------------------------------------

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure,
                        LPARAM param) {
  if (const KpDialogsTable* t = DialogModule())
    return t->dialogBoxParam(instance, templateName, owner, procedure, param);
  SetLastError(ERROR_NOT_SUPPORTED);
  return -1;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM param) {
  if (const KpDialogsTable* t = DialogModule())
    return t->createDialogParam(instance, templateName, parent, procedure, param);
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

BOOL ChooseColorA(CHOOSECOLORA* choose) {
  if (const KpDialogsTable* t = DialogModule()) return t->chooseColor(choose);
  // Tells a bad argument from a missing module; a null pointer counts as a bad argument.
  SetLastError(choose && choose->lStructSize == sizeof(CHOOSECOLORA) ? ERROR_NOT_SUPPORTED
                                                                     : ERROR_INVALID_PARAMETER);
  return FALSE;
}

// --- on dialogs and controls that exist: without the module there are none ------------------

BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (const KpDialogsTable* t = LoadedDialogModule()) return t->endDialog(dialog, result);
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const KpDialogsTable* t = LoadedDialogModule())
    return t->defDlgProc(dialog, message, wParam, lParam);
  // Outside the module a dialog procedure's default is the plain window default.
  return DefWindowProcA(dialog, message, wParam, lParam);
}

HWND GetDlgItem(HWND dialog, int id) {
  if (const KpDialogsTable* t = LoadedDialogModule()) return t->getDlgItem(dialog, id);
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  if (const KpDialogsTable* t = LoadedDialogModule())
    return t->sendDlgItemMessage(dialog, id, message, wParam, lParam);
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  if (const KpDialogsTable* t = LoadedDialogModule()) return t->setDlgItemText(dialog, id, text);
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  if (const KpDialogsTable* t = LoadedDialogModule())
    return t->getDlgItemText(dialog, id, text, size);
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  // Leaves the caller a terminated empty string, provided the buffer has room for one character.
  if (text && size > 0) text[0] = '\0';
  return 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  if (const KpDialogsTable* t = LoadedDialogModule()) return t->checkDlgButton(dialog, id, check);
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return FALSE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  if (const KpDialogsTable* t = LoadedDialogModule()) return t->isDlgButtonChecked(dialog, id);
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return 0;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  if (const KpDialogsTable* t = LoadedDialogModule()) return t->invalidateRect(window, rect, erase);
  // Unlike its neighbours this also serves ordinary windows, so success depends only on the window
  // existing.
  return IsWindow(window) ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open) {
  if (const KpDialogsTable* t = LoadedDialogModule()) return t->immSetOpenStatus(context, open);
  return FALSE;
}

BOOL ImmGetOpenStatus(HIMC context) {
  if (const KpDialogsTable* t = LoadedDialogModule()) return t->immGetOpenStatus(context);
  return FALSE;
}
