// The one transition manager: the video texture through which every screen
// transition draws its old picture, and the screen-size capture surface that
// transitions borrow, one at a time, in the frame in which they start.
#pragma once

#include <memory>

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Common/DirectGraphics/Texture.h"
#include "win32/Win32Types.h"

class CGraphics;
class CSTexture;
class CVSurface;
class CVTexture;
class TWork_ITransition;

class CTransManager : public virtual CDebugHierarchy {
 public:
  CTransManager();
  ~CTransManager() override;
  CTransManager(const CTransManager&) = delete;
  CTransManager& operator=(const CTransManager&) = delete;

  // 0 when a large enough picture texture exists already, 1 when both
  // resources were (re)made, a failure otherwise.
  HRESULT Create(CGraphics* graphics);
  void Release();

  // The shared capture surface for work (null when another work holds it).
  CVSurface* AcquireSharedSurface(TWork_ITransition* work);
  void ReleaseSharedSurface(TWork_ITransition* work);
  TWork_ITransition* GetSharedSurfaceOwner() const { return m_owner; }

  UINT GetTextureEdge() const;
  // The video texture showing source (uploaded when it showed another one).
  CVTexture* GetPictureTexture(CSTexture* source);

  // One released transition's system-memory picture is kept so that the next
  // first move need not make and clear a new one. It holds that transition's
  // capture in the rectangle copied (at its top-left corner) and transparent
  // black elsewhere: a picture is not written after its first move. Take
  // gives it, and that rectangle, when it has the edge and format asked for
  // (null otherwise); Keep unlinks it from the video texture and replaces the
  // one kept (it is dropped while the manager holds no resources).
  std::unique_ptr<CSTexture> TakeSparePicture(UINT edge, D3DFORMAT format, RECT* copied);
  void KeepSparePicture(std::unique_ptr<CSTexture> picture, const RECT& copied);

  // While no transition runs (none holds the capture surface or shows its
  // picture through the video texture), gives back what only a running one
  // needs: the spare picture, and the video texture's storage, released at the
  // next frame and made again from the picture of the next transition that
  // draws. A part that ends its transitions for good calls it.
  void ReleaseIdle();

 private:
  CVTexture* m_picture;
  CVSurface* m_shared;
  CGraphics* m_graphics;
  TWork_ITransition* m_owner;
  std::unique_ptr<CSTexture> m_spare;
  RECT m_spareCopied{0, 0, 0, 0};
};

extern CTransManager g_TransManager;

// Creates the manager's resources on the program's graphics object; start-up
// treats a failure as fatal.
HRESULT InitTransitionManager();
void ReleaseTransitionManager();
