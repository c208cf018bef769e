// What the task controller needs of the graphics device and of the UI root
// control. Start-up wires them to the graphics object and the widget system's
// root control; tests give doubles.
#pragma once

#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

class CTexture;
class CSurface;
class CEsMosaicArea;

// The graphics device as the controller drives it. Every call is made on the
// main thread.
class ITaskControllerDevice {
 public:
  virtual ~ITaskControllerDevice() = default;

  // The graphics object holds a Direct3D device.
  virtual bool HasDevice() = 0;
  // Before a draw pass: apply the saved state block, reset the viewport, set
  // up the 2D transforms and clear the render target.
  virtual void PrepareDraw() = 0;
  // Copies the drawn screen into level 0 of the texture.
  virtual HRESULT CopyScreenToTexture(CTexture* texture) = 0;
  // Copies the drawn screen into the surface's Direct3D surface.
  virtual HRESULT CopyScreenToSurface(CSurface* surface) = 0;
  // S_OK while the device is usable; sets or clears the device-lost flag.
  virtual HRESULT TestCooperativeLevel() = 0;
  // Resets a lost device in the current window mode when it can be reset (the
  // device-lost and device-reset callbacks run around the reset); S_OK when
  // there is no device or it is still lost.
  virtual HRESULT RestoreDevice() = 0;
  virtual bool IsDeviceLost() = 0;
  virtual void ClearResetFlag() = 0;
  virtual bool IsReleaseRequested() = 0;
  virtual HRESULT ProcessReleaseRequests() = 0;

  // The controller's dirty-area list: a mosaic-area list with a pool of
  // capacity rectangles over width x height; null on failure (logged).
  virtual CEsMosaicArea* CreateDirtyArea(UINT capacity, INT width, INT height) = 0;
  virtual void ClearDirtyArea(CEsMosaicArea* area) = 0;
  // Replaces destination's contents with source's rectangles; 0 on success.
  virtual int CopyDirtyArea(CEsMosaicArea* destination, const CEsMosaicArea* source) = 0;
  virtual void DestroyDirtyArea(CEsMosaicArea* area) = 0;

  // The pause between two restore attempts while the device stays lost.
  virtual void SleepBeforeRetry(DWORD milliseconds) { Sleep(milliseconds); }
};

// The widget system's root control as the controller drives it.
class IUiRootControl {
 public:
  virtual ~IUiRootControl() = default;
  // The per-frame input step (the frame's mouse, key and wheel input), once
  // per frame before the move pass; its result is not used.
  virtual void Update() = 0;
  // An interrupting root became the root: items of the lower layer stop
  // taking input.
  virtual void PushInputLayer() = 0;
  // The interrupting root ended.
  virtual void PopInputLayer() = 0;
};

// Called when the root task changes, so that the next clock step does not
// include the change (the frame clock's reset request).
typedef void (*TaskClockResetFunc)();
