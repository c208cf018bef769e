// Developer test tasks that no game path creates; the demo program runs them:
// - the model test (CHobotanTestWork): a skinned-mesh task on the model
//   "tiny_4anim_.x" of "model.vpak", playing its animation set 1 once loaded;
// - the 3D fade test (TWork_CTest3D): one picture drawn as a quad that, once
//   bit 16 of its flag word is set, fades in over 2000 ms and out over 2000 ms.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/Test/DlgFrame.h"
#include "Game/hobotanutility/Hob4agMTTextureLoader.h"
#include "win32/Win32Types.h"

constexpr char kModelTestArchive[] = "model.vpak";
constexpr char kModelTestXFile[] = "tiny_4anim_.x";
constexpr DWORD kModelTestMeshOptions = 544;
constexpr DWORD kModelTestAnimationSet = 1;

class CHobotanTestWork : public ITaskWork {
 public:
  const char* GetName() const override { return "CHobotanTestWork"; }
  CTaskInfo* mesh = nullptr;  // the skinned-mesh task
};

// Creates the model test under parent. E_FAIL when the task cannot be made.
HRESULT CreateHobotanTestTask(CTaskInfo** slot, CTaskInfo* parent);

// Sprite values of the 3D fade test's quad.
class CSpriteFactor {
 public:
  CSpriteFactor(INT position, INT offset) : m_position(position), m_offset(offset) {}
  const char* GetName() const { return "SpriteFactor"; }

  // Starts a fade in and out, each over duration ms, from now.
  void StartFade(DWORD now, DWORD duration);
  // The alpha at now: fading in, then out; false once both have run (alpha 0).
  bool StepFade(DWORD now);
  // The quad of the texture's edge at the sum of the position values.
  HRESULT Draw(CTexture* texture, UINT edge) const;

  INT Left() const { return m_position + m_offset; }
  BYTE GetAlpha() const { return m_alpha; }

 private:
  INT m_position;
  INT m_offset;
  float m_rotation = 0.0f;
  float m_scale = 0.0f;  // added to 1
  BYTE m_alpha = 255;
  DWORD m_fadeStart = 0;
  DWORD m_fadeDuration = 0;
};

constexpr DWORD kTest3DFadeFlag = 0x10000;
constexpr DWORD kTest3DFadeDuration = 2000;

class TWork_CTest3D : public ITaskWork {
 public:
  TWork_CTest3D() = default;
  // Releases the three interfaces and the texture list.
  ~TWork_CTest3D() override;
  const char* GetName() const override { return "Test3D.Yj"; }

  CHob4agMTTextureLoader textures;
  CDlgframe dialog;
  IDirect3DTexture9* interfaces[3] = {};
  DWORD flags = 0;
  CSpriteFactor sprite{256, 128};
};

// Creates the 3D fade test under parent with picture `index` of the container
// in the archive; set kTest3DFadeFlag in its flags to start the fade.
HRESULT CreateTest3DTask(CTaskInfo** slot, CTaskInfo* parent, const char* archive,
                         const char* container, INT index);
