/*
 * Surveys the display adapters through Direct3D 9 and answers later questions from the stored
 * result. Build makes one record per adapter, lets EnumerateModes fill its display and
 * render-target formats, adds the capabilities of HAL and REF, and keeps the record if either type
 * is usable. Lookups hand out pointers into the vectors, so these hold only until the vector
 * concerned grows or is rebuilt. The free functions at the end judge filter support and turn enum
 * values into text.
 */
#include "Common/DirectGraphics/DeviceInfo.h"

#include <cstring>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

// The shared list, empty until Build has run.
CDeviceInfoList g_DeviceInfoList;

// --- CDeviceModeInfo ---------------------------------------------------------

D3DFORMAT CDeviceModeInfo::GetTextureFormat(DWORD index) const {
  KP_FAIL_IF(index >= m_textureFormats.size(), D3DFMT_UNKNOWN);
  return m_textureFormats[index];
}

int CDeviceModeInfo::FindTextureFormat(D3DFORMAT format) const {
  for (size_t i = 0; i < m_textureFormats.size(); ++i)
    if (m_textureFormats[i] == format) return static_cast<int>(i);
  return -1;
}

// Searching first keeps the list free of duplicates. EnumerateModes relies on this, as it offers
// the same target again for each resolution of a display format.
int CDeviceModeInfo::AddTextureFormat(D3DFORMAT format) {
  int index = FindTextureFormat(format);
  if (index >= 0) return index;
  m_textureFormats.push_back(format);
  return static_cast<int>(m_textureFormats.size() - 1);
}

// --- CDeviceInfo -------------------------------------------------------------

namespace {
// HAL is 1 and REF is 2, so a type that passes this test gives index 0 or 1 into the two-element
// flag arrays once 1 is subtracted.
bool IsKnownType(DWORD deviceType) {
  return deviceType == D3DDEVTYPE_HAL || deviceType == D3DDEVTYPE_REF;
}
}  // namespace

// Starts with neither type usable and no capabilities. Build depends on these defaults when the
// capabilities of a type can't be read.
CDeviceInfo::CDeviceInfo()
    : m_adapter(-1),
      m_identifier(),
      m_halUsable(false),
      m_hardwareTnL(false),
      m_refUsable(false),
      m_desktopFormat(D3DFMT_UNKNOWN),
      m_halFilterCaps(0),
      m_halMaxAnisotropy(0),
      m_refFilterCaps(0),
      m_refMaxAnisotropy(0),
      m_pixelShaderOK{false, false},
      m_vertexShaderOK{false, false},
      m_mipmapOK{false, false} {
  std::memset(&m_identifier, 0, sizeof m_identifier);
}

// The identifier is copied, so the caller's structure may be a local, as it is in Build.
void CDeviceInfo::SetIdentifier(int adapter, const D3DADAPTER_IDENTIFIER9* identifier) {
  m_adapter = adapter;
  if (identifier)
    m_identifier = *identifier;
  else
    std::memset(&m_identifier, 0, sizeof m_identifier);
}

// The type test must come first: && stops there for other types, which keeps the array index in
// range.
bool CDeviceInfo::IsPixelShaderOK(DWORD deviceType) const {
  return IsKnownType(deviceType) && m_pixelShaderOK[deviceType - 1];
}
void CDeviceInfo::SetPixelShaderOK(DWORD deviceType, bool ok) {
  if (IsKnownType(deviceType)) m_pixelShaderOK[deviceType - 1] = ok;
}
bool CDeviceInfo::IsVertexShaderOK(DWORD deviceType) const {
  return IsKnownType(deviceType) && m_vertexShaderOK[deviceType - 1];
}
void CDeviceInfo::SetVertexShaderOK(DWORD deviceType, bool ok) {
  if (IsKnownType(deviceType)) m_vertexShaderOK[deviceType - 1] = ok;
}
bool CDeviceInfo::IsMipmapOK(DWORD deviceType) const {
  return IsKnownType(deviceType) && m_mipmapOK[deviceType - 1];
}
void CDeviceInfo::SetMipmapOK(DWORD deviceType, bool ok) {
  if (IsKnownType(deviceType)) m_mipmapOK[deviceType - 1] = ok;
}

// The raw capability bits are stored, and IsFilterSupported judges them anew at each question.
void CDeviceInfo::SetHalFilterCaps(DWORD filterCaps, DWORD maxAnisotropy) {
  m_halFilterCaps = filterCaps;
  m_halMaxAnisotropy = maxAnisotropy;
}
void CDeviceInfo::SetRefFilterCaps(DWORD filterCaps, DWORD maxAnisotropy) {
  m_refFilterCaps = filterCaps;
  m_refMaxAnisotropy = maxAnisotropy;
}
bool CDeviceInfo::IsHalFilterSupported(DWORD filterIndex) const {
  return IsFilterSupported(filterIndex, m_halFilterCaps, m_halMaxAnisotropy);
}
bool CDeviceInfo::IsRefFilterSupported(DWORD filterIndex) const {
  return IsFilterSupported(filterIndex, m_refFilterCaps, m_refMaxAnisotropy);
}

// Maps a device type to its mode list, or null for other types; the callers turn that null into
// their own error value.
std::vector<CDeviceModeInfo>* CDeviceInfo::ModesOf(DWORD deviceType) {
  if (deviceType == D3DDEVTYPE_HAL) return &m_halModes;
  if (deviceType == D3DDEVTYPE_REF) return &m_refModes;
  return nullptr;
}
const std::vector<CDeviceModeInfo>* CDeviceInfo::ModesOf(DWORD deviceType) const {
  if (deviceType == D3DDEVTYPE_HAL) return &m_halModes;
  if (deviceType == D3DDEVTYPE_REF) return &m_refModes;
  return nullptr;
}

DWORD CDeviceInfo::GetModeCount(DWORD deviceType) const {
  const std::vector<CDeviceModeInfo>* modes = ModesOf(deviceType);
  KP_FAIL_IF(!modes, 0);
  return static_cast<DWORD>(modes->size());
}

// AddDisplayFormat keeps one entry per format, so the first match is enough.
int CDeviceInfo::FindDisplayFormat(DWORD deviceType, D3DFORMAT format) const {
  const std::vector<CDeviceModeInfo>* modes = ModesOf(deviceType);
  KP_FAIL_IF(!modes, -1);
  for (size_t i = 0; i < modes->size(); ++i)
    if ((*modes)[i].GetDisplayFormat() == format) return static_cast<int>(i);
  return -1;
}

int CDeviceInfo::AddDisplayFormat(DWORD deviceType, D3DFORMAT format) {
  std::vector<CDeviceModeInfo>* modes = ModesOf(deviceType);
  KP_FAIL_IF(!modes, -1);
  int index = FindDisplayFormat(deviceType, format);
  if (index >= 0) return index;
  CDeviceModeInfo mode;
  mode.SetDisplayFormat(format);
  modes->push_back(mode);
  return static_cast<int>(modes->size() - 1);
}

// The pointer goes into the vector itself. A later AddDisplayFormat for the same type may move the
// entries and leave it dangling.
CDeviceModeInfo* CDeviceInfo::GetModeInfo(DWORD deviceType, DWORD index) {
  std::vector<CDeviceModeInfo>* modes = ModesOf(deviceType);
  KP_FAIL_IF(!modes || index >= modes->size(), nullptr);
  return &(*modes)[index];
}

// --- CDeviceInfoList ---------------------------------------------------------

namespace {

// The index in this table is the number logged after "fomrt=". The loop in EnumerateModes has the
// length 3 written out, so both must change together.
const D3DFORMAT kDisplayFormats[] = {D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};
const D3DFORMAT kTargetFormats[] = {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8};

// Walks every mode of each display format and records the format for HAL and REF, with the
// render-target formats that work on it. Modes differ in size and refresh rate but repeat the
// format, so twenty resolutions of X8R8G8B8 still leave one entry per device type.
void EnumerateModes(IDirect3D9* d3d, UINT adapter, CDeviceInfo* info) {
  for (UINT position = 0; position < 3; ++position) {
    const D3DFORMAT format = kDisplayFormats[position];
    const UINT count = d3d->GetAdapterModeCount(adapter, format);
    for (UINT m = 0; m < count; ++m) {
      D3DDISPLAYMODE mode;
      std::memset(&mode, 0, sizeof mode);
      // A mode that can't be read is skipped and the rest still count.
      if (FAILED(d3d->EnumAdapterModes(adapter, format, m, &mode))) continue;
      DebugTrace(KP_HERE, "adapter=%u, fomrt=%u(%s), width=%u, height=%u, hz=%u\n", adapter,
                 position, GetFormatName(mode.Format), mode.Width, mode.Height, mode.RefreshRate);
      // Asks whether HAL can convert the format to itself; the answer decides for both device
      // types, since a failure skips the whole mode.
      if (FAILED(d3d->CheckDeviceFormatConversion(adapter, D3DDEVTYPE_HAL, format, format))) {
        LogPrintf(KP_HERE, LOG_LEVEL_INFO,
                  "adapter=%u, fomrt=%u(%s) : StretchRect not available.\n", adapter, position,
                  GetFormatName(mode.Format));
        continue;
      }
      DebugTrace(KP_HERE, "adapter=%u, fomrt=%u(%s)\n", adapter, position,
                 GetFormatName(mode.Format));
      const D3DDEVTYPE types[2] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
      for (D3DDEVTYPE type : types) {
        // Recorded before the targets are tested, so a display format can end up with no texture
        // formats.
        info->AddDisplayFormat(type, mode.Format);
        for (D3DFORMAT target : kTargetFormats) {
          // A target counts only if it can be rendered to both as a texture and as a plain
          // surface.
          if (FAILED(d3d->CheckDeviceFormat(adapter, type, mode.Format, D3DUSAGE_RENDERTARGET,
                                            D3DRTYPE_TEXTURE, target)) ||
              FAILED(d3d->CheckDeviceFormat(adapter, type, mode.Format, D3DUSAGE_RENDERTARGET,
                                            D3DRTYPE_SURFACE, target)))
            continue;
          // The entry is fetched after the add above, because the add may have moved the vector's
          // elements.
          int index = info->FindDisplayFormat(type, mode.Format);
          CDeviceModeInfo* modeInfo = index >= 0 ? info->GetModeInfo(type, index) : nullptr;
          if (!modeInfo) {
            LOG_ERROR_HERE();
            continue;
          }
          modeInfo->AddTextureFormat(target);
        }
      }
    }
  }
}

}  // namespace

HRESULT CDeviceInfoList::Build(IDirect3D9* d3d, DWORD, DWORD, DWORD minPixelShaderVersion,
                               DWORD minVertexShaderVersion, DeviceCapsCheckCallback check,
                               DWORD_PTR callbackData) {
  // Cleared before the null check, so a call without a Direct3D object leaves an empty list.
  // Pointers from earlier lookups die here.
  m_devices.clear();
  KP_FAIL_IF(!d3d, S_OK);
  const UINT adapters = d3d->GetAdapterCount();
  for (UINT adapter = 0; adapter < adapters; ++adapter) {
    CDeviceInfo info;
    D3DADAPTER_IDENTIFIER9 identifier;
    std::memset(&identifier, 0, sizeof identifier);
    D3DDISPLAYMODE desktop;
    // Zeroed so that the format reads 0, which is D3DFMT_UNKNOWN, unless the call below fills it.
    std::memset(&desktop, 0, sizeof desktop);
    // An adapter without a readable identifier is left out entirely, so an index in this list can
    // differ from the adapter ordinal stored in the record.
    if (FAILED(d3d->GetAdapterIdentifier(adapter, 0, &identifier))) {
      LOG_ERROR_HERE();
      continue;
    }
    d3d->GetAdapterDisplayMode(adapter, &desktop);
    info.SetDesktopFormat(desktop.Format);
    EnumerateModes(d3d, adapter, &info);
    info.SetIdentifier(static_cast<int>(adapter), &identifier);

    const D3DDEVTYPE types[2] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
    for (D3DDEVTYPE type : types) {
      D3DCAPS9 caps;
      std::memset(&caps, 0, sizeof caps);
      // The type then keeps the constructor's defaults and counts as not usable.
      if (FAILED(d3d->GetDeviceCaps(adapter, type, &caps))) continue;
      const bool usable = check ? check(&caps, callbackData) : true;
      if (type == D3DDEVTYPE_HAL) {
        info.SetHalUsable(usable);
        info.SetHalFilterCaps(caps.TextureFilterCaps, caps.MaxAnisotropy);
        info.SetHardwareTnL((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0);
      } else {
        info.SetRefUsable(usable);
        info.SetRefFilterCaps(caps.TextureFilterCaps, caps.MaxAnisotropy);
      }
      // The versions are compared as whole words, so the minimum must have the D3DPS_VERSION form:
      // 2.0 is 0xFFFF0200 and passes a minimum of 1.4, 0xFFFF0104. Vertex shader versions need the
      // D3DVS_VERSION form, with 0xFFFE on top.
      info.SetPixelShaderOK(type, caps.PixelShaderVersion >= minPixelShaderVersion);
      info.SetVertexShaderOK(type, caps.VertexShaderVersion >= minVertexShaderVersion);
      info.SetMipmapOK(type, (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0);
    }
    // Copies the record with its mode lists.
    if (info.IsHalUsable() || info.IsRefUsable()) m_devices.push_back(info);
  }
  return S_OK;
}

CDeviceInfo* CDeviceInfoList::GetDevice(DWORD index) {
  KP_FAIL_IF(index >= m_devices.size(), nullptr);
  return &m_devices[index];
}

// A null GUID gives null without logging. The comparison covers the 16 bytes of a GUID, and among
// adapters with equal identifiers the lowest ordinal wins, since Build appends in adapter order.
CDeviceInfo* CDeviceInfoList::FindByDeviceIdentifier(const GUID* id) {
  if (!id) return nullptr;
  for (CDeviceInfo& info : m_devices)
    if (std::memcmp(&info.GetIdentifier().DeviceIdentifier, id, 16) == 0) return &info;
  return nullptr;
}

// --- Names and filters -------------------------------------------------------

bool IsFilterSupported(DWORD filterIndex, DWORD caps, DWORD maxAnisotropy) {
  // Demands all the given bits, so a filter that works for magnification but not minification is
  // refused.
  auto has = [caps](DWORD bits) { return (caps & bits) == bits; };
  if (filterIndex == 0) return has(D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT);
  if (filterIndex == 1) return has(D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR);
  if (filterIndex >= 2 && filterIndex <= 6) {
    // Index 5 needs 1 << 4 = 16, so a device with a maximum anisotropy of 16 offers indices up to
    // 5 and refuses 6, which needs 32.
    const DWORD needed = 1u << (filterIndex - 1);  // 2, 4, 8, 16, 32
    return has(D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC) &&
           maxAnisotropy >= needed;
  }
  return false;
}

const char* GetFilterName(DWORD filterIndex) {
  // The order must match the indices that IsFilterSupported tests.
  static const char* const kNames[7] = {"なし",
                                        "バイリニア",
                                        "異方性フィルタ x2",
                                        "異方性フィルタ x4",
                                        "異方性フィルタ x8",
                                        "異方性フィルタ x16",
                                        "異方性フィルタ x32"};
  return filterIndex < 7 ? kNames[filterIndex] : "unknown";
}

// Returns a string literal, so the caller must not free it; formats not listed here read
// "unknown".
const char* GetFormatName(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8: return "24 bit (R8G8B8)";
    case D3DFMT_A8R8G8B8: return "32 bit (A8R8G8B8)";
    case D3DFMT_X8R8G8B8: return "32 bit (X8R8G8B8)";
    case D3DFMT_R5G6B5: return "16 bit (R5G6B5)";
    case D3DFMT_X1R5G5B5: return "16 bit (X1R5G5B5)";
    case D3DFMT_A4R4G4B4: return "16 bit (A4R4G4B4)";
    default: return "unknown";
  }
}

const char* GetPoolName(D3DPOOL pool) {
  switch (pool) {
    case D3DPOOL_DEFAULT: return "Default";
    case D3DPOOL_MANAGED: return "Managed";
    case D3DPOOL_SYSTEMMEM: return "SystemMem";
    case D3DPOOL_SCRATCH: return "Scratch";
    default: return "unknown";
  }
}

const char* GetDeviceTypeName(D3DDEVTYPE type) {
  // The cast lets the cases be plain numbers. Type 3 has a name here although CDeviceInfo accepts
  // only 1 and 2.
  switch (static_cast<DWORD>(type)) {
    case 1: return "HAL";
    case 2: return "REF";
    case 3: return "SW";
    default: return "unknown";
  }
}
