// The task controller's device: the graphics object and its virtual-screen
// captures, and the mosaic-area lists the controller keeps its dirty areas in.
#pragma once

#include "Common/TaskSystem/TaskControllerServices.h"

class CGraphics;

class CGraphicsTaskDevice final : public ITaskControllerDevice {
 public:
  // The graphics object is not owned.
  explicit CGraphicsTaskDevice(CGraphics* graphics) : m_graphics(graphics) {}

  bool HasDevice() override;
  void PrepareDraw() override;
  HRESULT CopyScreenToTexture(CTexture* texture) override;
  HRESULT CopyScreenToSurface(CSurface* surface) override;
  HRESULT TestCooperativeLevel() override;
  HRESULT RestoreDevice() override;
  bool IsDeviceLost() override;
  void ClearResetFlag() override;
  bool IsReleaseRequested() override;
  HRESULT ProcessReleaseRequests() override;
  CEsMosaicArea* CreateDirtyArea(UINT capacity, INT width, INT height) override;
  void ClearDirtyArea(CEsMosaicArea* area) override;
  int CopyDirtyArea(CEsMosaicArea* destination, const CEsMosaicArea* source) override;
  void DestroyDirtyArea(CEsMosaicArea* area) override;

 private:
  CGraphics* m_graphics;
};
