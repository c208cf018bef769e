// Sprite-sequence commands: create, delete, equip with a touch area, load
// and show the sprites of the adventure's sprite manager, which the first of
// them makes in the sprite-sequence slot. While sprites exist, bit 31 of the
// adventure's sprite-sequence mark is set, so that the slot save keeps them.
#include "Game/AdvPart/AdvSpriteCommands.h"

#include "Game/AdvPart/AdvCommandTable.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Game/SpritePuy/SpritePuy.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

// The top bit of a 32-bit LONG. It is set and cleared by masking, so the mark's other bits
// survive.
constexpr LONG kSpriteMarkBit = static_cast<LONG>(0x80000000u);

// The command's parameters, set up when it has any.
struct SCommand {
  explicit SCommand(CTWork_Scenario* work) : params(work->GetReader()) {}
  // Must run before String and Int are of use: until then count is 0 and they report each
  // parameter as missing. A count of 0 or less sets nothing up and succeeds.
  HRESULT Begin(CTWork_Scenario* work) {
    count = work->GetReader()->GetCommandWord(1);
    return count > 0 ? params.Setup(count) : S_OK;
  }
  // A parameter beyond the count reads as null here and as 0 in Int. Handlers refuse a missing
  // name or definition but accept missing numbers: a create command with three parameters gets
  // position 0, 0, opacity 0 and scale 0, 0.
  const char* String(LONG index) const { return index < count ? params.GetString(index) : nullptr; }
  LONG Int(LONG index) { return index < count ? params.GetInt(index) : 0; }

  LONG count = 0;
  CParamCtrl3 params;
};

}  // namespace

HRESULT EnsureSpriteManager(SAdvScriptContext* context, CTaskInfo* scenarioTask) {
  // A reference to the adventure's own slot, so the created task is stored there directly and the
  // next call finds it.
  CTaskInfo*& slot = context->faces.stage.Slot(AdvPart::ADV_SLOT_SPRITE_SEQUENCE);
  if (slot != nullptr) return S_OK;
  const HRESULT hr = CreateSpriteMgTask(&slot, scenarioTask);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

void MarkSpritesExist(SAdvScriptContext* context) {
  context->adventure->SetSpriteSequenceMark(context->adventure->GetSpriteSequenceMark() |
                                            kSpriteMarkBit);
}

namespace {

// The handlers' common opening: parameters, then the adventure.
HRESULT Open(CTaskInfo* task, CTWork_Scenario* work, SCommand* command,
             SAdvScriptContext* context) {
  // The parameters are set up before the context is looked up, and either failure ends the command
  // unfinished.
  HRESULT hr = command->Begin(work);
  if (FAILED(hr)) return LOG_HR(hr);
  hr = GetAdvScriptContext(task, context);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT End(CTaskInfo* task) {
  const HRESULT hr = ScenarioTaskNext(task, nullptr, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// Null until a create, load or show command has made the manager. Delete and button commands do
// not make one, so they must test the result.
CTaskInfo* Manager(SAdvScriptContext* context) {
  return context->faces.stage.Slot(AdvPart::ADV_SLOT_SPRITE_SEQUENCE);
}

}  // namespace

HRESULT KymSpriteCreate(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SCommand c(work);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Open(task, work, &c, &context));
  const char* name = c.String(0);
  const char* definition = c.String(2);
  // Both strings are checked before the manager is made, so a refused command leaves no manager or
  // sprite behind.
  if (name == nullptr || definition == nullptr) return LOG_HR(E_INVALIDARG);
  KP_RETURN_IF_FAILED(EnsureSpriteManager(&context, task));
  CTaskInfo* sprite = nullptr;
  HRESULT hr =
      AddSpriteTask(Manager(&context), &sprite, name, task, LayerPriorityFromScript(c.Int(1)));
  if (FAILED(hr)) return LOG_HR(hr);
  // Marked as soon as the sprite is added: if loading the definition then fails, the mark still
  // tells that a sprite exists.
  MarkSpritesExist(&context);
  hr = LoadSpriteDefinitionOnly(sprite, definition);
  if (FAILED(hr)) return LOG_HR(hr);
  SetSpritePosition(sprite, static_cast<float>(c.Int(3)), static_cast<float>(c.Int(4)));
  SetSpriteOpacity(sprite, c.Int(5));
  SetSpriteScale(sprite, c.Int(6), c.Int(7));
  return End(task);
}

HRESULT KymSpriteDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SCommand c(work);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Open(task, work, &c, &context));
  const char* name = c.String(0);
  if (name == nullptr) return LOG_HR(E_INVALIDARG);
  if (CTaskInfo* manager = Manager(&context)) {
    // A false result is taken to mean that no sprite remains, and the mark is cleared. The manager
    // itself stays in its slot for later commands.
    if (!RemoveSprite(manager, name)) {
      context.adventure->SetSpriteSequenceMark(context.adventure->GetSpriteSequenceMark() &
                                               ~kSpriteMarkBit);
    }
  }
  return End(task);
}

HRESULT KymSpriteButton(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  // Taken from the command's record before the parameters are set up, because the setup moves the
  // reader's cursor.
  const LONG voice = static_cast<LONG>(work->GetReader()->GetCursor().GetRecordDword(1));
  SCommand c(work);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Open(task, work, &c, &context));
  const char* name = c.String(0);
  if (name == nullptr) return LOG_HR(E_INVALIDARG);
  CTaskInfo* sprite = nullptr;
  // A sprite that is not there is logged where it is looked up; the script goes on.
  if (CTaskInfo* manager = Manager(&context);
      manager != nullptr && SUCCEEDED(FindSprite(manager, &sprite, name))) {
    const HRESULT hr =
        AddSpriteButton(manager, sprite, "", c.Int(1), c.Int(2), c.Int(3), c.Int(4), voice);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  return End(task);
}

HRESULT KymSpriteReserved(CTaskInfo*, CTWork_Scenario*, BYTE*) {
  // A code that does nothing and never ends: the script stays on it.
  return S_OK;
}

// Adds the sprite idle and loads its definition; position, opacity and scale are left to
// KymSpriteShow, which starts it under the same name.
HRESULT KymSpriteLoad(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  SCommand c(work);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Open(task, work, &c, &context));
  const char* name = c.String(0);
  const char* definition = c.String(1);
  if (name == nullptr || definition == nullptr) return LOG_HR(E_INVALIDARG);
  KP_RETURN_IF_FAILED(EnsureSpriteManager(&context, task));
  CTaskInfo* sprite = nullptr;
  HRESULT hr = AddIdleSpriteTask(Manager(&context), &sprite, name, task);
  if (FAILED(hr)) return LOG_HR(hr);
  MarkSpritesExist(&context);
  hr = LoadSpriteDefinition(sprite, definition);
  if (FAILED(hr)) return LOG_HR(hr);
  return End(task);
}

HRESULT KymSpriteShow(CTaskInfo* task, CTWork_Scenario* work, BYTE*) {
  // Remembered before the parameters are set up, so that seeking back here makes the whole command
  // readable again.
  const LONG start = work->GetReader()->GetPosition();
  SCommand c(work);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(Open(task, work, &c, &context));
  const char* name = c.String(0);
  if (name == nullptr) return LOG_HR(E_INVALIDARG);
  KP_RETURN_IF_FAILED(EnsureSpriteManager(&context, task));
  CTaskInfo* sprite = nullptr;
  // Unlike the button command, showing a sprite that is not there fails the command.
  const HRESULT hr = FindSprite(Manager(&context), &sprite, name);
  if (FAILED(hr)) return LOG_HR(hr);
  if (StartSprite(sprite, LayerPriorityFromScript(c.Int(1))) != 0) {
    // Still loading: the command runs again next frame.
    work->GetReader()->Seek(start);
    return S_OK;
  }
  // Reached only once the sprite has started. The numbers sit one place earlier than in the create
  // command, which has the definition at index 2.
  SetSpritePosition(sprite, static_cast<float>(c.Int(2)), static_cast<float>(c.Int(3)));
  SetSpriteOpacity(sprite, c.Int(4));
  SetSpriteScale(sprite, c.Int(5), c.Int(6));
  return End(task);
}

namespace {

// Code 389 has a handler but no name, so code that prints the names must expect null.
constexpr SAdvCommandBinding kRows[] = {
    {386, &KymSpriteCreate, "SpriteCreate"}, {387, &KymSpriteDelete, "SpriteDelete"},
    {388, &KymSpriteButton, "SpriteButton"}, {389, &KymSpriteReserved, nullptr},
    {390, &KymSpriteLoad, "SpriteLoad"},     {391, &KymSpriteShow, "SpriteShow"},
};

}  // namespace

AdvCommandRows AdvSpriteCommandRows() { return kRows; }
