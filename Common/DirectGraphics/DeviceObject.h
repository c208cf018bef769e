// The Direct3D object of a texture or a surface under the object's own lock. The
// lock's event lives from the creation to the release; a default-pool object is
// dropped for a device loss with its recorded parameters kept, and made again
// from them. CTexture and CSurface supply the recorded parameters.
#pragma once

#include "Common/DebugHierarchy/DebugHierarchy.h"
#include "Common/DirectGraphics/ObjectLock.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "d3d9/D3D9.h"

template <class Object>
class CDeviceObject : public virtual CDebugHierarchy {
 public:
  ~CDeviceObject() override {
    ReleaseObject();
    m_section->RemoveInstance();
  }
  CDeviceObject(const CDeviceObject&) = delete;
  CDeviceObject& operator=(const CDeviceObject&) = delete;

  // Releases the Direct3D object and forgets every recorded parameter; the
  // object can be created again.
  virtual void Release() {
    kp::graphics::CScopedObjectLock lock(&m_lock, KP_HERE);
    if (!lock.IsHeld()) return;
    DropObject();
    m_format = D3DFMT_UNKNOWN;
    m_pool = D3DPOOL_DEFAULT;
    ForgetRecord();
    m_lock.Close();
  }
  // Releases a default-pool object for a device loss, keeping the recorded
  // parameters. Always true (false only when the lock cannot be taken).
  virtual bool ReleaseDeviceObject(IDirect3DDevice9*) {
    kp::graphics::CScopedObjectLock lock(&m_lock, KP_HERE);
    if (!lock.IsHeld()) return false;
    if (IsCreated() && m_pool == D3DPOOL_DEFAULT) DropObject();
    return true;
  }
  // Re-creates a dropped object from the recorded parameters.
  virtual bool RecreateDeviceObject(IDirect3DDevice9* device) {
    kp::graphics::CScopedObjectLock lock(&m_lock, KP_HERE);
    if (!lock.IsHeld()) return false;
    if (!IsCreated() || m_object) return true;
    KP_FAIL_IF_FAILED(CreateFromRecord(device), false);
    return true;
  }

  D3DFORMAT GetFormat() const { return m_format; }
  D3DPOOL GetPool() const { return m_pool; }
  kp::graphics::CObjectLock* GetObjectLock() { return &m_lock; }

 protected:
  explicit CDeviceObject(kp::graphics::CSharedLockSection* section)
      : m_lock(section), m_section(section) {
    section->AddInstance();
  }

  // Whether the object was created (its recorded size is not 0).
  virtual bool IsCreated() const = 0;
  // Makes the object again from the recorded parameters.
  virtual HRESULT CreateFromRecord(IDirect3DDevice9* device) = 0;
  // Clears the recorded parameters beyond format and pool.
  virtual void ForgetRecord() = 0;

  // Creation: the class's own release, then under the lock the lock's event
  // (its owner the caller, so that the scoped lock taken before it existed frees
  // it) and the object.
  template <class Make>
  HRESULT CreateLocked(IDirect3DDevice9* device, Make&& make) {
    if (!device) {
      LOG_ERROR_HERE();
      return E_INVALIDARG;
    }
    Release();  // the class's own release
    kp::graphics::CScopedObjectLock lock(&m_lock, KP_HERE);
    if (!lock.IsHeld()) return kp::graphics::LockFailureResult();
    KP_RETURN_IF_FAILED(m_lock.CreateEvent());
    KP_RETURN_IF_FAILED(make());
    return S_OK;
  }
  // The guard of an operation on the object: under the lock, missing out
  // pointers give E_INVALIDARG and a missing object gives `missing`, each logged
  // as "error"; otherwise the answer of call().
  template <class Call>
  HRESULT OnObject(bool outsGiven, HRESULT missing, Call&& call) {
    kp::graphics::CScopedObjectLock lock(&m_lock, KP_HERE);
    if (!lock.IsHeld()) return kp::graphics::LockFailureResult();
    if (!outsGiven) {
      LOG_ERROR_HERE();
      return E_INVALIDARG;
    }
    if (!m_object) {
      LOG_ERROR_HERE();
      return missing;
    }
    return call();
  }
  // Keeps a newly made object, then describe() reads its description and records
  // it; when that fails the object is let go again, so that nothing half made
  // stays.
  template <class Describe>
  HRESULT Adopt(Object* made, Describe&& describe) {
    if (m_object) m_object->Release();
    m_object = made;
    HRESULT hr = describe();
    if (FAILED(hr)) {
      DropObject();
      return LOG_HR(hr);
    }
    return S_OK;
  }
  void DropObject() {
    if (m_object) {
      m_object->Release();
      m_object = nullptr;
    }
  }

  Object* m_object = nullptr;
  D3DFORMAT m_format = D3DFMT_UNKNOWN;
  D3DPOOL m_pool = D3DPOOL_DEFAULT;
  kp::graphics::CObjectLock m_lock;

 private:
  // Under the lock: the object goes and the lock's event is closed.
  void ReleaseObject() {
    kp::graphics::CScopedObjectLock lock(&m_lock, KP_HERE);
    if (!lock.IsHeld()) return;
    DropObject();
    m_lock.Close();
  }

  kp::graphics::CSharedLockSection* m_section;
};
