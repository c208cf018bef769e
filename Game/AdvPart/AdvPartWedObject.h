// The wed object: the adventure's 3D scene on screen. Its task work owns the
// scene (a member "NAME.wed" of "o3d.arc"), a key-frame sub-animation of the
// camera, fog, bloom and fade, and the parameter record that keys and script
// commands change and the slot save keeps ("AdWO").
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/AdvPart/AdvObject3DSubAnimation.h"
#include "Game/ovantaUtility/RenderScene.h"
#include "win32/Win32Types.h"

#pragma pack(push, 1)
struct SWedObjectParams {
  DWORD backgroundColour;  // 0xAARRGGBB, kept and saved
  float eye[3];
  float lookAt[3];
  float fov;  // degrees, 0..180
  float nearZ;
  float farZ;
  DWORD fogColour;
  float fogStart;
  float fogEnd;
  INT32 bloomBlur;
  INT32 bloomPower;
  INT32 bloomShade;
  DWORD fadeColour;  // first component in bits 0-7
  BYTE fadeAlpha;
  BYTE spare[3];
};
#pragma pack(pop)
static_assert(sizeof(SWedObjectParams) == 72, "the parameter record");

struct SWedObjectCreateInfo {
  const char* sceneName;  // ".wed" is appended
  DWORD movePriority;
  DWORD drawPriority;
  DWORD_PTR capture[2];            // both set: the scene is flushed before the fade
  const SWedObjectParams* params;  // null: the defaults
};

// The parameters of a scene without a record: camera at (0, 0, 1000) looking
// at the origin, fov 45, range 50..40000, fog and bloom from the scene.
SWedObjectParams DefaultWedObjectParams(const SSceneEnvironment& environment);

class CTWork_AdvWedObject : public ITaskWork {
 public:
  enum : DWORD { STATE_CREATED, STATE_LOADING, STATE_READY, STATE_3, STATE_4, STATE_COUNT };

  CTWork_AdvWedObject();
  ~CTWork_AdvWedObject() override;
  const char* GetName() const override { return "CTWork_AdvWedObject"; }

  HRESULT Start(CTaskInfo* task, const SWedObjectCreateInfo* info);
  void Clear();
  HRESULT SetState(DWORD state);
  DWORD GetState() const { return m_state; }
  HRESULT Step(DWORD elapsedMs);
  HRESULT WaitForTextures();
  HRESULT ApplyAnimationKeys();
  HRESULT SetParams(const SWedObjectParams* params);
  HRESULT Play();
  HRESULT Stop();
  HRESULT LoadAnimation(const char* name, bool loop);
  HRESULT DrawScene();

  CRenderScene& Scene() { return m_scene; }
  AdvPart::CObject3DSubAnimation& Animation() { return m_animation; }
  const SWedObjectParams& Params() const { return m_params; }
  bool IsLoaded() const { return m_loaded != 0; }
  bool IsPlaying() const { return m_playing != 0; }
  BYTE GetAnimationKind() const { return m_animationKind; }

 private:
  CRenderScene m_scene;
  DWORD m_loaded;
  DWORD_PTR m_capture[2];
  DWORD m_state;
  AdvPart::CObject3DSubAnimation m_animation;
  BYTE m_playing;
  INT32 m_animationTime;
  SWedObjectParams m_params;
  BYTE m_bloom;
  BYTE m_fog;
  BYTE m_animationKind;
};

// Task-level operations; each fails with the work lookup's error (the
// queries give false) when the task has no wed-object work.
HRESULT CreateWedObjectTask(CTaskInfo** out, CTaskInfo* parent, const SWedObjectCreateInfo* info);
HRESULT WedObject_LoadAnimation(CTaskInfo* task, const char* name, bool loop);
HRESULT WedObject_PlayAnimation(CTaskInfo* task);
HRESULT WedObject_StopAnimation(CTaskInfo* task);
HRESULT WedObject_ClearAnimation(CTaskInfo* task);
bool WedObject_IsAnimationPlaying(CTaskInfo* task);
bool WedObject_IsAnimationLooping(CTaskInfo* task);
HRESULT WedObject_SetVisible(CTaskInfo* task, bool visible);
HRESULT WedObject_SetCameraFov(CTaskInfo* task, float fov);
HRESULT WedObject_SetCameraLookAt(CTaskInfo* task, float x, float y, float z);
HRESULT WedObject_SetCameraPosition(CTaskInfo* task, float x, float y, float z);
HRESULT WedObject_GetParams(CTaskInfo* task, SWedObjectParams* out);
// 1 while the textures load, 0 when done, or the loading error.
HRESULT WedObject_IsLoading(CTaskInfo* task);
HRESULT WedObject_WaitLoading(CTaskInfo* task);
HRESULT WedObject_UpdateTextures(CTaskInfo* task);
HRESULT WedObject_ReleaseTextures(CTaskInfo* task);

// The "AdWO" chunk: tag, 17 words, the fade alpha, CRC-16 (75 bytes).
constexpr DWORD kWedObjectChunkSize = 75;
HRESULT WriteWedObjectParams(HANDLE file, const SWedObjectParams* params);
HRESULT ReadWedObjectParams(HANDLE file, SWedObjectParams* params);

// Helpers of the key interpolation and the key values.
float LerpFloat(float a, float b, float t);
INT32 LerpIntScaled(INT32 a, INT32 b, float t);
void LogDebugLine(const char* text);
void ClampInt(INT32* value, INT32 low, INT32 high);
void ClampFloat(float* value, float low, float high);
