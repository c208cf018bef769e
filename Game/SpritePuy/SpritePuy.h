// Sprite sequences: small animated figures drawn over the scene. Each sprite
// is a task (work TWork_CSpritePuy) that loads its definition and its PNG
// images from "kp7364.bin", plays its timeline on the game clock and draws
// the current cell's parts as textured quads. Every sprite of the running
// adventure is registered by name with one manager task (work
// TWork_CSpritePuyMg) in the adventure's sprite-sequence slot; the manager
// owns a full-screen widget item whose buttons are the sprites' touch areas:
// a click plays the sprite's voice once, a press held for two seconds plays
// it looped, a click while it plays stops it.
//
// The slot save keeps the sprites (not their touch areas) in a section of
// their own; a load registers what it read as a game-global record (key 6)
// from which the scene set-up makes the sprites again.
//
// Main thread only; the images load on the worker thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/GameRes/GameGlobal.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/SpritePuy/SequencePuy.h"
#include "Game/hobotanutility/VpakMulTextureLoader.h"
#include "win32/Win32Types.h"

class CTaskInfo;
class CTexture;
namespace GsUIF {
class CItem;
}

constexpr DWORD kSpriteNameMax = 15;  // bytes of a sprite or definition name
constexpr DWORD kSpriteMovePriority = 22;
constexpr WORD kSpriteMgItemId = 3000;
constexpr DWORD kSpriteHoldMs = 2000;             // a press this long plays the voice looped
constexpr DWORD kSpriteSectionMaxCount = 0x7FFF;  // sprites a save section holds
constexpr char kObjectVoiceChannel[] = "ObjectUI.voice";
// Option bits of the voice: once, and looped.
constexpr DWORD kSpriteVoiceOnce = 1;
constexpr DWORD kSpriteVoiceLooped = 3;

// The values a sprite keeps and the save records.
struct TValues_SSpritePuy {
  LONG drawPriority = 0;  // 0: created, not shown
  char name[kSpriteNameMax + 1] = {};
  char definitionName[kSpriteNameMax + 1] = {};
  float x = 0.0f;
  float y = 0.0f;
  LONG originX = 0;
  LONG originY = 0;
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float rotation = 0.0f;  // radians
  SHORT opacity = 255;    // negative: the whole part rectangles, transparent texels black
  LONG voiceNumber = 0;
};

class TWork_CSpritePuy : public ITaskWork, public TValues_SSpritePuy {
 public:
  TWork_CSpritePuy() = default;
  ~TWork_CSpritePuy() override;
  const char* GetName() const override { return "TWork_CSpritePuy"; }

  std::unique_ptr<CSequencePuy> definition;
  CSequencePuyPlayer player;
  CVpakMulTextureLoader textures;
  CTexture* images[kSpriteMaxImages] = {};
  BYTE imagesQueued = 0;
  BYTE imagesLoaded = 0;
  BYTE voiceState = 0;  // 1 after the voice was asked to play
  BYTE pressed = 0;
  DWORD pressTime = 0;
};

class TWork_CSpritePuyMg : public ITaskWork {
 public:
  TWork_CSpritePuyMg() = default;
  // Forgets its sprites (their owner slots are its map entries), deletes the
  // buttons and the full-screen item.
  ~TWork_CSpritePuyMg() override;
  const char* GetName() const override { return "TWork_CSpritePuyMg"; }

  // The registered sprite task of that name, or null.
  CTaskInfo* Find(const std::string& name) const;
  // True when task is one of its sprites.
  bool Holds(const CTaskInfo* task) const;

  GsUIF::CItem* item = nullptr;
  std::map<std::string, GsUIF::CItem*> buttons;
  // A released sprite leaves its entry null.
  std::map<std::string, CTaskInfo*> sprites;
};

// One sprite as the save section holds it.
struct SSpriteSaveRecord {
  LONG drawPriority = 0;
  std::string name;
  std::string definitionName;
  float x = 0.0f, y = 0.0f;
  LONG originX = 0, originY = 0;
  float scaleX = 1.0f, scaleY = 1.0f, rotation = 0.0f;
  SHORT opacity = 255;
  LONG voiceNumber = 0;
};

// The sprites a load read, until the scene set-up makes them again.
class CGW_SpritePuyMg : public IGlobalWork {
 public:
  static constexpr DWORD kKey = GLOBAL_WORK_SPRITE_PUY_MG;
  DWORD GetKey() const override { return kKey; }
  std::vector<SSpriteSaveRecord> records;  // in the reverse of the written order
};

// The draw priority of a script's layer value v: the base of layer
// v / 1000000 (1000000, 0x2000000, 0x4000000, 0x6000000, 0xF7000000) OR
// v mod 1000000. A value outside 0..4999999 is logged and taken as 0.
DWORD LayerPriorityFromScript(LONG value);

// --- the manager ----------------------------------------------------------------------

// The manager task in slot, linked under parent, with its full-screen item
// (id 3000) under the widget root. Without the item: "error", E_FAIL.
HRESULT CreateSpriteMgTask(CTaskInfo** slot, CTaskInfo* parent);
// A sprite task of that name under parent that loads its images, then
// animates and draws at drawPriority. A name over 15 bytes: E_INVALIDARG; a
// name already registered: E_OUTOFMEMORY (both logged, nothing made).
HRESULT AddSpriteTask(CTaskInfo* manager, CTaskInfo** out, const char* name, CTaskInfo* parent,
                      DWORD drawPriority);
// The same, idle: draw priority 0, not moved on, not drawn (StartSprite or
// StartLoadedSprites start it).
HRESULT AddIdleSpriteTask(CTaskInfo* manager, CTaskInfo** out, const char* name, CTaskInfo* parent);
// A missing name: "error", 0x80070490.
HRESULT FindSprite(CTaskInfo* manager, CTaskInfo** out, const char* name);
// Unregisters the name, ends its task, deletes its button; whether sprites remain.
bool RemoveSprite(CTaskInfo* manager, const char* name);
// The sprite's touch area (a "Button" item) and its voice number. A sprite
// that has one already, or an item that cannot be made: "error", E_FAIL. The
// text is not used.
HRESULT AddSpriteButton(CTaskInfo* manager, CTaskInfo* sprite, const char* text, LONG x, LONG y,
                        LONG width, LONG height, LONG voiceNumber);
// 1 while a sprite with a draw priority above 0 still loads its images;
// loaded idle ones are started. 0 when all are ready.
LONG StartLoadedSprites(CTaskInfo* manager);

// --- a sprite ---------------------------------------------------------------------------

// Loads the definition and queues the image loads. A name over 15 bytes:
// E_INVALIDARG (logged).
HRESULT LoadSpriteDefinition(CTaskInfo* sprite, const char* definitionName);
// Loads the definition only (the sprite's first move step queues the images).
HRESULT LoadSpriteDefinitionOnly(CTaskInfo* sprite, const char* definitionName);
// 1 while its images are not loaded; else the draw priority is kept, the
// sprite starts on its next move step, and 0.
LONG StartSprite(CTaskInfo* sprite, DWORD drawPriority);
void SetSpritePosition(CTaskInfo* sprite, float x, float y);
void SetSpriteOpacity(CTaskInfo* sprite, LONG value);
void SetSpriteScale(CTaskInfo* sprite, LONG xPercent, LONG yPercent);
void SetSpriteVoice(CTaskInfo* sprite, LONG number);

// The button procedure of the manager's full-screen item.
DWORD SpriteItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData);

// --- task procedures ----------------------------------------------------------------------

TaskResult SpriteLoadImagesStep(CTaskInfo* task);
TaskResult SpriteWaitImagesStep(CTaskInfo* task);
TaskResult SpriteStartStep(CTaskInfo* task);
TaskResult SpriteAnimateStep(CTaskInfo* task);
TaskResult SpriteDraw(CTaskInfo* task);

// --- the voice --------------------------------------------------------------------------

// Voice state 0: plays the voice number in the channel "ObjectUI.voice" of
// the adventure's voice channel task with the option bits, state 1. State 1:
// plays again when the channel does not play, else stops it (state 0).
// Without sound nothing plays and nothing fails.
void PlayObjectVoice(CTaskInfo* sprite, DWORD options);

// Where the voice goes: the sound-manager channel by default.
struct SSpriteVoicePort {
  HRESULT (*play)(CTaskInfo* channels, DWORD number, DWORD options);
  HRESULT (*stop)(CTaskInfo* channels);
  HRESULT (*isPlaying)(CTaskInfo* channels);  // 0 while it plays
};
// Tests: another port (null: the sound manager's).
void SetSpriteVoicePortForTest(const SSpriteVoicePort* port);

// --- save and load -------------------------------------------------------------------------

// The sprite section: the registered sprites in name order. Over 0x7FFF
// sprites: 0x80070103; a name of 256 bytes or more: 0x80070070.
HRESULT WriteSpriteSection(CTaskInfo* manager, HANDLE file);
HRESULT WriteSpriteRecords(const std::vector<SSpriteSaveRecord>& records, HANDLE file);
// Reads a section into a new CGW_SpritePuyMg under key 6 (a key already
// present: E_OUTOFMEMORY). A count over 0x7FFF, a name over 15 bytes, a
// section cut short or a bad CRC: 0x8007049C.
HRESULT ReadSpriteSection(HANDLE file);
// With a record under key 6: the manager in slot and an idle sprite per
// record under parent, loading its definition; started records get their
// values back. The record is removed and deleted.
HRESULT RestoreSprites(CTaskInfo** slot, CTaskInfo* parent);
