// The adventure's command table: 409 handler slots indexed by command code
// 0..408, each with the command's name. An empty slot selects the
// interpreter's invalid-command step (the application ends); empty slots do
// not fall back to the default handler.
//
// Each command family keeps its binding rows beside its handlers and gives
// them out through a rows function listed below; the table binds every
// family's rows once. A new family is a file of handlers, its rows and one
// line in the family list of AdvCommandTable.cpp.
#pragma once

#include <array>
#include <span>

#include "Common/ScenarioControl/ScenarioTask.h"
#include "win32/Win32Types.h"

constexpr DWORD kAdvScriptCommandCount = 409;

// One row of the table: the command code, its handler and its name. A row
// without a handler names a listed command whose handler is still to come.
struct SAdvCommandBinding {
  WORD code;
  ScenarioStepFunc handler;
  const char* name;
};
using AdvCommandRows = std::span<const SAdvCommandBinding>;

class CAdvCommandTable {
 public:
  // Binds the rows in order. A code outside the table, a code already bound
  // to a handler, or a name other than the one the code already has is
  // refused: "error" logged with the code and both names, E_INVALIDARG; the
  // rows before it stay bound.
  HRESULT Bind(AdvCommandRows rows);

  const ScenarioStepFunc* Handlers() const { return m_handlers.data(); }
  const char* const* Names() const { return m_names.data(); }
  // The name of code; null for a code outside the table or one not listed.
  const char* Name(DWORD code) const;
  // The first code with that name; -1 when none has it.
  LONG Find(const char* name) const;

 private:
  std::array<ScenarioStepFunc, kAdvScriptCommandCount> m_handlers{};
  std::array<const char*, kAdvScriptCommandCount> m_names{};
};

// The adventure's table, built on first use.
const CAdvCommandTable& GetAdvCommandTable();
const ScenarioStepFunc* GetAdvScriptCommandTable();
DWORD GetAdvScriptCommandCount();
// The code of the command of that name in the adventure's table (the first
// when several codes share it); -1 when no command has it.
LONG FindAdvScriptCommand(const char* name);

// The families' rows.
AdvCommandRows AdvTextCommandRows();              // message text, windows, dialogs
AdvCommandRows AdvStageCommandRows();             // choices, pictures, transitions, multi-screen
AdvCommandRows AdvSoundCommandRows();             // music, effects, voices, channels
AdvCommandRows AdvGenericCommandRows();           // save titles, queries, flags, endings
AdvCommandRows AdvBackgroundCommandRows();        // backgrounds
AdvCommandRows AdvGameCommandRows();              // game-level commands
AdvCommandRows AdvScreenEffectCommandRows();      // vibrate, flash, shake, focus lines, smooth
AdvCommandRows AdvGameFadeCommandRows();          // game-level fades and moment effects
AdvCommandRows AdvExtraEffectCommandRows();       // the extra effect, wave, raster, light ball
AdvCommandRows AdvFullScreenEffectCommandRows();  // full-screen sequence, scroll
AdvCommandRows AdvSelectPlaceCommandRows();       // the place selection (Game/SelectPlace)
AdvCommandRows AdvBattleCommandRows();            // the battle mini-game
AdvCommandRows AdvMovieCommandRows();             // full-screen movies, movie textures
AdvCommandRows AdvSpriteCommandRows();            // sprite sequences
AdvCommandRows AdvGameMiscCommandRows();  // halt, variable fill, per-play values, CG register
AdvCommandRows AdvTstseCommandRows();     // sound-effect streams in variables
AdvCommandRows AdvObject3DCommandRows();  // the wed object (3D scene) and its animation
