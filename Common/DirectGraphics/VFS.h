// The virtual screen: everything the game draws goes into a 1024x576 logical
// screen. While the virtual screen is in use (the default) that screen is a
// render-target texture (CVFS, one global instance); after the draw pass it is
// drawn as one textured quad into the back buffer, scaled and letterboxed so
// that the 16:9 picture keeps its shape in any window or screen. The same
// letterbox view maps window points back into logical coordinates.
//
// Settings: marker files in the install folder switch the virtual screen off
// ("DisableVFS") or turn the scaling filter of one window mode and direction
// off ("VFS_Wnd_ScaleDown_NONE", "VFS_Wnd_ScaleUp_NONE",
// "VFS_Full_ScaleDown_NONE", "VFS_Full_ScaleUP_NONE").
#pragma once

#include "Lib/app/LetterboxView.h"
#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

class CGraphics;

// One vertex of the virtual screen's quad (D3DFVF_XYZRHW | D3DFVF_TEX1).
struct SVfsVertex {
  float x, y, z, rhw;
  float u, v;
};
static_assert(sizeof(SVfsVertex) == 24, "the quad's vertices are drawn with stride 24");

// The logical screen (0, 0, 1024, 576) that scene objects and effects use.
extern const SViewRect ScreenRect;

class CVFS {
 public:
  static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_TEX1;

  CVFS();
  // The texture-stage set-up of the quad: stage 0 colour and alpha = the
  // texture. A derived screen may blend differently.
  virtual void SetTextureStage(IDirect3DDevice9* device);
  // Releases the saved render target, the surface and the texture.
  virtual ~CVFS();
  CVFS(const CVFS&) = delete;
  CVFS& operator=(const CVFS&) = delete;

  // Creates the render-target texture (one level, the format of the device's
  // current render target 0, default pool) and takes its level-0 surface. A
  // texture created before is released first. A failure to take the surface
  // is logged and S_OK still returned.
  HRESULT Create(IDirect3DDevice9* device, UINT width, UINT height);
  // Releases the surface and the texture (device lost, shut-down); S_OK.
  HRESULT ReleaseTarget();

  // Saves the device's render target 0 and makes the virtual screen the
  // render target. Without a texture S_OK and nothing done. While a saved
  // target is held (no EndRender since), it is kept.
  HRESULT BeginRender();
  // Restores the saved render target and takes its size as the viewport of
  // Draw. Without a texture or a saved target S_OK and nothing done; on
  // failure the saved target stays.
  HRESULT EndRender();

  // Draws the virtual screen into the current render target at (x, y),
  // width x height, with the given sampler filters, inside its own scene.
  HRESULT Draw(INT x, INT y, INT width, INT height, D3DTEXTUREFILTERTYPE minFilter,
               D3DTEXTUREFILTERTYPE magFilter);

  // The level-0 surface with a reference added; without one "error" and
  // 0x80070490.
  HRESULT GetSurface(IDirect3DSurface9** surface);

  IDirect3DTexture9* GetTexture() const { return m_texture; }
  bool HasTarget() const { return m_texture != nullptr; }
  bool IsRendering() const { return m_savedTarget != nullptr; }
  const D3DVIEWPORT9& GetViewport() const { return m_viewport; }

 protected:
  SVfsVertex m_quad[4];  // bottom-left, top-left, bottom-right, top-right
  D3DVIEWPORT9 m_viewport;
  IDirect3DTexture9* m_texture;
  IDirect3DSurface9* m_surface;
  IDirect3DSurface9* m_savedTarget;
  void* m_extra;  // for a derived screen
};

// The program's virtual screen.
extern CVFS g_VFS;

// Lets the graphics object see the global virtual screen (whether it is in
// use, and its surface for screen captures). Start-up calls it before the
// device is created.
void InstallVirtualScreen(CGraphics* graphics);

// --- Settings ---------------------------------------------------------------

bool IsVirtualScreenInUse();
void SetVirtualScreenInUse(bool inUse);
// The filters for scaling the virtual screen down (minification) and up
// (magnification) in window mode 0 (windowed) or 1 (full screen; any other
// mode too). D3DTEXF_LINEAR unless a marker file turned it off.
void GetVirtualScreenFilters(DWORD windowMode, D3DTEXTUREFILTERTYPE* minFilter,
                             D3DTEXTUREFILTERTYPE* magFilter);
void SetVirtualScreenFilters(DWORD windowMode, D3DTEXTUREFILTERTYPE minFilter,
                             D3DTEXTUREFILTERTYPE magFilter);
// Back to the defaults: in use, every filter D3DTEXF_LINEAR.
void ResetVirtualScreenSettings();
// Tests the five marker files in the install folder (a path ending with a
// backslash) and applies those that exist.
void ApplyVirtualScreenMarkerFiles(const char* installFolder);
