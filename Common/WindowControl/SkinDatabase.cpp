/*
 * Turns a skin definition file into a list of named skins and a list of image set names. Load
 * makes a temporary parse state and gives ParseDefFile the keyword tree rooted at kRoot; the
 * statement handlers in SkinParse receive the database through their user pointer and collect
 * values in that state. A block's opening statement prepares a pending record, the statements
 * inside it fill that record, and the $EndBlock handler hands it to the current skin or window.
 * Handlers therefore depend on the nesting order the tables set out. After loading, skins and
 * image sets are looked up by name or index.
 */
#include "Common/WindowControl/SkinDatabase.h"

#include <cctype>
#include <cstring>
#include <new>
#include <stdexcept>

#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Text.h"

namespace AdvWindow {

namespace {

// Wait-icon modes of the hidden table carry this bit.
constexpr INT kHiddenModeBit = static_cast<INT>(0x80000000u);
// Marks that no WaitIcon block is open. The mode words run from 0 to 6, so 8 can't be mistaken for
// a mode read from a file.
constexpr DWORD kNoWaitMode = 8;

// Defined flags of the skin being read.
constexpr DWORD kDefinedImageSet = 0x1;
// These bits let a second MessageWindow, NameWindow or ImageSet inside one skin be refused. They
// live in SParseState::defined, which OnSkin clears, so the next skin starts afresh.
constexpr DWORD kDefinedMessageWindow = 0x2;
constexpr DWORD kDefinedNameWindow = 0x4;
// Shifted by modes 0 to 6 this covers 16 to 1024, and the hidden base covers 2048 to 131072, so
// the two ranges don't meet. An eighth visible mode (7) would give 16 << 7 = 2048 and collide with
// HiddenPush.
constexpr DWORD kDefinedWaitIcon = 16;          // << mode
constexpr DWORD kDefinedHiddenWaitIcon = 2048;  // << mode

// Like the other word tables here, this one ends with a null word, which is what stops
// LookupSkinWord. Values have to stay non-negative wherever the caller takes a negative result as
// "not found".
const SSkinWord kSkinOptionWords[] = {
    {"NameExist", kSkinNameExist}, {"FaceExist", kSkinFaceExist}, {nullptr, 0}};
// The hidden entries have the top bit set and so are negative as INT: HiddenPush is -2147483648. A
// lookup in this table must be compared with -1 exactly, not tested for being below zero.
const SSkinWord kWaitModeWords[] = {{"Push", 0},
                                    {"Break", 1},
                                    {"PageEnd", 2},
                                    {"Auto", 3},
                                    {"Skip", 4},
                                    {"Fast", 5},
                                    {"Voice", 6},
                                    {"HiddenPush", kHiddenModeBit | 0},
                                    {"HiddenBreak", kHiddenModeBit | 1},
                                    {"HiddenPageEnd", kHiddenModeBit | 2},
                                    {"HiddenAuto", kHiddenModeBit | 3},
                                    {"HiddenSkip", kHiddenModeBit | 4},
                                    {"HiddenFast", kHiddenModeBit | 5},
                                    {"HiddenVoice", kHiddenModeBit | 6},
                                    {nullptr, 0}};
// Default is an alias of Mincho. OnText presets the same value 2, so leaving FontFace out and
// writing Default give the same face; change both places together.
const SSkinWord kFontFaceWords[] = {{"Default", 2}, {"Gothic", 0}, {"Mincho", 2}, {nullptr, 0}};
// Default equals SemiBold, 600, which OnText also presets for text and ruby. DontCare is 0, a
// valid result, so callers refuse negative values and not zero.
const SSkinWord kFontWeightWords[] = {{"Default", 600},    {"DontCare", 0},   {"Thin", 100},
                                      {"ExtraLight", 200}, {"Light", 300},    {"Normal", 400},
                                      {"Medium", 500},     {"SemiBold", 600}, {"Bold", 700},
                                      {"ExtraBold", 800},  {"Heavy", 900},    {nullptr, 0}};
const SSkinWord kCharAlignWords[] = {
    {"Start", 56}, {"Center", 57}, {"End", 58}, {"Distribute", 59}, {nullptr, 0}};
const SSkinWord kOriginWords[] = {{"Begin", kSkinAnchorBegin},
                                  {"Center", kSkinAnchorCenter},
                                  {"End", kSkinAnchorEnd},
                                  {nullptr, 0}};
const SSkinWord kOpacityWords[] = {
    {"Base", kSkinOpacityBase}, {"Frame", kSkinOpacityFrame}, {nullptr, 0}};
const SSkinWord kBlendWords[] = {{"Normal", 0}, {"Add", 1}, {"Sub", 2}, {"Multi", 3}, {nullptr, 0}};
// Horizontal sizing uses the values 0 to 2 and vertical sizing 0, 16 and 32. They share no bits,
// which lets OnPart store both in one flags word.
const SSkinWord kHorizontalSizingWords[] = {
    {"Fixed", 0}, {"Stretch", 1}, {"Wrap", 2}, {nullptr, 0}};
const SSkinWord kVerticalSizingWords[] = {
    {"Fixed", 0}, {"Stretch", 16}, {"Wrap", 32}, {nullptr, 0}};
const SSkinWord kWaitIconOptionWords[] = {
    {"Screen", kWaitIconScreen},   {"Window", kWaitIconWindow},
    {"TextEnd", kWaitIconTextEnd}, {"HLeft", kWaitIconHLeft},
    {"HCenter", kWaitIconHCenter}, {"HRight", kWaitIconHRight},
    {"VTop", kWaitIconVTop},       {"VCenter", kWaitIconVCenter},
    {"VBottom", kWaitIconVBottom}, {nullptr, 0}};

// Upper limit for numbers that end up in SHORT or WORD fields. Handlers compare the full INT with
// it before they cast, so an oversized number is refused and not cut down.
constexpr INT kShortMax = 32767;

// A number argument: a decimal integer read from the start of the text (a
// prefixed form such as 0x10 reads as 0), held inside the 32-bit range.
INT ReadNumber(const char* text) {
  // Parsing stops at the first character that isn't a digit, and a text without leading digits
  // gives 0. So "12px" reads as 12 and "abc" as 0, with no error reported.
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  LONGLONG value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Clamping after each digit keeps the 64-bit value from overflowing on a very long number. The
    // limit is one above the largest INT, so that "-2147483648" still comes out exact once the
    // sign is applied.
    if (value > 0x80000000ll) value = 0x80000000ll;
  }
  if (negative) value = -value;
  // On the positive side 0x80000000 doesn't fit an INT, so it is lowered by one here. "3000000000"
  // thus reads as 2147483647, and "-3000000000" as -2147483648.
  if (value > 0x7FFFFFFFll) value = 0x7FFFFFFFll;
  return static_cast<INT>(value);
}

// Token 0 is the keyword itself, so arguments start at index 1. The index isn't checked here; the
// argument pattern in the keyword table has to guarantee that the token is there.
INT NumberAt(const DefTokenList& tokens, size_t index) { return ReadNumber(tokens[index].text); }

// Stricter than ReadNumber: an empty text, a sign, a space or a trailing letter makes it false.
// OnLineHeight uses it to reject what ReadNumber would quietly accept.
bool IsDecimalDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

}  // namespace

// A statement refused with a message of the definition file: the message in
// the log, the statement failing with "broken data".
#define SKIN_REFUSE(...) (LOG_ERROR(__VA_ARGS__), KP_E_BROKEN_DATA)

// The comparison is case-sensitive and the first match wins. A null word or table gives the
// fallback, which must be a value the table doesn't contain if the caller wants to detect a miss.
INT LookupSkinWord(const char* word, const SSkinWord* table, INT fallback) {
  if (word == nullptr || table == nullptr) return fallback;
  for (; table->word != nullptr; ++table)
    if (std::strcmp(table->word, word) == 0) return table->value;
  return fallback;
}

// What the handlers need to remember between statements. Load creates it before parsing and drops
// it afterwards, so nothing outside a running Load may rely on it.
struct CSkinDatabase::SParseState {
  // Borrowed pointer to the skin whose block is open. The database owns each skin through its own
  // heap allocation, so the pointer stays good while the list grows.
  CSkinData* skin = nullptr;
  // The message or name window of the current skin, null outside those blocks. Text, Variable and
  // Fixed are shared by both window kinds and use this pointer to find out which one they belong
  // to.
  CWindowSkinInfo* window = nullptr;
  DWORD defined = 0;
  // Allows one Text block per window. Opening either window clears it, so the message window and
  // the name window can each have their own.
  bool textDefined = false;
  // Pending wait icon with the table and mode it belongs to. OnWaitIcon fills the three together
  // and OnWaitIconEnd stores the icon under that pair.
  SSkinWaitIcon icon{};
  bool iconHidden = false;
  DWORD iconMode = kNoWaitMode;
  // The name window's position and sizes are gathered here and applied together by
  // OnNameWindowEnd, because Position and Size are separate statements that may come in either
  // order.
  SSkinAnchor nameX{};
  SSkinAnchor nameY{};
  INT nameLeftMargin = 0;
  INT nameRightMargin = 0;
  INT nameWidthMin = 0;
  INT nameWidthMax = 0;
  INT nameHeight = 0;
  // Pending records for the Text, Variable and Fixed blocks. There is one of each, which is enough
  // because a block of one kind can't contain another of the same kind in the keyword tree.
  SSkinText text{};
  SSkinVariableLayer variable{};
  SSkinFixedLayer fixed{};
  // Points at the status array of the layer being read, between StatusOffset and its end. It lets
  // one StatusOffset table serve both layer kinds.
  SSkinPoint* statusTarget = nullptr;
};

// The statement handlers of the keyword tree.
struct SkinParse {
  typedef CSkinDatabase::SParseState State;

  // The user pointer is the database that Load passes to ParseDefFile. S goes on to dereference
  // m_parse, so these helpers may be used only while Load is parsing.
  static CSkinDatabase& Db(void* user) { return *static_cast<CSkinDatabase*>(user); }
  static State& S(void* user) { return *Db(user).m_parse; }

  // The current skin or window, or null after an "error" line.
  static CSkinDatabase::CSkinData* Skin(void* user) {
    CSkinDatabase::CSkinData* skin = S(user).skin;
    if (skin == nullptr) LOG_ERROR_HERE();
    return skin;
  }
  static CWindowSkinInfo* Window(void* user) {
    CWindowSkinInfo* window = S(user).window;
    if (window == nullptr) LOG_ERROR_HERE();
    return window;
  }

  // For blocks that merely group statements, such as AreaMargin, Frame or Parts. Their contents
  // write straight into the pending record of the enclosing block, so nothing has to be opened or
  // closed.
  static HRESULT Nothing(const DefTokenList&, INT, void*) { return S_OK; }

  // --- Skin ---------------------------------------------------------------
  static HRESULT OnSkin(const DefTokenList& t, INT, void* user) {
    CSkinDatabase& db = Db(user);
    State& s = S(user);
    const char* name = t[1].text;
    // Skin names must be unique within the file. AddSkin would also turn a duplicate down, but
    // checking first allows a message that says what is wrong.
    if (db.FindSkin(name) >= 0) {
      LOG_ERROR("%s : 既に定義されています。", t[0].text);
      LOG_ERROR_HERE();
      return E_FAIL;
    }
    CSkinDatabase::CSkinData* skin = db.AddSkin(name);
    KP_FAIL_IF(skin == nullptr, E_FAIL);
    s.skin = skin;
    // Clears what belongs to the previous skin. Without resetting the defined bits, the second
    // skin's MessageWindow would be refused as a duplicate.
    s.window = nullptr;
    s.defined = 0;
    s.iconMode = kNoWaitMode;
    return S_OK;
  }
  static HRESULT OnSkinEnd(const DefTokenList&, INT, void* user) {
    S(user).skin = nullptr;
    S(user).window = nullptr;
    return S_OK;
  }
  // Takes any number of flag words and combines them. One unknown word refuses the statement
  // before SetOptions is called, so the skin's options are untouched in that case; no words at all
  // means flags 0.
  static HRESULT OnOption(const DefTokenList& t, INT, void* user) {
    CSkinDatabase::CSkinData* skin = Skin(user);
    if (skin == nullptr) return E_FAIL;
    DWORD flags = 0;
    for (size_t i = 1; i < t.size(); ++i) {
      const INT value = LookupSkinWord(t[i].text, kSkinOptionWords, -1);
      if (value < 0) return SKIN_REFUSE("%s : %s は無効なフラグです。", t[0].text, t[i].text);
      flags |= static_cast<DWORD>(value);
    }
    return skin->SetOptions(flags);
  }
  static HRESULT OnImageSet(const DefTokenList& t, INT, void* user) {
    CSkinDatabase::CSkinData* skin = Skin(user);
    if (skin == nullptr) return E_FAIL;
    State& s = S(user);
    if (s.defined & kDefinedImageSet) return SKIN_REFUSE("%s : 既に定義されています。", t[0].text);
    // The name goes into the database-wide list as well as into the skin. Registering a known name
    // returns its existing index, so several skins can share an image set.
    if (Db(user).RegisterImageSet(t[1].text) < 0) return E_FAIL;
    KP_RETURN_IF_FAILED(skin->SetImageSetName(t[1].text));
    // The bit is set last, after both the registration and the skin have accepted the name.
    s.defined |= kDefinedImageSet;
    return S_OK;
  }
  static HRESULT OnMessageWindow(const DefTokenList& t, INT, void* user) {
    CSkinDatabase::CSkinData* skin = Skin(user);
    if (skin == nullptr) return E_FAIL;
    State& s = S(user);
    if (s.defined & kDefinedMessageWindow)
      return SKIN_REFUSE("%s : 既に定義されています。", t[0].text);
    // From here until the block ends, size, Text, Variable and Fixed statements apply to this
    // window. The object is part of the skin, so it isn't released here.
    s.window = skin->GetMessageWindow();
    s.textDefined = false;
    s.defined |= kDefinedMessageWindow;
    return S_OK;
  }
  static HRESULT OnMessageWindowEnd(const DefTokenList&, INT, void* user) {
    if (Skin(user) == nullptr) return E_FAIL;
    S(user).window = nullptr;
    return S_OK;
  }
  static HRESULT OnNameWindow(const DefTokenList& t, INT, void* user) {
    CSkinDatabase::CSkinData* skin = Skin(user);
    if (skin == nullptr) return E_FAIL;
    State& s = S(user);
    if (s.defined & kDefinedNameWindow)
      return SKIN_REFUSE("%s : 既に定義されています。", t[0].text);
    s.window = skin->GetNameWindow();
    s.textDefined = false;
    // A NameWindow block without a Position statement is placed at offset 0 from the Begin origin
    // on both axes.
    s.nameX = SSkinAnchor{kSkinAnchorBegin, 0};
    s.nameY = SSkinAnchor{kSkinAnchorBegin, 0};
    s.defined |= kDefinedNameWindow;
    return S_OK;
  }
  static HRESULT OnNameWindowEnd(const DefTokenList&, INT, void* user) {
    CSkinDatabase::CSkinData* skin = Skin(user);
    if (skin == nullptr || Window(user) == nullptr) return E_FAIL;
    State& s = S(user);
    // The position is applied first because it can fail; the margin and size setters after it are
    // called without a result check.
    KP_RETURN_IF_FAILED(skin->SetNameWindowPosition(&s.nameX, &s.nameY));
    skin->SetNameLeftMargin(s.nameLeftMargin);
    skin->SetNameRightMargin(s.nameRightMargin);
    skin->SetNameWidthMin(s.nameWidthMin);
    skin->SetNameWidthMax(s.nameWidthMax);
    skin->SetNameHeight(s.nameHeight);
    s.window = nullptr;
    return S_OK;
  }
  static HRESULT OnWaitIcon(const DefTokenList& t, INT, void* user) {
    CSkinDatabase::CSkinData* skin = Skin(user);
    if (skin == nullptr) return E_FAIL;
    State& s = S(user);
    const INT value = LookupSkinWord(t[1].text, kWaitModeWords, -1);
    // Only -1 means an unknown word here, since the hidden modes are negative too. For example
    // HiddenAuto is 0x80000003: hidden is true, the mode is 3, and the bit becomes 2048 << 3 =
    // 16384.
    if (value == -1) return SKIN_REFUSE("%s : %s は無効な名前です。", t[0].text, t[1].text);
    const bool hidden = (value & kHiddenModeBit) != 0;
    const DWORD mode = static_cast<DWORD>(value & 0x7FFFFFFF);
    const DWORD bit = (hidden ? kDefinedHiddenWaitIcon : kDefinedWaitIcon) << mode;
    // A repeated wait icon is logged but not refused, unlike a repeated window or image set.
    // Reading carries on with the later block.
    if (s.defined & bit) LOG_ERROR("%s : %s は既に定義されています。", t[0].text, t[1].text);
    s.defined |= bit;
    // Starts from the icon the skin already has for this mode, so statements left out of the block
    // keep its values. The animation is the exception: it starts over as a single frame with
    // interval 100.
    skin->GetWaitIcon(hidden, mode, &s.icon);
    s.icon.frameCount = 1;
    s.icon.interval = 100;
    s.iconHidden = hidden;
    s.iconMode = mode;
    return S_OK;
  }
  static HRESULT OnWaitIconEnd(const DefTokenList&, INT, void* user) {
    CSkinDatabase::CSkinData* skin = Skin(user);
    if (skin == nullptr) return E_FAIL;
    State& s = S(user);
    // The result is kept while the pending icon is reset, and looked at afterwards, so a failed
    // store doesn't leave a half-used record behind for the next block.
    const HRESULT hr = skin->SetWaitIcon(s.iconHidden, s.iconMode, &s.icon);
    s.icon = SSkinWaitIcon{};
    s.iconHidden = false;
    s.iconMode = kNoWaitMode;
    if (FAILED(hr)) return LOG_HR(hr);
    return S_OK;
  }

  // --- Window sizes -------------------------------------------------------
  static SIZE SizeOf(const DefTokenList& t) { return SIZE{NumberAt(t, 1), NumberAt(t, 2)}; }
  // The size statements go straight to the window with no pending record, so each takes effect as
  // it is read. They appear in the message window's table and not in the name window's.
  static HRESULT OnMinSize(const DefTokenList& t, INT, void* user) {
    CWindowSkinInfo* window = Window(user);
    if (window == nullptr) return E_FAIL;
    const SIZE size = SizeOf(t);
    return window->SetMinSize(&size);
  }
  static HRESULT OnMaxSize(const DefTokenList& t, INT, void* user) {
    CWindowSkinInfo* window = Window(user);
    if (window == nullptr) return E_FAIL;
    const SIZE size = SizeOf(t);
    return window->SetMaxSize(&size);
  }
  static HRESULT OnDefaultSize(const DefTokenList& t, INT, void* user) {
    CWindowSkinInfo* window = Window(user);
    if (window == nullptr) return E_FAIL;
    const SIZE size = SizeOf(t);
    KP_RETURN_IF_FAILED(window->SetDefaultSize(&size));
    return S_OK;
  }

  // --- Text ---------------------------------------------------------------
  static HRESULT OnText(const DefTokenList& t, INT, void* user) {
    CWindowSkinInfo* window = Window(user);
    if (window == nullptr) return E_FAIL;
    State& s = S(user);
    if (s.textDefined) return SKIN_REFUSE("%s : 既に定義されています。", t[0].text);
    // Begins with the window's present text settings, so margins, sizes and spacing not mentioned
    // in the block stay as they were. Face and weights are preset to the values of their Default
    // words instead.
    s.text = window->Text();
    s.text.fontFace = 2;
    s.text.textFontWeight = 600;
    s.text.rubyFontWeight = 600;
    s.textDefined = true;
    return S_OK;
  }
  // Until this point the statements have changed just the pending copy; the window receives the
  // whole set in one call.
  static HRESULT OnTextEnd(const DefTokenList&, INT, void* user) {
    CWindowSkinInfo* window = Window(user);
    if (window == nullptr) return E_FAIL;
    return window->SetText(&S(user).text);
  }
  // The arguments come in the order left, top, right, bottom. They are stored without a range
  // check, so negative margins are accepted.
  static HRESULT OnTextMargin(const DefTokenList& t, INT, void* user) {
    SSkinText& text = S(user).text;
    text.marginLeft = NumberAt(t, 1);
    text.marginTop = NumberAt(t, 2);
    text.marginRight = NumberAt(t, 3);
    text.marginBottom = NumberAt(t, 4);
    return S_OK;
  }
  static HRESULT OnFontFace(const DefTokenList& t, INT, void* user) {
    const INT face = LookupSkinWord(t[1].text, kFontFaceWords, -1);
    if (face < 0)
      return SKIN_REFUSE("%s : \"%s\" は無効なフォントフェイスです。", t[0].text, t[1].text);
    S(user).text.fontFace = face;
    return S_OK;
  }
  // Shared by the text and ruby sizes. The result is written only when the number lies between 1
  // and 32767; a word that isn't a number reads as 0 and is refused too.
  static HRESULT FontSize(const DefTokenList& t, SHORT* out) {
    const INT size = NumberAt(t, 1);
    if (size < 1 || size > kShortMax)
      return SKIN_REFUSE("%s : サイズは %u ～ %u の範囲で指定してください。", t[0].text, 1u,
                         static_cast<unsigned>(kShortMax));
    *out = static_cast<SHORT>(size);
    return S_OK;
  }
  // Weights are given by name, not by number: "Bold" gives 700, while "700" isn't in the table and
  // is refused.
  static HRESULT FontWeight(const DefTokenList& t, SHORT* out) {
    const INT weight = LookupSkinWord(t[1].text, kFontWeightWords, -1);
    if (weight < 0)
      return SKIN_REFUSE("%s : \"%s\" は無効なフォントウェイトです。", t[0].text, t[1].text);
    *out = static_cast<SHORT>(weight);
    return S_OK;
  }
  static HRESULT OnTextFontSize(const DefTokenList& t, INT, void* user) {
    return FontSize(t, &S(user).text.textFontSize);
  }
  static HRESULT OnRubyFontSize(const DefTokenList& t, INT, void* user) {
    return FontSize(t, &S(user).text.rubyFontSize);
  }
  static HRESULT OnTextFontWeight(const DefTokenList& t, INT, void* user) {
    return FontWeight(t, &S(user).text.textFontWeight);
  }
  static HRESULT OnRubyFontWeight(const DefTokenList& t, INT, void* user) {
    return FontWeight(t, &S(user).text.rubyFontWeight);
  }
  // Line and character spacing may be negative, so the whole SHORT range is allowed, in contrast
  // to FontSize.
  static HRESULT ShortValue(const DefTokenList& t, SHORT* out) {
    const INT value = NumberAt(t, 1);
    if (value < -32768 || value > kShortMax) return SKIN_REFUSE("%s : 無効な値です。", t[0].text);
    *out = static_cast<SHORT>(value);
    return S_OK;
  }
  static HRESULT OnLineSpace(const DefTokenList& t, INT, void* user) {
    return ShortValue(t, &S(user).text.lineSpace);
  }
  static HRESULT OnCharSpace(const DefTokenList& t, INT, void* user) {
    return ShortValue(t, &S(user).text.charSpace);
  }
  // -1 is the stored form of Default. Since a minus sign fails the digit check, a file can't write
  // -1 itself: "24" gives 24, "0" gives 0, and "-1" is refused.
  static HRESULT OnLineHeight(const DefTokenList& t, INT, void* user) {
    SSkinText& text = S(user).text;
    if (std::strcmp(t[1].text, "Default") == 0) {
      text.lineHeight = -1;
      return S_OK;
    }
    if (!IsDecimalDigits(t[1].text))
      return SKIN_REFUSE("%s : \"%s\" は無効な指定です。", t[0].text, t[1].text);
    const INT value = ReadNumber(t[1].text);
    // No lower bound is needed because the digit check has ruled out negatives. A number too long
    // for an INT arrives here clamped to 2147483647 and is refused as well.
    if (value > kShortMax)
      return SKIN_REFUSE("%s : 0 ～ %u の範囲内で指定してください。", t[0].text,
                         static_cast<unsigned>(kShortMax));
    text.lineHeight = static_cast<SHORT>(value);
    return S_OK;
  }
  static HRESULT OnCharAlign(const DefTokenList& t, INT, void* user) {
    const INT align = LookupSkinWord(t[1].text, kCharAlignWords, -1);
    if (align < 0)
      return SKIN_REFUSE("%s : \"%s\" は無効な文字揃え指定です。", t[0].text, t[1].text);
    S(user).text.charAlign = static_cast<SHORT>(align);
    return S_OK;
  }

  // --- Layers -------------------------------------------------------------
  static HRESULT OnVariable(const DefTokenList&, INT, void* user) {
    // Wipes the shared record so that nothing from the previous Variable block leaks into this
    // one. The size limits start at -1, which stays in place unless MinSize or MaxSize is given.
    SSkinVariableLayer& layer = S(user).variable;
    layer = SSkinVariableLayer{};
    layer.kind = kSkinLayerVariable;
    layer.minWidth = layer.minHeight = layer.maxWidth = layer.maxHeight = -1;
    return S_OK;
  }
  // Adds the finished layer to whichever window is open. Layers are added in the order their
  // blocks end in the file, Variable and Fixed mixed.
  static HRESULT OnVariableEnd(const DefTokenList&, INT, void* user) {
    CWindowSkinInfo* window = Window(user);
    if (window == nullptr) return E_FAIL;
    KP_RETURN_IF_FAILED(window->AddLayer(&S(user).variable));
    return S_OK;
  }
  // Same scheme as Variable, with its own record. It has no size limits to preset; the picture's
  // size comes from the Image statement.
  static HRESULT OnFixed(const DefTokenList&, INT, void* user) {
    SSkinFixedLayer& layer = S(user).fixed;
    layer = SSkinFixedLayer{};
    layer.kind = kSkinLayerFixed;
    return S_OK;
  }
  static HRESULT OnFixedEnd(const DefTokenList&, INT, void* user) {
    CWindowSkinInfo* window = Window(user);
    if (window == nullptr) return E_FAIL;
    KP_RETURN_IF_FAILED(window->AddLayer(&S(user).fixed));
    return S_OK;
  }

  // The record an Opacity, Blend, Image or margin statement writes to.
  enum Target { kVariable, kFixed, kIcon };
  // Picks the pending record's field, so the templated handlers below can share one body. The
  // target is fixed in each keyword table, not found out at run time.
  static INT* OpacityOf(State& s, Target target) {
    return target == kVariable ? &s.variable.opacity
           : target == kFixed  ? &s.fixed.opacity
                               : &s.icon.opacity;
  }
  static INT* BlendOf(State& s, Target target) {
    return target == kVariable ? &s.variable.blend
           : target == kFixed  ? &s.fixed.blend
                               : &s.icon.blend;
  }
  // Instantiated for Variable, Fixed and WaitIcon. An unknown word leaves the field as the opening
  // statement prepared it.
  template <Target T>
  static HRESULT OnOpacity(const DefTokenList& t, INT, void* user) {
    const INT value = LookupSkinWord(t[1].text, kOpacityWords, -1);
    if (value < 0) return SKIN_REFUSE("%s : \"%s\" は無効な不透明属性です。", t[0].text, t[1].text);
    *OpacityOf(S(user), T) = value;
    return S_OK;
  }
  template <Target T>
  static HRESULT OnBlend(const DefTokenList& t, INT, void* user) {
    const INT value = LookupSkinWord(t[1].text, kBlendWords, -1);
    if (value < 0) return SKIN_REFUSE("%s : \"%s\" は無効な合成方法です。", t[0].text, t[1].text);
    *BlendOf(S(user), T) = value;
    return S_OK;
  }
  // Left, Top, Right, Bottom margin anchors (0..3).
  static SSkinAnchor* AnchorOf(State& s, Target target, int edge) {
    // A variable layer has four edges, as it can stretch between them. Fixed layers and icons have
    // just a position, so for them edge 0 is x and any other edge is y; their tables use 0 and 1
    // only.
    switch (target) {
      case kVariable: {
        SSkinAnchor* anchors[4] = {&s.variable.left, &s.variable.top, &s.variable.right,
                                   &s.variable.bottom};
        return anchors[edge];
      }
      case kFixed: return edge == 0 ? &s.fixed.x : &s.fixed.y;
      default: return edge == 0 ? &s.icon.x : &s.icon.y;
    }
  }
  // The first argument names the origin and the second is the offset from it. "Left Center 12" on
  // a Variable layer sets its left anchor to kSkinAnchorCenter with offset 12; the offset may be
  // negative.
  template <Target T, int Edge>
  static HRESULT OnMargin(const DefTokenList& t, INT, void* user) {
    const INT origin = LookupSkinWord(t[1].text, kOriginWords, -1);
    if (origin < 0) return SKIN_REFUSE("%s : \"%s\" は無効な指定です。", t[0].text, t[1].text);
    *AnchorOf(S(user), T, Edge) = SSkinAnchor{origin, NumberAt(t, 2)};
    return S_OK;
  }
  // Width comes before height, here and in MinSize. The values aren't compared with each other or
  // checked for sign.
  static HRESULT OnLayerMaxSize(const DefTokenList& t, INT, void* user) {
    S(user).variable.maxWidth = NumberAt(t, 1);
    S(user).variable.maxHeight = NumberAt(t, 2);
    return S_OK;
  }
  static HRESULT OnLayerMinSize(const DefTokenList& t, INT, void* user) {
    S(user).variable.minWidth = NumberAt(t, 1);
    S(user).variable.minHeight = NumberAt(t, 2);
    return S_OK;
  }
  // A variable layer names just the image; which areas of it are used comes from the Frame and
  // Parts blocks.
  static HRESULT OnVariableImage(const DefTokenList& t, INT, void* user) {
    const INT index = NumberAt(t, 1);
    if (index < 0) return SKIN_REFUSE("%s : 不の値は指定できません。", t[0].text);
    S(user).variable.image = index;
    return S_OK;
  }
  // Image index, x, y, width, height of a fixed layer or a wait icon.
  template <Target T>
  static HRESULT OnPictureImage(const DefTokenList& t, INT, void* user) {
    // Index, width and height must not be negative. All five numbers are read and checked before
    // anything is stored, so a refused statement changes nothing.
    const INT index = NumberAt(t, 1), x = NumberAt(t, 2), y = NumberAt(t, 3);
    const INT w = NumberAt(t, 4), h = NumberAt(t, 5);
    if (index < 0 || w < 0 || h < 0) return SKIN_REFUSE("%s : 不の値は指定できません。", t[0].text);
    State& s = S(user);
    // The targets are in the same order as the five arguments. They point at the fixed layer's
    // fields by default and are switched to the icon's for kIcon.
    INT* fields[5] = {&s.fixed.image, &s.fixed.sourceX, &s.fixed.sourceY, &s.fixed.width,
                      &s.fixed.height};
    if (T == kIcon) {
      fields[0] = &s.icon.image;
      fields[1] = &s.icon.sourceX;
      fields[2] = &s.icon.sourceY;
      fields[3] = &s.icon.width;
      fields[4] = &s.icon.height;
    }
    const INT values[5] = {index, x, y, w, h};
    for (int i = 0; i < 5; ++i) *fields[i] = values[i];
    return S_OK;
  }
  // Aims statusTarget at the layer being read, which is how the OnStatus handlers know where to
  // write.
  template <Target T>
  static HRESULT OnStatusOffset(const DefTokenList&, INT, void* user) {
    State& s = S(user);
    s.statusTarget = T == kVariable ? s.variable.status : s.fixed.status;
    return S_OK;
  }
  static HRESULT OnStatusOffsetEnd(const DefTokenList&, INT, void* user) {
    if (Window(user) == nullptr) return E_FAIL;
    S(user).statusTarget = nullptr;
    return S_OK;
  }
  // Index is the state's slot in the status array, set by the kStatusOffset table. With no
  // StatusOffset block open there is no array to write to, so the statement fails.
  template <int Index>
  static HRESULT OnStatus(const DefTokenList& t, INT, void* user) {
    SSkinPoint* target = S(user).statusTarget;
    KP_FAIL_IF(target == nullptr, E_FAIL);
    target[Index] = SSkinPoint{NumberAt(t, 1), NumberAt(t, 2)};
    return S_OK;
  }
  // Which selects the field in the order left, right, top, bottom, centre width, centre height.
  // The kFrame table relies on this order, so change both together.
  template <int Which>
  static HRESULT OnFrame(const DefTokenList& t, INT, void* user) {
    const INT value = NumberAt(t, 1);
    if (value < 0) return SKIN_REFUSE("%s : 不の値は指定できません。", t[0].text);
    SSkinVariableLayer& l = S(user).variable;
    INT* fields[6] = {&l.frameLeft,   &l.frameRight,       &l.frameTop,
                      &l.frameBottom, &l.frameCenterWidth, &l.frameCenterHeight};
    *fields[Which] = value;
    return S_OK;
  }
  // Unlike the other handlers it checks all its arguments before giving up, so one pass over the
  // file logs each mistake of a Parts line.
  template <int Part>
  static HRESULT OnPart(const DefTokenList& t, INT, void* user) {
    const INT x = NumberAt(t, 1), y = NumberAt(t, 2);
    const INT h = LookupSkinWord(t[3].text, kHorizontalSizingWords, -1);
    const INT v = LookupSkinWord(t[4].text, kVerticalSizingWords, -1);
    bool refused = false;
    if (x < 0 || y < 0) {
      LOG_ERROR("%s : サイズに不の値は指定できません。", t[0].text);
      refused = true;
    }
    if (h < 0) {
      LOG_ERROR("%s : \"%s\" は無効なサイジング指定です。", t[0].text, t[3].text);
      refused = true;
    }
    if (v < 0) {
      LOG_ERROR("%s : \"%s\" は無効なサイジング指定です。", t[0].text, t[4].text);
      refused = true;
    }
    if (refused) return KP_E_BROKEN_DATA;
    // The two sizing values use separate bits and can be joined: "Stretch Wrap" gives 1 | 32 = 33,
    // and "Fixed Fixed" gives 0.
    S(user).variable.parts[Part] = SSkinPart{x, y, static_cast<DWORD>(h | v)};
    return S_OK;
  }

  // --- Wait icon ----------------------------------------------------------
  static HRESULT OnIconOption(const DefTokenList& t, INT, void* user) {
    // Collects the words into one set of flags and stores it at the end, replacing earlier
    // options; a bad word leaves the icon's options unchanged.
    INT flags = 0;
    for (size_t i = 1; i < t.size(); ++i) {
      const INT value = LookupSkinWord(t[i].text, kWaitIconOptionWords, -1);
      if (value < 0) return SKIN_REFUSE("%s : \"%s\" は無効な指定です。", t[0].text, t[i].text);
      flags |= value;
    }
    S(user).icon.options = flags;
    return S_OK;
  }
  // At least one frame is required. The upper limit keeps the number well within the WORD it is
  // stored in.
  static HRESULT OnAnimationFrame(const DefTokenList& t, INT, void* user) {
    const INT value = NumberAt(t, 1);
    if (value < 1 || value > kShortMax)
      return SKIN_REFUSE("%s : フレーム数は 1 ～ %u の範囲内で指定してください。", t[0].text,
                         static_cast<unsigned>(kShortMax));
    S(user).icon.frameCount = static_cast<WORD>(value);
    return S_OK;
  }
  static HRESULT OnAnimationInterval(const DefTokenList& t, INT, void* user) {
    const INT value = NumberAt(t, 1);
    if (value < 1 || value > kShortMax)
      return SKIN_REFUSE("%s : 表示時間は数は 1 ～ %u の範囲内で指定してください。", t[0].text,
                         static_cast<unsigned>(kShortMax));
    S(user).icon.interval = static_cast<WORD>(value);
    return S_OK;
  }
  // The two offsets are taken as written, including negative ones.
  static HRESULT OnNextCell(const DefTokenList& t, INT, void* user) {
    S(user).icon.nextCellX = NumberAt(t, 1);
    S(user).icon.nextCellY = NumberAt(t, 2);
    return S_OK;
  }

  // --- Name window --------------------------------------------------------
  static HRESULT OnNamePosition(const DefTokenList& t, INT, void* user) {
    // Arguments alternate between origin and offset: "Begin 10 End -20" gives x = Begin, 10 and y
    // = End, -20. Both origins are checked before either axis is stored.
    const INT ox = LookupSkinWord(t[1].text, kOriginWords, -1);
    if (ox < 0) return SKIN_REFUSE("%s : \"%s\" は無効な原点指定です。", t[0].text, t[1].text);
    const INT oy = LookupSkinWord(t[3].text, kOriginWords, -1);
    if (oy < 0) return SKIN_REFUSE("%s : \"%s\" は無効な原点指定です。", t[0].text, t[3].text);
    S(user).nameX = SSkinAnchor{ox, NumberAt(t, 2)};
    S(user).nameY = SSkinAnchor{oy, NumberAt(t, 4)};
    return S_OK;
  }
  // Which follows the order of the kNameSize table. The values wait in the parse state until the
  // NameWindow block ends.
  template <int Which>
  static HRESULT OnNameSize(const DefTokenList& t, INT, void* user) {
    State& s = S(user);
    INT* fields[5] = {&s.nameLeftMargin, &s.nameRightMargin, &s.nameWidthMin, &s.nameWidthMax,
                      &s.nameHeight};
    *fields[Which] = NumberAt(t, 1);
    return S_OK;
  }
};

namespace {

typedef SkinParse P;
// Closes a nested keyword table with the block's end handler and the null entry that terminates
// the table. It expands to two entries, so it has to come last in the list.
#define SKIN_END(handler) \
  {"$EndBlock", "", &handler, nullptr}, { nullptr, nullptr, nullptr, nullptr }

// Each entry holds the keyword, its argument pattern, the handler and the table for its nested
// block, or null. Handlers index their tokens without checking the count, so the pattern must ask
// for as many arguments as the handler reads: "in" here matches t[1] and t[2] in OnMargin. Inner
// tables come first because the outer ones point to them.
const SDefKeyword kVariableMargin[] = {{"Left", "in", &P::OnMargin<P::kVariable, 0>, nullptr},
                                       {"Top", "in", &P::OnMargin<P::kVariable, 1>, nullptr},
                                       {"Right", "in", &P::OnMargin<P::kVariable, 2>, nullptr},
                                       {"Bottom", "in", &P::OnMargin<P::kVariable, 3>, nullptr},
                                       SKIN_END(P::Nothing)};
const SDefKeyword kFixedMargin[] = {{"Left", "in", &P::OnMargin<P::kFixed, 0>, nullptr},
                                    {"Top", "in", &P::OnMargin<P::kFixed, 1>, nullptr},
                                    SKIN_END(P::Nothing)};
const SDefKeyword kIconMargin[] = {{"Left", "in", &P::OnMargin<P::kIcon, 0>, nullptr},
                                   {"Top", "in", &P::OnMargin<P::kIcon, 1>, nullptr},
                                   SKIN_END(P::Nothing)};
// Slots 0 to 3 are the plain states and 4 to 7 the same states when checked, so a checked state is
// the plain one plus 4.
const SDefKeyword kStatusOffset[] = {{"Ready", "nn", &P::OnStatus<0>, nullptr},
                                     {"Select", "nn", &P::OnStatus<1>, nullptr},
                                     {"Hold", "nn", &P::OnStatus<2>, nullptr},
                                     {"Disable", "nn", &P::OnStatus<3>, nullptr},
                                     {"CheckedReady", "nn", &P::OnStatus<4>, nullptr},
                                     {"CheckedSelect", "nn", &P::OnStatus<5>, nullptr},
                                     {"CheckedHold", "nn", &P::OnStatus<6>, nullptr},
                                     {"CheckedDisable", "nn", &P::OnStatus<7>, nullptr},
                                     SKIN_END(P::OnStatusOffsetEnd)};
const SDefKeyword kFrame[] = {{"Left", "n", &P::OnFrame<0>, nullptr},
                              {"Right", "n", &P::OnFrame<1>, nullptr},
                              {"Top", "n", &P::OnFrame<2>, nullptr},
                              {"Bottom", "n", &P::OnFrame<3>, nullptr},
                              {"HCenter", "n", &P::OnFrame<4>, nullptr},
                              {"VCenter", "n", &P::OnFrame<5>, nullptr},
                              SKIN_END(P::Nothing)};
// The template number is the slot in the layer's parts array: corners 0 to 3, edges 4 to 7, centre
// 8.
const SDefKeyword kParts[] = {
    {"TopLeft", "nnii", &P::OnPart<0>, nullptr},    {"TopRight", "nnii", &P::OnPart<1>, nullptr},
    {"BottomLeft", "nnii", &P::OnPart<2>, nullptr}, {"BottomRight", "nnii", &P::OnPart<3>, nullptr},
    {"Top", "nnii", &P::OnPart<4>, nullptr},        {"Bottom", "nnii", &P::OnPart<5>, nullptr},
    {"Left", "nnii", &P::OnPart<6>, nullptr},       {"Right", "nnii", &P::OnPart<7>, nullptr},
    {"Center", "nnii", &P::OnPart<8>, nullptr},     SKIN_END(P::Nothing)};
// AreaMargin, Frame and Parts open and close with Nothing, since their statements write directly
// into the pending Variable record. That record reaches the window when the Variable block itself
// ends.
const SDefKeyword kVariable[] = {
    {"AreaMargin", "", &P::Nothing, kVariableMargin},
    {"MaxSize", "nn", &P::OnLayerMaxSize, nullptr},
    {"MinSize", "nn", &P::OnLayerMinSize, nullptr},
    {"Opacity", "i", &P::OnOpacity<P::kVariable>, nullptr},
    {"Blend", "i", &P::OnBlend<P::kVariable>, nullptr},
    {"Image", "n", &P::OnVariableImage, nullptr},
    {"StatusOffset", "", &P::OnStatusOffset<P::kVariable>, kStatusOffset},
    {"Frame", "", &P::Nothing, kFrame},
    {"Parts", "", &P::Nothing, kParts},
    SKIN_END(P::OnVariableEnd)};
const SDefKeyword kFixed[] = {{"AreaMargin", "", &P::Nothing, kFixedMargin},
                              {"Opacity", "i", &P::OnOpacity<P::kFixed>, nullptr},
                              {"Blend", "i", &P::OnBlend<P::kFixed>, nullptr},
                              {"Image", "nnnnn", &P::OnPictureImage<P::kFixed>, nullptr},
                              {"StatusOffset", "", &P::OnStatusOffset<P::kFixed>, kStatusOffset},
                              SKIN_END(P::OnFixedEnd)};
// Used by both window kinds. OnText must run before these handlers, as it loads the pending text
// they change and checks that a window is open.
const SDefKeyword kText[] = {{"AreaMargin", "nnnn", &P::OnTextMargin, nullptr},
                             {"FontFace", "i", &P::OnFontFace, nullptr},
                             {"TextFontSize", "n", &P::OnTextFontSize, nullptr},
                             {"TextFontWeight", "i", &P::OnTextFontWeight, nullptr},
                             {"RubyFontSize", "n", &P::OnRubyFontSize, nullptr},
                             {"RubyFontWeight", "i", &P::OnRubyFontWeight, nullptr},
                             {"LineSpace", "?", &P::OnLineSpace, nullptr},
                             {"LineHeight", "?", &P::OnLineHeight, nullptr},
                             {"CharSpace", "n", &P::OnCharSpace, nullptr},
                             {"CharAline", "i", &P::OnCharAlign, nullptr},
                             SKIN_END(P::OnTextEnd)};
const SDefKeyword kMessageWindow[] = {{"MinSize", "nn", &P::OnMinSize, nullptr},
                                      {"MaxSize", "nn", &P::OnMaxSize, nullptr},
                                      {"DefaultSize", "nn", &P::OnDefaultSize, nullptr},
                                      {"Text", "", &P::OnText, kText},
                                      {"Variable", "", &P::OnVariable, kVariable},
                                      {"Fixed", "", &P::OnFixed, kFixed},
                                      SKIN_END(P::OnMessageWindowEnd)};
const SDefKeyword kNameSize[] = {{"LeftMargin", "n", &P::OnNameSize<0>, nullptr},
                                 {"RightMargin", "n", &P::OnNameSize<1>, nullptr},
                                 {"WidthMin", "n", &P::OnNameSize<2>, nullptr},
                                 {"WidthMax", "n", &P::OnNameSize<3>, nullptr},
                                 {"Height", "n", &P::OnNameSize<4>, nullptr},
                                 SKIN_END(P::Nothing)};
// Shares Text, Variable and Fixed with the message window but has Position and Size in place of
// the three size limits. Adding a statement to a shared table therefore affects both windows.
const SDefKeyword kNameWindow[] = {
    {"Text", "", &P::OnText, kText},      {"Variable", "", &P::OnVariable, kVariable},
    {"Fixed", "", &P::OnFixed, kFixed},   {"Position", "inin", &P::OnNamePosition, nullptr},
    {"Size", "", &P::Nothing, kNameSize}, SKIN_END(P::OnNameWindowEnd)};
const SDefKeyword kAnimation[] = {{"Frame", "n", &P::OnAnimationFrame, nullptr},
                                  {"Interval", "n", &P::OnAnimationInterval, nullptr},
                                  {"NextCell", "nn", &P::OnNextCell, nullptr},
                                  SKIN_END(P::Nothing)};
// Opacity, Blend and Image are the kIcon versions of the layer handlers, so they write to the
// pending icon and need no open window.
const SDefKeyword kWaitIcon[] = {{"Option", "*", &P::OnIconOption, nullptr},
                                 {"AreaMargin", "", &P::Nothing, kIconMargin},
                                 {"Opacity", "i", &P::OnOpacity<P::kIcon>, nullptr},
                                 {"Blend", "i", &P::OnBlend<P::kIcon>, nullptr},
                                 {"Image", "nnnnn", &P::OnPictureImage<P::kIcon>, nullptr},
                                 {"Animation", "", &P::Nothing, kAnimation},
                                 SKIN_END(P::OnWaitIconEnd)};
const SDefKeyword kSkin[] = {{"Option", "*", &P::OnOption, nullptr},
                             {"ImageSet", "s", &P::OnImageSet, nullptr},
                             {"MessageWindow", "", &P::OnMessageWindow, kMessageWindow},
                             {"NameWindow", "", &P::OnNameWindow, kNameWindow},
                             {"WaitIcon", "i", &P::OnWaitIcon, kWaitIcon},
                             SKIN_END(P::OnSkinEnd)};

#undef SKIN_END

}  // namespace

// The top level accepts Skin alone. It isn't inside a block, so it ends with the bare null entry
// and has no $EndBlock.
const SDefKeyword CSkinDatabase::kRoot[] = {{"Skin", "s", &P::OnSkin, kSkin},
                                            {nullptr, nullptr, nullptr, nullptr}};

// --- CSkinData -------------------------------------------------------------------

CSkinDatabase::CSkinData::CSkinData(const CSkinInfo& defaults) : m_name{} {
  // A constructor can't return an HRESULT, so a failed copy becomes an exception. AddSkin catches
  // it and returns null.
  const HRESULT hr = Copy(defaults);
  if (FAILED(hr)) {
    LOG_HR(hr);
    throw std::runtime_error("copy faild");
  }
}

// Starts with an empty base and fills it through Copy, so that a failure can be noticed and
// thrown. The name belongs to this class and not to CSkinInfo, hence the separate memcpy.
CSkinDatabase::CSkinData::CSkinData(const CSkinData& other) : CSkinInfo(), m_name{} {
  const HRESULT hr = Copy(other);
  if (FAILED(hr)) {
    LOG_HR(hr);
    throw std::runtime_error("copy faild");
  }
  std::memcpy(m_name, other.m_name, sizeof m_name);
}

// strncpy writes no terminator when the name fills the whole length, so the last byte is set by
// hand. A longer name would be cut, but AddSkin refuses those beforehand.
void CSkinDatabase::CSkinData::SetName(const char* name) {
  std::strncpy(m_name, name, kSkinNameMax);
  m_name[kSkinNameMax] = '\0';
}

// --- CSkinDatabase -----------------------------------------------------------------

CSkinDatabase::CSkinDatabase() = default;
CSkinDatabase::~CSkinDatabase() { Clear(); }

// Destroys the skins and names, so pointers obtained from GetSkin, FindSkin or GetImageSetName are
// invalid afterwards. The default skin m_default is kept.
void CSkinDatabase::Clear() {
  m_skins.clear();
  m_imageSets.clear();
  m_parse.reset();
}

// The old contents are dropped before reading, so a failed load doesn't bring them back. Skins
// added before the failing statement stay in the list; a caller that wants none has to call Clear.
HRESULT CSkinDatabase::Load(HANDLE file, DWORD byteCount, bool compiled) {
  Clear();
  m_parse.reset(new (std::nothrow) SParseState);
  KP_FAIL_IF(!m_parse, E_OUTOFMEMORY);
  const HRESULT hr = ParseDefFile(file, byteCount, compiled, kRoot, nullptr, this);
  // The parse state is released before the result is examined, so it goes away on failure as well
  // as on success.
  m_parse.reset();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// Names are compared case-sensitively. Besides the index, the optional out pointer receives the
// skin, or null when the name is null or not found, so it is set in every case.
INT CSkinDatabase::FindSkin(const char* name, CSkinData** out) const {
  if (name != nullptr) {
    for (size_t i = 0; i < m_skins.size(); ++i) {
      if (std::strcmp(m_skins[i]->GetName(), name) == 0) {
        if (out) *out = m_skins[i].get();
        return static_cast<INT>(i);
      }
    }
  }
  if (out) *out = nullptr;
  return -1;
}

// Adds a skin that starts as a copy of m_default, so a definition needs to state just what
// differs. A null, overlong or already used name gives null and leaves the list as it was.
CSkinDatabase::CSkinData* CSkinDatabase::AddSkin(const char* name, INT* index) {
  // strnlen looks at no more than kSkinNameMax + 1 characters, enough to tell that a name is too
  // long without walking through all of it.
  KP_FAIL_IF(
      name == nullptr || strnlen(name, kSkinNameMax + 1) > kSkinNameMax || FindSkin(name) >= 0,
      nullptr);
  // Covers both a failed allocation and the exception CSkinData throws when its copy fails. If
  // push_back throws, the unique_ptr still owns the new skin and frees it.
  try {
    auto skin = std::make_unique<CSkinData>(m_default);
    skin->SetName(name);
    m_skins.push_back(std::move(skin));
  } catch (const std::exception&) {
    LOG_ERROR_HERE();
    return nullptr;
  }
  if (index) *index = static_cast<INT>(m_skins.size() - 1);
  return m_skins.back().get();
}

// An index past the end gives null. The skin remains the database's property, so callers must not
// delete it.
CSkinDatabase::CSkinData* CSkinDatabase::GetSkin(DWORD index) const {
  return index < m_skins.size() ? m_skins[index].get() : nullptr;
}

// Returns the index of the name, adding it at the end if it is new. Calling it again with the same
// name is harmless, and -1 means a null name or no memory.
INT CSkinDatabase::RegisterImageSet(const char* name) {
  KP_FAIL_IF(name == nullptr, -1);
  const INT found = FindImageSet(name);
  if (found >= 0) return found;
  try {
    m_imageSets.emplace_back(name);
  } catch (const std::bad_alloc&) {
    LOG_ERROR_HERE();
    return -1;
  }
  return static_cast<INT>(m_imageSets.size() - 1);
}

// Ignores case, unlike FindSkin: "Base" and "BASE" are one image set, and the spelling registered
// first is the one kept.
INT CSkinDatabase::FindImageSet(const char* name) const {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < m_imageSets.size(); ++i)
    if (lstrcmpiA(m_imageSets[i].c_str(), name) == 0) return static_cast<INT>(i);
  return -1;
}

// The pointer leads into the list's own string. Don't hold it across a RegisterImageSet that adds
// a name, since growing the list can move the strings, nor across Clear.
const char* CSkinDatabase::GetImageSetName(DWORD index) const {
  KP_FAIL_IF(index >= m_imageSets.size(), nullptr);
  return m_imageSets[index].c_str();
}

}  // namespace AdvWindow
