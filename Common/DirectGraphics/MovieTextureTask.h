// The movie texture task: plays one movie of the HD data folder into a
// texture and draws it over the whole 1024x576 screen at its draw priority,
// with a constant alpha, optional fades and looping, and an optional still
// picture that stands in for it in screen captures and carries its mosaic
// areas. The adventure part keeps two of them in two slots, drives them from
// script commands and keeps them in its slot saves (section below).
#pragma once

#include "Common/DirectGraphics/Texture.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Lib/user/gaf004/MosaicArea.h"
#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

class CGraphics;
class CMovieRender;

// Flag bits of the work.
enum : DWORD {
  MOVIE_TEXTURE_OPENED = 0x1,
  MOVIE_TEXTURE_PLAY_REQUESTED = 0x2,
  MOVIE_TEXTURE_PLAYING = 0x4,
  MOVIE_TEXTURE_STOPPING = 0x8,
  MOVIE_TEXTURE_FADING = 0x10,
  MOVIE_TEXTURE_SEPARATE = 0x20000000u,
  MOVIE_TEXTURE_START_AT_END = 0x40000000u,
  MOVIE_TEXTURE_LOOPING = 0x80000000u,
};

// The longest movie file name (bytes, without the terminator).
constexpr size_t kMovieTextureNameMax = 24;
// The movie texture slots of the adventure part.
constexpr DWORD kMovieTextureSlotCount = 2;

class TWork_CMovieTexture {
 public:
  TWork_CMovieTexture() = default;
  virtual ~TWork_CMovieTexture();
  virtual const char* GetName() const { return "TWork_CMovieTexture"; }
  TWork_CMovieTexture(const TWork_CMovieTexture&) = delete;
  TWork_CMovieTexture& operator=(const TWork_CMovieTexture&) = delete;

  // Every flag but the looping bit, which only MovieTextureStart changes.
  void SetFlags(DWORD bits) { m_flags |= bits & ~MOVIE_TEXTURE_LOOPING; }
  void ClearFlags(DWORD bits) { m_flags &= ~(bits & ~MOVIE_TEXTURE_LOOPING); }
  bool HasFlags(DWORD bits) const { return (m_flags & bits) != 0; }

  DWORD m_flags = 0;
  CGraphics* m_graphics = nullptr;
  CMovieRender* m_player = nullptr;
  CVTexture* m_videoTexture = nullptr;
  CSTexture* m_systemTexture = nullptr;
  LONGLONG m_lastFrame = -1;
  char m_name[kMovieTextureNameMax + 1] = {};
  INT m_stillNumber = 0;
  bool m_finished = false;
  DWORD m_loopsLeft = 0;
  DWORD m_fadeDuration = 0;
  INT m_fade[4] = {};  // duration, start time, from level, to level
  INT m_level = 0;
  BYTE m_alpha = 0;
  IDirect3DPixelShader9* m_shader = nullptr;
  DWORD m_uploads = 0;          // frames uploaded into the video texture
  LONGLONG m_lastRendered = 0;  // frames the renderer had copied at the last upload
};

class CMovieTextureTask : public CTaskInfo {
 public:
  CMovieTextureTask();
  ~CMovieTextureTask() override;

  // Runs the sub-nodes: the ones linked since the last run join the active
  // ring in priority order, then the active ones run in order.
  TaskResult OnMove() override;
  // Links a sub-node into the pending ring (it runs from the next run on).
  void LinkNode(CTaskNode* node);

  // Lets go of what an earlier open left, for an open into the same task:
  // the player (its graph stopped and released), the textures, the still
  // picture and its areas, the separate priority and the running sub-nodes;
  // the work is again as a new task's (its graphics object and shader kept)
  // and the task is hidden.
  void ReleaseMovie();

  TWork_CMovieTexture& Work() { return m_work; }
  const TWork_CMovieTexture& Work() const { return m_work; }
  CTaskNode* MediaNode() { return &m_media; }
  CTaskNode* FadeNode() { return &m_fade; }
  DWORD GetSeparatePriority() const { return m_separatePriority; }
  void SetSeparatePriority(DWORD priority) { m_separatePriority = priority; }
  CTaskInfo* GetSeparateTask() const { return m_separateTask; }
  CEsMosaicArea& StillMosaic() { return m_stillMosaic; }
  CVTexture* GetStillVideoTexture() const { return m_stillVideo; }

 private:
  friend HRESULT MovieTextureLoadStill(CMovieTextureTask* task);
  friend void AttachMovieTextureSeparatePriority(CTaskInfo* task, INT priority);
  friend void DetachMovieTextureSeparatePriority(CTaskInfo* task);
  friend TaskResult MovieTextureReleaseProc(CTaskInfo* task);

  CTaskNode m_pending;
  CTaskNode m_active;
  CTaskNode m_media;
  CTaskNode m_fade;
  // The separate-priority node: a helper task in the root's move ring that
  // draws this task at its own priority.
  CTaskInfo* m_separateTask;
  DWORD m_separatePriority;
  CEsMosaicArea m_stillMosaic;
  TWork_CMovieTexture m_work;
  CVTexture* m_stillVideo;
  CSTexture m_stillSystem;
};

// A game-global record of the movie textures read from a slot save (key 7).
class CGW_MovieTexture : public IGlobalWork {
 public:
  static constexpr DWORD kKey = GLOBAL_WORK_MOVIE_TEXTURE;
  DWORD GetKey() const override { return kKey; }

  struct Entry {
    INT drawPriority = 0;
    INT separatePriority = 0;
    BYTE playing = 0;
    BYTE looping = 0;
    BYTE separate = 0;
    BYTE alpha = 0;
    char name[28] = {};
    INT stillNumber = 0;
  };
  Entry entries[kMovieTextureSlotCount];
};

// True when the name may be opened: 1 to 24 bytes, naming a file inside the
// HD data folder (no drive, no leading separator, no ".." component).
bool IsMovieTextureNameAllowed(const char* name);

// --- script-side operations --------------------------------------------------------

HRESULT CreateMovieTextureTask(CTaskInfo** slot, CTaskInfo* anchor, const char* name,
                               INT drawPriority, bool separate, INT separatePriority,
                               INT stillNumber);
// -1 not opened; 0 already playing or asked to; 1 started.
INT PlayMovieTexture(CTaskInfo* task, DWORD fadeMs, bool loop, DWORD alpha);
// -1 not playing; 0 already stopping; 1 stopping.
INT StopMovieTexture(CTaskInfo* task, DWORD fadeMs);
bool IsMovieTextureOpened(CTaskInfo* task);
bool IsMovieTextureFinished(CTaskInfo* task);
// True for a null or inactive task, or a finished movie (whose task is then stopped).
bool WaitMovieTextureFinished(CTaskInfo* task);
bool MovieTextureHasStill(CTaskInfo* task);
// An active movie texture task asked to play a movie that has not finished.
bool IsMovieTextureTaskActive(CTaskInfo* task);
void AttachMovieTextureSeparatePriority(CTaskInfo* task, INT priority);
void DetachMovieTextureSeparatePriority(CTaskInfo* task);
// Shows the task at the draw priority (and moves it there); hides it.
void ShowMovieTexture(CTaskInfo* task, DWORD drawPriority);
void HideMovieTexture(CTaskInfo* task);
// The movie texture task of a task, or null.
CMovieTextureTask* AsMovieTextureTask(CTaskInfo* task);

// The start of a play: loop, alpha, optional fade-in, optionally from the end.
void MovieTextureStart(CMovieTextureTask* task, DWORD fadeMs, bool loop, bool startAtEnd,
                       DWORD alpha);
HRESULT MovieTextureLoadStill(CMovieTextureTask* task);

// Task hooks.
TaskResult MovieTextureMove(CTaskInfo* task);
TaskResult MovieTextureDraw(CTaskInfo* task);
INT_PTR MovieTextureNotify(CTaskInfo* task, DWORD code, INT_PTR argument);
TaskResult MovieTextureReleaseProc(CTaskInfo* task);

// --- the slot save section ----------------------------------------------------------------

HRESULT SaveMovieTextureSection(CTaskInfo* slots[], DWORD slotCount, HANDLE file);
// Reads the section into a CGW_MovieTexture (key 7). A damaged section
// (CRC, a name that is too long or leaves the data folder) gives 0x8007049C
// and leaves no record behind.
HRESULT LoadMovieTextureSection(DWORD slotCount, HANDLE file);
HRESULT CreateMovieTexturesFromSave(CTaskInfo* slots[], CTaskInfo* anchor);
bool AreRestoredMovieTexturesOpening(CTaskInfo* slots[], DWORD count);
void ResumeMovieTexturesFromSave(CTaskInfo* slots[], DWORD count);
