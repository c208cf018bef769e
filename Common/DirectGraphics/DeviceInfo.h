// What each display adapter offers the game: identifier, desktop format, the
// usable device types (HAL, REF) with their filters, shader versions and
// mipmaps, and per display format the texture formats usable as render
// targets. Also the display names of formats, pools, filters and device types.
#pragma once

#include <vector>

#include "d3d9/D3D9.h"
#include "win32/Win32Types.h"

// One display format and the render-target texture formats offered on it.
class CDeviceModeInfo {
 public:
  CDeviceModeInfo() = default;
  virtual ~CDeviceModeInfo() = default;
  CDeviceModeInfo(const CDeviceModeInfo&) = default;
  CDeviceModeInfo& operator=(const CDeviceModeInfo&) = default;

  D3DFORMAT GetDisplayFormat() const { return m_displayFormat; }
  void SetDisplayFormat(D3DFORMAT format) { m_displayFormat = format; }
  DWORD GetTextureFormatCount() const { return static_cast<DWORD>(m_textureFormats.size()); }
  // "error" and 0 when index is out of range.
  D3DFORMAT GetTextureFormat(DWORD index) const;
  // The index of the format, or -1.
  int FindTextureFormat(D3DFORMAT format) const;
  // The index of the existing entry, or of the newly appended one.
  int AddTextureFormat(D3DFORMAT format);

 private:
  D3DFORMAT m_displayFormat = D3DFMT_UNKNOWN;
  std::vector<D3DFORMAT> m_textureFormats;
};

// One adapter. Device types are addressed by number: 1 HAL, 2 REF; others are
// refused.
class CDeviceInfo {
 public:
  CDeviceInfo();
  virtual ~CDeviceInfo() = default;
  CDeviceInfo(const CDeviceInfo&) = default;
  CDeviceInfo& operator=(const CDeviceInfo&) = default;

  int GetAdapterOrdinal() const { return m_adapter; }
  const D3DADAPTER_IDENTIFIER9& GetIdentifier() const { return m_identifier; }
  // A null identifier zeroes the record.
  void SetIdentifier(int adapter, const D3DADAPTER_IDENTIFIER9* identifier);
  D3DFORMAT GetDesktopFormat() const { return m_desktopFormat; }
  void SetDesktopFormat(D3DFORMAT format) { m_desktopFormat = format; }

  bool IsHalUsable() const { return m_halUsable; }
  void SetHalUsable(bool usable) { m_halUsable = usable; }
  bool IsHardwareTnL() const { return m_hardwareTnL; }
  void SetHardwareTnL(bool on) { m_hardwareTnL = on; }
  bool IsRefUsable() const { return m_refUsable; }
  void SetRefUsable(bool usable) { m_refUsable = usable; }

  // A type other than 1 or 2 reads false and writes nothing.
  bool IsPixelShaderOK(DWORD deviceType) const;
  void SetPixelShaderOK(DWORD deviceType, bool ok);
  bool IsVertexShaderOK(DWORD deviceType) const;
  void SetVertexShaderOK(DWORD deviceType, bool ok);
  bool IsMipmapOK(DWORD deviceType) const;
  void SetMipmapOK(DWORD deviceType, bool ok);

  void SetHalFilterCaps(DWORD filterCaps, DWORD maxAnisotropy);
  void SetRefFilterCaps(DWORD filterCaps, DWORD maxAnisotropy);
  bool IsHalFilterSupported(DWORD filterIndex) const;
  bool IsRefFilterSupported(DWORD filterIndex) const;

  // 0 and "error" for another type.
  DWORD GetModeCount(DWORD deviceType) const;
  // The index of the display format, or -1 ("error" for another type).
  int FindDisplayFormat(DWORD deviceType, D3DFORMAT format) const;
  // The index of the existing entry, or of a new one with no texture formats;
  // "error" and -1 for another type.
  int AddDisplayFormat(DWORD deviceType, D3DFORMAT format);
  // "error" and null for another type or an index out of range.
  CDeviceModeInfo* GetModeInfo(DWORD deviceType, DWORD index);

 private:
  std::vector<CDeviceModeInfo>* ModesOf(DWORD deviceType);
  const std::vector<CDeviceModeInfo>* ModesOf(DWORD deviceType) const;

  std::vector<CDeviceModeInfo> m_halModes;
  std::vector<CDeviceModeInfo> m_refModes;
  int m_adapter;
  D3DADAPTER_IDENTIFIER9 m_identifier;
  bool m_halUsable;
  bool m_hardwareTnL;
  bool m_refUsable;
  D3DFORMAT m_desktopFormat;
  DWORD m_halFilterCaps;
  DWORD m_halMaxAnisotropy;
  DWORD m_refFilterCaps;
  DWORD m_refMaxAnisotropy;
  bool m_pixelShaderOK[2];
  bool m_vertexShaderOK[2];
  bool m_mipmapOK[2];
};

// Answers whether a device type with these capabilities is usable.
typedef bool (*DeviceCapsCheckCallback)(const D3DCAPS9* caps, DWORD_PTR data);

class CDeviceInfoList {
 public:
  CDeviceInfoList() = default;
  virtual ~CDeviceInfoList() = default;
  CDeviceInfoList(const CDeviceInfoList&) = delete;
  CDeviceInfoList& operator=(const CDeviceInfoList&) = delete;

  // Rebuilds the list from the adapters; adapters on which neither HAL nor
  // REF is usable are left out. The two words after d3d are not used. A null
  // callback takes every device type as usable. Always S_OK.
  HRESULT Build(IDirect3D9* d3d, DWORD unused1, DWORD unused2, DWORD minPixelShaderVersion,
                DWORD minVertexShaderVersion, DeviceCapsCheckCallback check,
                DWORD_PTR callbackData);

  DWORD GetCount() const { return static_cast<DWORD>(m_devices.size()); }
  // "error" and null when index is not below the count.
  CDeviceInfo* GetDevice(DWORD index);
  // The first entry whose identifier's DeviceIdentifier equals the GUID.
  CDeviceInfo* FindByDeviceIdentifier(const GUID* id);

 private:
  std::vector<CDeviceInfo> m_devices;
};

extern CDeviceInfoList g_DeviceInfoList;

// Filter index 0 none, 1 bilinear, 2..6 anisotropic x2..x32.
bool IsFilterSupported(DWORD filterIndex, DWORD textureFilterCaps, DWORD maxAnisotropy);

const char* GetFilterName(DWORD filterIndex);
const char* GetFormatName(D3DFORMAT format);
const char* GetPoolName(D3DPOOL pool);
const char* GetDeviceTypeName(D3DDEVTYPE type);
