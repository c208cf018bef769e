/*
 * Keeps the two developer windows in file globals, the log window with a page per level and the
 * list of scenario variables, and creates each on its first toggle. Log records wait in the
 * listener until a timer, or the opening itself, runs FeedDebugLogWindow, which moves them to the
 * page of their level. The variable list is pulled instead: opening, showing or activating its
 * window empties it and reads the values again. Both fill functions return at once while their
 * window is absent.
 */
#include "Common/DebugControl/DebugWindows.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "Common/DebugControl/DebugLogListener.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

namespace {

constexpr UINT_PTR kFeedTimer = 0x4C47;  // the log window takes the listener's lines
constexpr UINT kFeedPeriod = 100;

std::string g_folder;
std::unique_ptr<CDebugMultiPageLogWindow> g_log;
// The pointers are keys for a first-time test and own nothing; the pages belong to the log window.
std::set<CDebugListWindow*> g_fedPages;  // pages whose empty first row is gone
// The variables' list, filled anew whenever the player turns to it.
class CVariablesWindow : public CDebugListWindow {
 public:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // LOWORD holds the activation kind, so losing the activation does not trigger a refill.
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) RefreshDebugVariablesWindow();
    return CDebugListWindow::HandleMessage(message, wParam, lParam);
  }
};
std::unique_ptr<CVariablesWindow> g_variables;

const SDebugListColumn kLogColumns[] = {
    {"時刻", 96, "記録した時刻"},
    {"スレッド", 72, "記録したスレッド"},
    {"ソース", 240, "記録したソースファイル"},
    {"行", 48, "ソースの行"},
    {"内容", 480, "記録の内容"},
};
const SDebugListColumn kVariableColumns[] = {
    {"領域", 64, "local / global"},
    {"番号", 56, nullptr},
    {"名前", 200, nullptr},
    {"値", 96, nullptr},
};

// SetTimer gets this as its callback, so a message loop on the main thread must dispatch WM_TIMER
// for the feed to run.
void FeedTimer(HWND, UINT, UINT_PTR, DWORD) { FeedDebugLogWindow(); }

}  // namespace

void SetDebugWindowFolder(const char* folder) { g_folder = folder ? folder : ""; }

std::string DebugWindowPlacementPath(const char* fileName) {
  std::string folder = g_folder;
  if (folder.empty()) {
    char module[MAX_PATH] = "";
    // A failing call gives n = 0, hence an empty folder and a path relative to the current
    // directory.
    const DWORD n = GetModuleFileNameA(nullptr, module, sizeof module);
    folder.assign(module, n);
    const size_t slash = folder.find_last_of("\\/");
    // Keeps the separator, since the file name is appended directly: "C:\Game\app.exe" gives
    // "C:\Game\".
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  }
  return folder + fileName;
}

bool ToggleDebugLogWindow(HWND owner) {
  if (g_log && g_log->GetWindow()) {
    g_log->Toggle();
    return true;
  }
  g_log = std::make_unique<CDebugMultiPageLogWindow>();
  const SDebugListCreateInfo columns{kLogColumns, static_cast<int>(std::size(kLogColumns))};
  if (!g_log->OpenTopLevel("ログ", columns, DebugWindowPlacementPath("DebugLog.dblw").c_str(),
                           owner, static_cast<UINT>(-1))) {
    // Dropping the object makes GetDebugLogWindow return null again and lets the next toggle start
    // afresh.
    g_log.reset();
    return false;
  }
  AttachDebugLogListener();
  // The levels' pages in their order, the first shown.
  for (DWORD level : {LOG_LEVEL_ERROR, LOG_LEVEL_INFO, LOG_LEVEL_WARNING, LOG_LEVEL_TRACE})
    g_log->Page(DebugLogPageName(level));
  SetTimer(g_log->GetWindow(), kFeedTimer, kFeedPeriod, &FeedTimer);
  g_log->Show();
  // Shows what is already queued now instead of after the first 100 ms period.
  FeedDebugLogWindow();
  return true;
}

void FeedDebugLogWindow() {
  // Leaves before TakeDebugLogRecords, so without a window this function takes nothing from the
  // listener.
  if (!g_log || !g_log->GetWindow()) return;
  std::vector<SDebugLogRecord> records;
  TakeDebugLogRecords(&records);
  for (const SDebugLogRecord& r : records) {
    CDebugListWindow* page = g_log->Page(DebugLogPageName(r.level));
    if (!page) continue;
    // insert reports true just for a page's first record, so the empty row goes once and later
    // records are kept.
    if (g_fedPages.insert(page).second) page->DeleteAllRows();
    char time[32], thread[16], line[16];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u.%03u", r.time.wHour, r.time.wMinute,
                  r.time.wSecond, r.time.wMilliseconds);
    std::snprintf(thread, sizeof thread, "0x%x", static_cast<unsigned>(r.thread));
    std::snprintf(line, sizeof line, "%u", r.line);
    page->AddRow({time, thread, r.source, line, r.text}, 0);
    // One row is added per record, so removing one is enough to hold the limit: at 2001 rows the
    // top one, the oldest, goes.
    if (page->GetRowCount() > kDebugLogPageRows) page->DeleteRow(0);
  }
}

bool ToggleDebugVariablesWindow(HWND owner) {
  if (g_variables && g_variables->GetWindow()) {
    g_variables->Toggle();
    // Toggle may just have hidden the window; a refill is needed when it has become visible.
    if (g_variables->IsShown()) RefreshDebugVariablesWindow();
    return true;
  }
  g_variables = std::make_unique<CVariablesWindow>();
  const SDebugListCreateInfo columns{kVariableColumns,
                                     static_cast<int>(std::size(kVariableColumns))};
  if (!g_variables->OpenTopLevel("シナリオ変数", columns,
                                 DebugWindowPlacementPath("DebugVars.dblw").c_str(), owner,
                                 static_cast<UINT>(-1))) {
    g_variables.reset();
    return false;
  }
  g_variables->Show();
  RefreshDebugVariablesWindow();
  return true;
}

void RefreshDebugVariablesWindow() {
  // The object is assigned before OpenTopLevel runs, so an activation during creation can get here
  // without a window yet.
  if (!g_variables || !g_variables->GetWindow()) return;
  g_variables->DeleteAllRows();
  DWORD count = 0;
  const SKymVariableEntry* entries = GetScenarioVariableDefinitions(&count);
  for (DWORD i = 0; entries && i < count; ++i) {
    // Bit 15 of the id picks the store and the low 15 bits are the index: 0x8005 is local variable
    // 5, 0x0005 is global variable 5.
    const bool local = (entries[i].id & 0x8000u) != 0;
    const DWORD index = entries[i].id & 0x7FFFu;
    CScenarioVariable* store = local ? GetLocalScenarioVariables() : GetGlobalScenarioVariables();
    // Without a store or a value at this index the row still appears, with "-" in place of a
    // number, so it can't be mistaken for a real 0.
    const INT32* value = store ? store->GetByIndex(index) : nullptr;
    char number[16], text[16];
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(index));
    std::snprintf(text, sizeof text, "%d", value ? *value : 0);
    g_variables->AddRow({local ? "local" : "global", number, entries[i].name, value ? text : "-"},
                        0);
  }
  if (g_variables->GetRowCount() == 0) g_variables->AddRow({}, 0);
}

CDebugMultiPageLogWindow* GetDebugLogWindow() { return g_log.get(); }
CDebugListWindow* GetDebugVariablesWindow() { return g_variables.get(); }

void CloseDebugWindows() {
  // The set must not outlive the pages: a later page allocated at an old address would count as
  // fed and keep its empty first row.
  g_fedPages.clear();
  g_log.reset();
  g_variables.reset();
}
