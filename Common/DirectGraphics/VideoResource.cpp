/*
 * Runs the lifecycle steps under the object lock; a step that cannot take it ends before changing
 * any state, and the released mark decides whether a device reset re-creates the object.
 */
#include "Common/DirectGraphics/VideoResource.h"

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Lib/app/Guard.h"

using kp::graphics::CScopedObjectLock;
using kp::graphics::LockFailureResult;

bool CVideoResource::OnDeviceLost() {
  CScopedObjectLock lock(m_objectLock, KP_HERE);
  if (!lock.IsHeld()) return false;
  // Dropping here leaves m_released false, which is how OnDeviceReset knows to restore the object.
  if (m_graphics && !m_released) Drop();
  return true;
}

bool CVideoResource::OnDeviceReset() {
  CScopedObjectLock lock(m_objectLock, KP_HERE);
  if (!lock.IsHeld()) return false;
  if (!m_graphics) return true;
  ResolveFormat(m_formatSetting);
  if (m_released) return true;  // stays released until restored on request
  KP_FAIL_IF_FAILED(Restore(), false);
  return true;
}

HRESULT CVideoResource::ReleaseNow() {
  CScopedObjectLock lock(m_objectLock, KP_HERE);
  if (!lock.IsHeld()) return LockFailureResult();
  if (!m_released) {
    Drop();
    m_released = true;
    m_releaseRequested = false;
  }
  return S_OK;
}

bool CVideoResource::Unbind() {
  CScopedObjectLock lock(m_objectLock, KP_HERE);
  if (!lock.IsHeld()) return false;
  // Once m_graphics is null, OnDeviceLost and OnDeviceReset return true without touching the
  // object.
  m_graphics = nullptr;
  m_released = false;
  m_releaseRequested = false;
  m_formatSetting = 0;
  return true;
}
