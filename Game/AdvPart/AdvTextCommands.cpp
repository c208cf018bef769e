/*
 * Pairs script command codes with their handlers and names for message text, text windows, fonts,
 * ruby, breaks, dialogs and two save commands. The handlers are declared in the shared text
 * header; this table only lists them, and one function hands the rows out.
 */
#include "Game/AdvPart/AdvCommandTable.h"

#include "Game/AdvPart/AdvTextShared.h"

namespace {

// Codes 1 and 60 run the same handler under the same name. The codes rise from row to row but
// leave gaps, such as 84 to 104, so a row's position does not give its code.
constexpr SAdvCommandBinding kRows[] = {
    {1, &KymMessageText, "MessageText"},
    {60, &KymMessageText, "MessageText"},
    {61, &KymWindowOpen, "WindowOpen"},
    {62, &KymWindowClose, "WindowClose"},
    {63, &KymWindowShowHide, "WindowShowHide"},
    {64, &KymWindowMotionWait, "WindowMotionWait"},
    {65, &KymWindowMotionFinish, "WindowMotionFinish"},
    {66, &KymTrayDisplay, "TrayDisplay"},
    {67, &KymRubyAdd, "RubyAdd"},
    {68, &KymRubyDelete, "RubyDelete"},
    {69, &KymFontStyle, "FontStyle"},
    {70, &KymFontFace, "FontFace"},
    {71, &KymFontRun, "FontRun"},
    {72, &KymOutputWindow, "OutputWindow"},
    {73, &KymTextMode, "TextMode"},
    {74, &KymIgnoredTwoValues, "IgnoredTwoValues"},
    {75, &KymIgnoredOneValue, "IgnoredOneValue"},
    {76, &KymIgnoredCommand, "IgnoredCommand"},
    {77, &KymWindowSkin, "WindowSkin"},
    {78, &KymWindowPosition, "WindowPosition"},
    {79, &KymNewLine, "NewLine"},
    {80, &KymTextBreakPage, "TextBreakPage"},
    {81, &KymTextBreakPage2, "TextBreakPage2"},
    {82, &KymTextBreakClick, "TextBreakClick"},
    {83, &KymClearText, "ClearText"},
    {84, &KymSpeaker, "Speaker"},
    {104, &KymClickWait, "ClickWait"},
    {167, &KymClearDataSave, "ClearDataSave"},
    {293, &KymSaveScreen, "SaveScreen"},
    {294, &KymQuery, "Query"},
    {295, &KymMessage, "Message"},
    {306, &KymFormattedMessage, "FormattedMessage"},
    {331, &KymOptionalQuery, "OptionalQuery"},
    {340, &KymWindowCloseIfAllowed, "WindowCloseIfAllowed"},
};

}  // namespace

// The rows have static storage, so the result may go on referring to them.
AdvCommandRows AdvTextCommandRows() { return kRows; }
