/*
 * Gathers the binding rows of the command families into one table of handlers and names, indexed
 * by command code. The first request for the table builds it: each family's rows function is
 * called in list order, and Bind checks each row against what the earlier rows left in its slot.
 * The same request then gives the handler and name arrays to the interpreter. After that the table
 * is constant, and the free functions at the end read from it.
 */
#include "Game/AdvPart/AdvCommandTable.h"

#include <cstring>

#include "Common/AdvObject/AdvObjectCommand.h"
#include "Common/ScenarioControl/CommandNames.h"
#include "Common/ScenarioControl/MathCommands.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// Scenario standard commands.
constexpr SAdvCommandBinding kStandard[] = {
    {0, &ScriptStd_Nop, "Nop"},
    {2, &ScriptStd_Skip, "Reserved"},
    {3, &ScriptStd_Skip, "Reserved"},
    {4, &ScriptStd_Skip, "Reserved"},
    {5, &ScriptStd_Skip, "Reserved"},
    {6, &ScriptStd_Skip, "Reserved"},
    {7, &ScriptStd_Skip, "Reserved"},
    {8, &ScriptStd_Skip, "Reserved"},
    {9, &ScriptStd_Skip, "Reserved"},
    {10, &ScriptStd_Return, "Return"},
    {11, &ScriptStd_Skip, "Reserved"},
    {12, &ScriptStd_CallWithArgs, "Call"},
    {13, &ScriptStd_Jump, "Jump"},
    {14, &ScriptStd_BranchOnResult, "IfRv"},
    {24, &ScriptStd_BranchOnResult, "IfRv"},
    {15, &ScriptStd_BranchEqual, "IfEqual"},
    {25, &ScriptStd_BranchEqual, "IfEqual"},
    {16, &ScriptStd_BranchNotEqual, "IfNotEqual"},
    {26, &ScriptStd_BranchNotEqual, "IfNotEqual"},
    {17, &ScriptStd_BranchLess, "IfLess"},
    {27, &ScriptStd_BranchLess, "IfLess"},
    {18, &ScriptStd_BranchGreater, "IfGreater"},
    {28, &ScriptStd_BranchGreater, "IfGreater"},
    {19, &ScriptStd_BranchLessEqual, "IfLessEqual"},
    {29, &ScriptStd_BranchLessEqual, "IfLessEqual"},
    {20, &ScriptStd_BranchGreaterEqual, "IfGreaterEqual"},
    {30, &ScriptStd_BranchGreaterEqual, "IfGreaterEqual"},
    {21, &ScriptStd_NotImplemented, "Placeholder"},
    {31, &ScriptStd_NotImplemented, "Placeholder"},
    {22, &ScriptStd_Switch, "Switch"},
    {32, &ScriptStd_Switch, "Switch"},
    {23, &ScriptStd_Call, "CallScenario"},
    {54, &ScriptStd_NopWithParams, "DebugPrint"},
    {102, &ScriptStd_WaitTime, "Wait"},
    {103, &ScriptStd_YieldFrame, "WaitFrame"},
    {365, &ScriptStd_IfJump, "IfJump"},
    {366, &ScriptStd_IfCall, "IfCall"},
};

// Scenario variables and arithmetic.
constexpr SAdvCommandBinding kMath[] = {
    {33, &ScriptMath_Assign, "VarSet"},
    {34, &ScriptMath_Add, "VarAdd"},
    {35, &ScriptMath_Subtract, "VarSub"},
    {36, &ScriptMath_Multiply, "VarMul"},
    {37, &ScriptMath_Divide, "VarDiv"},
    {38, &ScriptMath_And, "VarAnd"},
    {39, &ScriptMath_Or, "VarOr"},
    {40, &ScriptMath_Xor, "VarXor"},
    {41, &ScriptMath_SelectAssign, "VarSetByRv"},
    {42, &ScriptMath_SelectAdd, "VarAddByRv"},
    {43, &ScriptMath_SelectSubtract, "VarSubByRv"},
    {44, &ScriptMath_SelectMultiply, "VarMulByRv"},
    {45, &ScriptMath_SelectDivide, "VarDivByRv"},
    {46, &ScriptMath_SelectAnd, "VarAndByRv"},
    {47, &ScriptMath_SelectOr, "VarOrByRv"},
    {48, &ScriptMath_SelectXor, "VarXorByRv"},
    {49, &ScriptMath_SetBits, "BitSet"},
    {50, &ScriptMath_ClearBits, "BitClear"},
    {51, &ScriptMath_TestAllBits, "BitTest"},
    {52, &ScriptMath_TestAnyBits, "BitTestNot"},
    {53, &ScriptMath_Random, "Random"},
};

// Scene objects.
constexpr SAdvCommandBinding kObjects[] = {
    {132, &ObjectCreate, "ObjectCreate"},     {133, &ObjectDelete, "ObjectDelete"},
    {134, &ObjectShow, "ObjectShow"},         {135, &ObjectAlign, "ObjectAnchor"},
    {136, &ObjectOffset, "ObjectOffset"},     {137, &ObjectPosition, "ObjectMove"},
    {138, &ObjectScale, "ObjectScale"},       {139, &ObjectRotate, "ObjectRotate"},
    {140, &ObjectOpacity, "ObjectOpacity"},   {141, &ObjectColor, "ObjectColor"},
    {142, &ObjectBlend, "ObjectBlend"},       {143, &ObjectImage, "ObjectImage"},
    {144, &ObjectCell, "ObjectSubImage"},     {145, &ObjectImageLoadWait, "ObjectImageLoadWait"},
    {148, &ObjectMove, "ObjectMotionA"},      {149, &ObjectFade, "ObjectMotionB"},
    {150, &ObjectMoveWait, "ObjectMoveWait"}, {380, &ObjectRepeat, "ObjectPresetMode"},
    {381, &ObjectTransform, "ObjectMotionC"}, {407, &ObjectClearArea, "ObjectAreaReset"},
};

// Names of commands that the later families bind, bound last without handlers:
// a family that had bound one of these codes under another name, or left it
// out, would show here (the table refuses a second name; the name alone
// selects the invalid-command step).
constexpr SAdvCommandBinding kToCome[] = {
    // Game-level commands, the battle and the place selection.
    {335, nullptr, "Halt"},
    {339, nullptr, "VarFill"},
    {340, nullptr, "WindowCloseIfAllowed"},
    {349, nullptr, "AnimeStart"},
    {350, nullptr, "AnimeWaitReady"},
    {351, nullptr, "AnimeTrigger"},
    {352, nullptr, "AnimeFadeOutWait"},
    {353, nullptr, "AnimeFadeOut"},
    {354, nullptr, "FullAnm"},
    {362, nullptr, "LeafPlay"},
    {367, nullptr, "SaveValueSet"},
    {368, nullptr, "SaveValueGet"},
    {369, nullptr, "RegExtraCG"},
    {370, nullptr, "FeScroll"},
    {374, nullptr, "TstseLoad"},
    {376, nullptr, "TstsePlay"},
    {377, nullptr, "TstseStop"},
    {378, nullptr, "TstseWait"},
    {379, nullptr, "TstseStopAll"},
    {402, nullptr, "SelectPlace"},
    {408, nullptr, "SpriteButtonAdd"},
    // Sprite sequences.
    {386, nullptr, "SpriteCreate"},
    {387, nullptr, "SpriteDelete"},
    {388, nullptr, "SpriteButton"},
    {390, nullptr, "SpriteLoad"},
    {391, nullptr, "SpriteShow"},
};

// These wrappers give the local arrays the same form as the rows functions of other files, so the
// family list can hold plain function addresses. The arrays have static storage, so the returned
// spans stay valid.
AdvCommandRows StandardRows() { return kStandard; }
AdvCommandRows MathRows() { return kMath; }
AdvCommandRows ObjectRows() { return kObjects; }
AdvCommandRows ToComeRows() { return kToCome; }

// Every family, in binding order.
constexpr AdvCommandRows (*kFamilies[])() = {
    &StandardRows,
    &MathRows,
    &ObjectRows,
    &AdvGameCommandRows,
    &AdvSoundCommandRows,
    &AdvGenericCommandRows,
    &AdvBackgroundCommandRows,
    &AdvTextCommandRows,
    &AdvStageCommandRows,
    &AdvScreenEffectCommandRows,
    &AdvGameFadeCommandRows,
    &AdvExtraEffectCommandRows,
    &AdvFullScreenEffectCommandRows,
    &AdvSelectPlaceCommandRows,
    &AdvBattleCommandRows,
    &AdvMovieCommandRows,
    &AdvSpriteCommandRows,
    &AdvGameMiscCommandRows,
    &AdvTstseCommandRows,
    &AdvObject3DCommandRows,
    &ToComeRows,
};

// Order matters for names: the first row that names a code fixes its name, and later rows are
// measured against it. The list of names without handlers therefore comes last.
CAdvCommandTable BuildTable() {
  CAdvCommandTable table;
  for (auto rows : kFamilies) {
    // A refused row ends its own family only: if the third of five rows is refused, the first two
    // stay bound, the last two are not tried, and the next family still binds.
    KP_LOG_IF_FAILED(table.Bind(rows()));
  }
  return table;
}

// A missing name agrees with any other, so a code can get its first name and a nameless row can
// add a handler. It also keeps null away from strcmp.
bool SameName(const char* a, const char* b) {
  return a == nullptr || b == nullptr || std::strcmp(a, b) == 0;
}

const char* Shown(const char* name) { return name ? name : "(no name)"; }

}  // namespace

HRESULT CAdvCommandTable::Bind(AdvCommandRows rows) {
  for (const SAdvCommandBinding& row : rows) {
    // Tested first, because the code indexes both arrays below.
    KP_FAIL_IF_MSG(row.code >= kAdvScriptCommandCount, E_INVALIDARG, "error : command %u (%s)",
                   static_cast<unsigned>(row.code), Shown(row.name));
    // Read before the slot is changed, so the test and the message both see the name left by
    // earlier rows.
    const char* had = m_names[row.code];
    // Two rows may share a code when at most one has a handler and their names agree. After a
    // handler row named "SelectPlace" for 402, the row {402, nullptr, "SelectPlace"} passes and
    // changes nothing; the same row under another name is refused.
    KP_FAIL_IF_MSG(
        (row.handler != nullptr && m_handlers[row.code] != nullptr) || !SameName(had, row.name),
        E_INVALIDARG, "error : command %u bound twice (%s, %s)", static_cast<unsigned>(row.code),
        Shown(had), Shown(row.name));
    // A row without a handler must not clear a handler that is already bound.
    if (row.handler != nullptr) m_handlers[row.code] = row.handler;
    // Only the pointer is stored, so a row's name has to live as long as the table; string
    // literals do.
    if (had == nullptr) m_names[row.code] = row.name;
  }
  return S_OK;
}

const char* CAdvCommandTable::Name(DWORD code) const {
  return code < kAdvScriptCommandCount ? m_names[code] : nullptr;
}

LONG CAdvCommandTable::Find(const char* name) const {
  if (name == nullptr) return -1;
  // The scan runs upwards, so the lowest code wins among equal names: of 14 and 24, both "IfRv",
  // it finds 14. Slots without a name are passed over, as strcmp needs two strings. The comparison
  // is case-sensitive.
  for (DWORD code = 0; code < kAdvScriptCommandCount; ++code) {
    if (m_names[code] != nullptr && std::strcmp(m_names[code], name) == 0)
      return static_cast<LONG>(code);
  }
  return -1;
}

// Both statics are set up once, on the first call, and in this order, since the naming step needs
// the finished table. The arrays it hands over belong to a static object, so their addresses stay
// good while the program runs.
const CAdvCommandTable& GetAdvCommandTable() {
  static const CAdvCommandTable table = BuildTable();
  // The interpreter names an empty slot's command in its log.
  static const bool named =
      SetScenarioCommandNames(table.Handlers(), table.Names(), kAdvScriptCommandCount);
  // The naming is tried only once. Its failure is logged but does not hold back the table, whose
  // handlers do not depend on it.
  if (!named) LOG_ERROR_HERE();
  return table;
}

// Goes through the getter, so whichever of these calls comes first also builds the table and
// registers the names.
const ScenarioStepFunc* GetAdvScriptCommandTable() { return GetAdvCommandTable().Handlers(); }

// The length of the array returned above; asking for it does not build the table.
DWORD GetAdvScriptCommandCount() { return kAdvScriptCommandCount; }

LONG FindAdvScriptCommand(const char* name) { return GetAdvCommandTable().Find(name); }
