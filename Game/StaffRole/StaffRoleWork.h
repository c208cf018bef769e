// The staff roll itself: its picture slots loaded on the worker thread, the
// states from start to the fade to black, the skip rules, the placing of the
// lines as time passes, the interpolated backgrounds, and the drawing of one
// frame (backgrounds, a dim additive reflection of the lines on a tilted drum,
// the lines flat over it, the fade).
#pragma once

#include "Common/AnimationControl/KeyFrameSequence.h"
#include "Common/AnimationControl/KeyFrameSequencer.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Game/StaffRole/StaffResources.h"
#include "Lib/app/File.h"
#include "win32/Win32Types.h"

// One picture slot.
struct CSRImage {
  DWORD job = 0xFFFFFFFFu;  // load job, -1 none
  CSTexture* system = nullptr;
  UINT size[2] = {0, 0};  // the picture's width and height
  CVTexture* video = nullptr;
  bool used = false;  // drawn since the last move pass
  CArchiveReader* reader = nullptr;

  CSRImage() = default;
  ~CSRImage() { Release(); }
  CSRImage(const CSRImage&) = delete;
  CSRImage& operator=(const CSRImage&) = delete;

  bool IsPending() const { return job != 0xFFFFFFFFu; }
  bool HasPicture() const;
  // Cancels the job, frees the video and system textures.
  void Release();
  void ReleaseVideo();
};

// Where a line is drawn this frame and the rectangle of its picture.
struct SStaffRoleLinePlace {
  float x = 0, y = 0;
  RECT src{};
  INT32 slot = 0;
};

// The scroll geometry fixed at initialisation.
struct SStaffRoleGeometry {
  double totalLength = 0;
  INT32 startY = 0;
};

// E_INVALIDARG for a scroll time of 0 or equal enter and leave times (the
// layout would divide by zero); both values stay 0 without lines.
HRESULT ComputeStaffRoleGeometry(const SStaffRoleDef& def, SStaffRoleGeometry* out);
// Places every line for the time since the start.
void PlaceStaffRoleLines(const SStaffRoleDef& def, const SStaffRoleGeometry& geometry,
                         DWORD elapsed, SStaffRoleLinePlace* places);
// The key-frame interpolation of the backgrounds: positions and alphas by
// FixedMulAdd16 between the current and the next key, pictures and length
// from the current one.
bool InterpolateStaffRoleKey(void* out, const SKeyFrame* window, INT32 t, DWORD valueLength);

// The reflection of a line at height y: its angle on the drum in degrees,
// false when the line lies outside the screen's range (-25..10 degrees).
bool StaffRoleReflectionAngle(float y, float* degrees);
// The vertex colour (0xAARRGGBB) at that angle.
DWORD StaffRoleReflectionColour(float degrees);
struct SStaffRoleReflectVertex {
  float x, y, z;
  DWORD colour;
  float u, v;
};
constexpr DWORD kStaffRoleReflectFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// The six vertices of a line's quad, moved onto the drum (translated to
// z = -1728, then turned about the x axis by the angle).
void BuildStaffRoleReflection(const RECT& src, UINT edge, float degrees, DWORD colour,
                              SStaffRoleReflectVertex out[6]);

// Music of the roll (tests replace it; null restores the sound requests).
struct SStaffRoleMusic {
  HRESULT (*request)(INT32 operation, INT32 number, bool loop, INT32 fadeTime, INT32 volume);
  bool (*playing)(INT32 number);
};
void SetStaffRoleMusic(const SStaffRoleMusic* music);

class CTWork_StaffRole : public ITaskWork {
 public:
  enum EState : DWORD { kIdle = 0, kStart = 1, kScroll = 2, kFinish = 3, kFadeOut = 4 };
  static constexpr INT32 kScreenHeight = 576;

  CTWork_StaffRole() = default;
  ~CTWork_StaffRole() override;
  const char* GetName() const override { return "CTWork_StaffRole"; }

  // Sets the roll up on its task: slots, task procedures, lines, geometry,
  // picture loads, background key frames; state Start.
  HRESULT Init(CTaskInfo* task, DWORD rollIndex, const SStaffRolePictureSet& set);
  void ReleaseAll();

  TaskResult Move();
  TaskResult Draw();

  // For tests and the bench.
  DWORD GetState() const { return m_state; }
  DWORD GetElapsed() const { return m_elapsed; }
  DWORD GetFadeElapsed() const { return m_fadeElapsed; }
  BYTE GetSkip() const { return m_skip; }
  const SStaffRoleKey& GetBackground() const { return m_background; }
  const SStaffRoleLinePlace* GetLines() const { return m_lines; }
  const SStaffRoleGeometry& GetGeometry() const { return m_geometry; }
  const SStaffRolePictureSet& GetPictureSet() const { return m_set; }
  CSRImage* GetSlot(INT32 slot) {
    return slot >= 0 && slot < m_slotCount ? &m_images[slot] : nullptr;
  }
  // Finishes the slot's pending load and uploads its picture; marks it used.
  // False when it has nothing to draw.
  bool MakeReady(INT32 slot);

 private:
  HRESULT QueuePictures();
  HRESULT LoadPicture(INT32 slot, INT32 picture);
  HRESULT BuildKeyFrames();
  void AdvanceClock();
  void DecideSkip();
  void PlaceAndReadBackground();
  HRESULT RunState();
  void DrawBackground(INT32 picture, INT32 x, INT32 y, INT32 alpha);
  void DrawReflection();
  void DrawLines();

  CTaskInfo* m_task = nullptr;
  DWORD m_roll = 0;
  const SStaffRoleDef* m_def = nullptr;
  SStaffRolePictureSet m_set;
  CSRImage* m_images = nullptr;
  INT32 m_slotCount = 0;
  SStaffRoleLinePlace* m_lines = nullptr;
  SStaffRoleKey m_background{};
  DWORD m_state = kIdle;
  DWORD m_lastTime = 0;
  SStaffRoleGeometry m_geometry;
  CKeyFrameSequence m_sequence;
  CKeyFrameSequencer m_sequencer;
  SKeyFrameInput* m_keyInputs = nullptr;
  DWORD m_step = 0;  // the last clock step
  DWORD m_elapsed = 0;
  DWORD m_fadeElapsed = 0;
  BYTE m_skip = 0;
  DWORD m_drawMode = 0;
};

TaskResult StaffRoleMove(CTaskInfo* task);
TaskResult StaffRoleDraw(CTaskInfo* task);
