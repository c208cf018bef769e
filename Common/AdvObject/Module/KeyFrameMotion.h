// "Animation-KeyFrameMotion" (type 103): drives its object's own placement
// (offset, position, scale, rotation, opacity, cell) along a list of keys
// played by a key-frame sequencer; the values stay after the motion ends. The
// scenario's motion commands put it into the motion slots 11 to 20.
#pragma once

#include <memory>

#include "Common/AdvObject/Module.h"
#include "Common/AnimationControl/KeyFrameSequence.h"
#include "Common/AnimationControl/KeyFrameSequencer.h"

namespace AdvObject {

// Interpolation kinds of a group.
enum : BYTE {
  KEYFRAME_KIND_HOLD = 0,
  KEYFRAME_KIND_NEAREST = 1,
  KEYFRAME_KIND_LINEAR = 2,
  KEYFRAME_KIND_HERMITE = 3,
};

// Option bits.
enum : DWORD {
  KFMOTION_REPEAT_MASK = 0x3,  // 0 once, 1 restart, 2 loop, 3 as 0
  KFMOTION_CELL = 0x10,
  KFMOTION_OFFSET = 0x20,
  KFMOTION_POSITION = 0x40,
  KFMOTION_SCALE = 0x80,
  KFMOTION_ROTATION = 0x100,
  KFMOTION_OPACITY = 0x200,
  KFMOTION_STARTED = 0x1000,   // key 0 and the base values have been taken
  KFMOTION_RELATIVE = 0x2000,  // key values are added to the base values
  KFMOTION_REQUEST = 0x80000000u,
};

// One key. Key 0's time is the length of the way back from the last key
// (played only by a looping motion); the others are positions in ms.
struct SKeyFrameMotionKey {
  INT32 time = 0;
  BYTE cell = 0;
  BYTE offsetKind = 0;
  BYTE positionKind = 0;
  BYTE scaleKind = 0;
  BYTE rotationKind = 0;
  BYTE opacityKind = 0;
  SHORT opacity = 0;
  INT32 offsetX = 0;
  INT32 offsetY = 0;
  INT32 positionX = 0;
  INT32 positionY = 0;
  INT32 scaleX = 0;
  INT32 scaleY = 0;
  INT32 rotation = 0;
};

// The base values a relative motion adds its keys to.
struct SKeyFrameMotionBase {
  INT32 offsetX = 0;
  INT32 offsetY = 0;
  INT32 positionX = 0;
  INT32 positionY = 0;
  INT32 scaleX = 0;
  INT32 scaleY = 0;
  INT32 rotation = 0;
  SHORT opacity = 0;
};

// The parameter record; the module copies the keys.
struct SKeyFrameMotionParams {
  WORD keyCount = 0;  // 1 to 30000
  DWORD option = 0;
  SKeyFrameMotionBase base;
  SKeyFrameMotionKey* keys = nullptr;
};

constexpr DWORD kMaxKeyFrameMotionKeys = 30000;

// The interpolation of a window of four keys (previous, current, next, after
// next) at t (16.16): each group with the next key's kind. Cell and kinds
// are not produced.
bool KeyFrameMotionInterpolate(void* out, const SKeyFrame* window, INT32 t, DWORD valueLength);

class CModule_Animation_KeyFrameMotion : public CModule {
 public:
  static constexpr BYTE kType = 103;

  CModule_Animation_KeyFrameMotion() = default;
  // Finishes first, so an attached motion leaves its object at its end.
  ~CModule_Animation_KeyFrameMotion() override;

  // 36 + keys × the bytes of the fields the option selects.
  DWORD GetStateSize() override;
  HRESULT LoadState(CSaveReadCursor& in) override;
  HRESULT SaveState(CSaveWriteBuffer& out) override;
  HRESULT Start() override;
  bool Describe(char* text, size_t size) override;
  BYTE GetTypeId() override { return kType; }
  const char* GetTypeName() override { return "Animation-KeyFrameMotion"; }
  DWORD GetCategory() override { return MODULE_CATEGORY_ANIMATION; }
  DWORD GetDirtyArea(RECT*) override { return MODULE_DIRTY_NONE; }
  bool SetParameters(const void* record, DWORD size) override;
  bool GetParameters(void* record, DWORD size) override;
  bool Step(DWORD elapsed) override;
  // A motion that could not start never runs.
  bool IsRunning() override { return m_sequencer.IsStarted() && !m_sequencer.IsFinished(); }
  bool Finish() override;

  DWORD GetOption() const { return m_params.option; }
  const SKeyFrameMotionBase& GetBase() const { return m_params.base; }
  WORD GetKeyCount() const { return m_params.keyCount; }
  const SKeyFrameMotionKey* GetKeys() const { return m_keys.get(); }

 private:
  DWORD KeySize() const;
  bool ApplyValues();

  SKeyFrameMotionParams m_params;  // keys: null; the module's own are m_keys
  std::unique_ptr<SKeyFrameMotionKey[]> m_keys;
  CKeyFrameSequence m_sequence;
  CKeyFrameSequencer m_sequencer;
};

}  // namespace AdvObject
