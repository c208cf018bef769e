/*
 * Runs named, animated sprites as tasks under a manager task, with optional buttons that play a
 * voice, and saves and restores them. The manager's work maps names to sprite tasks and buttons. A
 * normal sprite queues its images, waits for them and then animates, while an idle one does
 * nothing until StartSprite or StartLoadedSprites finds its images ready. Each animation step
 * moves the timeline on, and the draw procedure paints the cell it has reached. Loading is split
 * in two: ReadSpriteSection leaves checked records in a global work, and RestoreSprites later
 * turns them into idle sprites.
 */
#include "Game/SpritePuy/SpritePuy.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/SoundMg.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr HRESULT kNotFound = MAKE_HRESULT_VALUE(0x80070490);
constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);
constexpr HRESULT kTooMany = MAKE_HRESULT_VALUE(0x80070103);
constexpr HRESULT kNameTooLong = MAKE_HRESULT_VALUE(0x80070070);
constexpr DWORD kLayerSpan = 1000000;
constexpr DWORD kLayerBases[5] = {1000000, 0x2000000, 0x4000000, 0x6000000, 0xF7000000u};
constexpr DWORD kButtonLinks[4] = {0x20005, 0x20004, 0x20005, 0x20004};
// Bytes of a record after its names: x, y, origins, scales, rotation,
// opacity, voice.
constexpr DWORD kRecordTailSize = 34;

// Timeline and button presses are measured on this one clock, so their times can be compared with
// each other.
DWORD Now() { return g_GameClock.GetClampedTotal(); }

// Refuses null as well as long names. It has to come before the strcpy calls into the work's name
// fields, which check no length themselves.
bool NameFits(const char* name) { return name != nullptr && std::strlen(name) <= kSpriteNameMax; }

TWork_CSpritePuyMg* ManagerWork(CTaskInfo* manager) {
  TWork_CSpritePuyMg* work = nullptr;
  if (FAILED(GetTaskWork(manager, &work))) return nullptr;
  return work;
}

TWork_CSpritePuy* SpriteWork(CTaskInfo* sprite) {
  TWork_CSpritePuy* work = nullptr;
  if (FAILED(GetTaskWork(sprite, &work))) return nullptr;
  return work;
}

// --- the voice port -------------------------------------------------------------------

HRESULT PlayChannel(CTaskInfo* channels, DWORD number, DWORD options) {
  // With no sound, playing and stopping count as done, so the callers need no case of their own.
  if (!SoundAvailable) return S_OK;
  return SoundMgPlayNumber(channels, kObjectVoiceChannel, SOUND_MG_KIND_VOICE, number, nullptr,
                           options, 0, 255);
}
HRESULT StopChannel(CTaskInfo* channels) {
  if (!SoundAvailable) return S_OK;
  return SoundMgSetChannelValue(channels, kObjectVoiceChannel, 0);
}
HRESULT IsChannelPlaying(CTaskInfo* channels) {
  // 1 is a success code but not S_OK, so PlayObjectVoice reads it as "not playing".
  if (!SoundAvailable) return 1;
  return SoundMgIsPlaying(channels, kObjectVoiceChannel);
}

constexpr SSpriteVoicePort kSoundManagerPort = {&PlayChannel, &StopChannel, &IsChannelPlaying};
// PlayObjectVoice goes through this pointer, which lets SetSpriteVoicePortForTest put other
// functions in its place.
const SSpriteVoicePort* g_voicePort = &kSoundManagerPort;

// The adventure's voice channel task of the scenario task a sprite lives under.
CTaskInfo* VoiceChannels(CTaskInfo* sprite) {
  SAdvScriptContext context;
  // The context is looked up from the sprite's parent, so the voice works only for a sprite linked
  // beneath a scenario task. Otherwise the result is null and PlayObjectVoice does nothing.
  if (sprite == nullptr || FAILED(GetAdvScriptContext(sprite->GetParent(), &context)))
    return nullptr;
  return context.adventure->SoundMgTask(2);
}

// --- images ---------------------------------------------------------------------------------

std::string ImageMember(const CSequencePuy& definition, DWORD index) {
  return definition.GetImageName(index) + ".png";
}

// Can be called again for the same sprite: the texture loader is released and set up afresh, and
// imagesLoaded is cleared so that ImagesReady asks the loader anew.
HRESULT SpriteQueueImages(TWork_CSpritePuy* work) {
  KP_FAIL_IF(work->definition == nullptr || !work->definition->IsLoaded(), E_FAIL);
  work->textures.Release();
  work->textures.Init();
  work->imagesLoaded = 0;
  const DWORD count = work->definition->GetImageCount();
  // The test comes before the decrement, so three images are taken as 2, 1, 0 and the unsigned
  // counter does not wrap inside the body.
  for (DWORD i = count; i-- > 0;) {
    const HRESULT hr =
        work->textures.AddTexture(kSpriteArchive, ImageMember(*work->definition, i).c_str(), 1);
    if (FAILED(hr)) {
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(hr), static_cast<int>(i));
      return hr;
    }
  }
  KP_RETURN_IF_FAILED(work->textures.StartLoading());
  // Set only after loading has started, because ImagesReady does not ask the loader before that.
  work->imagesQueued = 1;
  return S_OK;
}

// Remembers the first finished answer in imagesLoaded, so later calls no longer ask the loader.
// False as long as nothing has been queued.
bool ImagesReady(TWork_CSpritePuy* work) {
  if (!work->imagesQueued) return false;
  if (!work->imagesLoaded && work->textures.IsLoadingFinished() == 1) work->imagesLoaded = 1;
  return work->imagesLoaded != 0;
}

// Fills images so that image number n of a part is found at index n - 1, which is how SpriteDraw
// looks it up. The images must have finished loading.
HRESULT BindTextures(TWork_CSpritePuy* work) {
  KP_FAIL_IF(work->definition == nullptr, E_FAIL);
  const DWORD count = work->definition->GetImageCount();
  KP_FAIL_IF_MSG(count == 0 || count > kSpriteMaxImages, E_FAIL, "error : images=%u", count);
  for (DWORD i = count; i-- > 0;) {
    const STextureLoadEntry* entry =
        work->textures.FindTexture(kSpriteArchive, ImageMember(*work->definition, i).c_str());
    if (entry == nullptr || entry->pair.video == nullptr)
      return LOG_HR(work->textures.EntryFailure(entry, E_FAIL));  // the member named
    work->images[i] = entry->pair.video;
  }
  return S_OK;
}

// Starts the timeline and shows the sprite.
HRESULT BeginAnimation(CTaskInfo* task, TWork_CSpritePuy* work) {
  // Comes first, so that a missing texture leaves the timeline unstarted and Show uncalled.
  KP_RETURN_IF_FAILED(BindTextures(work));
  work->player.SetDefinition(work->definition.get());
  work->player.Start(Now());
  task->Show();
  return S_OK;
}

HRESULT NewSpriteTask(CTaskInfo* manager, CTaskInfo** out, const char* name, CTaskInfo* parent,
                      DWORD drawPriority, bool idle) {
  // Registers the sprite under its name and links it below parent. An idle sprite gets neither a
  // loading step nor a draw procedure; SpriteStartStep supplies the drawing later. For any other
  // sprite the definition must be loaded before its first step runs, or SpriteQueueImages fails
  // and the task ends in an error.
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  KP_FAIL_IF_MSG(!NameFits(name), E_INVALIDARG, "error : sprite name too long");
  TWork_CSpritePuyMg* mg = ManagerWork(manager);
  KP_FAIL_IF(mg == nullptr, E_FAIL);
  // Find also returns null for a name whose slot holds no task, so such a name can be used again.
  KP_FAIL_IF_MSG(mg->Find(name) != nullptr, E_OUTOFMEMORY, "error : sprite \"%s\" registered",
                 name);
  // The task is given the address of the map entry itself as its slot. That is why the manager's
  // destructor has to unhook the tasks that are still there.
  CTaskInfo*& slot = mg->sprites[name];
  CTaskInfo* task = CreateTask(KP_HERE, &slot, name);
  TWork_CSpritePuy* work = AttachTaskWork<TWork_CSpritePuy>(task, "TWork_CSpritePuy");
  if (work == nullptr) {
    // The task goes before the map entry, since that entry is the slot it was created with.
    // Erasing the entry leaves the name free for another attempt.
    if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
    mg->sprites.erase(name);
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  std::strcpy(work->name, name);
  task->SetPriority(kSpriteMovePriority);
  if (idle) {
    SetTaskProcedure(task, &TaskNullMove, nullptr);
    SetTaskDrawPriority(task, 0);
  } else {
    work->drawPriority = static_cast<LONG>(drawPriority);
    SetTaskProcedure(task, &SpriteLoadImagesStep, nullptr);
    SetTaskDrawPriority(task, drawPriority);
    SetTaskDrawProcedure(task, &SpriteDraw, nullptr);
  }
  LinkTask(parent, task, 1);
  *out = task;
  return S_OK;
}

HRESULT LoadDefinition(CTaskInfo* sprite, const char* definitionName, bool queue) {
  KP_FAIL_IF_MSG(!NameFits(definitionName), E_INVALIDARG, "error : definition name too long");
  TWork_CSpritePuy* work = SpriteWork(sprite);
  KP_FAIL_IF(work == nullptr, E_FAIL);
  // Loaded into a local object first, so a definition that fails to load leaves the sprite's
  // present one in place.
  auto definition = std::make_unique<CSequencePuy>();
  KP_RETURN_IF_FAILED(definition->Load(definitionName));
  std::strcpy(work->definitionName, definitionName);
  work->definition = std::move(definition);
  // The move above has destroyed the former definition, so the player must be pointed at the new
  // one at once.
  work->player.SetDefinition(work->definition.get());
  // Textures of the former definition no longer count: ImagesReady stays false until the new
  // images are queued.
  work->imagesQueued = 0;
  if (queue) KP_RETURN_IF_FAILED(SpriteQueueImages(work));
  return S_OK;
}

// --- the section's bytes --------------------------------------------------------------------

void PutFloat(CSaveWriteBuffer& out, float value) {
  DWORD bits = 0;
  // Copies the bit pattern instead of converting the number, so the value comes back exactly; 1.0f
  // is stored as 0x3F800000.
  std::memcpy(&bits, &value, sizeof bits);
  out.PutU32(bits);
}
float GetFloat(CSaveReadCursor& in) {
  DWORD bits = 0;
  in.GetU32(&bits);
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
LONG GetLong(CSaveReadCursor& in) {
  DWORD value = 0;
  in.GetU32(&value);
  return static_cast<LONG>(value);
}

// Leaves out the timeline position, the press state and the button, so a restored sprite starts
// its animation from the first entry and has no button.
SSpriteSaveRecord RecordOf(const TWork_CSpritePuy& work) {
  SSpriteSaveRecord r;
  r.drawPriority = work.drawPriority;
  r.name = work.name;
  r.definitionName = work.definitionName;
  r.x = work.x;
  r.y = work.y;
  r.originX = work.originX;
  r.originY = work.originY;
  r.scaleX = work.scaleX;
  r.scaleY = work.scaleY;
  r.rotation = work.rotation;
  r.opacity = work.opacity;
  r.voiceNumber = work.voiceNumber;
  return r;
}

// Reads size bytes onto the end of bytes; a section cut short is broken.
HRESULT ReadMore(HANDLE file, std::vector<BYTE>* bytes, DWORD size) {
  // Kept as an index, since resize may move the storage and make pointers into it stale.
  const size_t at = bytes->size();
  bytes->resize(at + size);
  HRESULT hr = ReadSaveBytes(file, bytes->data() + at, size);
  if (hr == kSaveErrorEndOfFile) hr = kBroken;
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

}  // namespace

// --- works -------------------------------------------------------------------------------

TWork_CSpritePuy::~TWork_CSpritePuy() { textures.Release(); }

// Tasks still registered are detached from their slots, which vanish with the map. The buttons are
// children of item and are deleted before it.
TWork_CSpritePuyMg::~TWork_CSpritePuyMg() {
  for (auto& [name, task] : sprites)
    if (task != nullptr) task->SetOwnerSlot(nullptr, 0);
  for (auto& [name, button] : buttons)
    if (button != nullptr) g_UIControl.DeleteItem(button);
  buttons.clear();
  if (item != nullptr) g_UIControl.DeleteItem(item);
  item = nullptr;
}

// Null means either an unknown name or a name whose slot is empty.
CTaskInfo* TWork_CSpritePuyMg::Find(const std::string& name) const {
  const auto it = sprites.find(name);
  return it != sprites.end() ? it->second : nullptr;
}

// Compares addresses without following the pointer, so it can be asked about a sprite that no
// longer exists.
bool TWork_CSpritePuyMg::Holds(const CTaskInfo* task) const {
  if (task == nullptr) return false;
  for (const auto& entry : sprites)
    if (entry.second == task) return true;
  return false;
}

// Splits a script value into a layer, value / 1000000, and a place within that layer, the
// remainder. 1000005 is layer 1 with remainder 5 and gives 0x2000005. Values outside 0 to 4999999
// are logged and treated as 0.
DWORD LayerPriorityFromScript(LONG value) {
  if (value < 0 || value >= static_cast<LONG>(5 * kLayerSpan)) {
    LOG_ERROR("error : priority=%d", value);
    value = 0;
  }
  return kLayerBases[value / kLayerSpan] | static_cast<DWORD>(value % kLayerSpan);
}

// --- the manager ----------------------------------------------------------------------------

HRESULT CreateSpriteMgTask(CTaskInfo** slot, CTaskInfo* parent) {
  KP_FAIL_IF(slot == nullptr, E_INVALIDARG);
  CTaskInfo* task = nullptr;
  TWork_CSpritePuyMg* work = CreateWorkTask<TWork_CSpritePuyMg>(slot, "TWork_CSpritePuyMg", &task);
  KP_FAIL_IF(work == nullptr, E_OUTOFMEMORY);
  // The item is the common parent of the sprite buttons and carries the manager's work in its user
  // word, where SpriteItemProc picks it up.
  GsUIF::SItemCreateInfo info{};
  info.id = kSpriteMgItemId;
  info.width = 1024;
  info.height = 576;
  info.user0 = reinterpret_cast<DWORD_PTR>(work);
  work->item = g_UIControl.CreateItem(nullptr, "Item", &info, nullptr);
  if (work->item == nullptr) {
    // The work belongs to the task, so releasing the task is the only cleanup needed here.
    ReleaseTask(task, __FILE__, __LINE__);
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  work->item->SetProc(&SpriteItemProc);
  task->SetPriority(kSpriteMovePriority);
  SetTaskProcedure(task, &TaskNullMove, nullptr);
  LinkTask(parent, task, 1);
  return S_OK;
}

HRESULT AddSpriteTask(CTaskInfo* manager, CTaskInfo** out, const char* name, CTaskInfo* parent,
                      DWORD drawPriority) {
  return NewSpriteTask(manager, out, name, parent, drawPriority, false);
}

// The sprite waits without drawing until StartSprite or StartLoadedSprites sets it going. Its
// definition and images can be loaded in the meantime.
HRESULT AddIdleSpriteTask(CTaskInfo* manager, CTaskInfo** out, const char* name,
                          CTaskInfo* parent) {
  return NewSpriteTask(manager, out, name, parent, 0, true);
}

// When the name is unknown, *out is set to null before the error is returned.
HRESULT FindSprite(CTaskInfo* manager, CTaskInfo** out, const char* name) {
  KP_FAIL_IF(out == nullptr || name == nullptr, E_INVALIDARG);
  TWork_CSpritePuyMg* mg = ManagerWork(manager);
  KP_FAIL_IF(mg == nullptr, E_FAIL);
  *out = mg->Find(name);
  KP_FAIL_IF_MSG(*out == nullptr, kNotFound, "error : sprite \"%s\" not found", name);
  return S_OK;
}

// Ends the sprite and deletes its button. The result tells whether other sprites remain, not
// whether this name was found: removing an unknown name while sprites exist gives true.
bool RemoveSprite(CTaskInfo* manager, const char* name) {
  TWork_CSpritePuyMg* mg = ManagerWork(manager);
  if (mg == nullptr || name == nullptr) return false;
  const auto sprite = mg->sprites.find(name);
  if (sprite != mg->sprites.end()) {
    EndTask(sprite->second);
    mg->sprites.erase(sprite);
  }
  const auto button = mg->buttons.find(name);
  if (button != mg->buttons.end()) {
    if (button->second != nullptr) g_UIControl.DeleteItem(button->second);
    mg->buttons.erase(button);
  }
  return !mg->sprites.empty();
}

// The button is filed under the sprite's own name, not under the unnamed parameter, so
// RemoveSprite finds both with one key. A sprite can have one button at a time.
HRESULT AddSpriteButton(CTaskInfo* manager, CTaskInfo* sprite, const char*, LONG x, LONG y,
                        LONG width, LONG height, LONG voiceNumber) {
  TWork_CSpritePuyMg* mg = ManagerWork(manager);
  TWork_CSpritePuy* work = SpriteWork(sprite);
  KP_FAIL_IF(mg == nullptr || work == nullptr || mg->item == nullptr, E_FAIL);
  KP_FAIL_IF_MSG(mg->buttons.count(work->name) != 0, E_FAIL, "error : sprite \"%s\" has a button",
                 work->name);
  // Siblings need ids of their own: the first free one from 1.
  WORD id = 1;
  while (mg->item->FindChild(id) != nullptr && id < 0xFFFF) ++id;
  GsUIF::SItemCreateInfo info{};
  info.id = id;
  info.style = GsUIF::kStyleFocusable;
  info.x = x;
  info.y = y;
  info.width = width;
  info.height = height;
  info.linkUp = kButtonLinks[0];
  info.linkDown = kButtonLinks[1];
  info.linkLeft = kButtonLinks[2];
  info.linkRight = kButtonLinks[3];
  // Only the task's address is stored, and it may outlast the sprite; SpriteItemProc therefore
  // checks it with Holds before using it.
  info.user0 = reinterpret_cast<DWORD_PTR>(sprite);
  GsUIF::CItem* button = g_UIControl.CreateItem(mg->item, "Button", &info, nullptr);
  KP_FAIL_IF(button == nullptr, E_FAIL);
  mg->buttons[work->name] = button;
  work->voiceNumber = voiceNumber;
  return S_OK;
}

// Meant to be called again until it returns 0. If the second of three sprites is still loading,
// the first is started and the result is 1; the third is not looked at until a later call.
LONG StartLoadedSprites(CTaskInfo* manager) {
  TWork_CSpritePuyMg* mg = manager != nullptr ? ManagerWork(manager) : nullptr;
  if (mg == nullptr) return 0;
  for (const auto& [name, task] : mg->sprites) {
    TWork_CSpritePuy* work = task != nullptr ? SpriteWork(task) : nullptr;
    // Sprites without a positive draw priority are not meant to be shown yet, so they neither
    // start nor hold up the others.
    if (work == nullptr || work->drawPriority <= 0) continue;
    if (!ImagesReady(work)) return 1;
    // A sprite that was started by an earlier call no longer has TaskNullMove, so its animation is
    // not started over.
    if (task->GetProcedure() == &TaskNullMove) SetTaskProcedure(task, &SpriteStartStep, nullptr);
  }
  return 0;
}

// --- a sprite ---------------------------------------------------------------------------------

HRESULT LoadSpriteDefinition(CTaskInfo* sprite, const char* definitionName) {
  return LoadDefinition(sprite, definitionName, true);
}

// Leaves the images unqueued. That suits a sprite from AddSpriteTask, whose first step queues them
// itself.
HRESULT LoadSpriteDefinitionOnly(CTaskInfo* sprite, const char* definitionName) {
  return LoadDefinition(sprite, definitionName, false);
}

// Returns 1 when the sprite has no work or its images are not ready, and 0 once the start step is
// set. The priority takes effect when that step runs.
LONG StartSprite(CTaskInfo* sprite, DWORD drawPriority) {
  TWork_CSpritePuy* work = SpriteWork(sprite);
  if (work == nullptr || !ImagesReady(work)) return 1;
  work->drawPriority = static_cast<LONG>(drawPriority);
  SetTaskProcedure(sprite, &SpriteStartStep, nullptr);
  return 0;
}

void SetSpritePosition(CTaskInfo* sprite, float x, float y) {
  if (TWork_CSpritePuy* work = SpriteWork(sprite)) {
    work->x = x;
    work->y = y;
  }
}

// Negative values are kept, since they choose a different way of drawing in SpriteDraw.
void SetSpriteOpacity(CTaskInfo* sprite, LONG value) {
  if (TWork_CSpritePuy* work = SpriteWork(sprite)) work->opacity = static_cast<SHORT>(value);
}

// Takes percentages: 100 keeps the size, 150 becomes a factor of 1.5.
void SetSpriteScale(CTaskInfo* sprite, LONG xPercent, LONG yPercent) {
  if (TWork_CSpritePuy* work = SpriteWork(sprite)) {
    work->scaleX = static_cast<float>(xPercent) / 100.0f;
    work->scaleY = static_cast<float>(yPercent) / 100.0f;
  }
}

void SetSpriteVoice(CTaskInfo* sprite, LONG number) {
  if (TWork_CSpritePuy* work = SpriteWork(sprite)) work->voiceNumber = number;
}

DWORD SpriteItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData) {
  if (message == GsUIF::kMsgActions) return 0;
  if (message != GsUIF::kMsgNotify || item == nullptr || param == nullptr)
    return GsUIF::DefItemProc(item, message, param, formData);
  const auto* notice = static_cast<const GsUIF::SNotice*>(param);
  // Only notices from direct children are handled; those are the sprite buttons.
  if (notice->item == nullptr || notice->item->GetParent() != item) return 0;
  auto* mg = reinterpret_cast<TWork_CSpritePuyMg*>(item->GetUserWord0());
  auto* sprite = reinterpret_cast<CTaskInfo*>(notice->item->GetUserWord0());
  // A button whose sprite has gone does nothing.
  if (mg == nullptr || !mg->Holds(sprite)) return 0;
  TWork_CSpritePuy* work = SpriteWork(sprite);
  if (work == nullptr) return 0;
  switch (notice->code) {
    case GsUIF::kNoticePressBegan:
      // A repeated notice during one press must not move pressTime, or the hold would never reach
      // its limit.
      if (!work->pressed) {
        work->pressed = 1;
        work->pressTime = Now();
      }
      break;
    // Moving the focus away cancels the press, so neither a click nor a hold follows from it.
    case GsUIF::kNoticeFocusLeft: work->pressed = 0; break;
    case GsUIF::kNoticeClicked: {
      int result = 0;
      // Result 2 arises only when the click arrives after the hold time but before
      // SpriteAnimateStep has noticed it. If that step came first, pressed is already 0 and the
      // click that ends the hold does nothing.
      if (work->pressed) result = Now() - work->pressTime < kSpriteHoldMs ? 1 : 2;
      work->pressed = 0;
      if (result > 0) PlayObjectVoice(sprite, kSpriteVoiceOnce);
      break;
    }
    default: break;
  }
  return 0;
}

// --- task procedures ---------------------------------------------------------------------------

TaskResult SpriteLoadImagesStep(CTaskInfo* task) {
  TWork_CSpritePuy* work = GetTaskWorkOrReport<TWork_CSpritePuy>(task);
  if (work == nullptr) return TaskResult::Error;
  // Fails when no definition has been loaded by now, which ends the sprite with an error.
  if (const HRESULT hr = SpriteQueueImages(work); FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &SpriteWaitImagesStep, nullptr);
  return TaskResult::Continue;
}

// Polls once per run until the images are there, then binds them and hands over to the animation.
// The draw procedure may already be called in the meantime, but GetCell gives 0 and nothing is
// painted.
TaskResult SpriteWaitImagesStep(CTaskInfo* task) {
  TWork_CSpritePuy* work = GetTaskWorkOrReport<TWork_CSpritePuy>(task);
  if (work == nullptr) return TaskResult::Error;
  if (!ImagesReady(work)) return TaskResult::Continue;
  if (const HRESULT hr = BeginAnimation(task, work); FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &SpriteAnimateStep, nullptr);
  return TaskResult::Continue;
}

// The way in for idle sprites, set once their images are ready. It adds the draw procedure that
// NewSpriteTask left out.
TaskResult SpriteStartStep(CTaskInfo* task) {
  TWork_CSpritePuy* work = GetTaskWorkOrReport<TWork_CSpritePuy>(task);
  if (work == nullptr) return TaskResult::Error;
  if (const HRESULT hr = BeginAnimation(task, work); FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskDrawProcedure(task, &SpriteDraw, nullptr);
  // The idle task was linked with draw priority 0, so it has to be moved to its real place in the
  // drawing order.
  MoveTaskToDrawPriority(task, static_cast<DWORD>(work->drawPriority));
  SetTaskProcedure(task, &SpriteAnimateStep, nullptr);
  return TaskResult::Continue;
}

TaskResult SpriteAnimateStep(CTaskInfo* task) {
  TWork_CSpritePuy* work = GetTaskWorkOrReport<TWork_CSpritePuy>(task);
  if (work == nullptr) return TaskResult::Error;
  const DWORD now = Now();
  work->player.Run(now);
  // A button held long enough starts the looped voice while it is still down. Clearing pressed
  // makes this happen once per press and keeps the later click from toggling the voice again.
  if (work->pressed && now - work->pressTime >= kSpriteHoldMs) {
    work->pressed = 0;
    PlayObjectVoice(task, kSpriteVoiceLooped);
  }
  return TaskResult::Continue;
}

TaskResult SpriteDraw(CTaskInfo* task) {
  TWork_CSpritePuy* work = nullptr;
  // Whatever prevents drawing skips this frame only; the task goes on.
  if (FAILED(GetTaskWork(task, &work)) || work->definition == nullptr) return TaskResult::Continue;
  const DWORD cell = work->player.GetCell();
  if (cell == 0 || cell > work->definition->GetCellCount()) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (FAILED(scene.Begin())) return TaskResult::Continue;
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  device->SetFVF(CTransformVertex::kFVF);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  if (work->opacity > 255) work->opacity = 255;
  // From 0 upwards the opacity scales the texture's own alpha: 128 gives the factor 0x80FFFFFF,
  // half transparent with unchanged colours.
  if (work->opacity >= 0) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR,
                           (static_cast<DWORD>(work->opacity) << 24) | 0xFFFFFFu);
  } else {
    // A negative opacity uses one alpha for the whole rectangle and shows black where the texture
    // is transparent: -128 gives the factor 0x80000000. Values below -255 count as -255.
    const DWORD alpha = static_cast<DWORD>(std::min<LONG>(-work->opacity, 255));
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, alpha << 24);
  }
  // Parts in a row that share an image go out as one list of triangles.
  const std::vector<SSpritePart>& parts = work->definition->GetCell(cell);
  std::vector<CTransformVertex> list;
  list.reserve(parts.size() * 6);
  for (size_t i = 0; i < parts.size();) {
    CTexture* texture = work->images[parts[i].image - 1];
    // The texture's width is passed to SetUV for both sizes, so the coordinates fit a square
    // texture.
    const INT edge = texture != nullptr ? static_cast<INT>(GsGetWidth(texture)) : 0;
    list.clear();
    // Only neighbouring parts are joined, which keeps the painting order. Images 1, 1, 2, 1 make
    // three draws of two, one and one parts. The part at i always matches itself, so j moves on
    // and the outer loop ends.
    size_t j = i;
    for (; j < parts.size() && work->images[parts[j].image - 1] == texture; ++j) {
      const SSpritePart& part = parts[j];
      CVertex2D quad;
      // The parts share position, scale and rotation and differ in their origin: originX 50 with
      // an offset of 10 gives 40. This keeps the figure together when it is scaled or turned.
      quad.SetPosition(part.width, part.height, work->x, work->y, 0.0f,
                       static_cast<float>(work->originX - part.offsetX),
                       static_cast<float>(work->originY - part.offsetY), work->scaleX, work->scaleY,
                       work->rotation);
      const SQuadRect source{part.sourceLeft, part.sourceTop, part.width, part.height};
      quad.SetUV(edge, edge, &source);
      // The strip's corners 0 1 2 3 as the triangles 0 1 2 and 2 1 3.
      const CTransformVertex* v = quad.GetVertices();
      for (int k : {0, 1, 2, 2, 1, 3}) list.push_back(v[k]);
    }
    if (texture != nullptr) {
      HRESULT hr = device->SetTexture(0, GsGetD3DObject(texture));
      if (SUCCEEDED(hr))
        hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(list.size() / 3),
                                     list.data(), sizeof(CTransformVertex));
      // A failed group is logged and the remaining ones are still drawn.
      if (FAILED(hr)) LOG_HR(hr);
    }
    i = j;
  }
  // Unbinds the texture and sets the factor back to opaque white, so later drawing that uses it is
  // not tinted. The blend and stage states stay as set here.
  device->SetTexture(0, nullptr);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  return TaskResult::Continue;
}

// --- the voice -----------------------------------------------------------------------------------

void SetSpriteVoicePortForTest(const SSpriteVoicePort* port) {
  // Null brings back the sound manager. Only the pointer is kept, so a port passed in must outlive
  // its use.
  g_voicePort = port != nullptr ? port : &kSoundManagerPort;
}

void PlayObjectVoice(CTaskInfo* sprite, DWORD options) {
  TWork_CSpritePuy* work = SpriteWork(sprite);
  CTaskInfo* channels = VoiceChannels(sprite);
  if (work == nullptr || channels == nullptr) return;
  HRESULT hr = S_OK;
  // Works as a toggle: a voice this sprite started and that is still playing is stopped, anything
  // else starts it. A voice that ran out by itself leaves voiceState at 1, which is why the
  // channel is asked too.
  if (work->voiceState == 0 || g_voicePort->isPlaying(channels) != S_OK) {
    hr = g_voicePort->play(channels, static_cast<DWORD>(work->voiceNumber), options);
    work->voiceState = 1;
  } else {
    hr = g_voicePort->stop(channels);
    work->voiceState = 0;
  }
  if (FAILED(hr)) LOG_HR(hr);
}

// --- save and load ---------------------------------------------------------------------------------

HRESULT WriteSpriteRecords(const std::vector<SSpriteSaveRecord>& records, HANDLE file) {
  // The count is stored in 16 bits. This check and the one on name lengths fail before WriteTo, so
  // a refused list writes nothing to the file.
  KP_FAIL_IF(records.size() > kSpriteSectionMaxCount, kTooMany);
  CSaveWriteBuffer out;
  out.BeginSection();
  out.PutU16(static_cast<WORD>(records.size()));
  for (const SSpriteSaveRecord& r : records) {
    KP_FAIL_IF(r.name.size() > 255 || r.definitionName.size() > 255, kNameTooLong);
    out.PutU32(static_cast<DWORD>(r.drawPriority));
    out.PutU8(static_cast<BYTE>(r.name.size()));
    out.Put(r.name.data(), r.name.size());
    out.PutU8(static_cast<BYTE>(r.definitionName.size()));
    out.Put(r.definitionName.data(), r.definitionName.size());
    PutFloat(out, r.x);
    PutFloat(out, r.y);
    out.PutU32(static_cast<DWORD>(r.originX));
    out.PutU32(static_cast<DWORD>(r.originY));
    PutFloat(out, r.scaleX);
    PutFloat(out, r.scaleY);
    PutFloat(out, r.rotation);
    // The sign survives the 16-bit cast: -128 is stored as 0xFF80 and turned back into -128 by the
    // reader.
    out.PutU16(static_cast<WORD>(r.opacity));
    out.PutU32(static_cast<DWORD>(r.voiceNumber));
  }
  out.EndSection();
  KP_RETURN_IF_FAILED(out.WriteTo(file));
  return S_OK;
}

HRESULT WriteSpriteSection(CTaskInfo* manager, HANDLE file) {
  std::vector<SSpriteSaveRecord> records;
  // Without a manager an empty section with count 0 is still written, so the reader finds a
  // section in either case.
  if (TWork_CSpritePuyMg* mg = manager != nullptr ? ManagerWork(manager) : nullptr) {
    for (const auto& [name, task] : mg->sprites) {
      const TWork_CSpritePuy* work = task != nullptr ? SpriteWork(task) : nullptr;
      if (work != nullptr) records.push_back(RecordOf(*work));
    }
  }
  KP_RETURN_IF_FAILED(WriteSpriteRecords(records, file));
  return S_OK;
}

HRESULT ReadSpriteSection(HANDLE file) {
  // Works in two passes. Names vary in length, so the first pass follows the length bytes just to
  // collect the whole section; the second decodes it and checks the checksum before anything is
  // handed on.
  std::vector<BYTE> bytes;
  KP_RETURN_IF_FAILED(ReadMore(file, &bytes, 2));
  const DWORD count = GetLe16(bytes.data());
  KP_FAIL_IF_MSG(count > kSpriteSectionMaxCount, kBroken, "error : sprites=%u", count);
  std::vector<size_t> starts(count);
  for (DWORD i = 0; i < count; ++i) {
    starts[i] = bytes.size();
    // Four bytes of draw priority and the name's length byte, which is then the last byte read.
    KP_RETURN_IF_FAILED(ReadMore(file, &bytes, 5));
    const BYTE nameLength = bytes.back();
    KP_FAIL_IF_MSG(nameLength > kSpriteNameMax, kBroken, "error : name length=%u", nameLength);
    // Reads the name together with the length byte of the definition name that follows it.
    KP_RETURN_IF_FAILED(ReadMore(file, &bytes, nameLength + 1u));
    const BYTE definitionLength = bytes.back();
    KP_FAIL_IF_MSG(definitionLength > kSpriteNameMax, kBroken, "error : name length=%u",
                   definitionLength);
    // The tail is eight 4-byte values and the 2-byte opacity, 34 bytes. A record with names of 3
    // and 4 characters takes 5 + 4 + 38 = 47 bytes in all.
    KP_RETURN_IF_FAILED(ReadMore(file, &bytes, definitionLength + kRecordTailSize));
  }
  // The two bytes after the last record complete the section for CheckCrc.
  KP_RETURN_IF_FAILED(ReadMore(file, &bytes, 2));
  // Created only after the last ReadMore, because growing the vector may move its bytes.
  CSaveReadCursor in(bytes.data(), bytes.size());
  in.BeginSection();
  WORD readCount = 0;
  // Read only to move the cursor past the count, which is already known from the first pass.
  in.GetU16(&readCount);
  auto global = std::make_unique<CGW_SpritePuyMg>();
  global->records.resize(count);
  for (DWORD i = 0; i < count; ++i) {
    // Fills the list from the back: of three saved sprites the first lands at index 2, so
    // RestoreSprites creates them in reverse of the saved order.
    SSpriteSaveRecord& r = global->records[count - 1 - i];
    r.drawPriority = GetLong(in);
    for (std::string* name : {&r.name, &r.definitionName}) {
      BYTE length = 0;
      in.GetU8(&length);
      name->resize(length);
      in.Get(name->data(), length);
    }
    r.x = GetFloat(in);
    r.y = GetFloat(in);
    r.originX = GetLong(in);
    r.originY = GetLong(in);
    r.scaleX = GetFloat(in);
    r.scaleY = GetFloat(in);
    r.rotation = GetFloat(in);
    WORD opacity = 0;
    in.GetU16(&opacity);
    r.opacity = static_cast<SHORT>(opacity);
    r.voiceNumber = GetLong(in);
  }
  // Nothing has left this function yet, so a wrong checksum simply discards the records with the
  // unique_ptr.
  KP_FAIL_IF_MSG(!in.CheckCrc(), kBroken, "error : sprite section");
  // After a successful insert the global list owns the record; if the insert fails it is deleted
  // here.
  CGW_SpritePuyMg* record = global.release();
  if (!InsertGlobalWork(record)) {
    delete record;
    LOG_ERROR_HERE();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT RestoreSprites(CTaskInfo** slot, CTaskInfo* parent) {
  KP_FAIL_IF(slot == nullptr, E_INVALIDARG);
  auto* found = dynamic_cast<CGW_SpritePuyMg*>(FindGlobalWork(GLOBAL_WORK_SPRITE_PUY_MG));
  // No record means that no section was read, which is not an error.
  if (found == nullptr) return S_OK;
  // Takes the record out of the global list, so it is restored once only. The pointer found stays
  // valid until owned goes at the end of the function.
  std::unique_ptr<IGlobalWork> owned(EraseGlobalWork(GLOBAL_WORK_SPRITE_PUY_MG));
  if (*slot == nullptr) KP_RETURN_IF_FAILED(CreateSpriteMgTask(slot, parent));
  for (size_t i = 0; i < found->records.size(); ++i) {
    const SSpriteSaveRecord& r = found->records[i];
    CTaskInfo* task = nullptr;
    // Created idle and with images queued; StartLoadedSprites starts the ones with a positive
    // priority once their images are ready.
    HRESULT hr = AddIdleSpriteTask(*slot, &task, r.name.c_str(), parent);
    if (SUCCEEDED(hr)) hr = LoadSpriteDefinition(task, r.definitionName.c_str());
    if (FAILED(hr)) {
      LOG_ERROR("error : param=0x%08X, (0n%d)", static_cast<DWORD>(hr), static_cast<int>(i));
      // Sprites restored before the failure stay registered with the manager.
      return hr;
    }
    // Such a sprite was not being shown when saved. It keeps the values of a new sprite and waits
    // for StartSprite.
    if (r.drawPriority <= 0) continue;
    TWork_CSpritePuy* work = SpriteWork(task);
    KP_FAIL_IF(work == nullptr, E_FAIL);
    work->drawPriority = r.drawPriority;
    work->x = r.x;
    work->y = r.y;
    work->originX = r.originX;
    work->originY = r.originY;
    work->scaleX = r.scaleX;
    work->scaleY = r.scaleY;
    work->rotation = r.rotation;
    work->opacity = r.opacity;
    work->voiceNumber = r.voiceNumber;
  }
  return S_OK;
}
