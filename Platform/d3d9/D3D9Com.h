// The small piece of the component-object shape that the device interfaces share:
// GUID, and the reference-counted base with AddRef/Release.
// Guarded so that another family of the platform layer may define the same types first.
#pragma once

#include "win32/Win32Types.h"

#ifndef KP_DEFINED_GUID
#define KP_DEFINED_GUID
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
typedef const GUID& REFGUID;
typedef GUID IID;
typedef const IID& REFIID;
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
#endif

#ifndef KP_DEFINED_IUNKNOWN
#define KP_DEFINED_IUNKNOWN
// Reference-counted object base. Release returns the count left; the object is
// destroyed when it reaches 0.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
#endif

#ifndef KP_DEFINED_PALETTEENTRY
#define KP_DEFINED_PALETTEENTRY
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
#endif

#ifndef KP_DEFINED_HMONITOR
#define KP_DEFINED_HMONITOR
struct HMONITOR__;
typedef HMONITOR__* HMONITOR;
#endif

#ifndef E_NOINTERFACE
#define E_NOINTERFACE MAKE_HRESULT_VALUE(0x80004002)
#endif
