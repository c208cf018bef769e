#include "Game/AdvPart/AdvTextCommands.h"

#include "Game/AdvPart/AdvTextShared.h"

namespace {

struct SBinding {
  WORD code;
  ScenarioStepFunc handler;
};

constexpr SBinding kBindings[] = {
    {1, &KymMessageText},           {60, &KymMessageText},
    {61, &KymWindowOpen},           {62, &KymWindowClose},
    {63, &KymWindowShowHide},       {64, &KymWindowMotionWait},
    {65, &KymWindowMotionFinish},   {66, &KymTrayDisplay},
    {67, &KymRubyAdd},              {68, &KymRubyDelete},
    {69, &KymFontStyle},            {70, &KymFontFace},
    {71, &KymFontRun},              {72, &KymOutputWindow},
    {73, &KymTextMode},             {74, &KymIgnoredTwoValues},
    {75, &KymIgnoredOneValue},      {76, &KymIgnoredCommand},
    {77, &KymWindowSkin},           {78, &KymWindowPosition},
    {79, &KymNewLine},              {80, &KymTextBreakPage},
    {81, &KymTextBreakPage2},       {82, &KymTextBreakClick},
    {83, &KymClearText},            {84, &KymSpeaker},
    {104, &KymClickWait},           {167, &KymClearDataSave},
    {293, &KymSaveScreen},          {294, &KymQuery},
    {295, &KymMessage},             {306, &KymFormattedMessage},
    {331, &KymOptionalQuery},       {340, &KymWindowCloseIfAllowed},
};

}  // namespace

void BindAdvTextCommands(ScenarioStepFunc* table, DWORD count) {
  for (const SBinding& b : kBindings)
    if (b.handler && b.code < count) table[b.code] = b.handler;
}
