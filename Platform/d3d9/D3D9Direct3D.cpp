// The Direct3D object: adapters and display modes, format checks, capabilities and
// device creation, for the OpenGL and the recording backend.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "d3d9/D3D9GLRenderer.h"
#include "d3d9/D3D9Internal.h"
#include "gl/GLContext.h"
#include "window/Window.h"

namespace kpd3d {

namespace {

// Sizes the engine offers in its start-up dialog; listed on every adapter.
constexpr UINT kOfferedModes[][2] = {{1024, 576}, {1024, 768}, {1280, 720}};

// The two screen formats the object reports. Mode lists and the format checks go through this
// test, so a format added here also becomes countable and enumerable on adapters whose modes are
// shared between formats.
bool IsDisplayFormat(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5; }

// Fills a fixed-size char field from a string. The field is zeroed first and at most size - 1
// bytes are copied, so the result is terminated and leaves no stale bytes behind the text; longer
// text is cut. With a 32-byte field, a 40-character name keeps its first 31. size must be at least
// 1, since size - 1 would wrap at zero.
void CopyText(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(size - 1, text.size()));
}

// FNV-1a over the bytes of the text. The seed is a parameter so that a caller can draw several
// different hashes from one text; empty text returns the seed itself.
uint64_t Fnv1a(const std::string& text, uint64_t seed) {
  uint64_t h = seed;
  // The loop variable is unsigned because a signed char of 0x80 or more would be sign-extended and
  // flip the upper bits of the hash as well. The multiplication is meant to wrap modulo 2^64.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Derives a stable GUID: the same text gives the same value on every run, with nothing stored. One
// 64-bit hash fills Data1 to Data3 and a second fills Data4.
GUID GuidFromText(const std::string& text) {
  uint64_t a = Fnv1a(text, 14695981039346656037ull);
  // Mixing the first hash into the second seed makes the two halves differ although both read the
  // same text.
  uint64_t b = Fnv1a(text, 0x84222325cbf29ce4ull ^ a);
  GUID g{};
  g.Data1 = DWORD(a >> 32);
  g.Data2 = WORD(a >> 16);
  // Forces the top hex digit to 4, the version field of a random-style GUID, and keeps the low 12
  // bits of the hash: a value ending in 0xBEEF becomes 0x4EEF.
  g.Data3 = WORD((a & 0x0FFF) | 0x4000);
  // Takes the second hash from its highest byte down: i = 0 shifts by 56, i = 7 by 0.
  for (int i = 0; i < 8; ++i) g.Data4[i] = BYTE(b >> (56 - 8 * i));
  // Sets the two top bits to binary 10, the standard GUID variant. 0xFF becomes 0xBF and 0x00
  // becomes 0x80.
  g.Data4[0] = BYTE((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

// Orders modes by width, height and refresh rate, then drops repeats. std::unique only removes
// neighbours, so the sort has to come first. Format takes no part in either comparison: entries
// that differ only in it collapse into one.
void SortModes(std::vector<D3DDISPLAYMODE>* modes) {
  std::sort(modes->begin(), modes->end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    if (a.Width != b.Width) return a.Width < b.Width;
    if (a.Height != b.Height) return a.Height < b.Height;
    return a.RefreshRate < b.RefreshRate;
  });
  modes->erase(std::unique(modes->begin(), modes->end(),
                           [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
                             return a.Width == b.Width && a.Height == b.Height &&
                                    a.RefreshRate == b.RefreshRate;
                           }),
               modes->end());
}

// Reports whether SDL video can be used, starting it if needed. The wait comes first so that the
// SDL_WasInit test sees the outcome of an early start instead of racing with it.
bool SdlVideoAvailable() {
  kp::platform::AwaitEarlyVideoStart();  // video and the driver may be coming up
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // Without a display server SDL video would fail (or probe devices); do not try.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // A variable that is set but empty counts as unset. An explicit SDL_VIDEODRIVER is enough by
  // itself, which allows drivers that need no display server.
  if ((!display || !*display) && (!wayland || !*wayland) && (!driver || !*driver)) return false;
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

}  // namespace

// Fills a capability record that is the same for each adapter apart from the ordinals and the two
// limits passed in. GetDeviceCaps calls it first and then adjusts the fields that depend on the
// adapter or device type.
void FillCaps(D3DCAPS9* c, UINT adapter, bool gl, UINT maxTextureSize, float maxAnisotropy) {
  // Anything not set below stays zero, which callers read as unsupported, so a new feature has to
  // be announced here explicitly.
  std::memset(c, 0, sizeof(*c));
  c->DeviceType = D3DDEVTYPE_HAL;
  c->AdapterOrdinal = adapter;
  c->Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES;
  c->Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
  c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
               D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
               D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
               D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
  c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                         D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE |
                         D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP |
                         D3DPMISCCAPS_SEPARATEALPHABLEND;
  c->RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX |
                  D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_MIPMAPLODBIAS |
                  D3DPRASTERCAPS_SCISSORTEST;
  c->ZCmpCaps = D3DPCMPCAPS_ALL;
  c->AlphaCmpCaps = D3DPCMPCAPS_ALL;
  c->SrcBlendCaps = D3DPBLENDCAPS_ALL;
  c->DestBlendCaps = D3DPBLENDCAPS_ALL;
  c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
  c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                   D3DPTEXTURECAPS_MIPMAP;
  c->TextureFilterCaps = KP_D3D9_TEXTURE_FILTER_CAPS;
  c->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                             D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                          D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_MIRRORONCE;
  c->MaxTextureWidth = maxTextureSize;
  c->MaxTextureHeight = maxTextureSize;
  c->MaxTextureRepeat = 8192;
  c->MaxTextureAspectRatio = maxTextureSize;
  // The limit is never reported below 1, which stands for no anisotropy: 0.0 gives 1 and 16.0
  // gives 16.
  c->MaxAnisotropy = DWORD(std::max(1.0f, maxAnisotropy));
  c->MaxVertexW = 1e10f;
  c->GuardBandLeft = -32768.0f;
  c->GuardBandTop = -32768.0f;
  c->GuardBandRight = 32768.0f;
  c->GuardBandBottom = 32768.0f;
  c->StencilCaps = D3DSTENCILCAPS_ALL;
  c->FVFCaps = 8;
  c->TextureOpCaps = D3DTEXOPCAPS_ALL;
  c->MaxTextureBlendStages = KP_D3D_STAGES;
  c->MaxSimultaneousTextures = KP_D3D_STAGES;
  c->VertexProcessingCaps = D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_POSITIONALLIGHTS;
  c->MaxActiveLights = 8;
  c->MaxVertexBlendMatrices = 4;  // blended on the CPU, indices not used
  c->MaxPointSize = 64.0f;
  c->MaxPrimitiveCount = 0xFFFFFF;
  c->MaxVertexIndex = 0xFFFFFF;
  c->MaxStreams = 1;
  c->MaxStreamStride = 255;
  // Fixed-function vertex processing only; pixel programs are the built-in ones.
  c->VertexShaderVersion = D3DVS_VERSION(0, 0);
  c->PixelShaderVersion = D3DPS_VERSION(2, 0);
  c->PixelShader1xMaxValue = 8.0f;
  c->DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
  // Each adapter is presented as the master of its own group of one, so no adapter looks like a
  // second head of another.
  c->MasterAdapterOrdinal = adapter;
  c->NumberOfAdaptersInGroup = 1;
  c->NumSimultaneousRTs = 1;
  (void)gl;
}

// ---------------------------------------------------------------------------
Direct3D::Direct3D(bool recording, const D3D9RecordingConfig* config) : recording_(recording) {
  // The configuration must be in place before the enumeration, which reads it. With a null config,
  // config_ keeps its default values.
  if (config) config_ = *config;
  EnumerateAdapters();
}

Direct3D::~Direct3D() = default;

// Builds the adapter list in one of three ways: from adapters described in the recording
// configuration, from generated recording adapters, or from the SDL displays with an off-screen
// adapter as fallback. Position in adapters_ is the adapter index that the other methods take.
void Direct3D::EnumerateAdapters() {
  adapters_.clear();
  if (recording_ && !config_.adapters.empty()) {
    for (UINT i = 0; i < config_.adapters.size(); ++i) {
      const D3D9RecordingAdapter& described = config_.adapters[i];
      AdapterInfo info;
      CopyText(info.identifier.Driver, sizeof(info.identifier.Driver), "kp-recording");
      CopyText(info.identifier.Description, sizeof(info.identifier.Description),
               described.description);
      CopyText(info.identifier.DeviceName, sizeof(info.identifier.DeviceName),
               "\\\\.\\DISPLAY" + std::to_string(i + 1));
      // The index is part of the text so that two adapters with the same description still get
      // different GUIDs.
      info.identifier.DeviceIdentifier =
          GuidFromText("kp-recording/" + described.description + "/" + std::to_string(i));
      info.identifier.WHQLLevel = 1;
      info.desktop = described.desktopMode;
      // These modes are neither sorted nor merged, and each keeps its own format. modesPerFormat
      // tells GetAdapterModeCount and EnumAdapterModes to filter by that format.
      info.modes = described.modes;  // in the driver's order
      info.modesPerFormat = true;
      info.hal = described.hal;
      info.ref = described.ref;
      info.hardwareTnL = described.hardwareTnL;
      info.textureFilterCaps = described.textureFilterCaps;
      adapters_.push_back(std::move(info));
    }
    maxTextureSize_ = 8192;
    maxAnisotropy_ = 16.0f;
    return;
  }
  if (recording_) {
    // A configured count of zero still gives one adapter.
    for (UINT i = 0; i < std::max(1u, config_.adapterCount); ++i) {
      AdapterInfo info;
      CopyText(info.identifier.Driver, sizeof(info.identifier.Driver), "kp-recording");
      CopyText(info.identifier.Description, sizeof(info.identifier.Description),
               "Recording Adapter " + std::to_string(i));
      CopyText(info.identifier.DeviceName, sizeof(info.identifier.DeviceName),
               "\\\\.\\DISPLAY" + std::to_string(i + 1));
      info.identifier.VendorId = 0x4B50;
      info.identifier.DeviceId = 0x0009;
      info.identifier.DriverVersion.QuadPart = 0x0001000000000000ll;
      info.identifier.DeviceIdentifier = GuidFromText("kp-recording/" + std::to_string(i));
      info.identifier.WHQLLevel = 1;
      info.desktop = config_.desktopMode;
      if (config_.modes.empty()) {
        for (const auto& size : kOfferedModes)
          info.modes.push_back(D3DDISPLAYMODE{size[0], size[1], 60, D3DFMT_X8R8G8B8});
        info.modes.push_back(D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8});
      } else {
        info.modes = config_.modes;
      }
      // Configured modes are sorted and merged too, so their order here may differ from that in
      // the configuration.
      SortModes(&info.modes);
      adapters_.push_back(std::move(info));
    }
    maxTextureSize_ = 8192;
    maxAnisotropy_ = 16.0f;
    return;
  }

  // The renderer's names come later (NameAdapters): finding them needs a context.
  auto makeIdentifier = [](UINT, const std::string& displayName) {
    D3DADAPTER_IDENTIFIER9 id{};
    CopyText(id.DeviceName, sizeof(id.DeviceName), displayName);
    id.WHQLLevel = 1;
    return id;
  };

  if (SdlVideoAvailable()) {
    int displays = SDL_GetNumVideoDisplays();
    // SDL returns a negative number on failure; the loop then does not run and the off-screen
    // adapter below takes over.
    for (int d = 0; d < displays; ++d) {
      AdapterInfo info;
      // The SDL number is stored because it can differ from the adapter index: if display 1 of 0,
      // 1, 2 is skipped below, adapter 1 refers to SDL display 2.
      info.sdlDisplay = d;
      const char* name = SDL_GetDisplayName(d);
      info.identifier =
          makeIdentifier(UINT(d), name ? name : "\\\\.\\DISPLAY" + std::to_string(d + 1));
      SDL_DisplayMode desktop{};
      // A display without a readable desktop mode is left out entirely, since its adapter would
      // have no size to report.
      if (SDL_GetDesktopDisplayMode(d, &desktop) != 0) continue;
      // SDL uses a refresh rate of 0 for unspecified; 60 is reported in its place, here and for
      // the listed modes.
      info.desktop =
          D3DDISPLAYMODE{UINT(desktop.w), UINT(desktop.h),
                         UINT(desktop.refresh_rate ? desktop.refresh_rate : 60), D3DFMT_X8R8G8B8};
      int count = SDL_GetNumDisplayModes(d);
      for (int m = 0; m < count; ++m) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(d, m, &mode) == 0)
          info.modes.push_back(D3DDISPLAYMODE{UINT(mode.w), UINT(mode.h),
                                              UINT(mode.refresh_rate ? mode.refresh_rate : 60),
                                              D3DFMT_X8R8G8B8});
      }
      // Adding the desktop mode keeps the list from being empty when SDL lists no modes. If SDL
      // listed it as well, SortModes removes the repeat.
      info.modes.push_back(info.desktop);
      // Offered sizes are added only when both dimensions fit the desktop. On a 1280x720 desktop,
      // 1024x576 and 1280x720 pass while 1024x768 is dropped for its height.
      for (const auto& size : kOfferedModes)
        if (size[0] <= info.desktop.Width && size[1] <= info.desktop.Height)
          info.modes.push_back(
              D3DDISPLAYMODE{size[0], size[1], info.desktop.RefreshRate, D3DFMT_X8R8G8B8});
      SortModes(&info.modes);
      adapters_.push_back(std::move(info));
    }
  }
  // Also reached when SDL video runs but no display gave a usable desktop mode, so this backend
  // has at least one adapter as well.
  if (adapters_.empty()) {
    // No display: one off-screen adapter with a desktop-sized mode.
    AdapterInfo info;
    info.identifier = makeIdentifier(0, "\\\\.\\DISPLAY1");
    info.desktop = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    for (const auto& size : kOfferedModes)
      info.modes.push_back(D3DDISPLAYMODE{size[0], size[1], 60, D3DFMT_X8R8G8B8});
    info.modes.push_back(info.desktop);
    SortModes(&info.modes);
    adapters_.push_back(std::move(info));
  }
}

// Writes the renderer's names into the adapters, once per object: the first caller wins and later
// calls change nothing. The lock covers both the flag and the identifiers, so a thread that finds
// named_ set also finds the names complete.
void Direct3D::NameAdapters(const std::string& renderer, const std::string& vendor,
                            const std::string& version) {
  std::lock_guard<std::mutex> lock(namesMutex_);
  if (named_) return;
  named_ = true;
  for (UINT index = 0; index < adapters_.size(); ++index) {
    D3DADAPTER_IDENTIFIER9& id = adapters_[index].identifier;
    CopyText(id.Driver, sizeof(id.Driver), "OpenGL " + version);
    CopyText(id.Description, sizeof(id.Description), renderer);
    // All adapters share one renderer name, so the index is what keeps their GUIDs apart.
    id.DeviceIdentifier = GuidFromText(vendor + "/" + renderer + "/" + std::to_string(index));
  }
}

// Gives the adapters names when an identifier is asked for before a device exists. Recording
// adapters got theirs during enumeration.
void Direct3D::NameAdaptersIfUnnamed() {
  if (recording_) return;
  {
    // The lock is held only for this test, because NameAdapters takes the same non-recursive
    // mutex. If another thread names the adapters in between, the call below finds named_ set and
    // leaves them alone.
    std::lock_guard<std::mutex> lock(namesMutex_);
    if (named_) return;
  }
  std::string renderer, vendor, version;
  // When no context can be made, the substitute names count as the final ones for this object,
  // because NameAdapters marks it as named either way.
  if (!kpgl::QueryOffscreenRenderer(&renderer, &vendor, &version)) {
    renderer = "OpenGL renderer";
    vendor = "unknown";
  }
  NameAdapters(renderer, vendor, version);
}

// Common bounds check for the public methods: null means the index is out of range. The pointer
// leads into adapters_ and lasts only as long as that vector is not rebuilt.
const AdapterInfo* Direct3D::adapter(UINT index) const {
  return index < adapters_.size() ? &adapters_[index] : nullptr;
}

UINT Direct3D::GetAdapterCount() { return UINT(adapters_.size()); }

HRESULT Direct3D::GetAdapterIdentifier(UINT index, DWORD, D3DADAPTER_IDENTIFIER9* identifier) {
  const AdapterInfo* info = adapter(index);
  if (!info || !identifier) return D3DERR_INVALIDCALL;
  // Must come before the copy. The names are written in place, so info, fetched earlier, sees
  // them.
  NameAdaptersIfUnnamed();
  *identifier = info->identifier;
  return D3D_OK;
}

// Uses the same format rules as EnumAdapterModes, so every mode number below the returned count
// can be enumerated; keep the two in step.
UINT Direct3D::GetAdapterModeCount(UINT index, D3DFORMAT format) {
  const AdapterInfo* info = adapter(index);
  if (!info) return 0;
  if (info->modesPerFormat)
    return UINT(std::count_if(info->modes.begin(), info->modes.end(),
                              [format](const D3DDISPLAYMODE& m) { return m.Format == format; }));
  if (!IsDisplayFormat(format)) return 0;
  // The shared list is valid for both display formats, so each of them reports its full length.
  return UINT(info->modes.size());
}

HRESULT Direct3D::EnumAdapterModes(UINT index, D3DFORMAT format, UINT mode,
                                   D3DDISPLAYMODE* displayMode) {
  const AdapterInfo* info = adapter(index);
  if (!info || !displayMode) return D3DERR_INVALIDCALL;
  if (info->modesPerFormat) {
    for (const D3DDISPLAYMODE& m : info->modes) {
      if (m.Format != format) continue;
      // mode counts down over matching entries only. With formats X8R8G8B8, R5G6B5, X8R8G8B8 and a
      // request for X8R8G8B8 mode 1, the first entry lowers it to 0, the second is skipped and the
      // third is returned. Running out of matches ends in the error below.
      if (mode-- == 0) {
        *displayMode = m;
        return D3D_OK;
      }
    }
    return D3DERR_INVALIDCALL;
  }
  if (!IsDisplayFormat(format)) return D3DERR_NOTAVAILABLE;
  if (mode >= info->modes.size()) return D3DERR_INVALIDCALL;
  *displayMode = info->modes[mode];
  // The shared list is stored as X8R8G8B8, so the copy is relabelled with the format that was
  // asked for.
  displayMode->Format = format;
  return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT index, D3DDISPLAYMODE* mode) {
  const AdapterInfo* info = adapter(index);
  if (!info || !mode) return D3DERR_INVALIDCALL;
  *mode = info->desktop;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT index, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) {
  const AdapterInfo* info = adapter(index);
  if (!info) return D3DERR_INVALIDCALL;
  if (!info->HasDevice(type)) return D3DERR_NOTAVAILABLE;
  if (!IsDisplayFormat(displayFormat)) return D3DERR_NOTAVAILABLE;
  // An unknown back buffer format means "use the display's", which is accepted only for windowed
  // devices; full screen needs a concrete one.
  if (backBufferFormat == D3DFMT_UNKNOWN) return windowed ? D3D_OK : D3DERR_INVALIDCALL;
  return GetFormatInfo(backBufferFormat).renderable ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceFormat(UINT index, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    DWORD usage, D3DRESOURCETYPE resourceType,
                                    D3DFORMAT checkFormat) {
  if (!adapter(index)) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  const FormatInfo& info = GetFormatInfo(checkFormat);
  // Depth usage is decided first and on its own, because the tests further down ask for a colour
  // format. Depth formats are accepted as surfaces only, not as textures.
  if (usage & D3DUSAGE_DEPTHSTENCIL)
    return info.depth && resourceType == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (resourceType != D3DRTYPE_TEXTURE && resourceType != D3DRTYPE_SURFACE)
    return D3DERR_NOTAVAILABLE;
  if (!info.color) return D3DERR_NOTAVAILABLE;
  // Being a colour format is enough for sampling; use as a render target needs the renderable flag
  // as well.
  if ((usage & D3DUSAGE_RENDERTARGET) && !info.renderable) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT index, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                             D3DMULTISAMPLE_TYPE multiSample,
                                             DWORD* qualityLevels) {
  if (!adapter(index)) return D3DERR_INVALIDCALL;
  // Only the plain, non-multisampled type is offered. The output is written on success alone, and
  // the caller may pass null for it.
  if (type != D3DDEVTYPE_HAL || multiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  if (qualityLevels) *qualityLevels = 1;
  return D3D_OK;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT index, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat,
                                         D3DFORMAT depthStencilFormat) {
  if (!adapter(index)) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat) ||
      !GetFormatInfo(renderTargetFormat).renderable || !GetFormatInfo(depthStencilFormat).depth)
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormatConversion(UINT index, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                              D3DFORMAT targetFormat) {
  if (!adapter(index)) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  return GetFormatInfo(sourceFormat).renderable && GetFormatInfo(targetFormat).renderable
             ? D3D_OK
             : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT index, D3DDEVTYPE type, D3DCAPS9* caps) {
  const AdapterInfo* info = adapter(index);
  if (!info || !caps) return D3DERR_INVALIDCALL;
  if (!info->HasDevice(type)) return D3DERR_NOTAVAILABLE;
  // On the OpenGL backend CreateDevice replaces both limits with those of the real context, so
  // answers before and after the first device can differ.
  FillCaps(caps, index, !recording_, maxTextureSize_, maxAnisotropy_);
  // The corrections have to follow FillCaps, which clears the whole record and writes general
  // values into these same fields.
  caps->DeviceType = type;
  if (!info->hardwareTnL) caps->DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  caps->TextureFilterCaps = info->textureFilterCaps;
  return D3D_OK;
}

HMONITOR Direct3D::GetAdapterMonitor(UINT index) {
  if (!adapter(index)) return nullptr;
  // The handle is just the index plus one, so that adapter 0 gives 1 and not null, which stands
  // for a bad index. It is an opaque token, not a pointer to anything.
  return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index) + 1);
}

// Checks the request, builds the device and lets Init do the part that can fail. The caller's
// pointer is cleared early and set only at the end, so after a failed creation it is null.
HRESULT Direct3D::CreateDevice(UINT index, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
  if (!device || !params || !adapter(index)) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (!adapter(index)->HasDevice(type)) return D3DERR_NOTAVAILABLE;
  // Full screen needs at least one of the two windows; a windowed request without any is passed on
  // to the device.
  if (!params->Windowed && !focusWindow && !params->hDeviceWindow) return D3DERR_INVALIDCALL;
  UINT textureMem = recording_ ? config_.availableTextureMem : 512u * 1024u * 1024u;
  // The window named in the presentation parameters takes precedence over the focus window.
  auto* created =
      new Device(this, index, type, params->hDeviceWindow ? params->hDeviceWindow : focusWindow,
                 behaviorFlags, recording_, textureMem);
  HRESULT hr = created->Init(params);
  if (FAILED(hr)) {
    // The device is reference-counted, so a failed one is given up through Release and not deleted
    // directly.
    created->Release();
    return hr;
  }
  // Only now is there a context to ask, so the real limits are stored here for later GetDeviceCaps
  // calls.
  if (!recording_ && created->gl()) {
    maxTextureSize_ = created->gl()->maxTextureSize();
    maxAnisotropy_ = created->gl()->maxAnisotropy();
    const kpgl::GLContext& context = created->gl()->context();
    // Named from the device's own context; other objects of the process
    // (the start-up log's) take the names from there too.
    kpgl::NoteRenderer(context);
    // Has no effect if an earlier GetAdapterIdentifier call or device already named the adapters.
    NameAdapters(context.Renderer(), context.Vendor(), context.Version());
  }
  *device = created;
  return D3D_OK;
}

}  // namespace kpd3d

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  // A caller built against another SDK version gets null and no object.
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  const char* backend = std::getenv("KP_D3D9_BACKEND");
  // The match is exact and case-sensitive; an unset variable or any other value selects OpenGL.
  bool recording = backend && std::strcmp(backend, "recording") == 0;
  return new kpd3d::Direct3D(recording, nullptr);
}

// Selects the recording backend directly, without looking at the environment or an SDK version.
// The configuration is copied during construction, and null is accepted.
IDirect3D9* KpDirect3DCreate9Recording(const D3D9RecordingConfig* config) {
  return new kpd3d::Direct3D(true, config);
}
