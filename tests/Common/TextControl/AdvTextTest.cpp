// The typed message text: speeds, start delay, wait modes, continued texts,
// finishing, the player-name substitution and refused arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/SaveControl/GlobalSave.h"
#include "Common/TextControl/AdvText.h"
#include "Common/TextControl/MbText.h"
#include "Common/TextControl/TextCharDefColorInfoBuffer.h"
#include "Common/TextControl/TextFieldTestSupport.h"
#include "Common/UserInterface/GsUIF.h"

namespace {

using kptest::kFieldFace;
using kptest::TextFieldTest;

// The line records of the binary text script: (length, bytes) per line.
std::vector<BYTE> Lines(const std::vector<std::string>& lines) {
  std::vector<BYTE> out;
  // The length goes out low byte first and counts bytes, not characters, with no terminator after
  // the text: "AB" becomes 02 00 00 00 41 42.
  const auto put = [&out](DWORD v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  for (const std::string& line : lines) {
    put(static_cast<DWORD>(line.size()));
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// The answer is the same at each call and the user pointer is ignored, so GetOwnerStyle can call
// this with null for its base values and then put in its own.
HRESULT GetStyle(SAdvRubyStyle* ruby, SAdvTextStyle* text, void*) {
  *ruby = SAdvRubyStyle{kFieldFace, 16, 0, 0, 0x00FF00, 0};
  *text = SAdvTextStyle{kFieldFace, 16, 16, 400, 0, 0, 0, 0, 0, 0xFFFFFF, 0, 3, 1};
  return S_OK;
}

// A non-zero decoration sets the shadow effect. The shadow's offset and alpha are filled in either
// way, so the flag alone decides whether there is a shadow.
HRESULT Compose(STextCharStyle* out, const SAdvRubyStyle*, const SAdvTextStyle* text, void*) {
  *out = kptest::PlainStyle(text->colour, text->decoration ? DWORD{TEXT_EFFECT_SHADOW} : DWORD{0});
  out->shadowX = out->shadowY = 1;
  out->shadowAlpha = 255;
  return S_OK;
}

class AdvTextTest : public TextFieldTest {
 protected:
  // The buffer and graphics come from the base fixture, so the text is created after the base is
  // set up and released before it is torn down.
  void SetUp() override {
    TextFieldTest::SetUp();
    // The 4 is the capacity in laid-out lines. At four 'A' to a line, twenty of them need five
    // lines and are refused in RefusedArguments.
    ASSERT_EQ(text.Create(4, false, nullptr, nullptr, 100, &buffer, &GetStyle, &Compose, nullptr,
                          nullptr, &graphics),
              S_OK);
    ASSERT_EQ(text.SetSize(48, 200), S_OK);  // four 'A' to a line
  }
  void TearDown() override {
    text.Release();
    TextFieldTest::TearDown();
  }
  // speed is in milliseconds per character, and 0 shows the text at once. The byte vector dies
  // when Set returns while typing goes on in later updates, so SetText must not depend on the
  // caller's bytes afterwards.
  HRESULT Set(const std::vector<std::string>& lines, DWORD speed, DWORD startLine = 0,
              DWORD startByte = 0) {
    const std::vector<BYTE> bytes = Lines(lines);
    return text.SetText(static_cast<DWORD>(lines.size()), bytes.data(), startLine, startByte, speed,
                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  CAdvText text;
};

TEST_F(AdvTextTest, SpeedZeroCompletesInsideSetText) {
  ASSERT_EQ(Set({"AAAAAA"}, 0), S_OK);
  EXPECT_FALSE(text.IsTyping());
  EXPECT_EQ(text.GetState(), ADV_TEXT_DONE);
  EXPECT_EQ(text.GetCurrentLine(), 1u);
  EXPECT_EQ(text.GetVisible(), 2u);
  EXPECT_EQ(text.GetTypedCharCount(), 6);
  // With nothing left to type, FinishText answers S_FALSE, which still passes a SUCCEEDED check.
  EXPECT_EQ(text.FinishText(), S_FALSE);
}

TEST_F(AdvTextTest, TypingFollowsTheClock) {
  ASSERT_EQ(Set({"AB"}, 100), S_OK);
  EXPECT_TRUE(text.IsTyping());
  for (int update = 1; update <= 9; ++update) {
    ASSERT_EQ(text.Update(16), S_OK);
    // Two updates are skipped, then 7 x 16 = 112 >= 100 shows the first.
    EXPECT_EQ(text.GetVisible(), update < 9 ? 0u : 1u) << update;
  }
  // The time beyond a character's due moment is kept: 112 - 100 = 12 ms count towards the next
  // one, so the pace does not depend on the length of the updates.
  EXPECT_EQ(text.GetAccumulated(), 12);

  EXPECT_EQ(text.FinishText(), S_OK);
  // No Reset comes before this call, so the new text joins the old one on its line.
  // GetTypedCharCount covers the new text alone: 12, not 14.
  ASSERT_EQ(Set({"AAAAAAAAAAAA"}, 10), S_OK);  // continues at the end of "AB"
  EXPECT_EQ(text.GetTypedCharCount(), 12);
  EXPECT_EQ(text.Field().Chars()[2]->m_y, 0);  // on the line of "AB"
  // These two calls use up the updates that are skipped after SetText; their time is not counted.
  text.Update(1);
  text.Update(1);
  const DWORD before = text.GetVisible();
  EXPECT_EQ(before, 2u);
  // The 12 ms left from "AB" carry over into the new text: 88 + 12 = 100 ms, at 10 ms each, give
  // ten characters.
  ASSERT_EQ(text.Update(100 - 12), S_OK);
  EXPECT_EQ(text.GetVisible() + text.GetCurrentLine() * 4 - before, 10u);
}

TEST_F(AdvTextTest, HundredMillisecondsAtSpeedTenShowTenCharacters) {
  ASSERT_EQ(Set({"AAAAAAAAAAAAAAAA"}, 10), S_OK);  // four lines of four
  // Two empty updates get the skipped ones out of the way, so the next call counts its 100 ms in
  // full.
  text.Update(0);
  text.Update(0);
  ASSERT_EQ(text.Update(100), S_OK);
  // Lines of four: 4 + 4 + 2 shown, the first of each line in its step.
  EXPECT_EQ(text.GetCurrentLine(), 2u);
  EXPECT_EQ(text.GetVisible(), 2u);
  EXPECT_TRUE(text.IsTyping());
}

TEST_F(AdvTextTest, WaitModeTwoTypesEveryLineAtOnce) {
  ASSERT_EQ(text.SetWaitMode(2), S_OK);
  // The field is made wide enough for five characters, so each source line stays one laid-out line
  // and the two can be typed side by side.
  ASSERT_EQ(text.SetSize(200, 200), S_OK);
  ASSERT_EQ(Set({"AAA", "AAAAA"}, 10), S_OK);
  text.Update(0);
  text.Update(0);
  int steps = 0;
  // The limit of 20 steps turns a text that does not end into a failed check instead of a hanging
  // test.
  while (text.IsTyping() && steps < 20) {
    text.Update(10);
    ++steps;
  }
  EXPECT_EQ(steps, 6);  // one step after the fifth character of the longer line
  // With the lines typed together, the visible count follows the longer one: 5, although the first
  // line has 3 characters.
  EXPECT_EQ(text.GetVisible(), 5u);
  EXPECT_EQ(text.Draw(), S_OK);
}

TEST_F(AdvTextTest, FinishTwiceAndEmptyText) {
  ASSERT_EQ(Set({"AAAAA"}, 50), S_OK);
  EXPECT_EQ(text.FinishText(), S_OK);
  const DWORD line = text.GetCurrentLine(), visible = text.GetVisible();
  EXPECT_EQ(text.FinishText(), S_FALSE);
  EXPECT_EQ(text.GetCurrentLine(), line);
  EXPECT_EQ(text.GetVisible(), visible);
  EXPECT_EQ(text.GetState(), ADV_TEXT_DONE);

  // Starts the next text from an empty field; without it the text would be added to "AAAAA" and
  // the line count could not be 0.
  text.Reset();
  ASSERT_EQ(Set({""}, 50), S_OK);  // no laid-out lines: done at the first step
  EXPECT_EQ(text.GetLineCount(), 0u);
  // A single update is enough, although a text with characters sits out its first two.
  EXPECT_EQ(text.Update(16), S_OK);
  EXPECT_FALSE(text.IsTyping());
  EXPECT_EQ(text.Draw(), S_OK);
  RECT r{};
  // With no character to measure, the call still succeeds; the rectangle itself is not checked.
  EXPECT_EQ(text.GetLastCharRect(&r), S_OK);
}

TEST_F(AdvTextTest, RefusedArguments) {
  kptest::LogLines log;
  EXPECT_EQ(text.SetWaitMode(3), E_INVALIDARG);
  EXPECT_EQ(text.SetAlignFlags(0x40), E_INVALIDARG);
  // Alpha is clamped to 256 where the other setters refuse a bad value.
  text.SetAlpha(300);
  EXPECT_EQ(text.GetAlpha(), 256);
  // The start byte lies past the end of the two-byte line. The log names both numbers, the line's
  // length and the offset asked for.
  EXPECT_EQ(Set({"AB"}, 10, 0, 3), E_FAIL);
  EXPECT_EQ(log.Count("char=2, offset=3"), 1);
  EXPECT_EQ(Set({"AB"}, 10, 2), E_INVALIDARG);
  EXPECT_EQ(text.SetText(1, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            E_INVALIDARG);
  // This text is never created. The bytes passed to it are valid, so the answer is about the
  // missing Create and not about the arguments.
  CAdvText bare;
  const std::vector<BYTE> bytes = Lines({"A"});
  EXPECT_EQ(bare.SetText(1, bytes.data(), 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            static_cast<HRESULT>(0x80040203));
  EXPECT_EQ(bare.Create(0, false, nullptr, nullptr, 1, &buffer, &GetStyle, &Compose, nullptr,
                        nullptr, &graphics),
            E_INVALIDARG);
  // The refused Create above has left the text uncreated, so the same code comes back.
  EXPECT_EQ(bare.CallSourceHook(nullptr, nullptr), static_cast<HRESULT>(0x80040203));
  // More laid-out lines than the capacity.
  EXPECT_EQ(Set({"AAAAAAAAAAAAAAAAAAAA"}, 10), E_FAIL);
}

TEST_F(AdvTextTest, StartBytePastTheFirstLineCountsItsColumns) {
  ASSERT_EQ(Set({"AB"}, 0), S_OK);
  text.Reset();
  CTextCharDefColorInfoBuffer colours;
  const STextCharColourInfo at{0, 1, 7}, before{0, 0, 3};
  colours.Add(&at);
  colours.Add(&before);
  const std::vector<BYTE> bytes =
      Lines({"\x88\x9F"
             "AB",
             "A"});
  ASSERT_EQ(text.SetText(2, bytes.data(), 0, 2, 0, nullptr, nullptr, nullptr, nullptr, &colours),
            S_OK);
  // Two bytes are one character: the colour at column 1 is the 'B'.
  const auto& chars = text.Field().Chars();
  ASSERT_EQ(chars.size(), 4u);
  EXPECT_EQ(chars[0]->GetCode(), 0x41u);
  // -1 marks a character that took no colour entry.
  EXPECT_EQ(chars[0]->m_colourIndex, -1);
  EXPECT_EQ(chars[1]->m_colourIndex, 7);
}

// The owner's current style as a test sets it, and what its callbacks saw.
struct SOwner {
  DWORD colour = 0xFFFFFF;
  BYTE decoration = 0;  // shadow
  BYTE quality = 3;
  // A failure code here is returned by GetOwnerStyle before it writes anything to the two styles.
  HRESULT getterAnswer = S_OK;
  int getterCalls = 0;
  std::vector<std::pair<LONG, void*>> resolved;
};

HRESULT GetOwnerStyle(SAdvRubyStyle* ruby, SAdvTextStyle* text, void* user) {
  SOwner& owner = *static_cast<SOwner*>(user);
  // Counted before the answer is chosen, so refused calls count too.
  ++owner.getterCalls;
  if (FAILED(owner.getterAnswer)) return owner.getterAnswer;
  GetStyle(ruby, text, nullptr);
  text->colour = owner.colour;
  text->decoration = owner.decoration;
  text->quality = owner.quality;
  return S_OK;
}

HRESULT ComposeOwner(STextCharStyle* out, const SAdvRubyStyle* ruby, const SAdvTextStyle* text,
                     void* user) {
  Compose(out, ruby, text, user);
  // Compose does not pass the quality on, so it is copied here; the refresh test reads it back
  // from the characters.
  out->quality = text->quality;
  return S_OK;
}

LONG ResolveOwnerColour(LONG index, void* user) {
  static_cast<SOwner*>(user)->resolved.emplace_back(index, user);
  // -1 means the owner does not know the index, and the character then keeps the text's own
  // colour.
  return index == 5 ? 0x0000AA : -1;
}

class OwnedAdvTextTest : public TextFieldTest {
 protected:
  // Create is left to each test, because the writing direction and the control differ between
  // them. A failed Create is returned as it is, without setting a size.
  HRESULT Make(bool vertical, GsUIF::CControl* control = nullptr) {
    const HRESULT hr = text.Create(4, vertical, control, nullptr, 100, &buffer, &GetOwnerStyle,
                                   &ComposeOwner, &ResolveOwnerColour, &owner, &graphics);
    if (FAILED(hr)) return hr;
    return text.SetSize(48, 200);
  }
  HRESULT Set(const std::vector<std::string>& lines, DWORD speed) {
    const std::vector<BYTE> bytes = Lines(lines);
    return text.SetText(static_cast<DWORD>(lines.size()), bytes.data(), 0, 0, speed, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
  }
  // Reads the style back from a laid-out character, so the index must be below the number of
  // characters in the field.
  STextCharStyle StyleOf(size_t index) {
    STextCharStyle style{};
    text.Field().Chars()[index]->GetStyle(&style);
    return style;
  }
  void TearDown() override {
    // Tests that release the text themselves come through here again, so Release has to accept a
    // text that is already released.
    text.Release();
    TextFieldTest::TearDown();
  }
  SOwner owner;
  CAdvText text;
};

TEST_F(OwnedAdvTextTest, RefreshStyleTakesTheOwnersEffectsAndQualityOnly) {
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical);
    // The round before ends with a changed style and a getter that refuses; both must be put back
    // before the next text is laid out.
    owner = SOwner{};
    ASSERT_EQ(Make(vertical), S_OK);
    EXPECT_EQ(text.RefreshStyle(true), S_OK);  // nothing laid out: the owner is not asked
    EXPECT_EQ(owner.getterCalls, 0);
    ASSERT_EQ(Set({"AB"}, 0), S_OK);
    // The starting point for the two IsInvalid checks below: a completed text has its glyphs
    // placed.
    ASSERT_FALSE(buffer.IsInvalid());

    // All three values change, but the refresh takes over just decoration and quality. The colour
    // read back further down is still 0xFFFFFF.
    owner.colour = 0x0000FF;
    owner.decoration = 1;
    owner.quality = 5;
    text.SetPosition(5, 7);
    // With false the new glyphs wait for the next update and the buffer stays invalid; with true
    // they are placed within the call.
    ASSERT_EQ(text.RefreshStyle(false), S_OK);
    EXPECT_EQ(text.Field().GetPosition().x, 5);
    EXPECT_EQ(text.Field().GetPosition().y, 7);
    EXPECT_TRUE(buffer.IsInvalid());  // new glyphs, placed at the next update
    for (size_t i = 0; i < 2; ++i) {
      const STextCharStyle s = StyleOf(i);
      EXPECT_EQ(s.effects & TEXT_EFFECT_SHADOW, DWORD{TEXT_EFFECT_SHADOW});
      // Rotation comes from the text's own direction. The owner's style does not carry it, so the
      // refresh must not lose it.
      EXPECT_EQ(s.effects & TEXT_EFFECT_ROTATE, vertical ? DWORD{TEXT_EFFECT_ROTATE} : 0u);
      EXPECT_EQ(s.quality, 5);
      EXPECT_EQ(s.colour, 0xFFFFFFu);  // the colour is the text's own
    }

    // Decoration off clears quality and shadow, and is reported applied.
    text.SetDecorationOff(true);
    EXPECT_FALSE(text.IsDecorationOffApplied());
    ASSERT_EQ(text.RefreshStyle(true), S_OK);
    EXPECT_FALSE(buffer.IsInvalid());  // placed again at once
    EXPECT_TRUE(text.IsDecorationOffApplied());
    EXPECT_EQ(StyleOf(1).effects & TEXT_EFFECT_SHADOW, 0u);
    EXPECT_EQ(StyleOf(1).quality, 0);
    text.SetDecorationOff(false);
    ASSERT_EQ(text.RefreshStyle(true), S_OK);
    EXPECT_FALSE(text.IsDecorationOffApplied());
    // The owner still answers 5, so lifting the switch brings its quality back.
    EXPECT_EQ(StyleOf(1).quality, 5);

    owner.getterAnswer = E_ACCESSDENIED;
    // The getter's failure is handed on unchanged, and the characters keep the style they had.
    EXPECT_EQ(text.RefreshStyle(true), E_ACCESSDENIED);
    EXPECT_EQ(StyleOf(1).quality, 5);
    text.Release();
  }
}

TEST_F(OwnedAdvTextTest, ItemIsDisabledWhileTyping) {
  GsUIF::CControl control;
  ASSERT_TRUE(control.Create());
  ASSERT_EQ(Make(false, &control), S_OK);
  // 100 is the item id that Make passes to Create; the text adds its item under the control's
  // root.
  GsUIF::CItem* item = control.GetRootItem()->FindChild(100);
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->IsDisabled());
  // A speed above 0 keeps the text typing after Set returns, and the item stays disabled until
  // FinishText.
  ASSERT_EQ(Set({"AB"}, 100), S_OK);
  EXPECT_TRUE(item->IsDisabled());
  EXPECT_EQ(text.FinishText(), S_OK);
  EXPECT_FALSE(item->IsDisabled());
  EXPECT_EQ(text.SetItemEnabled(false), 0);
  EXPECT_TRUE(item->IsDisabled());
  EXPECT_EQ(text.SetItemEnabled(true), 0);
  EXPECT_FALSE(item->IsDisabled());
  // Release takes the item out of the control's tree, so it comes before the control is destroyed.
  text.Release();
  EXPECT_EQ(control.GetRootItem()->FindChild(100), nullptr);
  EXPECT_EQ(text.SetItemEnabled(false), 0);  // no item: nothing to do
  control.Destroy();
}

TEST_F(OwnedAdvTextTest, CharacterColoursAskTheOwnersProcedureWithItsUserWord) {
  ASSERT_EQ(Make(false), S_OK);
  CTextCharDefColorInfoBuffer colours;
  // On "ABA" these entries reach the second and third characters. Index 5 is one the owner
  // resolves, 9 is one it does not.
  const STextCharColourInfo five{0, 1, 5}, unknown{0, 2, 9};
  ASSERT_EQ(colours.Add(&five), S_OK);
  ASSERT_EQ(colours.Add(&unknown), S_OK);
  const std::vector<BYTE> bytes = Lines({"ABA"});
  ASSERT_EQ(text.SetText(1, bytes.data(), 0, 0, 0, nullptr, nullptr, nullptr, nullptr, &colours),
            S_OK);
  ASSERT_EQ(text.Field().Update(true), S_OK);
  // The loop below would pass on an empty list, so at least one call is required first.
  ASSERT_FALSE(owner.resolved.empty());
  // Only the two indices in the buffer may turn up; the first character has no entry and must not
  // be asked about.
  for (const auto& [index, user] : owner.resolved) {
    EXPECT_TRUE(index == 5 || index == 9) << index;
    EXPECT_EQ(user, &owner);
  }
  EXPECT_EQ(StyleOf(0).colour, 0xFFFFFFu);
  EXPECT_EQ(StyleOf(1).colour, 0x0000AAu);
  EXPECT_EQ(StyleOf(2).colour, 0xFFFFFFu);  // unresolved: the text's colour
}

TEST_F(OwnedAdvTextTest, TextClassesAnswerNoToAnOwner) {
  CTextFieldCharTextureBuffer glyphs;
  CTextFieldCharTexture atlas;
  EXPECT_FALSE(InvokeOnVirtualBase(&text, &g_DebugHierarchyRoot));
  EXPECT_FALSE(InvokeOnVirtualBase(&text.Field(), &g_DebugHierarchyRoot));
  EXPECT_FALSE(InvokeOnVirtualBase(&glyphs, &g_DebugHierarchyRoot));
  EXPECT_FALSE(InvokeOnVirtualBase(&atlas, &g_DebugHierarchyRoot));
}

TEST(MbText, CountsFindsAndReplaces) {
  // Two double-byte characters and one single byte: 5 bytes, 3 characters. The literals are split
  // before the 'A' because a hex escape swallows the hex digits that follow it.
  EXPECT_EQ(CountMbChars("\x88\x9F\x88\x9F"
                         "A",
                         5),
            3);
  EXPECT_EQ(CountMbChars(nullptr, 3), 0);
  EXPECT_EQ(CountMbChars("AB", -1), 0);
  // A match never starts on a trail byte: 0x9F 0x41 lies inside "亜" + 'A'.
  EXPECT_EQ(FindMbString("\x88\x9F"
                         "A",
                         "\x9F"
                         "A"),
            nullptr);
  const char* text =
      "x\x88\x9F"
      "A";
  // 'x' takes one byte and the double-byte character two, so the 'A' is at offset 3.
  EXPECT_EQ(FindMbString(text, "A"), text + 3);

  const STokenPair pairs[] = {{"<1>", "one"}, {"<2>", "\x88\x9F\x88\x9F"}};
  // size includes the terminator. With 4, "ab" leaves one byte, too few for the double-byte
  // character, which is dropped whole. With 5, the second token has room for one of its two
  // characters, and the first is cut to "on".
  const struct {
    const char* name;
    DWORD size;
    const char* source;
    const char* expected;
  } kCases[] = {
      {"both in text order", 64, "a<2>b<1>c",
       "a\x88\x9F\x88\x9F"
       "bonec"},
      {"no token", 64, "plain", "plain"},
      {"cut inside the source's double byte", 4, "ab\x88\x9F", "ab"},
      {"cut inside a double-byte name", 5, "ab<2>", "ab\x88\x9F"},
      {"cut inside a name", 5, "ab<1>", "abon"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    char out[64];
    // Filled with a letter so that a missing terminator shows up in the comparison.
    std::memset(out, 'z', sizeof out);
    ReplaceTokens(out, c.size, c.source, pairs, 2);
    EXPECT_STREQ(out, c.expected);
  }
  char one[4] = {'q', 'q', 'q', 'q'};
  ReplaceTokens(one, 1, "abc", pairs, 2);
  EXPECT_EQ(one[0], 'q');  // size 1 writes nothing
}

TEST(MbText, ExpandsPlayerNames) {
  // The player names are shared settings, so they are read first and put back at the end.
  char kept1[16] = {}, kept2[16] = {};
  GetPlayerName1(kept1, sizeof kept1);
  GetPlayerName2(kept2, sizeof kept2);
  ASSERT_TRUE(SetPlayerName1("Ann"));
  ASSERT_TRUE(SetPlayerName2("Bo"));
  const std::string source = "\x81\xA1\x81\xA1\x81\xA1-\x81\x9C\x81\x9C\x81\x9C";
  char out[kExpandedTextSize];
  // Three characters 0x81A1 stand for the second name and three 0x819C for the first, so the names
  // appear in the order of the text: "Bo", then "Ann".
  ExpandPlayerNames(out, source.c_str(), static_cast<INT32>(source.size()));
  EXPECT_STREQ(out, "Bo-Ann");
  // The length decides, not the terminator: 0 gives an empty string, and a negative length leaves
  // the output as it was.
  ExpandPlayerNames(out, "x", 0);
  EXPECT_STREQ(out, "");
  std::strcpy(out, "kept");
  ExpandPlayerNames(out, "x", -1);
  EXPECT_STREQ(out, "kept");
  SetPlayerName1(kept1);
  SetPlayerName2(kept2);
}

}  // namespace
