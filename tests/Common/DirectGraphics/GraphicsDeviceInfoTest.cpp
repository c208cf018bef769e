/*
 * Runs the adapter list builder against a fake Direct3D 9 object, so that usable adapters, display
 * formats and texture formats can be checked without real hardware. A test scripts the adapters,
 * calls Build with the minimum shader versions and an optional callback, then reads the resulting
 * device and mode entries. The fake answers straight from the scripted data, so a changed field
 * shows up in the next Build. Log lines go through a hook into one shared vector, which the
 * fixture empties before a test starts. The last tests call the device entry, the filter check and
 * the name functions directly, with no Build before them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Common/DirectGraphics/DeviceInfo.h"
#include "Lib/app/Log.h"

namespace {

// Shared by the tests here: the hook appends to it, SetUp empties it, and a test that counts lines
// empties it again just before the calls it counts.
std::vector<std::string> g_lines;
// The text is copied into a std::string, so the captured line does not depend on the caller's
// buffer staying alive.
int CaptureLine(DWORD, const char* text, uintptr_t) {
  g_lines.push_back(text);
  return 0;
}

// An adapter list scripted by the test: modes per format, caps per device
// type, and which format checks succeed.
struct FakeAdapter {
  // Makes GetAdapterIdentifier fail, which must leave the adapter out of the list.
  bool identifierFails = false;
  D3DFORMAT desktop = D3DFMT_X8R8G8B8;
  // Keyed by display format. A format with no key here reports zero modes, which is how a test
  // says that the adapter does not offer it.
  std::map<D3DFORMAT, std::vector<D3DDISPLAYMODE>> modes;
  // Source formats for which the conversion check fails; the list is then expected to drop the
  // display format.
  std::set<D3DFORMAT> noStretch;
  // Caps can fail for one device type and succeed for the other; an adapter is left out when
  // neither type is usable.
  bool halCapsFail = false, refCapsFail = false;
  D3DCAPS9 hal{}, ref{};
  // Render-target checks that fail: (type, texture format, resource type).
  std::set<std::tuple<DWORD, DWORD, DWORD>> failedChecks;
  GUID id{};
};

// Holds no reference count: AddRef and Release return a constant and delete nothing, because the
// object is a plain member of the fixture. Adapter indexes go into the vector unchecked, so
// callers must stay below GetAdapterCount.
class FakeD3D9 : public IDirect3D9 {
 public:
  std::vector<FakeAdapter> adapters;

  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  UINT GetAdapterCount() override { return static_cast<UINT>(adapters.size()); }
  HRESULT GetAdapterIdentifier(UINT a, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    if (adapters[a].identifierFails) return D3DERR_INVALIDCALL;
    // Clears the whole structure first, so the text fields read as empty strings and the version
    // fields as zero instead of holding stack leftovers.
    std::memset(id, 0, sizeof *id);
    id->DeviceIdentifier = adapters[a].id;
    return S_OK;
  }
  UINT GetAdapterModeCount(UINT a, D3DFORMAT f) override {
    // Uses find and not operator[], so that asking about a format the adapter lacks does not add
    // an empty entry to the map.
    auto it = adapters[a].modes.find(f);
    return it == adapters[a].modes.end() ? 0 : static_cast<UINT>(it->second.size());
  }
  HRESULT EnumAdapterModes(UINT a, D3DFORMAT f, UINT m, D3DDISPLAYMODE* out) override {
    *out = adapters[a].modes[f].at(m);
    return S_OK;
  }
  HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* mode) override {
    *mode = {1920, 1080, 60, adapters[a].desktop};
    return S_OK;
  }
  HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return S_OK; }
  HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE type, D3DFORMAT, DWORD, D3DRESOURCETYPE rt,
                            D3DFORMAT check) override {
    // The key is built from the device type, the checked format and the resource type. The usage
    // flags and the display format are ignored, so a scripted failure applies under every display
    // format of that adapter.
    return adapters[a].failedChecks.count({type, check, rt}) ? D3DERR_NOTAVAILABLE : S_OK;
  }
  HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE,
                                     DWORD*) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override {
    return S_OK;
  }
  HRESULT CheckDeviceFormatConversion(UINT a, D3DDEVTYPE, D3DFORMAT source, D3DFORMAT) override {
    return adapters[a].noStretch.count(source) ? D3DERR_NOTAVAILABLE : S_OK;
  }
  HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE type, D3DCAPS9* caps) override {
    const FakeAdapter& ad = adapters[a];
    // Device types other than HAL are answered with the reference caps.
    if (type == D3DDEVTYPE_HAL) {
      if (ad.halCapsFail) return D3DERR_NOTAVAILABLE;
      *caps = ad.hal;
    } else {
      if (ad.refCapsFail) return D3DERR_NOTAVAILABLE;
      *caps = ad.ref;
    }
    // Stamped after the structure copy, which would otherwise overwrite it with the zero of the
    // scripted caps. The HalOnly callback tells the two types apart by this field.
    caps->DeviceType = type;
    return S_OK;
  }
  HMONITOR GetAdapterMonitor(UINT) override { return nullptr; }
  HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                       IDirect3DDevice9**) override {
    return D3DERR_NOTAVAILABLE;
  }
};

D3DDISPLAYMODE Mode(UINT w, UINT h, D3DFORMAT f) { return {w, h, 60, f}; }

// An adapter that passes every check: three 32-bit modes, one 16-bit mode, bilinear and point
// filtering, pixel shader 2.0 and vertex shader 1.1. Tests start from it and break one thing at a
// time.
FakeAdapter StandardAdapter(BYTE idByte) {
  FakeAdapter a;
  a.modes[D3DFMT_X8R8G8B8] = {Mode(1024, 768, D3DFMT_X8R8G8B8), Mode(1280, 720, D3DFMT_X8R8G8B8),
                              Mode(1920, 1080, D3DFMT_X8R8G8B8)};
  a.modes[D3DFMT_R5G6B5] = {Mode(1024, 768, D3DFMT_R5G6B5)};
  a.hal.TextureFilterCaps = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR |
                            D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT;
  a.hal.MaxAnisotropy = 1;
  a.hal.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  a.hal.PixelShaderVersion = D3DPS_VERSION(2, 0);
  a.hal.VertexShaderVersion = D3DVS_VERSION(1, 1);
  a.hal.TextureCaps = D3DPTEXTURECAPS_MIPMAP;
  // Copied once the HAL caps are complete, so the reference type differs just in the two fields
  // cleared below: no hardware transform and no mipmaps.
  a.ref = a.hal;
  a.ref.DevCaps = 0;
  a.ref.TextureCaps = 0;
  // The rest of the GUID stays zero, so this byte alone tells adapters apart in the identifier
  // lookup.
  a.id.Data4[7] = idByte;
  return a;
}

class DeviceInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    SetLogLineHook(&CaptureLine);
  }
  void TearDown() override { SetLogLineHook(nullptr); }
  // Declared before the list, so it is destroyed after it.
  FakeD3D9 d3d;
  CDeviceInfoList list;
};

// Adapter 0 drops out, so entry 0 of the list is adapter 1 and entry 1 is adapter 2. List
// positions and adapter ordinals are therefore different numbers, and both are checked.
TEST_F(DeviceInfoTest, BuildsOneEntryPerUsableAdapter) {
  d3d.adapters = {StandardAdapter(1), StandardAdapter(2), StandardAdapter(3)};
  d3d.adapters[0].halCapsFail = true;  // both types fail: left out
  d3d.adapters[0].refCapsFail = true;
  d3d.adapters[2].desktop = D3DFMT_R5G6B5;
  // The minimums straddle the scripted caps: pixel shader 2.0 meets the required 1.1, while vertex
  // shader 1.1 misses the required 2.0. An adapter below a minimum is still listed, with the
  // matching flag off.
  ASSERT_EQ(list.Build(&d3d, 0, 0, D3DPS_VERSION(1, 1), D3DVS_VERSION(2, 0), nullptr, 0), S_OK);
  ASSERT_EQ(list.GetCount(), 2u);

  CDeviceInfo* first = list.GetDevice(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetAdapterOrdinal(), 1);  // ordinals kept
  EXPECT_EQ(list.GetDevice(1)->GetAdapterOrdinal(), 2);
  EXPECT_EQ(list.GetDevice(1)->GetDesktopFormat(), D3DFMT_R5G6B5);
  EXPECT_TRUE(first->IsHalUsable());
  EXPECT_TRUE(first->IsRefUsable());
  EXPECT_TRUE(first->IsHardwareTnL());
  EXPECT_TRUE(first->IsPixelShaderOK(D3DDEVTYPE_HAL));
  EXPECT_FALSE(first->IsVertexShaderOK(D3DDEVTYPE_HAL));  // 1.1 below 2.0
  EXPECT_TRUE(first->IsMipmapOK(D3DDEVTYPE_HAL));
  EXPECT_FALSE(first->IsMipmapOK(D3DDEVTYPE_REF));
  // Device type 3 is neither HAL nor REF and gets a plain false.
  EXPECT_FALSE(first->IsMipmapOK(3));
  EXPECT_TRUE(first->IsHalFilterSupported(1));
  EXPECT_FALSE(first->IsHalFilterSupported(2));

  // Formats, not modes: X8R8G8B8 (three modes) and R5G6B5 once per type, in
  // the enumeration order X1R5G5B5, R5G6B5, X8R8G8B8.
  for (DWORD type : {1u, 2u}) {
    ASSERT_EQ(first->GetModeCount(type), 2u);
    EXPECT_EQ(first->GetModeInfo(type, 0)->GetDisplayFormat(), D3DFMT_R5G6B5);
    CDeviceModeInfo* mode = first->GetModeInfo(type, 1);
    EXPECT_EQ(mode->GetDisplayFormat(), D3DFMT_X8R8G8B8);
    ASSERT_EQ(mode->GetTextureFormatCount(), 2u);
    EXPECT_EQ(mode->GetTextureFormat(0), D3DFMT_A4R4G4B4);
    EXPECT_EQ(mode->GetTextureFormat(1), D3DFMT_A8R8G8B8);
  }
  // Identifier 2 belongs to adapter 1, which sits at list position 0. Identifier 9 matches no
  // adapter and gives null.
  GUID id{};
  id.Data4[7] = 2;
  EXPECT_EQ(list.FindByDeviceIdentifier(&id), list.GetDevice(0));
  id.Data4[7] = 9;
  EXPECT_EQ(list.FindByDeviceIdentifier(&id), nullptr);
}

bool RefuseAll(const D3DCAPS9*, DWORD_PTR) { return false; }
// Also checks that the user value given to Build reaches the callback unchanged. It relies on the
// device type being filled in within the caps.
bool HalOnly(const D3DCAPS9* caps, DWORD_PTR data) {
  EXPECT_EQ(data, 77u);
  return caps->DeviceType == D3DDEVTYPE_HAL;
}

// A callback that refuses both types removes the adapter altogether; one that refuses REF keeps
// the adapter with HAL alone. The same list object is built twice in a row.
TEST_F(DeviceInfoTest, CallbackDecidesUsableTypes) {
  d3d.adapters = {StandardAdapter(1)};
  list.Build(&d3d, 0, 0, 0, 0, &RefuseAll, 0);
  EXPECT_EQ(list.GetCount(), 0u);
  list.Build(&d3d, 0, 0, 0, 0, &HalOnly, 77);
  ASSERT_EQ(list.GetCount(), 1u);
  EXPECT_TRUE(list.GetDevice(0)->IsHalUsable());
  EXPECT_FALSE(list.GetDevice(0)->IsRefUsable());
}

// Three kinds of failure at three levels: a failed identifier removes the adapter, a failed
// StretchRect check removes a display format, and a failed surface check removes a texture format
// for one device type.
TEST_F(DeviceInfoTest, SkipsFailedAdaptersFormatsAndTargets) {
  d3d.adapters = {StandardAdapter(1), StandardAdapter(2)};
  d3d.adapters[0].identifierFails = true;
  d3d.adapters[1].noStretch.insert(D3DFMT_R5G6B5);
  // A4R4G4B4 usable as a texture but not as a surface on HAL: not offered.
  d3d.adapters[1].failedChecks.insert({D3DDEVTYPE_HAL, D3DFMT_A4R4G4B4, D3DRTYPE_SURFACE});
  list.Build(&d3d, 0, 0, 0, 0, nullptr, 0);
  ASSERT_EQ(list.GetCount(), 1u);
  CDeviceInfo* info = list.GetDevice(0);
  EXPECT_EQ(info->GetAdapterOrdinal(), 1);
  EXPECT_EQ(info->FindDisplayFormat(D3DDEVTYPE_HAL, D3DFMT_R5G6B5), -1);
  ASSERT_EQ(info->GetModeCount(D3DDEVTYPE_HAL), 1u);
  CDeviceModeInfo* hal = info->GetModeInfo(D3DDEVTYPE_HAL, 0);
  ASSERT_EQ(hal->GetTextureFormatCount(), 1u);
  EXPECT_EQ(hal->GetTextureFormat(0), D3DFMT_A8R8G8B8);
  // The scripted failure names HAL, so the reference type still offers both texture formats.
  EXPECT_EQ(info->GetModeInfo(D3DDEVTYPE_REF, 0)->GetTextureFormatCount(), 2u);

  bool loggedStretch = false;
  // Searches the captured lines for part of the message, so text before or after it may change,
  // but the quoted part must match letter for letter.
  for (const std::string& line : g_lines)
    if (line.find("adapter=1, fomrt=1(16 bit (R5G6B5)) : StretchRect not available.") !=
        std::string::npos)
      loggedStretch = true;
  EXPECT_TRUE(loggedStretch);
}

// Adding returns the position of the format, and adding a known one returns its old position: 0,
// then 1, then 0 again. Lookups outside the valid types or indexes return null, zero or -1.
TEST_F(DeviceInfoTest, RefusesOtherDeviceTypesAndIndexes) {
  CDeviceInfo info;
  EXPECT_EQ(info.AddDisplayFormat(1, D3DFMT_X8R8G8B8), 0);
  EXPECT_EQ(info.AddDisplayFormat(1, D3DFMT_R5G6B5), 1);
  EXPECT_EQ(info.AddDisplayFormat(1, D3DFMT_X8R8G8B8), 0);
  // Emptied here so that the four refused lookups below account for the four expected lines, and
  // the additions above do not count.
  g_lines.clear();
  EXPECT_EQ(info.GetModeInfo(3, 0), nullptr);
  EXPECT_EQ(info.GetModeCount(3), 0u);
  EXPECT_EQ(info.FindDisplayFormat(0, D3DFMT_X8R8G8B8), -1);
  EXPECT_EQ(info.GetModeInfo(1, 2), nullptr);
  EXPECT_EQ(g_lines.size(), 4u);
  // Setting a flag for an unknown type has no effect that can be read back.
  info.SetPixelShaderOK(3, true);
  EXPECT_FALSE(info.IsPixelShaderOK(3));

  CDeviceModeInfo mode;
  EXPECT_EQ(mode.AddTextureFormat(D3DFMT_A8R8G8B8), 0);
  EXPECT_EQ(mode.AddTextureFormat(D3DFMT_A8R8G8B8), 0);
  EXPECT_EQ(mode.FindTextureFormat(D3DFMT_A4R4G4B4), -1);
  // The second addition was a duplicate, so index 1 is past the end and yields the unknown format.
  EXPECT_EQ(mode.GetTextureFormat(1), D3DFMT_UNKNOWN);

  CDeviceModeInfo copy = mode;  // copyable
  EXPECT_EQ(copy.GetTextureFormatCount(), 1u);
  // The list was not built in this test, so index 0 is already out of range.
  EXPECT_EQ(list.GetDevice(0), nullptr);
}

// Filter numbers from 2 up need linear magnification, anisotropic minification and a high enough
// maximum. Filter 4 passes with a maximum of 8 and fails with 4; filter 6 passes with 32.
TEST_F(DeviceInfoTest, FilterSupport) {
  const DWORD aniso = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC;
  EXPECT_TRUE(IsFilterSupported(4, aniso, 8));
  EXPECT_FALSE(IsFilterSupported(4, aniso, 4));
  EXPECT_TRUE(IsFilterSupported(6, aniso, 32));
  // A maximum of 16 is not enough here, because the linear magnification bit is missing.
  EXPECT_FALSE(IsFilterSupported(2, D3DPTFILTERCAPS_MINFANISOTROPIC, 16));
  EXPECT_TRUE(IsFilterSupported(0, D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT, 0));
  EXPECT_FALSE(IsFilterSupported(0, D3DPTFILTERCAPS_MAGFPOINT, 0));
  EXPECT_TRUE(IsFilterSupported(1, D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR, 0));
  // 7 is past the last filter, so it is refused although every caps bit is set and the maximum is
  // 64.
  EXPECT_FALSE(IsFilterSupported(7, 0xFFFFFFFF, 64));
}

// Values outside the known sets give the text "unknown" and not a null pointer, so the results can
// be printed without a check.
TEST_F(DeviceInfoTest, DisplayNames) {
  EXPECT_STREQ(GetFilterName(0), "なし");
  EXPECT_STREQ(GetFilterName(1), "バイリニア");
  EXPECT_STREQ(GetFilterName(6), "異方性フィルタ x32");
  EXPECT_STREQ(GetFilterName(7), "unknown");
  EXPECT_STREQ(GetFormatName(D3DFMT_A8R8G8B8), "32 bit (A8R8G8B8)");
  EXPECT_STREQ(GetFormatName(D3DFMT_R8G8B8), "24 bit (R8G8B8)");
  EXPECT_STREQ(GetFormatName(D3DFMT_A4R4G4B4), "16 bit (A4R4G4B4)");
  EXPECT_STREQ(GetFormatName(D3DFMT_A1R5G5B5), "unknown");
  EXPECT_STREQ(GetPoolName(D3DPOOL_SYSTEMMEM), "SystemMem");
  EXPECT_STREQ(GetPoolName(static_cast<D3DPOOL>(9)), "unknown");
  EXPECT_STREQ(GetDeviceTypeName(D3DDEVTYPE_SW), "SW");
  EXPECT_STREQ(GetDeviceTypeName(D3DDEVTYPE_NULLREF), "unknown");
}

}  // namespace
