// The scenario jump dialog shown with GTK under a virtual display: its
// refusals, the scenarios of the folder and the archive, the labels, the
// option tree's checks and the record it fills.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/DebugControl/ScenarioJumpDialog.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/VpakWriter.h"
#include "dialogs/ComboListControls.h"
#include "dialogs/CommonControls.h"
#include "dialogs/DialogDriver.h"
#include "dialogs/DialogDriverLists.h"
#include "support/TempDir.h"
#include "window/MessageBox.h"
#include "window/Window.h"

namespace {

namespace p = kp::platform;
using Texts = std::vector<std::string>;

std::vector<BYTE> Scenario(const std::vector<std::string>& labels) {
  kp::cd3::Table table;
  table.code.push_back({});
  for (const std::string& label : labels) table.names[kp::cd3::kLabelTable].push_back({label, 0});
  std::vector<BYTE> bytes;
  std::string error;
  EXPECT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
  return bytes;
}

class ScenarioJumpDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    p::ClearDialogActions();
    ASSERT_TRUE(SetDataFolder(dir_.enginePath().c_str()));
  }
  void TearDown() override {
    p::ClearDialogActions();
    SetDataFolder("");
  }
  void WriteArchive() {
    CVpakWriter archive;
    const std::vector<BYTE> main = Scenario({"start", "hill", "sea"});
    const std::vector<BYTE> empty = Scenario({});
    ASSERT_EQ(archive.AddBytes("main.cd3", main.data(), main.size()), S_OK);
    ASSERT_EQ(archive.AddBytes("Empty.CD3", empty.data(), empty.size()), S_OK);
    ASSERT_EQ(archive.Write((dir_.enginePath() + "CDFiles.arc").c_str()), S_OK);
    dir_.write("CDFiles/loose.cd3", "only in the folder");
  }
  // Runs the dialog with the action once it shows; one left open ends with -2.
  INT_PTR Run(SScenarioJumpRecord* record, std::function<void(HWND)> action) {
    p::OnDialogShown(kScenarioJumpDialogId, [action](HWND dialog) {
      action(dialog);
      if (IsWindow(dialog) && IsWindowVisible(dialog)) EndDialog(dialog, -2);
    });
    return RunScenarioJumpDialog(nullptr, record);
  }
  // The one message box shown since the last call: its text (the scripted
  // boxes of the tests answer OK).
  static std::string TakeBox() {
    const auto boxes = p::TakeRecordedMessageBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    if (boxes.empty()) return std::string();
    EXPECT_EQ(boxes[0].caption, "ScenarioJumbDialog");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    return boxes[0].text;
  }

  kptest::TempDir dir_;
};

HTREEITEM Next(HWND tree, UINT relation, HTREEITEM item = nullptr) {
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}
bool Checked(HWND tree, HTREEITEM item) {
  return (SendMessageA(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item),
                       TVIS_STATEIMAGEMASK)) == static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2));
}
std::string ItemText(HWND tree, HTREEITEM item) {
  char text[128] = "";
  TVITEMA read{};
  read.mask = TVIF_HANDLE | TVIF_TEXT;
  read.hItem = item;
  read.pszText = text;
  read.cchTextMax = sizeof text;
  SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&read));
  return text;
}
// The n-th child of an item.
HTREEITEM Child(HWND tree, HTREEITEM parent, int n) {
  HTREEITEM item = Next(tree, TVGN_CHILD, parent);
  for (int i = 0; i < n && item; ++i) item = Next(tree, TVGN_NEXT, item);
  return item;
}

TEST_F(ScenarioJumpDialog, WithoutARecordOrWithoutScenariosItSaysSoAndCancels) {
  p::TakeRecordedMessageBoxes();
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kScenarioJumpDialogId), nullptr,
                            &ScenarioJumpDialogProc, 0),
            IDCANCEL);
  EXPECT_EQ(TakeBox(), "引数が無効です。");

  SScenarioJumpRecord record{};
  EXPECT_EQ(Run(&record, [](HWND) {}), IDCANCEL);
  EXPECT_EQ(TakeBox(), "CDFiles フォルダ、または CDFiles.arc 内に .cd3 ファイルがありません。");
}

TEST_F(ScenarioJumpDialog, OffersTheMergedScenariosAndTheirLabelsAndFillsTheRecord) {
  WriteArchive();
  SScenarioJumpRecord record{};
  strcpy(record.scenario, "stale");
  const INT_PTR result = Run(&record, [&](HWND d) {
    const HWND scenarios = GetDlgItem(d, IDC_JUMP_SCENARIO);
    const HWND labels = GetDlgItem(d, IDC_JUMP_LABEL);
    EXPECT_EQ(p::ComboItemTexts(scenarios), (Texts{"Empty", "loose", "main"}));
    EXPECT_EQ(p::ComboShownItem(scenarios), 0);
    // The first scenario has no labels: it cannot be confirmed.
    EXPECT_EQ(p::ComboItemTexts(labels), Texts{"scene が存在していません"});
    EXPECT_FALSE(p::WidgetSensitive(labels));
    EXPECT_FALSE(p::WidgetSensitive(GetDlgItem(d, IDOK)));
    EXPECT_EQ(p::WidgetText(GetDlgItem(d, IDC_JUMP_SCENARIO_NAME)), "Empty");
    EXPECT_EQ(p::WidgetText(GetDlgItem(d, IDC_JUMP_LABEL_NAME)), "");
    EXPECT_EQ(GetFocus(), labels);
    // A scenario that cannot be loaded leaves the labels as they were.
    EXPECT_TRUE(p::ChooseComboItem(scenarios, 1));
    EXPECT_EQ(p::ComboItemTexts(labels), Texts{"scene が存在していません"});
    // main: its labels in the table's order, the first taken.
    EXPECT_TRUE(p::ChooseComboItem(scenarios, 2));
    EXPECT_EQ(p::ComboItemTexts(labels), (Texts{"hill", "sea", "start"}));
    EXPECT_TRUE(p::WidgetSensitive(labels));
    EXPECT_TRUE(p::WidgetSensitive(GetDlgItem(d, IDOK)));
    EXPECT_TRUE(p::ChooseComboItem(labels, 1));
    EXPECT_EQ(p::WidgetText(GetDlgItem(d, IDC_JUMP_SCENARIO_NAME)), "main");
    EXPECT_EQ(p::WidgetText(GetDlgItem(d, IDC_JUMP_LABEL_NAME)), "sea");
    // Backgrounds cleared and the music stopped.
    const HWND tree = GetDlgItem(d, IDC_JUMP_OPTIONS);
    const HTREEITEM display = Next(tree, TVGN_ROOT);
    const HTREEITEM sound = Next(tree, TVGN_NEXT, display);
    EXPECT_EQ(ItemText(tree, Child(tree, display, 5)), "背景を消去");
    EXPECT_TRUE(p::ToggleTreeCheck(tree, Child(tree, display, 5)));
    EXPECT_TRUE(p::ToggleTreeCheck(tree, Child(tree, sound, 0)));
    EXPECT_TRUE(p::ClickDlgItem(d, IDOK));
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_STREQ(record.scenario, "main");
  EXPECT_STREQ(record.label, "sea");
  EXPECT_EQ(record.clearBits, static_cast<DWORD>(JUMP_CLEAR_BACKGROUND | JUMP_STOP_BGM));
}

TEST_F(ScenarioJumpDialog, ChecksReachDescendantsAndParentsButTheDisplayGroupIsNotReevaluated) {
  WriteArchive();
  SScenarioJumpRecord record{};
  const INT_PTR result = Run(&record, [&](HWND d) {
    const HWND tree = GetDlgItem(d, IDC_JUMP_OPTIONS);
    const HTREEITEM display = Next(tree, TVGN_ROOT);
    const HTREEITEM sound = Next(tree, TVGN_NEXT, display);
    const HTREEITEM other = Next(tree, TVGN_NEXT, sound);
    EXPECT_EQ(ItemText(tree, display), "表示");
    EXPECT_EQ(ItemText(tree, sound), "サウンド");
    EXPECT_EQ(ItemText(tree, other), "その他");
    // A group's check reaches all its items.
    EXPECT_TRUE(p::ToggleTreeCheck(tree, display));
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(Checked(tree, Child(tree, display, i))) << i;
    // Unticking one item leaves "表示" as it is ...
    EXPECT_TRUE(p::ToggleTreeCheck(tree, Child(tree, display, 0)));
    EXPECT_TRUE(Checked(tree, display));
    // ... while another group follows its items: checked when all are.
    EXPECT_TRUE(p::ToggleTreeCheck(tree, Child(tree, sound, 0)));
    EXPECT_FALSE(Checked(tree, sound));
    EXPECT_TRUE(p::ToggleTreeCheck(tree, Child(tree, sound, 1)));
    EXPECT_TRUE(Checked(tree, sound));
    EXPECT_TRUE(p::ToggleTreeCheck(tree, Child(tree, sound, 1)));
    EXPECT_FALSE(Checked(tree, sound));
    // Return on the tree (OK is enabled once a scenario with labels is
    // chosen) toggles its selected item rather than confirming.
    EXPECT_TRUE(p::ChooseComboItem(GetDlgItem(d, IDC_JUMP_SCENARIO), 2));
    EXPECT_TRUE(p::SelectTreeItem(tree, Child(tree, other, 4)));
    SetFocus(tree);
    p::PressKey(d, GDK_KEY_Return);
    p::DrainDialogEvents();
    EXPECT_TRUE(IsWindowVisible(d));
    EXPECT_TRUE(Checked(tree, Child(tree, other, 4)));
    // Space toggles it too.
    p::PressKey(d, GDK_KEY_space);
    EXPECT_FALSE(Checked(tree, Child(tree, other, 4)));
    p::PressKey(d, GDK_KEY_space);
    EXPECT_TRUE(p::ClickDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(result, IDCANCEL);
}

}  // namespace
