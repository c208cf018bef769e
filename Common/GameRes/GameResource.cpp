/*
 * Answers look-ups from two tables: the constant action rows below and the characters held by the
 * application configuration. Action look-ups go through FindAction; the character flags and the
 * colour go through CharacterEntry, which checks the index and logs a bad one. Names are returned
 * as pointers into those tables, so a character name lasts only until the configuration's arrays
 * are freed.
 */
#include "Common/GameRes/GameResource.h"

#include <cstring>

#include "Common/GameRes/ApplicationConfig.h"
#include "Lib/app/Log.h"

namespace {

constexpr char kUnknown[] = "unknown";

struct SActionRow {
  DWORD bit;
  const char* name;
  const char* help;
};

// The last row is an ordinary entry found by its value, not an end mark; the search is bounded by
// the array's size.
constexpr SActionRow kActions[] = {
    {0x1, "左クリック", ""},
    {0x2, "右クリック", ""},
    {0x4, "中クリック", ""},
    {0x8, "選択 ↑", "選択カーソルを上方向に移動/上の項目を選択します。"},
    {0x10, "選択 ↓", "選択カーソルを下方向に移動/下の項目を選択します。"},
    {0x20, "選択 ←", "選択カーソルを左方向に移動/左の項目を選択します。"},
    {0x40, "選択 →", "選択カーソルを右方向に移動/右の項目を選択します。"},
    {0x80, "決定", "決定します。"},
    {0x100, "キャンセル", "キャンセルします。"},
    {0x200, "メニュー", "メニューを表示します。"},
    {0x400, "左方向切り替え", "※左方向切り替え"},
    {0x800, "右方向切り替え", "※右方向切り替え"},
    {0x1000, "早送（既読＆未読）", "押している間、次へ進めます。"},
    {0x2000, "早送", "押している間、次へ進めます。"},
    {0x4000, "自動", "一定の間隔で次へ進めます。"},
    {0x8000, "履歴", "履歴を表示します。"},
    {0x10000, "ウインドウの表示/消去", "ウインドウ類の表示/消去を行います。"},
    {0x20000, "次のグループに切り替え", "選択肢やアイコンのフォーカスを次のグループに移動します。"},
    {0x40000, "前のグループに切り替え", "選択肢やアイコンのフォーカスを前のグループに移動します。"},
    {0x80000, "設定", "設定ダイアログを表示します。"},
    {0x100000, "セーブ", "セーブ画面を表示します。"},
    {0x200000, "ロード", "ロード画面を表示します。"},
    {0xFFFFFFFF, "なし", ""},
};

const SActionRow* FindAction(DWORD bit) {
  // The whole value must match, so a combination finds nothing: 0x18, which is 0x8 with 0x10,
  // equals no row and gives null.
  for (const SActionRow& row : kActions)
    if (row.bit == bit) return &row;
  return nullptr;
}

// Other names a character may be called by, per character index. No
// character of this game has one, so a character is found by its own name.
constexpr const char* const* kCharacterAliases[] = {nullptr};

// The character entry of index, or null (logged "error") when out of range.
const SAppCharacter* CharacterEntry(DWORD index, const SourceLocation* location) {
  const SApplicationConfig& config = GetApplicationConfig();
  // Before the configuration is loaded the count is 0, so even index 0 is refused.
  if (index >= config.characterCount || !config.characters) {
    LogPrintf(location, LOG_LEVEL_ERROR, "error");
    return nullptr;
  }
  return &config.characters[index];
}

}  // namespace

const char* GetActionName(DWORD action) {
  const SActionRow* row = FindAction(action);
  return row ? row->name : kUnknown;
}

const char* GetActionHelp(DWORD action) {
  const SActionRow* row = FindAction(action);
  return row ? row->help : kUnknown;
}

const char* GetCharacterName(DWORD index) {
  const SApplicationConfig& config = GetApplicationConfig();
  // Tested here and not through CharacterEntry, so a bad index gives the fallback text without a
  // log line.
  if (index >= config.characterCount || !config.characters) return kUnknown;
  return config.characters[index].name;
}

bool IsCharacterColorListed(DWORD index) {
  const SAppCharacter* entry = CharacterEntry(index, KP_HERE);
  return entry && entry->colorListed;
}

bool IsCharacterVoiceListed(DWORD index) {
  const SAppCharacter* entry = CharacterEntry(index, KP_HERE);
  return entry && entry->voiceListed;
}

bool CharacterHasVoice(DWORD index) {
  const SAppCharacter* entry = CharacterEntry(index, KP_HERE);
  return entry && entry->hasVoice;
}

DWORD GetCharacterDefaultColor(DWORD index) {
  const SAppCharacter* entry = CharacterEntry(index, KP_HERE);
  // White: all three colour bytes at 0xFF.
  return entry ? entry->color : 0xFFFFFFu;
}

INT FindCharacterByName(const char* name) {
  if (!name) return -1;
  const SApplicationConfig& config = GetApplicationConfig();
  if (!config.characters) return -1;
  constexpr DWORD kAliasLists = sizeof kCharacterAliases / sizeof kCharacterAliases[0];
  for (DWORD i = 0; i < config.characterCount; ++i) {
    if (strcmp(config.characters[i].name, name) == 0) return static_cast<INT>(i);
    // The alias table may be shorter than the character table, so the index is checked before it
    // is read; a null list holds nothing. Both tests are made for one character before the next,
    // so a lower index wins even when it matches by alias.
    if (i < kAliasLists && IsInNameList(name, kCharacterAliases[i])) return static_cast<INT>(i);
  }
  return -1;
}

bool IsInNameList(const char* text, const char* const* list) {
  if (!text || !list) return false;
  // The list carries no count: without its null entry the loop would run past the end.
  for (; *list; ++list)
    if (strcmp(*list, text) == 0) return true;
  return false;
}
