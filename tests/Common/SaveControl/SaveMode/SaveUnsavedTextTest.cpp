// The save screen's box for a save whose slot file was written but not all
// that goes with it names what was not saved.
#include <gtest/gtest.h>

#include <string>

#include "Common/SaveControl/SaveMode/SaveLoadInter.h"
#include "Common/SaveControl/SlotFiles.h"

namespace {

TEST(SaveUnsavedText, NamesWhatWasNotSaved) {
  const std::string lost =
      "保存先フォルダへの書き込みを確定できなかった為、セーブした内容は失われる可能性があります。"
      "\n";
  const struct {
    DWORD unsaved;
    std::string text;
  } cases[] = {
      {PLAYER_SAVE_SETTINGS,
       "No.02 のデータはセーブしましたが、システム設定を保存できませんでした。\n"},
      {PLAYER_SAVE_PROGRESS,
       "No.02 のデータはセーブしましたが、ゲームの進行状況を保存できませんでした。\n"},
      {PLAYER_SAVE_COPIES,
       "No.02 のデータはセーブしましたが、このデータのバックアップを保存できませんでした。\n"},
      {PLAYER_SAVE_SETTINGS | PLAYER_SAVE_PROGRESS,
       "No.02 のデータはセーブしましたが、システム設定とゲームの進行状況を保存できませんでした。\n"},
      {PLAYER_SAVE_FOLDER, "No.02 のデータはセーブしました。\n" + lost},
      {PLAYER_SAVE_COPIES | PLAYER_SAVE_FOLDER,
       "No.02 のデータはセーブしましたが、このデータのバックアップを保存できませんでした。\n" +
           lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unsaved);
    EXPECT_EQ(PlayerSaveUnsavedText(2, c.unsaved), c.text);
  }
}

}  // namespace
