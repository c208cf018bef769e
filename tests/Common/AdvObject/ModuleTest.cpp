// The module types of the registry on objects of a running scene (recording
// device): chunks and parameters, the colour filter and the preset module,
// the key-frame motion, the vibrate and shake, the noise table, and a scene
// holding every type saved and restored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/Module/FilterBrightness.h"
#include "Common/AdvObject/Module/FilterColor.h"
#include "Common/AdvObject/Module/FilterNegative.h"
#include "Common/AdvObject/Module/KeyFrameMotion.h"
#include "Common/AdvObject/Module/ModuleNull.h"
#include "Common/AdvObject/Module/ModulePreset.h"
#include "Common/AdvObject/Module/NoiseTable.h"
#include "Common/AdvObject/Module/TempMotionShake.h"
#include "Common/AdvObject/Module/TempMotionVibrate.h"
#include "Common/AdvObject/ModuleTypeTable.h"
#include "Common/AdvObject/PresetModuleSet.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/Utilitys/TextUtility.h"
#include "Lib/app/Random.h"
#include "SceneTestSupport.h"

namespace {

using namespace scenetest;
using namespace AdvObject;
typedef std::vector<BYTE> Bytes;

// A preset module set with an id of the test's choosing.
class CTestSet : public CPresetModuleSet {
 public:
  explicit CTestSet(DWORD id) { m_record.id = id; }
};

Bytes ChunkOf(CModule* module) {
  CSaveWriteBuffer out;
  EXPECT_EQ(module->WriteChunk(out), S_OK);
  return out.Bytes();
}

// The module's own state inside its chunk.
Bytes StateOf(CModule* module) {
  const Bytes chunk = ChunkOf(module);
  // A chunk has 16 bytes before the module's state and 2 after it, so a module without state
  // writes 18 bytes and the 7-byte state of the colour filter makes 25.
  return Bytes(chunk.begin() + 16, chunk.end() - 2);
}

class ModuleTest : public RecordingScene {
 protected:
  void SetUp() override {
    RecordingScene::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be looked for before going on.
    if (HasFatalFailure()) return;
    // The settings are global to the program. They are kept here and put back in TearDown, so that
    // a test which changes them does not affect the next one.
    savedEffects = g_GameSystemInf.GetScreenEffectFlags(true);
    savedAnimation = g_GameSystemInf.GetAnimationFlags();
    g_GameSystemInf.SetScreenEffectFlags(1);
    // Key-frame motions obey this flag: with it off, a motion that does not repeat goes straight
    // to its end.
    g_GameSystemInf.SetAnimationFlag(2, true);
  }
  void TearDown() override {
    g_GameSystemInf.SetScreenEffectFlags(savedEffects);
    // The flags are read as one mask but set one at a time: a saved value of 4 turns bit 2 on and
    // bits 0, 1 and 3 off.
    for (DWORD bit = 0; bit < 4; ++bit)
      g_GameSystemInf.SetAnimationFlag(bit, ((savedAnimation >> bit) & 1u) != 0);
    RecordingScene::TearDown();
  }

  // An object of an empty picture, linked and past its first frame.
  CObject* Plain(DWORD id, INT32 x = 0, INT32 y = 0) {
    CObject* object = manager.CreateObject(id, 0, 0, "plain");
    EXPECT_NE(object, nullptr);
    object->SetSize(16, 16);
    object->SetImage(60000000, false);
    object->SetValuePair(x, y);
    EXPECT_TRUE(Frame());
    return object;
  }
  template <class T>
  T* Attach(CObject* object, DWORD slot) {
    // The cast relies on the registry creating a T for T::kType. A type that is not registered
    // gives null, which the next line reports.
    T* module = static_cast<T*>(manager.CreateModule(T::kType));
    EXPECT_NE(module, nullptr);
    EXPECT_NE(object->AttachModule(slot, module), nullptr);
    return module;
  }
  // Runs ms milliseconds in frames of at most 100.
  void Run(DWORD ms) {
    // 250 ms become frames of 100, 100 and 50. A failed frame leaves Run but not the test that
    // called it.
    while (ms > 0) {
      const DWORD step = std::min<DWORD>(ms, 100);
      ASSERT_TRUE(Frame(step));
      ms -= step;
    }
  }
  // A two-key motion of the object's position to (x, y) over ms.
  HRESULT Move(CObject* object, DWORD motion, INT32 x, INT32 y, INT32 ms, bool rel = false) {
    // Key 0 keeps its defaults. An absolute motion takes its start from the object's present
    // position, so only the target in key 1 is filled in.
    SKeyFrameMotionKey keys[2];
    keys[1].time = ms;
    keys[1].positionX = x;
    keys[1].positionY = y;
    // The kind stored in a key governs the stretch that ends at that key, which is why it is set
    // on key 1.
    keys[1].positionKind = KEYFRAME_KIND_LINEAR;
    return AddKeyFrameMotion(&manager, object, motion,
                             KFMOTION_POSITION | (rel ? DWORD{KFMOTION_RELATIVE} : 0u), 2, keys);
  }
  POINT PositionOf(CObject* object) {
    POINT p{0, 0};
    object->GetPosition(&p);
    return p;
  }

  DWORD savedEffects = 0;
  DWORD savedAnimation = 0;
};

// --- registry, chunks, parameters -------------------------------------------------------

TEST_F(ModuleTest, TheRegistryHoldsTheSevenTypesInOrder) {
  const DWORD types[] = {0, 1, 100, 102, 103, 104, 105};
  size_t row = 0;
  // The table ends at the row with a null factory, so the row count is checked against the list
  // before the list is indexed.
  for (; ModuleTypeTable[row].factory != nullptr; ++row) {
    ASSERT_LT(row, std::size(types));
    EXPECT_EQ(ModuleTypeTable[row].type, types[row]);
    CModule* module = manager.CreateModule(types[row]);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetTypeId(), types[row]);
    EXPECT_STREQ(module->GetTypeName(), ModuleTypeTable[row].name);
    module->Release();
  }
  EXPECT_EQ(row, std::size(types));
  // Type 101 is missing from the table: the manager returns null and logs the number it was asked
  // for.
  EXPECT_EQ(manager.CreateModule(CModule_Filter_Brightness::kType), nullptr);
  EXPECT_TRUE(Logged("指定されたモジュールは登録されていません。: Type=101"));
  // A module made without the registry has no factory: Release leaves it alone.
  CModule_Filter_Brightness brightness;
  brightness.Release();
  EXPECT_EQ(brightness.GetStateSize(), 5u);
}

TEST_F(ModuleTest, NullChunkIsEighteenBytesAndFiltersKeepTheirRecords) {
  CModule* null = manager.CreateModule(CModule_Null::kType);
  // Sixteen bytes in front, two behind and no state between them.
  EXPECT_EQ(ChunkOf(null).size(), 18u);
  EXPECT_EQ(null->GetDirtyArea(nullptr), MODULE_DIRTY_NONE);
  null->Release();

  CModule_Filter_Color color;
  const SFilterColorParams params{200, 3, 0x00336699u};
  EXPECT_TRUE(color.SetParameters(&params, sizeof params));
  const BYTE wrong[4] = {1, 2, 3, 4};
  // Parameters are accepted only at their exact size, and reading them back follows the same rule,
  // as the call one byte short shows.
  EXPECT_FALSE(color.SetParameters(wrong, sizeof wrong));
  SFilterColorParams back{};
  EXPECT_FALSE(color.GetParameters(&back, sizeof back - 1));
  ASSERT_TRUE(color.GetParameters(&back, sizeof back));
  EXPECT_EQ(back.opacity, 200);
  EXPECT_EQ(back.colour, 0x00336699u);
  // The opacity takes two bytes, the blend mode one and the colour four, low byte first:
  // 0x00336699 is stored as 99 66 33 00. The low byte is red, so the description gives R=153.
  EXPECT_EQ(StateOf(&color), (Bytes{200, 0, 3, 0x99, 0x66, 0x33, 0}));
  char text[128];
  ASSERT_TRUE(color.Describe(text, sizeof text));
  EXPECT_STREQ(text, "Opacity=200, Blend=Screen, R=153, G=102, B=51");
  EXPECT_EQ(color.GetCategory(), MODULE_CATEGORY_FILTER);
  EXPECT_EQ(color.GetDirtyArea(nullptr), MODULE_DIRTY_WHOLE);

  CModule_Filter_Negative negative;
  EXPECT_EQ(StateOf(&negative).size(), 3u);
}

TEST_F(ModuleTest, ColourBackgroundStoresItsColourInItsState) {
  ASSERT_EQ(CreateBgObject(&manager, 1, 0, 0, 1, 0x0000FF00u), S_OK);
  CObject* bg = manager.FindObject(1);
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->GetObjectName(), "bg-1");
  CModule* module = bg->FindModule(0);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetTypeId(), CModule_Filter_Color::kType);
  // Full opacity (FF 00), blend mode 0, then 0x0000FF00 with its low byte first.
  EXPECT_EQ(StateOf(module), (Bytes{0xFF, 0, 0, 0, 0xFF, 0, 0}));
}

// --- preset -----------------------------------------------------------------------------------

TEST_F(ModuleTest, PresetModuleFollowsItsSet) {
  CObject* object = Plain(1);
  CModule_Preset* preset = Attach<CModule_Preset>(object, 5);
  const DWORD id = 7;
  ASSERT_TRUE(preset->SetParameters(&id, sizeof id));
  // No set with id 7 exists yet. The preset starts all the same and reports itself as an empty
  // filter with nothing to redraw.
  EXPECT_EQ(preset->Start(), S_OK);
  char text[64];
  EXPECT_EQ(preset->GetCategory(), MODULE_CATEGORY_FILTER);
  EXPECT_EQ(preset->GetDirtyArea(nullptr), MODULE_DIRTY_NONE);
  ASSERT_TRUE(preset->Describe(text, sizeof text));
  EXPECT_STREQ(text, "Preset=7(not found)");

  CTestSet* set = new CTestSet(7);
  ASSERT_EQ(manager.AddPresetModuleSet(set), S_OK);
  ASSERT_NE(set->AttachModule(1, manager.CreateModule(CModule_Filter_Color::kType)), nullptr);
  // The preset is not told about the new set. It looks the id up when asked, so its answers change
  // as soon as the set is registered or gains a module.
  EXPECT_EQ(preset->GetCategory(), MODULE_CATEGORY_FILTER);
  EXPECT_EQ(preset->GetDirtyArea(nullptr), MODULE_DIRTY_WHOLE);
  ASSERT_TRUE(preset->Describe(text, sizeof text));
  EXPECT_STREQ(text, "Preset=7(exist)");
  // An animation in the set: no longer a filter, an animation.
  ASSERT_NE(set->AttachModule(2, manager.CreateModule(CModule_Animation_KeyFrameMotion::kType)),
            nullptr);
  EXPECT_EQ(preset->GetCategory(), MODULE_CATEGORY_ANIMATION);

  CModule_Preset unowned;
  // A preset that was never attached has no owner to reach a set through, so it can neither start
  // nor step.
  EXPECT_EQ(unowned.Start(), KP_E_NO_WORK);
  EXPECT_FALSE(unowned.Step(16));
}

TEST_F(ModuleTest, APresetInsideItsOwnSetIsSkipped) {
  // Only save data can put a preset module into a set: it must not recurse.
  CTestSet* set = new CTestSet(3);
  ASSERT_EQ(manager.AddPresetModuleSet(set), S_OK);
  // The inner preset names set 3 and also sits in set 3, so following it leads back to itself.
  // Without a guard each of the calls below would recurse until the stack ran out.
  CModule_Preset* inner = static_cast<CModule_Preset*>(manager.CreateModule(CModule_Preset::kType));
  const DWORD id = 3;
  ASSERT_TRUE(inner->SetParameters(&id, sizeof id));
  ASSERT_NE(set->AttachModule(1, inner), nullptr);
  ASSERT_NE(set->AttachModule(2, manager.CreateModule(CModule_Filter_Negative::kType)), nullptr);

  CObject* object = Plain(1);
  CModule_Preset* outer = Attach<CModule_Preset>(object, 5);
  ASSERT_TRUE(outer->SetParameters(&id, sizeof id));
  EXPECT_EQ(outer->Start(), S_OK);
  EXPECT_EQ(outer->GetCategory(), MODULE_CATEGORY_FILTER);
  // The calls are also made on the inner module, which enters the circle from within the set and
  // not through an object.
  EXPECT_EQ(inner->GetCategory(), MODULE_CATEGORY_FILTER);
  EXPECT_TRUE(outer->ApplyFilter(object->GetWorkingTexture(), nullptr, nullptr, nullptr));
  EXPECT_TRUE(inner->ApplyFilter(object->GetWorkingTexture(), nullptr, nullptr, nullptr));
  EXPECT_TRUE(outer->Step(16));
  EXPECT_TRUE(Logged("preset module inside preset set 3"));
  ASSERT_TRUE(Frame());  // the object rebuilds its picture through the set
}

// --- key-frame motion ---------------------------------------------------------------------------

TEST_F(ModuleTest, MotionMovesLinearlyAndIsRemovedAtItsEnd) {
  CObject* object = Plain(1);
  ASSERT_EQ(Move(object, 1, 100, 50, 1000), S_OK);
  // Motion n lives in module slot 10 + n: motion 1 is found in slot 11 and motion 10 in slot 20.
  CModule* module = object->FindModule(11);
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(module->IsRunning());
  Run(250);
  EXPECT_EQ(PositionOf(object).x, 25);
  // A quarter of 50 is 12.5; the fraction is dropped.
  EXPECT_EQ(PositionOf(object).y, 12);
  Run(750);
  EXPECT_EQ(PositionOf(object).x, 100);
  EXPECT_EQ(PositionOf(object).y, 50);
  EXPECT_EQ(object->FindModule(11), nullptr);

  CObject* relative = Plain(2, 10, 10);
  ASSERT_EQ(Move(relative, 10, 100, 50, 1000, true), S_OK);
  ASSERT_NE(relative->FindModule(20), nullptr);
  Run(1000);
  // With the relative flag the key is added to the starting place: 10 + 100 in x and 10 + 50 in y.
  EXPECT_EQ(PositionOf(relative).x, 110);
  EXPECT_EQ(PositionOf(relative).y, 60);
}

TEST_F(ModuleTest, MotionRefusals) {
  CObject* object = Plain(1);
  EXPECT_TRUE(FAILED(Move(object, 1, 100, 50, 40000)));
  EXPECT_TRUE(Logged("モジュール初期化に失敗しました。"));
  // Motion 10 is accepted in the test above, so 11 is the first number past the range.
  EXPECT_EQ(Move(object, 11, 1, 1, 100), E_INVALIDARG);
  SKeyFrameMotionKey keys[2];
  EXPECT_EQ(AddKeyFrameMotion(&manager, object, 1, KFMOTION_REQUEST | 2, 2, keys), E_NOTIMPL);
  EXPECT_TRUE(Logged("priset オプションは現在未サポートです。"));
  ASSERT_EQ(Move(object, 2, 5, 5, 100), S_OK);
  // Request 1 removes the motion it names and does not use the keys, so slot 12 is empty
  // afterwards.
  EXPECT_EQ(AddKeyFrameMotion(&manager, object, 2, KFMOTION_REQUEST | 1, 2, keys), S_OK);
  EXPECT_EQ(object->FindModule(12), nullptr);
  ASSERT_EQ(Move(object, 3, 5, 5, 100), S_OK);
  ASSERT_EQ(Move(object, 4, 5, 5, 100), S_OK);
  // Motion number 0 without keys clears all the object's motions, here those in slots 13 and 14.
  EXPECT_EQ(AddKeyFrameMotion(&manager, object, 0, 0, 0, nullptr), S_OK);
  EXPECT_EQ(object->GetModuleCount(), 0u);

  CModule_Animation_KeyFrameMotion motion;
  SKeyFrameMotionParams params;
  EXPECT_FALSE(motion.SetParameters(&params, sizeof params));  // no keys
  params.keys = keys;
  // The array holds two keys, so the count has to be refused before the keys are read.
  params.keyCount = 30001;
  EXPECT_FALSE(motion.SetParameters(&params, sizeof params));
  EXPECT_FALSE(motion.SetParameters(&params, sizeof params - 1));
  // As with the preset, a motion that is attached to no object cannot start.
  EXPECT_EQ(motion.Start(), KP_E_NO_WORK);
}

TEST_F(ModuleTest, MotionFollowsTheAnimationSetting) {
  g_GameSystemInf.SetAnimationFlag(2, false);
  CObject* object = Plain(1);
  object->SetOpacity(255);
  SKeyFrameMotionKey keys[2];
  keys[1].time = 1000;
  keys[1].opacityKind = KEYFRAME_KIND_LINEAR;
  ASSERT_EQ(AddKeyFrameMotion(&manager, object, 1, KFMOTION_OPACITY, 2, keys), S_OK);
  ASSERT_TRUE(Frame());
  // Key 1 keeps its default opacity of 0. Going from 255 to 0 in one frame shows that the motion
  // went to its last key and did not play for 1000 ms.
  EXPECT_EQ(object->GetOpacity(), 0);
  EXPECT_EQ(object->FindModule(11), nullptr);

  // A repeating motion stays where it is while the setting is off.
  keys[1].opacity = 100;
  ASSERT_EQ(AddKeyFrameMotion(&manager, object, 1, DWORD{KFMOTION_OPACITY} | KEYFRAME_REPEAT_LOOP,
                              2, keys),
            S_OK);
  ASSERT_TRUE(Frame());
  // The last key now holds 100, so an opacity still at 0 shows that the loop did not jump to its
  // end.
  EXPECT_EQ(object->GetOpacity(), 0);
  EXPECT_NE(object->FindModule(11), nullptr);
}

TEST_F(ModuleTest, OpacityKeyAbove255ShowsFullOpacity) {
  CObject* object = Plain(1);
  object->SetOpacity(0);
  SKeyFrameMotionKey keys[2];
  keys[1].time = 100;
  keys[1].opacity = 300;
  keys[1].opacityKind = KEYFRAME_KIND_LINEAR;
  ASSERT_EQ(AddKeyFrameMotion(&manager, object, 1, KFMOTION_OPACITY, 2, keys), S_OK);
  Run(100);
  // The value is limited and not cut to a byte, which would have turned 300 into 44.
  EXPECT_EQ(object->GetOpacity(), 255);
}

TEST_F(ModuleTest, NewMotionInABusySlotStartsWhereTheOldOneEnded) {
  CObject* object = Plain(1);
  ASSERT_EQ(Move(object, 1, 100, 50, 1000), S_OK);
  Run(250);
  ASSERT_EQ(PositionOf(object).x, 25);
  CModule* old = object->FindModule(11);
  ASSERT_EQ(Move(object, 1, 0, 0, 1000), S_OK);
  EXPECT_EQ(object->FindModule(11), old);  // the module is taken over
  EXPECT_EQ(PositionOf(object).x, 100);    // the old motion jumped to its end
  Run(500);
  // The second motion starts at (100, 50), where the first one was made to end, and heads for (0,
  // 0): half way is (50, 25). Starting from the 25 reached on screen would give 12.
  EXPECT_EQ(PositionOf(object).x, 50);
  EXPECT_EQ(PositionOf(object).y, 25);
}

TEST_F(ModuleTest, SavedKeysHoldTheSelectedFields) {
  CObject* object = Plain(1);
  ASSERT_EQ(Move(object, 1, 100, 50, 1000), S_OK);
  // The state has 36 fixed bytes and then a record for each key. Position keys take 13 bytes, so
  // two of them make 62 in all.
  EXPECT_EQ(object->FindModule(11)->GetStateSize(), 36u + 2 * 13);
  SKeyFrameMotionKey keys[2];
  keys[1].time = 500;
  ASSERT_EQ(AddKeyFrameMotion(&manager, object, 2,
                              KFMOTION_SCALE | KFMOTION_ROTATION | KFMOTION_OPACITY, 2, keys),
            S_OK);
  CModule* transform = object->FindModule(12);
  // Scale, rotation and opacity together take 21 bytes for each key: 36 + 42 = 78, or 96 with the
  // 18 bytes around the state.
  EXPECT_EQ(transform->GetStateSize(), 36u + 2 * 21);
  EXPECT_EQ(ChunkOf(transform).size(), 18u + 36 + 2 * 21);
}

TEST_F(ModuleTest, InterpolationKinds) {
  SKeyFrameMotionKey k[4];
  const INT32 xs[4] = {0, 100, 300, 200};
  for (int i = 0; i < 4; ++i) k[i].positionX = xs[i];
  SKeyFrame window[4] = {};
  // Each length belongs to the stretch that ends at its key: the 1000 at index 2 lies between keys
  // 1 and 2, the pair being interpolated. Keys 0 and 3 matter only to the Hermite curve, as its
  // neighbours.
  const INT32 lengths[4] = {0, 400, 1000, 250};
  for (int i = 0; i < 4; ++i) {
    window[i].value = &k[i];
    window[i].length = lengths[i];
  }
  float hermite = 0.0f;
  HermiteInterpolate(&hermite, 400.0f, 1000.0f, 250.0f, 0.0f, 100.0f, 300.0f, 200.0f, 0.25f);
  // The time is a fraction of 0x10000. 0x4000 is a quarter, so linear gives 100 + 200 / 4 = 150;
  // nearest changes to the later key at exactly 0x8000; the unknown kind 7 leaves the field at 0.
  const struct {
    BYTE kind;
    INT32 t;
    INT32 expected;
  } rows[] = {
      {KEYFRAME_KIND_HOLD, 0xC000, 100},
      {KEYFRAME_KIND_NEAREST, 0x7FFF, 100},
      {KEYFRAME_KIND_NEAREST, 0x8000, 300},
      {KEYFRAME_KIND_LINEAR, 0x4000, 150},
      {KEYFRAME_KIND_HERMITE, 0x4000, static_cast<INT32>(hermite)},
      {7, 0x4000, 0},
  };
  for (const auto& row : rows) {
    // The window points at these keys, so changing the kind of key 2, the end of the stretch, is
    // enough for the next call.
    k[2].positionKind = row.kind;
    SKeyFrameMotionKey out;
    ASSERT_TRUE(KeyFrameMotionInterpolate(&out, window, row.t, sizeof out));
    EXPECT_EQ(out.positionX, row.expected) << "kind " << int(row.kind);
    EXPECT_EQ(out.cell, 0);
  }
}

TEST_F(ModuleTest, RestoredMotionPlaysAgainFromItsSavedFirstKey) {
  CObject* object = Plain(1);
  ASSERT_EQ(Move(object, 1, 100, 0, 1000), S_OK);
  Run(500);
  ASSERT_EQ(PositionOf(object).x, 50);
  std::vector<BYTE> scene;
  ASSERT_EQ(manager.SaveState(&scene), S_OK);
  ASSERT_EQ(StartManager(&second, &secondBuffer), S_OK);
  ASSERT_EQ(second.RestoreState(&scene), S_OK);
  ASSERT_EQ(second.RestoreAllObjects(), S_OK);
  CObject* restored = second.FindObject(1);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(PositionOf(restored).x, 50);
  ASSERT_TRUE(Frame());  // linked this frame
  Run(250);
  // The position was saved as 50, but the motion runs from its stored first key: 100 / 4 = 25.
  // Starting from the restored position would give 62.
  EXPECT_EQ(PositionOf(restored).x, 25);  // from key 0 at (0, 0) again
}

// --- vibrate and shake ----------------------------------------------------------------------------

SVibrateParams Vibrate(DWORD option, DWORD time, DWORD interval, DWORD speed, INT32 rangeX = 0) {
  SVibrateParams p{};
  p.option = option;
  p.time = time;
  p.interval = interval;
  p.speed = speed;
  // Sets the horizontal range alone, the same at the beginning and the end, so it does not change
  // over time. The other ranges stay 0.
  p.begin[0] = p.end[0] = rangeX;
  return p;
}

TEST_F(ModuleTest, VibratePhaseAndKeys) {
  CObject* object = Plain(1);
  auto* slow = Attach<CModule_TempMotion_Vibrate>(object, 1);
  SVibrateParams p = Vibrate(0, 100000, 10, 25);
  ASSERT_TRUE(slow->SetParameters(&p, sizeof p));
  ASSERT_EQ(slow->Start(), S_OK);
  for (DWORD i = 1; i <= 5; ++i) {
    slow->Step(10);
    // A step at speed 25 is 65536 * 25 / 125, cut to 13107. Five steps make 65535, one short of a
    // full 65536, so the key does not change yet.
    EXPECT_EQ(slow->GetPhase(), 13107 * i);
    EXPECT_EQ(slow->GetKeyIndex(), 0u);
  }
  slow->Step(10);
  // The sixth step passes the full phase. The phase restarts at 0 and the remainder of 13106 is
  // not carried over.
  EXPECT_EQ(slow->GetPhase(), 0u);
  EXPECT_EQ(slow->GetKeyIndex(), 1u);

  // Speed 125 moves on at every interval; every eighth makes new keys, one
  // random number each.
  auto* fast = Attach<CModule_TempMotion_Vibrate>(object, 2);
  p.speed = 125;
  ASSERT_TRUE(fast->SetParameters(&p, sizeof p));
  SeedRandomInt(1);
  ASSERT_EQ(fast->Start(), S_OK);
  for (DWORD i = 1; i <= 8; ++i) {
    fast->Step(10);
    EXPECT_EQ(fast->GetKeyIndex(), i % 8);
  }
  // Start draws eight numbers and the wrap at the eighth step eight more, so the next one drawn
  // must be the seventeenth of the sequence. Skipping 16 after the same seed finds it.
  const LONG next = RandomInt();
  SeedRandomInt(1);
  for (int i = 0; i < 16; ++i) RandomInt();
  EXPECT_EQ(next, RandomInt());
}

TEST_F(ModuleTest, VibrateOffsetsStayInTheirRange) {
  CObject* still = Plain(1);
  CObject* shaking = Plain(2);
  SVibrateParams p = Vibrate(0, 100000, 16, 200);
  auto* zero = Attach<CModule_TempMotion_Vibrate>(still, 1);
  ASSERT_TRUE(zero->SetParameters(&p, sizeof p));
  ASSERT_EQ(zero->Start(), S_OK);
  // The first module has copied its parameters, so the structure can be changed and used for the
  // second.
  p.begin[0] = p.end[0] = 10;
  auto* ten = Attach<CModule_TempMotion_Vibrate>(shaking, 1);
  ASSERT_TRUE(ten->SetParameters(&p, sizeof p));
  ASSERT_EQ(ten->Start(), S_OK);
  LONG low = 0, high = 0;
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(Frame(16));
    // Starting values that differ from the expected ones make a call that writes nothing show up
    // as a failure.
    POINT offset{1, 1}, scale{0, 0};
    still->GetAccumulatedOffset(&offset);
    still->GetAccumulatedScale(&scale);
    EXPECT_EQ(offset.x, 0);
    EXPECT_EQ(offset.y, 0);
    // 100 is the neutral scale, so a range of 0 leaves the picture at its own size.
    EXPECT_EQ(scale.x, 100);
    EXPECT_EQ(still->GetAccumulatedRotation(), 0);
    shaking->GetAccumulatedOffset(&offset);
    low = std::min(low, offset.x);
    high = std::max(high, offset.x);
    EXPECT_EQ(offset.y, 0);
  }
  // A range of 10 gives offsets from -10 up to 9; the upper end is not reached.
  EXPECT_GE(low, -10);
  EXPECT_LE(high, 9);
  // The limits above would also hold for a module that never moved, so it must have gone both ways
  // at least once.
  EXPECT_LT(low, 0);
  EXPECT_GT(high, 0);
}

TEST_F(ModuleTest, VibrateOffsetsStopAtTheEdgeOfTheCoordinates) {
  // Stacked on a place at the very edge, the shake never wraps round.
  CObject* object = Plain(1);
  SVibrateParams p = Vibrate(0, 100000, 16, 200, 10);
  p.begin[1] = p.end[1] = 10;
  auto* vibrate = Attach<CModule_TempMotion_Vibrate>(object, 1);
  ASSERT_TRUE(vibrate->SetParameters(&p, sizeof p));
  ASSERT_EQ(vibrate->Start(), S_OK);
  bool pushedOut = false;
  for (int i = 0; i < 100; ++i) {
    // One short of each limit. A step changes a coordinate by -10 to 9, so x may fall to INT32_MAX
    // - 11 but stops at INT32_MAX, and y stops at INT32_MIN in the same way.
    const POINT edge{INT32_MAX - 1, INT32_MIN + 1};
    // Set again for every step, since the limits below hold for a single step from the edge.
    ASSERT_TRUE(object->SetAccumulatedOffset(&edge));
    vibrate->Step(16);
    POINT offset{};
    object->GetAccumulatedOffset(&offset);
    EXPECT_GE(offset.x, INT32_MAX - 11);
    EXPECT_LE(offset.y, INT32_MIN + 11);
    // Touching a limit proves that the stop was really needed in one of the rounds.
    pushedOut = pushedOut || offset.x == INT32_MAX || offset.y == INT32_MIN;
  }
  EXPECT_TRUE(pushedOut);
}

TEST_F(ModuleTest, VibrateEndOptions) {
  CObject* finishing = Plain(1);
  CObject* stopping = Plain(2);
  SVibrateParams p = Vibrate(TEMPMOTION_FINISH, 50, 10, 100, 5);
  auto* a = Attach<CModule_TempMotion_Vibrate>(finishing, 1);
  ASSERT_TRUE(a->SetParameters(&p, sizeof p));
  ASSERT_EQ(a->Start(), S_OK);
  p.option = TEMPMOTION_STOP_OWNER | TEMPMOTION_FINISH;
  auto* b = Attach<CModule_TempMotion_Vibrate>(stopping, 1);
  ASSERT_TRUE(b->SetParameters(&p, sizeof p));
  ASSERT_EQ(b->Start(), S_OK);
  // 40 of the 50 ms have passed, so both modules are still at work; the next 10 ms bring them
  // exactly to their time.
  ASSERT_TRUE(Frame(40));
  EXPECT_NE(finishing->FindModule(1), nullptr);
  EXPECT_TRUE(IsTaskActive(stopping->GetTask()));
  ASSERT_TRUE(Frame(10));  // the time is reached in this frame
  EXPECT_EQ(finishing->FindModule(1), nullptr);
  // The stopped task is released after the frame, and its object with it.
  EXPECT_EQ(manager.FindObject(2), nullptr);
}

TEST_F(ModuleTest, TempMotionsWithoutAUsableTimeStayInert) {
  CObject* object = Plain(1);
  // Each entry has one zero: in the time, the interval or the speed.
  const SVibrateParams vibrates[] = {Vibrate(0, 0, 10, 25, 5), Vibrate(0, 100, 0, 25, 5),
                                     Vibrate(0, 100, 10, 0, 5)};
  for (const SVibrateParams& p : vibrates) {
    // This module lives on the stack while the object holds a pointer to it, so it has to be
    // detached before the loop body ends.
    CModule_TempMotion_Vibrate vibrate;
    ASSERT_NE(object->AttachModule(3, &vibrate), nullptr);
    ASSERT_TRUE(vibrate.SetParameters(&p, sizeof p));
    EXPECT_EQ(vibrate.Start(), S_OK);
    EXPECT_FALSE(vibrate.IsRunning());
    const POINT offset{7, 7};
    object->SetAccumulatedOffset(&offset);
    // An inert module still reports a successful step but leaves the offset alone: the 7 set above
    // must come back unchanged.
    EXPECT_TRUE(vibrate.Step(500));
    POINT after{0, 0};
    object->GetAccumulatedOffset(&after);
    EXPECT_EQ(after.x, 7);
    object->DetachModule(&vibrate);
  }
  // The first has 2 where the other shakes here have 0 or 1. The second has a cycle of 1 ms, and
  // half of that is 0 in whole milliseconds.
  const SShakeParams shakes[] = {{0, 2, 0, 20, 20, 1000, 2, 0}, {0, 0, 0, 20, 20, 1, 2, 0}};
  for (const SShakeParams& p : shakes) {
    CModule_TempMotion_Shake shake;
    ASSERT_NE(object->AttachModule(3, &shake), nullptr);
    ASSERT_TRUE(shake.SetParameters(&p, sizeof p));
    EXPECT_EQ(shake.Start(), S_OK);
    EXPECT_FALSE(shake.IsRunning());
    const POINT offset{7, 7};
    object->SetAccumulatedOffset(&offset);
    EXPECT_TRUE(shake.Step(250));
    POINT after{0, 0};
    object->GetAccumulatedOffset(&after);
    EXPECT_EQ(after.x, 7);
    object->DetachModule(&shake);
  }
}

TEST_F(ModuleTest, ShakeSwingsThroughItsPeaks) {
  CObject* object = Plain(1);
  auto* shake = Attach<CModule_TempMotion_Shake>(object, 1);
  // A cycle of 1000 ms with two half swings of 500 ms: the peak of 20 comes at 250 ms, the centre
  // at 500, the opposite peak at 750, and the shake ends at 1000.
  const SShakeParams p{0, 0, 0, 20, 0, 1000, 2, 0};
  ASSERT_TRUE(shake->SetParameters(&p, sizeof p));
  ASSERT_EQ(shake->Start(), S_OK);
  const INT32 expected[] = {20, 0, -20};
  for (INT32 x : expected) {
    EXPECT_TRUE(shake->IsRunning());
    shake->Step(250);
    EXPECT_EQ(shake->GetOffset().x, x);
    POINT offset{0, 0};
    object->GetAccumulatedOffset(&offset);
    // The object's offset equals the module's own after each step. The swings do not add up, which
    // would leave 20 at the second step instead of 0.
    EXPECT_EQ(offset.x, x);
  }
  shake->Step(250);
  EXPECT_FALSE(shake->IsRunning());

  // A 400 ms frame from the start shows the peak.
  ASSERT_EQ(shake->Start(), S_OK);
  shake->Step(400);
  EXPECT_EQ(shake->GetOffset().x, 20);
  // The sine swings towards the negative range first.
  auto* sine = Attach<CModule_TempMotion_Shake>(object, 2);
  const SShakeParams s{0, 1, 0, 20, 10, 1000, CModule_TempMotion_Shake::kEndless, 1};
  ASSERT_TRUE(sine->SetParameters(&s, sizeof s));
  ASSERT_EQ(sine->Start(), S_OK);
  sine->Step(250);
  EXPECT_EQ(sine->GetOffset().x, -20);
  EXPECT_EQ(sine->GetOffset().y, -10);
  // With its end option the shake is removed once its half swings are done.
  CObject* other = Plain(2);
  auto* once = Attach<CModule_TempMotion_Shake>(other, 1);
  // One half swing of a 100 ms cycle lasts 50 ms: after 30 ms the module is still there, and after
  // 60 ms it is gone.
  const SShakeParams o{TEMPMOTION_FINISH, 0, 0, 5, 5, 100, 1, 0};
  ASSERT_TRUE(once->SetParameters(&o, sizeof o));
  ASSERT_EQ(once->Start(), S_OK);
  ASSERT_TRUE(Frame(30));
  EXPECT_NE(other->FindModule(1), nullptr);
  ASSERT_TRUE(Frame(30));
  EXPECT_EQ(other->FindModule(1), nullptr);

  char text[160];
  ASSERT_TRUE(sine->Describe(text, sizeof text));
  EXPECT_NE(std::string(text).find("Cycle=infinity, +Half=yes"), std::string::npos);
}

// A 1 ms half swing starts at twice its range; ranges near the limits stop
// at them instead of wrapping.
TEST_F(ModuleTest, ShakeOffsetStopsAtTheLimits) {
  CObject* object = Plain(1);
  auto* shake = Attach<CModule_TempMotion_Shake>(object, 1);
  const struct {
    INT32 range;
    INT32 offset;
  } cases[] = {{20, 40}, {-20, -40}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
  for (const auto& c : cases) {
    // A cycle of 2 ms gives the shortest half swing that is not 0, namely 1 ms.
    const SShakeParams p{0, 0, 0, c.range, c.range, 2, CModule_TempMotion_Shake::kEndless, 0};
    ASSERT_TRUE(shake->SetParameters(&p, sizeof p));
    ASSERT_EQ(shake->Start(), S_OK);
    // A step of no time shows the offset at the very start: twice the range, so 20 gives 40, while
    // doubling INT32_MAX or INT32_MIN stays at the limit.
    shake->Step(0);
    EXPECT_EQ(shake->GetOffset().x, c.offset) << c.range;
    EXPECT_EQ(shake->GetOffset().y, c.offset) << c.range;
  }
}

TEST_F(ModuleTest, NoiseTableIsTheDefaultSeedSequence) {
  // The index wraps round after 0x40000 entries, so large values are allowed.
  EXPECT_EQ(NoiseByte(0x40000), NoiseByte(0));
  EXPECT_EQ(NoiseByte(0x40001), NoiseByte(1));
  SeedRandomInt(1);
  // Entry i is the low byte of the i-th number drawn after seed 1. The loop also depends on
  // NoiseByte drawing nothing from the generator itself, which would shift the sequence.
  for (DWORD i = 0; i < 4096; ++i) ASSERT_EQ(NoiseByte(i), static_cast<BYTE>(RandomInt())) << i;
}

// --- a scene of every type ------------------------------------------------------------------------

TEST_F(ModuleTest, SceneWithEveryModuleTypeRestoresByteExact) {
  // Pictures take their image-buffer handles in list order, as a restore does.
  ASSERT_EQ(CreateBgObject(&manager, 2, 0, 5, 1, 0x00204080u), S_OK);
  CObject* object = Plain(1);
  Attach<CModule_Null>(object, 1);
  auto* preset = Attach<CModule_Preset>(object, 2);
  const DWORD setId = 9;
  ASSERT_TRUE(preset->SetParameters(&setId, sizeof setId));
  auto* negative = Attach<CModule_Filter_Negative>(object, 3);
  const SFilterNegativeParams np{128, 2};
  ASSERT_TRUE(negative->SetParameters(&np, sizeof np));
  auto* vibrate = Attach<CModule_TempMotion_Vibrate>(object, 4);
  SVibrateParams vp = Vibrate(1, 5000, 20, 60, 4);
  // The beginning stays 0 here while the end is -30, so the two arrays differ and swapping them in
  // the saved state would be noticed.
  vp.end[4] = -30;
  ASSERT_TRUE(vibrate->SetParameters(&vp, sizeof vp));
  auto* shake = Attach<CModule_TempMotion_Shake>(object, 5);
  const SShakeParams sp{TEMPMOTION_FINISH, 1, 33, -8, 12, 600, 6, 1};
  ASSERT_TRUE(shake->SetParameters(&sp, sizeof sp));
  ASSERT_EQ(Move(object, 1, 40, -20, 800), S_OK);
  CTestSet* set = new CTestSet(setId);
  // The set is added after the preset that names it, which works because the preset finds its set
  // by id.
  ASSERT_EQ(manager.AddPresetModuleSet(set), S_OK);
  ASSERT_NE(set->AttachModule(1, manager.CreateModule(CModule_Filter_Color::kType)), nullptr);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());  // every picture holds its place in the image buffer

  std::vector<BYTE> scene;
  ASSERT_EQ(manager.SaveState(&scene), S_OK);
  ASSERT_EQ(StartManager(&second, &secondBuffer), S_OK);
  ASSERT_EQ(second.RestoreState(&scene), S_OK);
  ASSERT_EQ(second.RestoreAllObjects(), S_OK);
  std::vector<BYTE> again;
  // No frame runs between restoring and saving again: a step would advance the motions and the
  // bytes could no longer match.
  ASSERT_EQ(second.SaveState(&again), S_OK);
  ASSERT_EQ(again.size(), scene.size());
  // The sizes were compared first, so the index stays inside both. The first difference ends the
  // test and names its byte.
  for (size_t i = 0; i < scene.size(); ++i) ASSERT_EQ(again[i], scene[i]) << "byte " << i;
  // Slots 1 to 5 and the motion in slot 11.
  EXPECT_EQ(second.FindObject(1)->GetModuleCount(), 6u);

  // The seed of the saved-scene fuzz target is written from here on request.
  if (const char* path = std::getenv("KP_WRITE_ADV_SCENE_SEED")) {
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(manager.WriteChunk(file), S_OK);
    CloseHandle(file);
  }
}

// --- colour backgrounds on the OpenGL device -------------------------------------------------------

class ColourBackgroundGLTest : public OpenGLScene {
 protected:
  void SetUp() override {
    OpenGLScene::SetUp();
    // A skip in the base SetUp returns only from that function too, so both outcomes are checked
    // before the device is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    // Black differs from both expected colours, so a pixel the plane does not cover counts as
    // wrong.
    g_Graphics.SetClearColor(0x000000);
  }
  void TearDown() override {
    // The virtual screen was created on the scene's device, so its target is released before the
    // base class takes that down.
    g_VFS.ReleaseTarget();
    OpenGLScene::TearDown();
  }
  // The RGB of every pixel of the next frame drawn into the virtual screen.
  std::vector<DWORD> DrawFrame() {
    std::vector<DWORD> pixels = DrawFrameIntoVirtualScreen();
    // Drops the top byte, so that the comparison is of colour alone.
    for (DWORD& pixel : pixels) pixel &= 0xFFFFFF;
    return pixels;
  }
};

TEST_F(ColourBackgroundGLTest, ColourPlanesFillTheScreen) {
  const struct {
    DWORD colour;  // 0x00BBGGRR
    DWORD rgb;     // as read back
  } rows[] = {{0x0000FF00u, 0x00FF00u}, {0x000000FFu, 0xFF0000u}};
  for (const auto& row : rows) {
    // The second round uses id 1 again while the first background still exists. The call must
    // succeed and the new colour must be the one drawn.
    ASSERT_EQ(CreateBgObject(&manager, 1, 0, 0, 1, row.colour), S_OK);
    CObject* bg = manager.FindObject(1);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->GetObjectName(), "bg-1");
    EXPECT_EQ(bg->GetWidth(), 1024);
    EXPECT_EQ(bg->GetHeight(), 576);
    ASSERT_TRUE(Frame());
    const std::vector<DWORD> pixels = DrawFrame();
    ASSERT_EQ(pixels.size(), 1024u * 576u);
    const size_t wrong = static_cast<size_t>(
        std::count_if(pixels.begin(), pixels.end(), [&](DWORD p) { return p != row.rgb; }));
    EXPECT_EQ(wrong, 0u) << std::hex << "first pixel " << pixels[0];
  }
}

}  // namespace
