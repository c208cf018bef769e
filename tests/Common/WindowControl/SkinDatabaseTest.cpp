// The skin definition file and the skin records: every keyword (the sample
// game's skin) and every message, as text and as "dtfa compile" output.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Common/WindowControl/SkinDatabase.h"
#include "SkinTestSupport.h"

namespace {

using namespace AdvWindow;
using kptest::LogLines;

// Loads skin definitions, as plain text and in compiled form, and checks the records they leave in
// the skin database; the last tests work on the records directly, without a file. The
// parameterised fixture runs its tests once for each form over a temporary folder and one
// database. Small helpers wrap a fragment in the blocks it needs, so a case shows only the
// statement under test. Each load replaces what the database held before, while a load that fails
// keeps the skins read ahead of the error. A description string of a whole skin lets the results
// of both forms be compared at once.
std::ostream& operator<<(std::ostream& os, const SSkinAnchor& a) {
  return os << a.origin << "/" << a.offset;
}

// Every value of a skin, in a form two loads can be compared by.
std::string Describe(const CSkinInfo& skin) {
  std::ostringstream os;
  os << "set " << skin.GetImageSetName() << " options " << skin.GetOptions() << "\n";
  // The message window comes first and the name window second in each description, so equal skins
  // give equal text.
  for (const CWindowSkinInfo* w : {skin.GetMessageWindow(), skin.GetNameWindow()}) {
    // Set to zero because the result of GetDefaultSize is not checked; a refusal would then still
    // print fixed values.
    SIZE def{};
    w->GetDefaultSize(&def);
    const SSkinText& t = w->Text();
    os << "window min " << w->GetMinSize().cx << "x" << w->GetMinSize().cy << " max "
       << w->GetMaxSize().cx << "x" << w->GetMaxSize().cy << " default " << def.cx << "x" << def.cy
       << "\n text " << t.marginLeft << " " << t.marginTop << " " << t.marginRight << " "
       << t.marginBottom << " face " << t.fontFace << " " << t.textFontSize << " "
       << t.textFontWeight << " " << t.rubyFontSize << " " << t.rubyFontWeight << " " << t.lineSpace
       << " " << t.lineHeight << " " << t.charSpace << " " << t.charAlign << "\n";
    for (DWORD i = 0; i < w->GetLayerCount(); ++i) {
      const SSkinLayer* layer = w->GetLayer(i);
      // The kind in the common base decides which record the pointer really refers to; a cast that
      // does not match it would read fields that are not there.
      if (layer->kind == kSkinLayerVariable) {
        const auto& v = *static_cast<const SSkinVariableLayer*>(layer);
        os << " variable " << v.left << " " << v.top << " " << v.right << " " << v.bottom << " max "
           << v.maxWidth << "x" << v.maxHeight << " min " << v.minWidth << "x" << v.minHeight
           << " op " << v.opacity << " blend " << v.blend << " image " << v.image << " frame "
           << v.frameLeft << " " << v.frameRight << " " << v.frameTop << " " << v.frameBottom << " "
           << v.frameCenterWidth << " " << v.frameCenterHeight;
        // Status points are marked s and parts p, so a value that moved from one array to the
        // other shows up as a difference.
        for (const SSkinPoint& p : v.status) os << " s" << p.x << "," << p.y;
        for (const SSkinPart& p : v.parts) os << " p" << p.x << "," << p.y << "," << p.flags;
      } else {
        const auto& f = *static_cast<const SSkinFixedLayer*>(layer);
        os << " fixed " << f.x << " " << f.y << " op " << f.opacity << " blend " << f.blend
           << " image " << f.image << " " << f.sourceX << "," << f.sourceY << "," << f.width << ","
           << f.height;
        for (const SSkinPoint& p : f.status) os << " s" << p.x << "," << p.y;
      }
      os << "\n";
    }
  }
  SSkinAnchor x{}, y{};
  skin.GetNameWindowPosition(&x, &y);
  os << "name at " << x << " " << y << " size " << skin.GetNameLeftMargin() << " "
     << skin.GetNameRightMargin() << " " << skin.GetNameWidthMin() << " " << skin.GetNameWidthMax()
     << " " << skin.GetNameHeight() << "\n";
  // Each mode of both tables is printed, even one the skin does not give, so a value that lands in
  // the wrong table or mode is seen too.
  for (const SSkinWaitIcon* table : {skin.GetWaitIcons(), skin.GetHiddenWaitIcons()}) {
    for (DWORD m = 0; m < kSkinWaitModeCount; ++m) {
      const SSkinWaitIcon& i = table[m];
      os << " icon " << i.options << " " << i.x << " " << i.y << " " << i.opacity << " " << i.blend
         << " " << i.image << " " << i.sourceX << "," << i.sourceY << "," << i.width << ","
         << i.height << " " << i.frameCount << " " << i.interval << " " << i.nextCellX << ","
         << i.nextCellY << "\n";
    }
  }
  return os.str();
}

// The parameter is true for the compiled form. The database lives as long as one test, so several
// loads in a test run on the same object.
class SkinDefinitionTest : public ::testing::TestWithParam<bool> {
 protected:
  bool Compiled() const { return GetParam(); }
  HRESULT Load(const std::string& text) { return skin_test::LoadText(db, dir, text, Compiled()); }
  kptest::TempDir dir;
  CSkinDatabase db;
};

// The lambda puts Text or Compiled into the test name, so a failure tells which form broke.
INSTANTIATE_TEST_SUITE_P(Forms, SkinDefinitionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compiled" : "Text"; });

TEST_P(SkinDefinitionTest, SampleSkinFillsEveryRecord) {
  ASSERT_EQ(Load(skin_test::ReadSkinSource()), S_OK);
  ASSERT_EQ(db.GetSkinCount(), 2u);
  CSkinDatabase::CSkinData* skin = nullptr;
  // FindSkin returns the index of the skin or -1, and fills the pointer when one is passed. The
  // search below leaves the pointer out.
  ASSERT_EQ(db.FindSkin("Default", &skin), 0);
  EXPECT_EQ(db.FindSkin("default"), -1);  // skin names keep their case
  EXPECT_STREQ(skin->GetName(), "Default");
  EXPECT_STREQ(skin->GetImageSetName(), "msgwnd.4ag");
  EXPECT_EQ(skin->GetOptions(), 3u);
  // Two picture-set names that differ in case share one set.
  EXPECT_EQ(db.GetImageSetCount(), 1u);
  EXPECT_EQ(db.FindImageSet("MsgWnd.4ag"), 0);

  const CWindowSkinInfo& message = *skin->GetMessageWindow();
  SIZE def{};
  ASSERT_EQ(message.GetDefaultSize(&def), S_OK);
  EXPECT_EQ(def.cx, 800);
  EXPECT_EQ(message.GetMinSize().cx, 64);
  EXPECT_EQ(message.GetMaxSize().cy, 300);
  const SSkinText& text = message.Text();
  EXPECT_EQ(text.marginLeft, 24);
  EXPECT_EQ(text.marginBottom, 16);
  EXPECT_EQ(text.fontFace, 0);
  EXPECT_EQ(text.textFontSize, 24);
  EXPECT_EQ(text.textFontWeight, 700);
  EXPECT_EQ(text.rubyFontWeight, 400);
  // As a number in the file -1 is refused for LineHeight, as the message table below shows, so
  // this value stands for a height that was not given as a number.
  EXPECT_EQ(text.lineHeight, -1);
  EXPECT_EQ(text.charSpace, 1);
  EXPECT_EQ(text.charAlign, 56);
  ASSERT_EQ(message.GetLayerCount(), 2u);
  const auto& frame = *static_cast<const SSkinVariableLayer*>(message.GetLayer(0));
  // The cast above checks nothing itself, so the kind is compared before the fields that only this
  // layer type has.
  EXPECT_EQ(frame.kind, kSkinLayerVariable);
  EXPECT_EQ(frame.right.origin, kSkinAnchorEnd);
  EXPECT_EQ(frame.minWidth, 48);
  EXPECT_EQ(frame.maxHeight, 576);
  EXPECT_EQ(frame.frameCenterHeight, 16);
  // The first sizing word goes into the low four bits and the second into the high four, with
  // Fixed as 0, Stretch as 1 and Wrap as 2. Wrap then Fixed gives 2, Fixed then Wrap gives 0x20,
  // and Stretch twice gives 0x11.
  EXPECT_EQ(frame.parts[4].flags, 2u);     // Wrap, Fixed
  EXPECT_EQ(frame.parts[6].flags, 0x20u);  // Fixed, Wrap
  EXPECT_EQ(frame.parts[8].flags, 0x11u);  // Stretch, Stretch
  const auto& ornament = *static_cast<const SSkinFixedLayer*>(message.GetLayer(1));
  EXPECT_EQ(ornament.kind, kSkinLayerFixed);
  EXPECT_EQ(ornament.x.origin, kSkinAnchorEnd);
  // Offsets are added to the origin, so a negative one from the end lies inside the span.
  EXPECT_EQ(ornament.x.offset, -24);
  EXPECT_EQ(ornament.opacity, kSkinOpacityFrame);
  EXPECT_EQ(ornament.blend, 1);
  EXPECT_EQ(ornament.status[1].y, 8);
  EXPECT_EQ(ornament.height, 8);

  const CWindowSkinInfo& name = *skin->GetNameWindow();
  EXPECT_EQ(name.Text().fontFace, 2);
  EXPECT_EQ(name.Text().textFontWeight, 600);
  EXPECT_EQ(name.Text().lineHeight, 24);
  EXPECT_EQ(name.Text().charAlign, 57);
  EXPECT_EQ(static_cast<const SSkinVariableLayer*>(name.GetLayer(0))->blend, 3);
  SSkinAnchor nx{}, ny{};
  ASSERT_EQ(skin->GetNameWindowPosition(&nx, &ny), S_OK);
  EXPECT_EQ(nx.offset, 16);
  EXPECT_EQ(ny.offset, -40);
  EXPECT_EQ(skin->GetNameWidthMax(), 240);
  EXPECT_EQ(skin->GetNameHeight(), 36);

  SSkinWaitIcon icon{};
  ASSERT_EQ(skin->GetWaitIcon(false, 0, &icon), S_OK);
  // Options is a set of bits: one tells what the icon is placed by, the others how it is aligned.
  EXPECT_EQ(icon.options, kWaitIconTextEnd | kWaitIconVBottom);
  EXPECT_EQ(icon.frameCount, 3);
  EXPECT_EQ(icon.interval, 120);
  EXPECT_EQ(icon.nextCellX, 16);
  ASSERT_EQ(skin->GetWaitIcon(false, 2, &icon), S_OK);
  EXPECT_EQ(icon.options, kWaitIconWindow | kWaitIconHRight | kWaitIconVBottom);
  // HiddenAuto is index 3 of the hidden table and leaves Auto alone; a block
  // without Animation has one frame of 100 ms.
  ASSERT_EQ(skin->GetWaitIcon(true, 3, &icon), S_OK);
  EXPECT_EQ(icon.blend, 2);
  EXPECT_EQ(icon.sourceX, 48);
  EXPECT_EQ(icon.sourceY, 16);
  EXPECT_EQ(icon.frameCount, 1);
  EXPECT_EQ(icon.interval, 100);
  // A mode without a block keeps a frame count of 0. A block cannot store that value, because
  // Frame 0 is refused, so the two cases stay apart.
  EXPECT_EQ(skin->GetWaitIcons()[3].frameCount, 0);
  // 7 is one past the last mode; index 6 is still accepted by SetWaitIcon in the record test.
  EXPECT_EQ(skin->GetWaitIcon(true, 7, &icon), E_INVALIDARG);

  // "Plain": no name window, empty Option, layer limits not given.
  ASSERT_EQ(db.FindSkin("Plain", &skin), 1);
  EXPECT_EQ(skin->GetOptions(), 0u);
  // nx and ny still hold 16 and -40 from the other skin, so the zeros below prove that the call
  // writes its outputs for a skin without a name window.
  ASSERT_EQ(skin->GetNameWindowPosition(&nx, &ny), S_OK);
  EXPECT_EQ(nx.origin, kSkinAnchorBegin);
  EXPECT_EQ(nx.offset, 0);
  EXPECT_EQ(skin->GetNameWidthMax(), 0);
  // A window without a Text block has font size 1, the smallest size the file format accepts.
  EXPECT_EQ(skin->GetNameWindow()->Text().textFontSize, 1);
  // -1 marks a limit that was not given, where 0 would be a real size.
  EXPECT_EQ(static_cast<const SSkinVariableLayer*>(skin->GetMessageWindow()->GetLayer(0))->maxWidth,
            -1);
}

TEST(SkinDefinitionForms, TextAndCompiledFormsGiveTheSameSkins) {
  kptest::TempDir dir;
  // Two databases are needed because a second load would replace the skins of the first.
  CSkinDatabase text, compiled;
  ASSERT_EQ(skin_test::LoadText(text, dir, skin_test::ReadSkinSource(), false), S_OK);
  ASSERT_EQ(skin_test::LoadText(compiled, dir, skin_test::ReadSkinSource(), true), S_OK);
  // The counts must agree first, since the loop takes its bound from one database and indexes the
  // other with it.
  ASSERT_EQ(text.GetSkinCount(), compiled.GetSkinCount());
  for (DWORD i = 0; i < text.GetSkinCount(); ++i)
    EXPECT_EQ(Describe(*text.GetSkin(i)), Describe(*compiled.GetSkin(i))) << i;
}

// A skin around a fragment.
std::string InSkin(const std::string& body) { return "Skin \"A\" {\n" + body + "\n}\n"; }
// The helpers nest: InText puts its fragment into a Text block, InMessage puts that into
// MessageWindow, and InSkin puts the whole into a skin named A. A case therefore leaves exactly
// that one skin behind.
std::string InMessage(const std::string& body) {
  return InSkin("MessageWindow {\n" + body + "\n}");
}
std::string InText(const std::string& body) { return InMessage("Text {\n" + body + "\n}"); }
std::string InVariable(const std::string& body) { return InMessage("Variable {\n" + body + "\n}"); }
// A wait icon belongs to the skin itself and not to a window, so this one goes straight to InSkin.
std::string InIcon(const std::string& body) { return InSkin("WaitIcon Push {\n" + body + "\n}"); }

TEST_P(SkinDefinitionTest, EveryMessageFailsItsStatement) {
  // Most refused statements end with KP_E_BROKEN_DATA. A skin name used twice gives E_FAIL, and a
  // negative DefaultSize gives E_INVALIDARG, the result SetDefaultSize has for such a size; that
  // case expects no message.
  const struct {
    std::string text;
    HRESULT hr;
    std::vector<std::string> messages;
  } kCases[] = {
      {"Skin \"A\" {}\nSkin \"A\" {}\n", E_FAIL, {"Skin : 既に定義されています。"}},
      {InSkin("Option NameExist Bogus;"),
       KP_E_BROKEN_DATA,
       {"Option : Bogus は無効なフラグです。"}},
      {InSkin("ImageSet \"a\"; ImageSet \"b\";"),
       KP_E_BROKEN_DATA,
       {"ImageSet : 既に定義されています。"}},
      {InSkin("MessageWindow {} MessageWindow {}"),
       KP_E_BROKEN_DATA,
       {"MessageWindow : 既に定義されています。"}},
      {InSkin("NameWindow {} NameWindow {}"),
       KP_E_BROKEN_DATA,
       {"NameWindow : 既に定義されています。"}},
      {InSkin("WaitIcon Bogus {}"), KP_E_BROKEN_DATA, {"WaitIcon : Bogus は無効な名前です。"}},
      {InMessage("DefaultSize -1 10;"), E_INVALIDARG, {}},
      {InMessage("Text {} Text {}"), KP_E_BROKEN_DATA, {"Text : 既に定義されています。"}},
      {InText("FontFace Arial;"),
       KP_E_BROKEN_DATA,
       {"FontFace : \"Arial\" は無効なフォントフェイスです。"}},
      {InText("TextFontSize 0;"),
       KP_E_BROKEN_DATA,
       {"TextFontSize : サイズは 1 ～ 32767 の範囲で指定してください。"}},
      {InText("TextFontSize 32768;"),
       KP_E_BROKEN_DATA,
       {"TextFontSize : サイズは 1 ～ 32767 の範囲で指定してください。"}},
      {InText("RubyFontSize 0;"),
       KP_E_BROKEN_DATA,
       {"RubyFontSize : サイズは 1 ～ 32767 の範囲で指定してください。"}},
      {InText("TextFontWeight Fat;"),
       KP_E_BROKEN_DATA,
       {"TextFontWeight : \"Fat\" は無効なフォントウェイトです。"}},
      {InText("RubyFontWeight Black;"),
       KP_E_BROKEN_DATA,
       {"RubyFontWeight : \"Black\" は無効なフォントウェイトです。"}},
      {InText("LineSpace 32768;"), KP_E_BROKEN_DATA, {"LineSpace : 無効な値です。"}},
      {InText("CharSpace -32769;"), KP_E_BROKEN_DATA, {"CharSpace : 無効な値です。"}},
      {InText("LineHeight 32768;"),
       KP_E_BROKEN_DATA,
       {"LineHeight : 0 ～ 32767 の範囲内で指定してください。"}},
      {InText("LineHeight Tall;"), KP_E_BROKEN_DATA, {"LineHeight : \"Tall\" は無効な指定です。"}},
      {InText("LineHeight -1;"), KP_E_BROKEN_DATA, {"LineHeight : \"-1\" は無効な指定です。"}},
      {InText("CharAline Left;"),
       KP_E_BROKEN_DATA,
       {"CharAline : \"Left\" は無効な文字揃え指定です。"}},
      {InVariable("AreaMargin { Left Middle 0; }"),
       KP_E_BROKEN_DATA,
       {"Left : \"Middle\" は無効な指定です。"}},
      {InVariable("Opacity Half;"),
       KP_E_BROKEN_DATA,
       {"Opacity : \"Half\" は無効な不透明属性です。"}},
      {InVariable("Blend Screen;"),
       KP_E_BROKEN_DATA,
       {"Blend : \"Screen\" は無効な合成方法です。"}},
      {InVariable("Image -1;"), KP_E_BROKEN_DATA, {"Image : 不の値は指定できません。"}},
      {InVariable("Frame { Top -1; }"), KP_E_BROKEN_DATA, {"Top : 不の値は指定できません。"}},
      {InVariable("Parts { TopLeft -1 0 Tile Tile; }"),
       KP_E_BROKEN_DATA,
       {"TopLeft : サイズに不の値は指定できません。",
        "TopLeft : \"Tile\" は無効なサイジング指定です。"}},
      {InMessage("Fixed { Image 0 0 0 -5 5; }"),
       KP_E_BROKEN_DATA,
       {"Image : 不の値は指定できません。"}},
      {InIcon("Option Middle;"), KP_E_BROKEN_DATA, {"Option : \"Middle\" は無効な指定です。"}},
      {InIcon("Animation { Frame 0; }"),
       KP_E_BROKEN_DATA,
       {"Frame : フレーム数は 1 ～ 32767 の範囲内で指定してください。"}},
      {InIcon("Animation { Interval 32768; }"),
       KP_E_BROKEN_DATA,
       {"Interval : 表示時間は数は 1 ～ 32767 の範囲内で指定してください。"}},
      {InSkin("NameWindow { Position Begin 0 Top 0; }"),
       KP_E_BROKEN_DATA,
       {"Position : \"Top\" は無効な原点指定です。"}},
  };
  for (const auto& c : kCases) {
    // A fresh log for each case, so a message from an earlier one cannot satisfy the check.
    LogLines log;
    // All cases load into the same database. That the count is 1 after each shows both that the
    // previous content is gone and that the failed skin was kept.
    EXPECT_EQ(Load(c.text), c.hr) << c.text;
    // At least once and not exactly once, because a statement can log the same line twice, as two
    // wrong sizing words do.
    for (const std::string& m : c.messages) EXPECT_GE(log.Count(m), 1) << m;
    // What came before the failing statement stays.
    EXPECT_EQ(db.GetSkinCount(), 1u) << c.text;
  }
  // Both bad sizing words are reported before the statement fails.
  LogLines log;
  // The sizes here are 0, which is allowed, so only the two sizing words are at fault and the
  // message count is exactly 2.
  EXPECT_EQ(Load(InVariable("Parts { Top 0 0 Tile Tile; }")), KP_E_BROKEN_DATA);
  EXPECT_EQ(log.Count("Top : \"Tile\" は無効なサイジング指定です。"), 2);
}

TEST_P(SkinDefinitionTest, EdgeValuesAndDefaults) {
  // Sizes 1 and 32767 are accepted; Default and Mincho both give face 2;
  // a Text block without FontFace gets face 2 and weights 600.
  ASSERT_EQ(Load("Skin \"A\" { MessageWindow { Text { TextFontSize 1; RubyFontSize 32767; "
                 "FontFace Default; LineHeight 32767; LineSpace -32768; } }\n"
                 "NameWindow { Text { TextFontWeight Thin; } Size { WidthMax 300; } } }\n"
                 "Skin \"B\" { MessageWindow { Text { FontFace Mincho; LineSpace word; } }\n"
                 "NameWindow { } }\n"
                 "Skin \"C\" { }\n"),
            S_OK);
  // These references point into the database, so they may be used only until the next Load
  // replaces its skins.
  const CSkinInfo& a = *db.GetSkin(0);
  EXPECT_EQ(a.GetMessageWindow()->Text().textFontSize, 1);
  EXPECT_EQ(a.GetMessageWindow()->Text().rubyFontSize, 32767);
  EXPECT_EQ(a.GetMessageWindow()->Text().fontFace, 2);
  EXPECT_EQ(a.GetMessageWindow()->Text().lineHeight, 32767);
  EXPECT_EQ(a.GetMessageWindow()->Text().lineSpace, -32768);
  EXPECT_EQ(a.GetNameWindow()->Text().fontFace, 2);
  // Only the weight that was written changes: Thin gives 100 for the text, while the ruby weight
  // below stays at 600.
  EXPECT_EQ(a.GetNameWindow()->Text().textFontWeight, 100);
  EXPECT_EQ(a.GetNameWindow()->Text().rubyFontWeight, 600);
  EXPECT_EQ(a.GetNameWidthMax(), 300);
  const CSkinInfo& b = *db.GetSkin(1);
  EXPECT_EQ(b.GetMessageWindow()->Text().fontFace, 2);
  EXPECT_EQ(b.GetMessageWindow()->Text().lineSpace, 0);  // a word reads as 0
  // Name sizes a skin does not give keep the value last given in the file.
  EXPECT_EQ(b.GetNameWidthMax(), 300);
  // A skin without a name window keeps the default skin's values.
  EXPECT_EQ(db.GetSkin(2)->GetNameWidthMax(), 0);

  // A wait-icon mode given twice is reported; the later block wins.
  LogLines log;
  ASSERT_EQ(Load(InSkin("WaitIcon Auto { Animation { Frame 2; } }\n"
                        "WaitIcon Auto { Animation { Frame 5; } }")),
            S_OK);
  // Unlike a second MessageWindow or NameWindow, which fails the load, a repeated wait-icon mode
  // is only logged and the load still returns S_OK.
  EXPECT_EQ(log.Count("WaitIcon : Auto は既に定義されています。"), 1);
  // Index 3 is Auto, and the 5 frames of the second block have replaced the 2 of the first.
  EXPECT_EQ(db.GetSkin(0)->GetWaitIcons()[3].frameCount, 5);
  // Numbers are decimal from the start of their text: 0x10 reads as 0.
  ASSERT_EQ(Load(InMessage("MinSize 0x10 12;")), S_OK);
  EXPECT_EQ(db.GetSkin(0)->GetMessageWindow()->GetMinSize().cx, 0);
  EXPECT_EQ(db.GetSkin(0)->GetMessageWindow()->GetMinSize().cy, 12);
}

TEST(SkinRecords, AnchorsResolveOnTheirSpan) {
  // The two numbers are the begin and the end of the span, not begin and length. The centre is
  // (100 + 301) / 2, cut down to 200, and the offset of 5 makes 205.
  EXPECT_EQ(ResolveSkinAnchor(100, 301, SSkinAnchor{kSkinAnchorCenter, 5}), 205);
  // Measured from the end: 1024 - 32 = 992.
  EXPECT_EQ(ResolveSkinAnchor(0, 1024, SSkinAnchor{kSkinAnchorEnd, -32}), 992);
  EXPECT_EQ(ResolveSkinAnchor(10, 20, SSkinAnchor{kSkinAnchorBegin, 3}), 13);
  LogLines log;
  // An unknown origin does not stop the caller: one error is logged and the result is 10 + 3, as
  // from the begin.
  EXPECT_EQ(ResolveSkinAnchor(10, 20, SSkinAnchor{7, 3}), 13);  // counts as Begin
  EXPECT_EQ(log.Count("error"), 1);
}

TEST(SkinRecords, WindowCopiesAreDeep) {
  CWindowSkinInfo source;
  SSkinVariableLayer v{};
  // AddLayer goes by the kind, so it must be set before the call; an unknown kind is refused
  // further down.
  v.kind = kSkinLayerVariable;
  v.image = 1;
  SSkinFixedLayer f{};
  f.kind = kSkinLayerFixed;
  f.image = 2;
  ASSERT_EQ(source.AddLayer(&v), S_OK);
  ASSERT_EQ(source.AddLayer(&f), S_OK);
  // The same variable is added again with another image, which puts a fixed layer between two
  // variable ones. The copy is later checked for image 2 in the middle and 3 at the end, so mixed
  // kinds must keep their order.
  v.image = 3;
  ASSERT_EQ(source.AddLayer(&v), S_OK);
  // Only the base record with a kind that names neither layer type; nothing tells how large the
  // full record would be. It must not be added, so the count stays at 3.
  SSkinLayer bad{5};
  EXPECT_EQ(source.AddLayer(&bad), E_INVALIDARG);
  // Null is accepted here and stands for the built-in size; the copy reads it back with a width of
  // 100.
  ASSERT_EQ(source.SetDefaultSize(nullptr), S_OK);

  CWindowSkinInfo copy;
  ASSERT_EQ(copy.Copy(source), S_OK);
  ASSERT_EQ(copy.GetLayerCount(), 3u);
  // Different addresses show that the copy owns layers of its own.
  EXPECT_NE(copy.GetLayer(0), source.GetLayer(0));
  EXPECT_EQ(static_cast<const SSkinFixedLayer*>(copy.GetLayer(1))->image, 2);
  EXPECT_EQ(static_cast<const SSkinVariableLayer*>(copy.GetLayer(2))->image, 3);
  SIZE def{};
  ASSERT_EQ(copy.GetDefaultSize(&def), S_OK);
  EXPECT_EQ(def.cx, 100);
  // Clearing the copy must not touch the source, which would lose its layers too if the two shared
  // them.
  copy.ClearLayers();
  EXPECT_EQ(source.GetLayerCount(), 3u);

  const SIZE negative{-1, 5};
  EXPECT_EQ(source.SetDefaultSize(&negative), E_INVALIDARG);
  // Null takes the minimum away, and it then reads as -1, unlike the default size, where null
  // gives a real size.
  source.SetMinSize(nullptr);
  EXPECT_EQ(source.GetMinSize().cx, -1);

  CSkinInfo skin;
  SSkinWaitIcon icon{};
  icon.frameCount = 1;
  icon.interval = 1;
  EXPECT_EQ(skin.SetWaitIcon(false, 6, &icon), S_OK);
  // One frame of 1 ms is the smallest icon accepted; an interval of 0 is refused, as it is just
  // below that limit.
  icon.interval = 0;
  EXPECT_EQ(skin.SetWaitIcon(false, 6, &icon), E_INVALIDARG);
  // A name of 261 characters is over the length limit and is refused as a whole, not cut short.
  EXPECT_EQ(skin.SetImageSetName(std::string(261, 'a').c_str()), E_INVALIDARG);
  EXPECT_EQ(skin.SetNameWindowPosition(nullptr, nullptr), E_INVALIDARG);
  const SSkinAnchor badOrigin{3, 0};
  EXPECT_EQ(skin.SetNameWindowPosition(&badOrigin, nullptr), E_INVALIDARG);
  skin.GetMessageWindow()->AddLayer(&f);
  // The database record is built from a plain skin, which has no name of its own, so the name is
  // set afterwards.
  CSkinDatabase::CSkinData named(skin);
  named.SetName("x");
  // Copying the named record must carry the name together with the layer and the wait icon that
  // came from the plain skin two copies earlier.
  CSkinDatabase::CSkinData twin(named);
  EXPECT_STREQ(twin.GetName(), "x");
  EXPECT_EQ(twin.GetMessageWindow()->GetLayerCount(), 1u);
  EXPECT_EQ(twin.GetWaitIcons()[6].frameCount, 1);
}

}  // namespace
