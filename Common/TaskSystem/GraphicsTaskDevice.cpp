/*
 * Forwards the task controller's drawing, capture and recovery calls to one graphics object, and
 * makes and frees dirty-area lists on the controller's behalf. The graphics object must exist for
 * as long as this device is used, as all but the dirty-area calls go through it. An area from
 * CreateDirtyArea belongs to the caller until it is passed to DestroyDirtyArea.
 */
#include "Common/TaskSystem/GraphicsTaskDevice.h"

#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Surface.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/gaf004/MosaicArea.h"

bool CGraphicsTaskDevice::HasDevice() { return m_graphics->GetDevice() != nullptr; }

void CGraphicsTaskDevice::PrepareDraw() {
  m_graphics->ApplyStateBlock();
  // Reset ahead of Clear, since Direct3D clears no further than the current viewport.
  m_graphics->ResetViewport();
  m_graphics->SetupTransforms();
  m_graphics->Clear();
}

HRESULT CGraphicsTaskDevice::CopyScreenToTexture(CTexture* texture) {
  return m_graphics->CaptureScreenToTexture(texture);
}

HRESULT CGraphicsTaskDevice::CopyScreenToSurface(CSurface* surface) {
  // A null surface is refused before GsGetD3DObject has to look into it.
  KP_FAIL_IF(!surface, E_INVALIDARG);
  return m_graphics->CaptureScreenToSurface(GsGetD3DObject(surface));
}

HRESULT CGraphicsTaskDevice::TestCooperativeLevel() { return m_graphics->TestCooperativeLevel(); }
HRESULT CGraphicsTaskDevice::RestoreDevice() { return m_graphics->RestoreDevice(true); }
bool CGraphicsTaskDevice::IsDeviceLost() { return m_graphics->IsDeviceLost(); }
void CGraphicsTaskDevice::ClearResetFlag() { m_graphics->ClearResetFlag(); }
bool CGraphicsTaskDevice::IsReleaseRequested() { return m_graphics->IsReleaseRequested(); }
HRESULT CGraphicsTaskDevice::ProcessReleaseRequests() {
  return m_graphics->ProcessReleaseRequests();
}

CEsMosaicArea* CGraphicsTaskDevice::CreateDirtyArea(UINT capacity, INT width, INT height) {
  CEsMosaicArea* area = new (std::nothrow) CEsMosaicArea();
  KP_FAIL_IF_MSG(!area, nullptr, "no memory for the dirty areas");
  const int code = area->Create(capacity, width, height);
  // Create answers 0 on success; after another code the half-made object is deleted, so the caller
  // gets a finished area or null.
  if (code != 0) {
    LOG_ERROR("the dirty areas could not be made : code=%d", code);
    delete area;
    return nullptr;
  }
  return area;
}

void CGraphicsTaskDevice::ClearDirtyArea(CEsMosaicArea* area) {
  if (area) area->Clear();
}

int CGraphicsTaskDevice::CopyDirtyArea(CEsMosaicArea* destination, const CEsMosaicArea* source) {
  KP_FAIL_IF(!destination || !source, 3);
  return destination->CopyFrom(source, nullptr);
}

void CGraphicsTaskDevice::DestroyDirtyArea(CEsMosaicArea* area) {
  if (!area) return;
  area->Destroy();
  delete area;
}
