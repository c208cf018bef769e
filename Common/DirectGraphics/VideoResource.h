// The device-lost lifecycle shared by the video-memory textures and surfaces that
// the graphics object owns: the Direct3D object is dropped when the device is lost,
// re-created and refilled after the reset (in creation order), and dropped at the
// next frame when a temporary release is asked for. Each step runs under the
// object's lock; what differs between textures and surfaces are three hooks.
#pragma once

#include "Common/DirectGraphics/ObjectLock.h"
#include "Lib/app/Log.h"
#include "d3d9/D3D9.h"

class CGraphics;

class CVideoResource {
 public:
  virtual ~CVideoResource() = default;
  CVideoResource(const CVideoResource&) = delete;
  CVideoResource& operator=(const CVideoResource&) = delete;

  // Device loss: drops the Direct3D object unless it is temporarily released.
  bool OnDeviceLost();
  // After the reset: resolves the format setting again, then re-creates and
  // refills the object unless it is temporarily released.
  bool OnDeviceReset();
  // A requested temporary release, made at the next frame.
  HRESULT ReleaseNow();

  bool IsReleased() const { return m_released; }
  bool IsReleaseRequested() const { return m_releaseRequested; }
  CGraphics* GetGraphics() const { return m_graphics; }
  INT GetFormatSetting() const { return m_formatSetting; }

 protected:
  explicit CVideoResource(kp::graphics::CObjectLock* lock) : m_objectLock(lock) {}

  // Creation by the graphics object: under the object lock, create (given the
  // format the setting resolves to); whatever the result, the resource is bound
  // to the graphics object with its marks clear and the setting kept.
  template <class Resolve, class Create>
  HRESULT CreateBound(CGraphics* graphics, INT formatSetting, Resolve&& resolve, Create&& create) {
    if (!graphics) {
      LOG_ERROR_HERE();
      return E_INVALIDARG;
    }
    const D3DFORMAT format = resolve(graphics, formatSetting);
    kp::graphics::CScopedObjectLock lock(m_objectLock, KP_HERE);
    if (!lock.IsHeld()) return kp::graphics::LockFailureResult();
    HRESULT hr = create(format);
    if (FAILED(hr)) LOG_HR(hr);
    m_graphics = graphics;
    m_released = false;
    m_releaseRequested = false;
    m_formatSetting = formatSetting;
    return hr;
  }
  // Forgets the graphics object, the marks and the setting; false when the
  // object lock cannot be taken.
  bool Unbind();

  // Releases the Direct3D object, keeping the recorded parameters.
  virtual void Drop() = 0;
  // Records the format the setting resolves to now.
  virtual void ResolveFormat(INT setting) = 0;
  // Re-creates the Direct3D object, then refills it.
  virtual HRESULT Restore() = 0;

  CGraphics* m_graphics = nullptr;
  bool m_released = false;
  bool m_releaseRequested = false;
  INT m_formatSetting = 0;

 private:
  kp::graphics::CObjectLock* m_objectLock;
};
