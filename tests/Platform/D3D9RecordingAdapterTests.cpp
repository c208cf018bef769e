// Adapters of the recording Direct3D object as a test describes them: description,
// modes per display format in the driver's order, and the device types and
// capabilities each one offers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "d3d9/D3D9.h"

namespace {

// Builds recording Direct3D objects from adapters given in the config and checks that enumeration,
// capability queries and device creation answer from the adapter at the ordinal asked for. A test
// fills the adapter values, places them in config.adapters, creates the object from that config
// and releases it at the end. The second test carries on to CreateDevice, so a device type refused
// by the queries must be refused at creation too.
TEST(RecordingDescribedAdapters, ListModesPerFormatInTheGivenOrder) {
  D3D9RecordingConfig config;
  D3D9RecordingAdapter first;
  first.description = "First Card";
  first.desktopMode = {1600, 900, 75, D3DFMT_X8R8G8B8};
  first.modes = {{1280, 720, 60, D3DFMT_X8R8G8B8},
                 {1024, 768, 60, D3DFMT_R5G6B5},
                 {800, 600, 60, D3DFMT_X8R8G8B8},
                 {1280, 720, 60, D3DFMT_X8R8G8B8}};
  D3D9RecordingAdapter second;
  second.description = "Second Card";
  config.adapters = {first, second};
  IDirect3D9* d3d = KpDirect3DCreate9Recording(&config);
  ASSERT_EQ(d3d->GetAdapterCount(), 2u);

  D3DADAPTER_IDENTIFIER9 id{};
  ASSERT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
  EXPECT_STREQ(id.Description, "Second Card");
  // Ordinals run from 0 to count - 1, so with two adapters 2 is the first one refused.
  EXPECT_EQ(d3d->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);

  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 1600u);
  EXPECT_EQ(mode.RefreshRate, 75u);

  // Counting filters by exact format: three of the first adapter's four modes are X8R8G8B8 and one
  // is R5G6B5. The second adapter was given no modes and counts 0; it does not borrow the first
  // one's.
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 3u);
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 1u);
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X1R5G5B5), 0u);
  EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 0u);
  const UINT widths[] = {1280, 800, 1280};  // unsorted, duplicates kept
  for (UINT i = 0; i < 3; ++i) {
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, widths[i]);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  }
  // The index counts within one format, so the R5G6B5 mode is index 0 although it stands second in
  // the list, and index 1 is already past the end.
  ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 0, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 1024u);
  EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
  EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_R5G6B5, 1, &mode), D3DERR_INVALIDCALL);
  d3d->Release();
}

TEST(RecordingDescribedAdapters, OfferTheDescribedDeviceTypesAndCapabilities) {
  D3D9RecordingConfig config;
  D3D9RecordingAdapter refOnly;
  refOnly.hal = false;
  refOnly.ref = true;
  refOnly.hardwareTnL = false;
  refOnly.textureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
  // Adapter 0 keeps its default values as a contrast: HAL with hardware transform and no REF, the
  // reverse of refOnly.
  config.adapters = {D3D9RecordingAdapter{}, refOnly};
  IDirect3D9* d3d = KpDirect3DCreate9Recording(&config);

  D3DCAPS9 caps{};
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_EQ(caps.TextureFilterCaps, DWORD(KP_D3D9_TEXTURE_FILTER_CAPS));
  EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);

  EXPECT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3DERR_NOTAVAILABLE);
  ASSERT_EQ(d3d->GetDeviceCaps(1, D3DDEVTYPE_REF, &caps), D3D_OK);
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
  EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_EQ(caps.TextureFilterCaps, DWORD(D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT));
  EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE),
            D3DERR_NOTAVAILABLE);

  D3DPRESENT_PARAMETERS params{};
  params.Windowed = TRUE;
  params.BackBufferWidth = 64;
  params.BackBufferHeight = 64;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  IDirect3DDevice9* device = nullptr;
  EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                              &params, &device),
            D3DERR_NOTAVAILABLE);
  // The refused creation must leave the pointer null.
  EXPECT_EQ(device, nullptr);
  ASSERT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_REF, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                              &params, &device),
            D3D_OK);
  ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
  device->Release();
  d3d->Release();
}

}  // namespace
