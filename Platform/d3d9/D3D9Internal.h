// Inside of the Direct3D-9-shaped device: pixel formats, resource storage, the
// device state, the backend interface (OpenGL, or CPU memory under the recording
// device), the call trace and the device class.
// Not for the engine: include d3d9/D3D9.h instead.
#pragma once

#include <algorithm>
#include <atomic>
#include <bitset>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "d3d9/D3D9.h"
#include "d3d9/D3D9ReuseCheck.h"

namespace kpgl {
class GLContext;
}

namespace kpd3d {

class Device;
class GLRenderer;
class Texture;
class Surface;
class VertexBuffer;
class IndexBuffer;
class StateBlock;
class PixelShader;

// ---------------------------------------------------------------------------
// Pixel formats (D3D9Formats.cpp)
// ---------------------------------------------------------------------------
struct FormatInfo {
  UINT bytes;       // bytes per pixel
  bool color;       // a colour format this layer can store
  bool renderable;  // may be a render target
  bool depth;       // a depth-stencil format
};
// Never null: unknown formats give a record of zeros.
const FormatInfo& GetFormatInfo(D3DFORMAT format);
// Row pitch of CPU storage: width × bytes, rounded up to 4 bytes.
UINT RowPitch(D3DFORMAT format, UINT width);
// One pixel to and from A8R8G8B8 (formats without alpha read as opaque).
DWORD DecodePixel(D3DFORMAT format, const BYTE* pixel);
void EncodePixel(D3DFORMAT format, DWORD argb, BYTE* pixel);
// Rows of count pixels between formats.
void ConvertPixels(D3DFORMAT destFormat, BYTE* dest, D3DFORMAT sourceFormat, const BYTE* source,
                   UINT count);
// Rows of count 32-bit pixels with the unused (top) byte set to 0xFF: in
// place, or copied from source in the same pass.
void SetUnusedBytes(BYTE* pixels, UINT count);
void CopySettingUnusedBytes(BYTE* dest, const BYTE* source, UINT count);
// Fills a rectangle of a CPU image with one colour (only the rectangle's bytes).
void FillRect(BYTE* bits, UINT pitch, D3DFORMAT format, const RECT& rect, DWORD argb);
// A bilinear or nearest sample at (x, y) of width x height A8R8G8B8 values; edges clamp.
DWORD SampleArgb(const std::vector<DWORD>& pixels, int width, int height, float x, float y,
                 bool linear);

// ---------------------------------------------------------------------------
// Image storage: the pixels of a texture (all levels) or of a stand-alone surface
// ---------------------------------------------------------------------------
// Pixel memory that starts as zeroes without being written: large buffers
// are pages mapped from the system (so rows nobody writes never become
// resident, and a freed picture's memory goes back at once), small ones come
// from calloc. Elements added by resize are left as the memory holds them:
// grow a buffer only from empty (AllocatePixels).
void* MapZeroedPixels(size_t bytes);
void UnmapPixels(void* memory, size_t bytes);
// Once many images' bytes have been released, has the C library give the free
// pages inside its heap back to the system (the device calls it as a frame
// is presented).
void ReturnReleasedImageMemory();
template <class T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = MapZeroedPixels(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) { UnmapPixels(p, n * sizeof(T)); }
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const {
    return true;
  }
};
using PixelBytes = std::vector<BYTE, ZeroedAllocator<BYTE>>;

// Replaces the buffer with size zero bytes (fresh memory, nothing written).
inline void AllocatePixels(PixelBytes* bytes, size_t size) {
  PixelBytes().swap(*bytes);
  bytes->resize(size);
}

struct Level {
  UINT width = 0;
  UINT height = 0;
  UINT pitch = 0;
  PixelBytes cpu;         // CPU copy (allocated when needed)
  bool cpuValid = false;  // cpu holds the current contents
  bool gpuValid = false;  // the GL object holds the current contents
  int locks = 0;          // outstanding LockRect calls (nesting allowed)
  // The unused byte of an X format in cpu is still as read from the backend:
  // set to 0xFF before cpu is next looked at (see Image::SettleUnusedBytes).
  bool unusedPending = false;
  bool lockWrites = false;
  RECT lockUnion{};
};

class Image {
 public:
  Image(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
        D3DPOOL pool, bool lockable);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  Device* const device;
  const UINT width;
  const UINT height;
  const DWORD usage;
  const D3DFORMAT format;
  const D3DPOOL pool;
  const bool lockable;
  const bool isDepth;
  const bool autogen;
  const uint64_t id;  // never reused within the process
  // Bumped by every write of the pixels (on any thread): equal versions of one
  // image mean equal contents.
  std::atomic<uint64_t> version{0};
  UINT reportedLevels = 1;
  std::vector<Level> levels;
  // Contents live in GL (OpenGL backend, default or managed pool). The CPU copy
  // is the master for system-memory, scratch and managed images and everywhere on
  // the recording backend.
  bool gpuBacked = false;
  bool keepCpu = true;  // the CPU copy is kept after uploads
  // GL objects (device thread only).
  unsigned glTexture = 0;
  unsigned glRenderbuffer = 0;
  bool mipsDirty = false;
  // A system-memory texture uploaded whole and left alone may give up its CPU
  // copy: the pixels of its one level are then those of level 0 of `lentTo`
  // (a default-pool texture, `lender` naming it back), or, once that texture is
  // gone, of `glTexture`, which it kept (`keepsLentTexture`). The CPU copy is
  // read back before anything looks at it (Device::LockCpuPixels) and before
  // the texture's level 0 is written (Device::ReturnLent). Guarded by the
  // device's lending mutex.
  Image* lentTo = nullptr;
  Image* lender = nullptr;
  bool keepsLentTexture = false;
  // Looked at again after it was lent, or written on another thread after an
  // upload (a streamed source): the copy stays from then on (a source locked
  // again and again would be read back each time).
  bool keepsCopy = false;
  // Locked on another thread while lent: the device thread reads the pixels
  // back at its next present.
  bool wantsBack = false;
  std::atomic<bool> hasLender{false};
  // Region of level 0 to upload by UpdateTexture (system-memory textures).
  bool hasDirty = true;
  RECT dirty{};
  std::mutex mutex;  // lock state and the valid flags

  UINT ByteSize() const;
  // Makes sure the CPU copy of a level holds the contents (reading back from GL on
  // the device thread when needed). Caller holds mutex.
  HRESULT EnsureCpu(UINT level, bool discard);
  // Sets the unused byte of the CPU copy of a level whose read-back left it
  // pending (lock, copy-out and upload call it first). Caller holds mutex.
  void SettleUnusedBytes(UINT level);
  void AddDirty(const RECT* rect);
};

// ---------------------------------------------------------------------------
// Reference counting
// ---------------------------------------------------------------------------
template <class Interface>
class RefCounted : public Interface {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (!object) return E_POINTER;
    *object = this;
    this->AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  std::atomic<ULONG> refs_{1};
};

// Base of every resource: holds a reference to its device.
template <class Interface>
class Resource : public RefCounted<Interface> {
 public:
  explicit Resource(Device* device, bool holdDevice);
  ~Resource() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  DWORD SetPriority(DWORD priority) override {
    DWORD old = priority_;
    priority_ = priority;
    return old;
  }
  DWORD GetPriority() override { return priority_; }
  void PreLoad() override {}
  Device* device() const { return device_; }

 protected:
  Device* device_;
  bool holdDevice_;
  DWORD priority_ = 0;
};

class Surface final : public Resource<IDirect3DSurface9> {
 public:
  // A stand-alone surface owning its image.
  Surface(Device* device, std::unique_ptr<Image> image, bool internal);
  // Level surface of a texture: shares the texture's reference count.
  Surface(Texture* container, UINT level);
  ~Surface() override;

  ULONG AddRef() override;
  ULONG Release() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetContainer(REFIID riid, void** container) override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  Image* image() const { return image_; }
  UINT level() const { return level_; }
  Texture* container() const { return container_; }
  bool internal() const { return internal_; }
  UINT width() const;
  UINT height() const;
  // References the application holds on an internal surface (back buffer, depth).
  std::atomic<int> externalRefs{0};

 private:
  std::unique_ptr<Image> owned_;
  Image* image_;
  Texture* container_ = nullptr;
  UINT level_ = 0;
  bool internal_ = false;
};

class Texture final : public Resource<IDirect3DTexture9> {
 public:
  Texture(Device* device, std::unique_ptr<Image> image);
  ~Texture() override;

  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD SetLOD(DWORD lod) override;
  DWORD GetLOD() override { return lod_; }
  DWORD GetLevelCount() override { return image_->reportedLevels; }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return autoGenFilter_; }
  void GenerateMipSubLevels() override;
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  HRESULT AddDirtyRect(const RECT* rect) override;

  Image* image() const { return image_.get(); }

 private:
  std::unique_ptr<Image> image_;
  std::vector<std::unique_ptr<Surface>> levelSurfaces_;
  std::mutex surfacesMutex_;
  DWORD lod_ = 0;
  D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
};

// Vertex and index data: CPU bytes with a GL buffer made on the device thread.
class BufferData {
 public:
  BufferData();
  const uint64_t id;                 // never reused within the process
  std::atomic<uint64_t> version{0};  // bumped by every lock
  std::vector<BYTE> bytes;
  unsigned glBuffer = 0;
  bool gpuStale = true;
  int locks = 0;
  std::mutex mutex;
};

class VertexBuffer final : public Resource<IDirect3DVertexBuffer9> {
 public:
  VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  ~VertexBuffer() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  BufferData& data() { return data_; }
  D3DPOOL pool() const { return pool_; }

 private:
  BufferData data_;
  DWORD usage_;
  DWORD fvf_;
  D3DPOOL pool_;
};

class IndexBuffer final : public Resource<IDirect3DIndexBuffer9> {
 public:
  IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~IndexBuffer() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  BufferData& data() { return data_; }
  D3DFORMAT format() const { return format_; }
  D3DPOOL pool() const { return pool_; }

 private:
  BufferData data_;
  DWORD usage_;
  D3DFORMAT format_;
  D3DPOOL pool_;
};

// Built-in pixel programs named by shader blobs.
enum class PixelProgram : BYTE {
  None = 0,
  Texture = 1,
  Grayscale = 2,
  Sepia = 3,
  Chroma = 4,
  NegPos = 5,
  ChromaNA = 6,
  TextureConst = 7,
};

class PixelShader final : public RefCounted<IDirect3DPixelShader9> {
 public:
  PixelShader(Device* device, PixelProgram program, std::vector<BYTE> blob);
  ~PixelShader() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT GetFunction(void* data, UINT* size) override;
  PixelProgram program() const { return program_; }

 private:
  Device* device_;
  PixelProgram program_;
  std::vector<BYTE> blob_;
};

// Parses a blob; None when it is not one of ours.
PixelProgram ParsePixelShaderBlob(const DWORD* function, size_t* size);

// ---------------------------------------------------------------------------
// Device state
// ---------------------------------------------------------------------------
enum TransformIndex : UINT {
  kWorld = 0,
  kView = 1,
  kProjection = 2,
  kTexture0 = 3,  // .. kTexture0 + 7
  kWorld1 = 11,   // WORLDMATRIX(1) .. WORLDMATRIX(3), for vertex blending
  kTransformCount = 14,
};
// The slot of a transform state, or -1.
int TransformSlot(D3DTRANSFORMSTATETYPE state);

constexpr UINT kPsConstCount = 32;  // pixel-shader constant registers

// ---------------------------------------------------------------------------
// Vertices (D3D9Vertex.cpp)
// ---------------------------------------------------------------------------
// Layout of a flexible vertex format: byte offsets of its parts, -1 where absent.
struct FvfLayout {
  UINT positionSize = 0;       // bytes of the position with its blend weights; 0: none
  int positionComponents = 0;  // 3, or 4 for XYZRHW and XYZW
  UINT betas = 0;              // floats after an XYZ position (XYZB1 .. XYZB5)
  int normal = -1, diffuse = -1, specular = -1;
  UINT texCount = 0;
  int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int texComponents[8] = {};
  UINT stride = 0;
};
FvfLayout LayoutOfFvf(DWORD fvf);

struct DeviceState;
// The weights a draw blends with under the state (0: no blending): VERTEXBLEND
// 1 to 3 on an FVF with that many weight floats after its XYZ position (a last
// float holding indices is no weight).
UINT BlendWeights(const DeviceState& state);
// The FVF of blended vertices: an XYZ position, the rest as before.
DWORD BlendedFvf(DWORD fvf);
// Blends count vertices of the state's FVF at the stride with WORLDMATRIX(0) ..
// WORLDMATRIX(weights) into out (count × the stride of BlendedFvf): positions as
// points, normals as directions, the other parts copied.
void BlendVertices(const DeviceState& state, UINT weights, const BYTE* vertices, UINT stride,
                   UINT count, std::vector<BYTE>* out);

// Stream 0: the vertex buffer (reference held), its offset and stride.
struct StreamSource {
  VertexBuffer* buffer;
  UINT offset;
  UINT stride;
};

struct DeviceState {
  DWORD rs[KP_D3DRS_COUNT];
  DWORD tss[KP_D3D_STAGES][KP_D3DTSS_COUNT];
  DWORD samp[KP_D3D_SAMPLERS][KP_D3DSAMP_COUNT];
  IDirect3DBaseTexture9* textures[KP_D3D_SAMPLERS];  // references held
  D3DMATRIX transforms[kTransformCount];
  D3DVIEWPORT9 viewport;
  D3DMATERIAL9 material;
  D3DLIGHT9 lights[KP_D3D_LIGHTS];
  BOOL lightEnabled[KP_D3D_LIGHTS];
  DWORD fvf;
  PixelShader* pixelShader;  // reference held
  float psConst[kPsConstCount][4];
  StreamSource stream;
  IndexBuffer* indices;  // reference held
  RECT scissor;
};

// Which parts of the state a state block holds.
struct StateMask {
  std::bitset<KP_D3DRS_COUNT> rs;
  std::bitset<KP_D3D_STAGES * KP_D3DTSS_COUNT> tss;
  std::bitset<KP_D3D_SAMPLERS * KP_D3DSAMP_COUNT> samp;
  std::bitset<KP_D3D_SAMPLERS> textures;
  std::bitset<kTransformCount> transforms;
  std::bitset<KP_D3D_LIGHTS> lights;
  std::bitset<KP_D3D_LIGHTS> lightEnabled;
  bool viewport = false, material = false, fvf = false, pixelShader = false, psConst = false,
       stream = false, indices = false, scissor = false;
  void SetAll();
  void SetPixel();
  void SetVertex();
};

// Stores a state value; object slots take a reference to the new object and drop
// the old one.
template <class T>
void Store(T& slot, const T& value) {
  slot = value;
}
template <class T>
void Store(T*& slot, T* const& value) {
  if (slot == value) return;
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}
inline void Store(StreamSource& slot, const StreamSource& value) {
  Store(slot.buffer, value.buffer);
  slot.offset = value.offset;
  slot.stride = value.stride;
}

// Whether a new state value differs from the one in force: bit for bit, so that a
// repeated value never counts as a change.
template <class T>
bool Differs(const T& slot, const T& value) {
  if constexpr (std::is_scalar_v<T>)
    return slot != value;
  else
    return std::memcmp(&slot, &value, sizeof(T)) != 0;
}

// Default values of a fresh device (after creation and after Reset).
void SetDefaultState(DeviceState* state, const D3DVIEWPORT9& viewport, bool zEnable);
// Copies the masked parts, taking references for the object fields.
void CopyState(DeviceState* dest, const DeviceState& source, const StateMask& mask);
// Drops the references held by the object fields and clears them.
void ReleaseStateObjects(DeviceState* state);
// The whole state copied over dest (references to the objects taken, dest's
// dropped): CopyState with every part, without walking a mask.
void CopyWholeState(DeviceState* dest, const DeviceState& source);

class StateBlock final : public RefCounted<IDirect3DStateBlock9> {
 public:
  StateBlock(Device* device, const StateMask& mask);
  ~StateBlock() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT Capture() override;
  HRESULT Apply() override;

  DeviceState state{};
  StateMask mask;

 private:
  Device* device_;
};

// Dirty groups of the GL state.
enum DirtyBits : UINT {
  kDirtyBlend = 1u << 0,
  kDirtyDepth = 1u << 1,
  kDirtyRaster = 1u << 2,
  kDirtyStencil = 1u << 3,
  kDirtyColorMask = 1u << 4,
  kDirtyViewport = 1u << 5,
  kDirtyProgram = 1u << 6,
  kDirtyUniforms = 1u << 7,
  kDirtyTextures = 1u << 8,
  kDirtySamplers = 1u << 9,
  kDirtyTarget = 1u << 10,
  kDirtyLights = 1u << 11,
  kDirtyTransforms = 1u << 12,
  kDirtyAll = 0xFFFFFFFFu,
};

// ---------------------------------------------------------------------------
// Adapters
// ---------------------------------------------------------------------------
struct AdapterInfo {
  D3DADAPTER_IDENTIFIER9 identifier{};
  D3DDISPLAYMODE desktop{};
  std::vector<D3DDISPLAYMODE> modes;  // listed for D3DFMT_X8R8G8B8 and D3DFMT_R5G6B5
  // Described adapters of the recording device: each mode is listed for its own Format.
  bool modesPerFormat = false;
  bool hal = true;
  bool ref = false;
  bool hardwareTnL = true;
  DWORD textureFilterCaps = KP_D3D9_TEXTURE_FILTER_CAPS;
  int sdlDisplay = -1;

  bool HasDevice(D3DDEVTYPE type) const {
    return (type == D3DDEVTYPE_HAL && hal) || (type == D3DDEVTYPE_REF && ref);
  }
};

// Capabilities the device reports for a backend.
void FillCaps(D3DCAPS9* caps, UINT adapter, bool gl, UINT maxTextureSize, float maxAnisotropy);

class Direct3D;

// ---------------------------------------------------------------------------
// Backends: what differs between keeping images in OpenGL and keeping them in CPU
// memory (under the recording device). The device keeps validation, the state
// cache and the call trace; the backend does the work.
// ---------------------------------------------------------------------------
struct DrawCall {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  UINT vertexCount = 0;  // vertices (non-indexed) or indices (indexed) to draw
  UINT stride = 0;
  // Vertices: user data (UP draws) or the stream-0 buffer.
  const void* vertexData = nullptr;
  UINT vertexBytes = 0;
  VertexBuffer* vertexBuffer = nullptr;
  UINT vertexOffset = 0;  // bytes into the buffer
  UINT startVertex = 0;
  // Indices: user data or the index buffer.
  bool indexed = false;
  const void* indexData = nullptr;
  IndexBuffer* indexBuffer = nullptr;
  UINT indexSize = 2;
  UINT startIndex = 0;
  INT baseVertex = 0;
  // Not 0: the vertices were blended on the CPU into this FVF, in world space.
  DWORD blendedFvf = 0;
};

struct ClearArgs {
  DWORD count;
  const D3DRECT* rects;
  DWORD flags;
  D3DCOLOR color;
  float z;
  DWORD stencil;
  RECT area;  // the viewport, narrowed by the scissor rectangle while its test is on
};

// Calls draw with each rectangle a clear covers, cut to the clear area; empty ones
// are left out.
template <class Draw>
void ForEachClearRect(const ClearArgs& args, Draw&& draw) {
  auto cut = [&](RECT r) {
    r.left = std::max(r.left, args.area.left);
    r.top = std::max(r.top, args.area.top);
    r.right = std::min(r.right, args.area.right);
    r.bottom = std::min(r.bottom, args.area.bottom);
    if (r.right > r.left && r.bottom > r.top) draw(r);
  };
  if (args.count == 0) {
    cut(args.area);
  } else {
    for (DWORD i = 0; i < args.count; ++i)
      cut(RECT{args.rects[i].x1, args.rects[i].y1, args.rects[i].x2, args.rects[i].y2});
  }
}

class Backend {
 public:
  virtual ~Backend() = default;
  virtual UINT MaxTextureSize() const = 0;
  // Whether images of the pool keep their pixels in the backend, with a CPU copy
  // made on demand.
  virtual bool HoldsImages(D3DPOOL pool) const = 0;
  // The client size of the window the device presents into (left alone when none).
  virtual void GetWindowSize(HWND window, int* width, int* height) = 0;
  virtual void ApplyWindowMode(HWND window, const D3DPRESENT_PARAMETERS& params) = 0;
  // Enters a call that touches the backend's objects: D3DERR_INVALIDCALL off the
  // thread they belong to.
  virtual HRESULT Enter() = 0;
  // Writes a rectangle of a level from bytes in the image's format.
  virtual void Upload(Image* image, UINT level, const RECT& rect, const BYTE* source,
                      UINT pitch) = 0;
  // Reads a rectangle of a level the backend holds.
  virtual HRESULT Read(Image* image, UINT level, const RECT& rect, BYTE* dest, UINT pitch) = 0;
  virtual void Fill(Image* image, UINT level, const RECT& rect, D3DCOLOR color) = 0;
  virtual HRESULT Blit(Surface* source, const RECT& sourceRect, Surface* dest, const RECT& destRect,
                       bool linear) = 0;
  virtual void Clear(const DeviceState& state, Surface* target, Surface* depth,
                     const ClearArgs& args) = 0;
  virtual HRESULT Draw(const DeviceState& state, UINT* dirty, Surface* target, Surface* depth,
                       const DrawCall& call) = 0;
  virtual void Present(Image* backBuffer, const RECT* sourceRect, const RECT* destRect,
                       UINT interval) = 0;
  // In place of a present of a back buffer unchanged since the last one: paces as
  // that present would and returns true, or returns false when the window needs
  // the present (shown again, resized). With `waitMs` the pacing is not slept
  // here: the milliseconds until the display's refresh that present would have
  // waited for are stored there instead (0 when none is owed).
  virtual bool RepeatPresent(UINT interval, DWORD* waitMs) = 0;
  // In place of a present of a back buffer that differs from the last one
  // presented only within `area` (back-buffer pixels): shows that area alone
  // and paces as RepeatPresent does; false, with nothing shown, when the window
  // needs the whole present or cannot show a part.
  virtual bool PresentArea(Image* backBuffer, const RECT* sourceRect, const RECT* destRect,
                           const RECT& area, UINT interval, DWORD* waitMs) = 0;
  // The end of a scene: what is queued goes out.
  virtual void Flush() = 0;
  // An image or a buffer goes away (on any thread).
  virtual void Forget(Image* image) = 0;
  virtual void Forget(BufferData* buffer) = 0;
  // Gives back what the backend keeps only to be quicker next time and has
  // not used for a while (device thread).
  virtual void DropIdleCaches() {}
};

std::unique_ptr<Backend> MakeGLBackend(Device* device, SDL_Window* window, std::string* error);
std::unique_ptr<Backend> MakeCpuBackend(Device* device);
// The SDL window of a device window (null without a resolver or a window).
SDL_Window* ResolveWindow(HWND window);

// ---------------------------------------------------------------------------
// The call trace of a recording device: every call in order. Calls may come from
// any thread (resources are made on worker threads); the list is a deque so that a
// call being filled in stays in place while another thread appends, and a clear
// only moves the start past the calls so far (a thread may still be filling one
// in).
// ---------------------------------------------------------------------------
class CallTrace {
 public:
  D3D9RecordedCall* Add(D3D9CallKind kind, DWORD a0, DWORD a1, DWORD a2, DWORD a3);
  const std::vector<D3D9RecordedCall>& Snapshot() const;
  void Clear();
  std::vector<D3D9RecordedCall> Of(D3D9CallKind kind) const;

 private:
  mutable std::mutex mutex_;
  std::deque<D3D9RecordedCall> calls_;
  size_t cleared_ = 0;  // calls before this one were cleared
  size_t emptied_ = 0;  // calls before this one have given back their data
  mutable std::vector<D3D9RecordedCall> snapshot_;
};

// ---------------------------------------------------------------------------
// Frame reuse (D3D9FrameReuse.cpp): the clears and draws into a render target since
// a clear of all of it form a sequence, kept as a signature (states, draw data,
// image and buffer identities with their content versions). When a new sequence
// repeats the one that made the target's present contents, its ops are held back
// instead of drawn; if it ends equal, they are dropped and the contents stand. At
// the first difference, or whenever something else needs the target or the images
// the held ops read, the held ops are drawn in order and the rest goes straight on.
// ---------------------------------------------------------------------------
// The pixels an op may change, as far as the device can tell: known for clears
// and for triangles of pre-transformed vertices.
struct OpArea {
  RECT rect{};
  bool known = false;
};
constexpr size_t kNoStateOp = ~size_t(0);

// Where a draw's signature holds the content version of an image it samples.
struct SampledSlot {
  size_t offset = 0;  // of the version, from the op's start
  UINT stage = 0;
  uint64_t image = 0;
  uint64_t version = 0;
};

struct HeldOp {
  HeldOp() = default;
  HeldOp(const HeldOp&) = delete;
  HeldOp& operator=(const HeldOp&) = delete;
  ~HeldOp();
  bool clear = false;
  OpArea area;                // the pixels the op may change
  uint64_t depthOrder = 0;    // order among ops that write depth or stencil
  Surface* target = nullptr;  // references held
  Surface* depth = nullptr;
  ClearArgs args{};
  std::vector<D3DRECT> rects;
  std::unique_ptr<DeviceState> state;  // draws; references held
  DrawCall call{};
  std::vector<BYTE> vertices, indices;  // user-memory draws
};

struct TargetSequence {
  Image* image = nullptr;  // alive while the sequence is open (see PurgeDead)
  uint64_t imageId = 0;
  UINT level = 0;
  uint64_t versionAfterLastOp = 0;  // the target's version after the last op
  std::vector<BYTE> signature;
  std::vector<size_t> ends;   // where each op's signature ends
  std::vector<OpArea> areas;  // the pixels each op may change
  // The op whose signature holds the full state a draw's "same state" mark
  // refers to (kNoStateOp for clears).
  std::vector<size_t> stateOps;
  // The sampled images' versions of the draws: those of op i end at slotEnds[i].
  std::vector<SampledSlot> slots;
  std::vector<size_t> slotEnds;
  size_t lastStateOp = kNoStateOp;
  // Ops are held back while they repeat the sequence that made the contents.
  bool matching = false;
  // Ops that differ from the record's at their index, when each changes a known
  // area: the held ops are drawn within `changed` alone, over the contents.
  std::vector<bool> differs;
  bool partial = false;
  RECT changed{};
  std::vector<std::unique_ptr<HeldOp>> held;
  std::vector<Image*> reads;    // images the held ops sample
  bool readsBuffers = false;    // a held op draws from a vertex or index buffer
  std::vector<BYTE> lastState;  // the state in the last draw's signature
};

struct TargetRecord {
  std::vector<BYTE> signature;
  std::vector<size_t> ends;
  std::vector<OpArea> areas;
  std::vector<size_t> stateOps;
  std::vector<SampledSlot> slots;
  std::vector<size_t> slotEnds;
  uint64_t versionAfter = 0;  // the target's version when the sequence ended
};

// ---------------------------------------------------------------------------
// The device
// ---------------------------------------------------------------------------
class Device final : public IDirect3DDevice9, public D3D9Recorder {
 public:
  Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour, bool recording,
         UINT availableTextureMem);
  ~Device() override;
  // Second stage of construction: context, back buffer, states.
  HRESULT Init(D3DPRESENT_PARAMETERS* params);

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  // References the device's own objects (resources, shaders, state blocks) hold
  // on it, counted apart from the program's. Once only these are left, the
  // device lets go of what it holds of those objects (DropOwnHolds).
  ULONG AddChildRef();
  void ReleaseChildRef();

  // IDirect3DDevice9
  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT EvictManagedResources() override;
  HRESULT SetDialogBoxMode(BOOL enable) override;
  HRESULT GetDirect3D(IDirect3D9** d3d) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const void* dirtyRegion) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** surface) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                             D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                             IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                    D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                    IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
  HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const POINT* destPoint) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(IDirect3DStateBlock9** block) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                               UINT numVertices, UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                          UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                 UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                 const void* vertexData, UINT stride) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes,
                          UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offsetInBytes,
                          UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** indices) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data,
                                  UINT vector4fCount) override;
  HRESULT GetPixelShaderConstantF(UINT startRegister, float* data, UINT vector4fCount) override;
  HRESULT SetSoftwareVertexProcessing(BOOL software) override;
  BOOL GetSoftwareVertexProcessing() override;

  // D3D9Recorder
  const std::vector<D3D9RecordedCall>& Calls() const override;
  void ClearCalls() override;
  std::vector<D3D9RecordedCall> CallsOf(D3D9CallKind kind) const override;
  void SimulateDeviceLost() override;
  void SimulateDeviceRestorable() override;
  void FailCreations(HRESULT hr, UINT failCount) override;
  void FailResets(HRESULT hr, UINT failCount) override;
  UINT DefaultPoolResourceCount() const override;
  UINT LiveResourceCount() const override;

  // --- used by resources, state blocks, D3DX and the backends ---
  bool recording() const { return trace_ != nullptr; }
  bool IsDeviceThread() const { return std::this_thread::get_id() == deviceThread_; }
  Backend& backend() const { return *backend_; }
  // The OpenGL backend, or null.
  GLRenderer* gl() const;
  // Counts live resources and the video memory of default-pool ones.
  void OnResourceCreated(D3DPOOL pool, bool internal, UINT bytes);
  void OnResourceDestroyed(D3DPOOL pool, bool internal, UINT bytes);
  // D3DERR_OUTOFVIDEOMEMORY when a default-pool resource of that size does not fit.
  HRESULT CheckVideoMemory(D3DPOOL pool, UINT bytes) const;
  void ApplyStateBlock(const StateBlock& block);
  void CaptureStateBlock(StateBlock* block);
  const DeviceState& state() const { return state_; }
  Surface* renderTarget() const { return renderTarget_; }
  Surface* depthStencil() const { return depthStencil_; }
  D3D9DeviceStats stats;
  // The wait of a present left out, deferred to the caller (KpD3D9DeferPresentWait).
  void DeferPresentWait(bool defer) {
    deferPresentWait_ = defer;
    presentWait_ = 0;
  }
  DWORD TakePresentWait() { return std::exchange(presentWait_, DWORD(0)); }

  // Pixel access for D3DX and tests: A8R8G8B8 values of a rectangle of a surface,
  // in any pool. Contents of GL images are read or written on the device thread.
  HRESULT ReadPixels(Surface* surface, const RECT& rect, std::vector<DWORD>* pixels);
  HRESULT WritePixels(Surface* surface, const RECT& rect, const DWORD* pixels);
  // Copies a rectangle between two images of one 32-bit eight-bit-channel format,
  // or from an X format into the one with alpha in the unused byte's place, byte
  // for byte (the unused byte reads 0xFF, as ReadPixels gives it; alpha opaque);
  // the rectangles have one size. E_NOTIMPL when the format or the images do
  // not allow it (the caller then goes through ReadPixels and WritePixels).
  HRESULT CopyPixels(Surface* source, const RECT& sourceRect, Surface* dest, const RECT& destRect);

 private:
  // The traced call (null when the device does not record).
  D3D9RecordedCall* Trace(D3D9CallKind kind, DWORD a0 = 0, DWORD a1 = 0, DWORD a2 = 0,
                          DWORD a3 = 0) {
    if (!trace_) [[likely]]
      return nullptr;
    return trace_->Add(kind, a0, a1, a2, a3);
  }
  // A creation: size or length, format, pool, the object made and the result.
  D3D9RecordedCall* TraceCreate(D3D9CallKind kind, DWORD a0, DWORD a1, DWORD a2, DWORD a3,
                                const void* object, HRESULT result) {
    D3D9RecordedCall* call = Trace(kind, a0, a1, a2, a3);
    if (call) {
      call->object0 = object;
      call->result = result;
    }
    return call;
  }
  // A draw: the primitive type and count, the current FVF and stage-0 texture.
  D3D9RecordedCall* TraceDraw(D3D9CallKind kind, DWORD type, DWORD primitives, DWORD a2,
                              DWORD a3 = 0) {
    D3D9RecordedCall* call = Trace(kind, type, primitives, a2, a3);
    if (call) {
      call->fvf = state_.fvf;
      call->texture0 = state_.textures[0];
    }
    return call;
  }
  // A copy or a fill: the objects and the rectangle.
  D3D9RecordedCall* TraceCopy(D3D9CallKind kind, const void* source, const void* dest,
                              const RECT* rect, DWORD a0 = 0, DWORD a1 = 0) {
    D3D9RecordedCall* call = Trace(kind, a0, a1);
    if (call) {
      call->object0 = source;
      call->object1 = dest;
      if (rect) {
        call->hasRect = true;
        call->rect = *rect;
      }
    }
    return call;
  }
  // A state setter's call: counted and traced.
  D3D9RecordedCall* StateCall(D3D9CallKind kind, DWORD a0 = 0, DWORD a1 = 0, DWORD a2 = 0) {
    ++stats.stateCalls;
    return Trace(kind, a0, a1, a2);
  }
  // The one body of every state setter: compare, assign, count, mark dirty and
  // capture into a recording state block.
  template <class StoreValue, class Capture>
  HRESULT Commit(D3D9RecordedCall* call, bool changed, UINT dirty, StoreValue&& store,
                 Capture&& capture) {
    if (call) call->changed = changed;
    if (recordingBlock_) capture(recordingBlock_->state, recordingBlock_->mask);
    if (!changed) return D3D_OK;
    store();
    ++stats.stateChanges;
    dirty_ |= dirty;
    return D3D_OK;
  }
  template <class T, class Capture>
  HRESULT Assign(D3D9RecordedCall* call, T& slot, const T& value, UINT dirty, Capture&& capture) {
    return Commit(
        call, Differs(slot, value), dirty, [&] { Store(slot, value); }, capture);
  }
  // A cell of a per-stage or per-sampler table (type 0 is no state).
  template <size_t Rows, size_t Columns, size_t Bits>
  HRESULT AssignCell(D3D9RecordedCall* call, DWORD (DeviceState::*table)[Rows][Columns],
                     std::bitset<Bits> StateMask::*mask, DWORD row, DWORD column, DWORD value,
                     const UINT (&dirty)[Columns]) {
    if (row >= Rows || column == 0 || column >= Columns) return Refuse(call);
    return Assign(call, (state_.*table)[row][column], value, dirty[column],
                  [&](DeviceState& s, StateMask& m) {
                    (s.*table)[row][column] = value;
                    (m.*mask).set(row * Columns + column);
                  });
  }
  // A refused call changes nothing.
  static HRESULT Refuse(D3D9RecordedCall* call) {
    if (call) call->changed = false;
    return D3DERR_INVALIDCALL;
  }
  HRESULT CreateBackBuffers();
  void ReleaseBackBuffers();
  void ResetStateToDefaults();
  HRESULT CheckCreation(D3DFORMAT format, UINT width, UINT height);
  HRESULT FillPresentParams(D3DPRESENT_PARAMETERS* params);
  // The common end of the draws: counted, blended, then drawn unless the device
  // is lost; the blended vertices go into the traced call.
  HRESULT Submit(const DrawCall& call, D3D9RecordedCall* traced);
  // The draw of a call's vertices blended on the CPU (in blendVertices_ and,
  // indexed, blendIndices_ rebased to the lowest index used).
  HRESULT BlendDraw(const DrawCall& call, UINT weights, DrawCall* blended);
  // A draw from stream 0 of that many vertices (or indices).
  DrawCall StreamDraw(D3DPRIMITIVETYPE type, UINT primitives, UINT vertices) const;
  RECT ClearArea() const;
  void ClampViewport(D3DVIEWPORT9* viewport) const;
  void ApplyWindowMode();
  // Reads a rectangle of the back buffer (32-bit formats) as blue, green,
  // red, x bytes; for a headless run's play script.
  HRESULT ReadBackBuffer(const RECT& rect, BYTE* dest, UINT pitch);

  // Frame reuse (D3D9FrameReuse.cpp).
 public:
  // Before pixels of an image are read or written outside the draws (copies, fills,
  // locks, read-backs); on any thread. A write bumps the image's version.
  void BeforeRead(Image* image);
  void BeforeWrite(Image* image);
  // Before a vertex or index buffer is locked; on any thread.
  void BeforeBufferWrite(BufferData* buffer);
  // An image goes away (on any thread): its record is dropped.
  void OnImageDestroyed(uint64_t id);

  // System-memory textures whose pixels a texture holds (D3D9Resources.cpp).
  // Locks the image's mutex into *lock with its CPU pixels back in place (read
  // back on the device thread; elsewhere once the device thread has read them
  // back at a present, D3DERR_INVALIDCALL when none comes for a while); on any
  // thread, before any look at a system-memory image's pixels.
  // With other, both images at once (without an order that could deadlock).
  HRESULT LockCpuPixels(Image* image, std::unique_lock<std::mutex>* lock, Image* other = nullptr,
                        std::unique_lock<std::mutex>* otherLock = nullptr);
  // A system-memory texture was uploaded whole into dest (UpdateTexture);
  // the versions both had just after.
  void NoteUploadedWhole(Image* source, Image* dest, uint64_t sourceVersion, uint64_t destVersion);
  // Drops the CPU copies of sources uploaded whole and left alone since; as a
  // frame is presented.
  void LendUploadedCopies();
  // Before level 0 of dest is written on the device thread: the source whose
  // pixels it holds takes them back.
  void ReturnLent(Image* dest);
  // An image goes away (on any thread): its lending ends.
  void ForgetLending(Image* image);
  // How many system-memory textures have their pixels lent (tests).
  size_t LentCount();

 private:
  // A clear or a draw into the render target: held back, or done now.
  void RunClear(const ClearArgs& args);
  HRESULT RunDraw(const DrawCall& call);
  // The sequence of a target (null when none is open).
  TargetSequence* SequenceOf(const Image* image, UINT level);
  // Starts a new sequence of a target whose next op leaves nothing of its
  // contents, after resolving the one open.
  TargetSequence* OpenSequence(TargetSequence* open, Image* image, UINT level);
  // Adds an op's signature (a draw's `call`, null for a clear); true when the op
  // is to be held back.
  bool AppendOp(TargetSequence* seq, size_t start, const OpArea& area, size_t stateOp,
                const DrawCall* call);
  // The pixels a draw repeated from the record's op `index` changes when only
  // the contents of images it samples changed since: each image's changed area
  // mapped through the draw's texture coordinates. Unknown when the op differs
  // otherwise, or a change or the mapping is not known.
  OpArea SampledChangeArea(const TargetSequence* seq, size_t start, size_t stateOp,
                           const TargetRecord& record, size_t index, const DrawCall& call);
  // Widens the sequence's changed area by an op's; false when the area is not
  // known or the change would cover most of the target.
  bool AddChangedArea(TargetSequence* seq, const OpArea& area);
  // Draws the held ops of a partly changed sequence within its changed area;
  // they go into *kept, when given, instead of back to the spares.
  void FlushChanged(TargetSequence* seq, std::vector<std::unique_ptr<HeldOp>>* kept = nullptr);
  // The reuse check (D3D9ReuseCheck.h): draws the ops of a sequence left out or
  // drawn in part again in full and compares the target's pixels.
  void CheckFullDraw(TargetSequence* seq, std::vector<std::unique_ptr<HeldOp>>* ops,
                     ReuseCheck::Kind kind);
  // The same for a present: the back buffer, read before it (ReadBackForCheck),
  // against what the window was last given (outside the area shown again, for
  // one in part).
  void ReadBackForCheck();
  void CheckPresent(ReuseCheck::Kind kind, const RECT* area);
  std::unique_ptr<ReuseCheck> reuseCheck_;
  // Ends a sequence: held ops that repeat the whole last sequence are dropped,
  // others are drawn; the sequence becomes the target's record.
  void Resolve(TargetSequence* seq);
  void ResolveAll();
  // Draws a sequence's held ops in order.
  void Flush(TargetSequence* seq);
  // Resolves the sequences whose held ops read the image.
  void ResolveReaders(const Image* image);
  HRESULT Execute(HeldOp& op);
  void ExecuteClear(Surface* target, Surface* depth, const ClearArgs& args, uint64_t order);
  HRESULT ExecuteDraw(const DeviceState& state, UINT* dirty, Surface* target, Surface* depth,
                      const DrawCall& call, uint64_t order);
  // Whether a clear's depth and stencil part may be owed instead of made: one
  // of the automatic depth buffer, without rectangles.
  bool CanOweDepthClear(const Surface* depth, const ClearArgs& args) const;
  // Owes a clear's depth and stencil part (dropping owed ones it covers; too
  // many are paid at once).
  void OweDepthClear(const ClearArgs& args, uint64_t order);
  // Depth and stencil clears held back and dropped: done before the depth buffer
  // is next drawn with or cleared for real, in their order.
  void PayDepthClears(const Image* depth, uint64_t before, const ClearArgs* covering);
  // Ends frame reuse (device loss, reset, release): held ops and owed clears are
  // drawn when asked and possible, records are forgotten.
  void DropFrameReuse(bool draw);
  // Whether the back buffer and the present's rectangles are those of the last
  // present; NotePresent remembers them.
  bool SamePresent(const RECT* sourceRect, const RECT* destRect) const;
  // The same, the back buffer's contents aside.
  bool SamePresentRects(const RECT* sourceRect, const RECT* destRect) const;
  bool deferPresentWait_ = false;
  DWORD presentWait_ = 0;
  void NotePresent(const RECT* sourceRect, const RECT* destRect);
  // Level 0 of an image changed only within `area` from version `from` to `to`
  // (a partly changed sequence drew there); device thread.
  void NoteChangedArea(const Image* image, uint64_t from, uint64_t to, const RECT& area);
  // The area where level 0 of the image may differ between versions `from` and
  // `to` (empty when equal); false when not known.
  bool ChangedAreaOf(const Image* image, uint64_t from, uint64_t to, RECT* area) const;
  struct AreaStep {
    uint64_t from = 0, to = 0;
    RECT area{};
  };
  // The last few changes of each image known to have changed only within an
  // area, by image id; the steps of one image follow each other.
  std::unordered_map<uint64_t, std::vector<AreaStep>> areaSteps_;
  // Forgets the sequences and records of images gone since (device thread).
  void PurgeDead();

  std::vector<std::unique_ptr<TargetSequence>> sequences_;
  std::unordered_map<uint64_t, TargetRecord> records_;
  // Sequences and held ops done with, emptied with their buffers kept: a
  // frame that repeats the last one takes them again instead of allocating.
  std::vector<std::unique_ptr<TargetSequence>> spareSequences_;
  std::vector<std::unique_ptr<HeldOp>> spareOps_;
  std::unique_ptr<HeldOp> TakeHeldOp();
  void RecycleHeld(std::vector<std::unique_ptr<HeldOp>>* held);
  void RecycleSequence(TargetSequence* seq);
  // Depth and stencil clears of the automatic depth buffer left out (count 0).
  struct OwedClear {
    ClearArgs args;
    uint64_t order;
  };
  std::vector<OwedClear> owedDepth_;
  uint64_t depthOrder_ = 0;
  // Lending of system-memory pixels (above).
  struct LendCandidate {
    Image* source;
    Image* dest;
    uint64_t sourceVersion;
    uint64_t destVersion;
    UINT presents;
  };
  std::mutex lendMutex_;
  // Signalled (under lendMutex_) when lent pixels come back.
  std::condition_variable pixelsBack_;
  std::vector<LendCandidate> lendCandidates_;
  std::vector<Image*> lentImages_;
  // Reads the lent pixels back into the CPU copy of a source (lendMutex_ and
  // its mutex held; device thread).
  HRESULT TakeBackLent(Image* source);
  HRESULT ReadBackSparse(Image* holder, const Level& level, PixelBytes* pixels);
  std::mutex deadMutex_;
  std::vector<uint64_t> deadImages_;
  std::atomic<bool> deadPending_{false};
  struct PresentedFrameKey {
    uint64_t image = 0;
    uint64_t version = 0;
    bool hasSource = false, hasDest = false;
    RECT source{}, dest{};
  } presented_;
  bool presentedValid_ = false;
  bool frameReuse_ = true;

 public:
  // Off: every clear and draw is done as asked (for comparing pictures).
  void SetFrameReuse(bool on);

 private:
  enum class Loss { Ok, Lost, NotReset };

  // The program has let go of the device while objects of it live on: the
  // state bound to it, the frame-reuse work held back and a state block being
  // recorded are dropped (the held work drawn first), since they hold those
  // objects and, through them, the device. The back buffer and the automatic
  // depth buffer become the targets again. Returns the references left (0: the
  // device is gone).
  ULONG DropOwnHolds();

  std::atomic<ULONG> refs_{1};
  std::atomic<ULONG> childRefs_{0};  // part of refs_
  bool droppingHolds_ = false;
  Direct3D* d3d_;
  UINT adapter_;
  D3DDEVTYPE type_;
  HWND window_;
  DWORD behaviour_;
  std::unique_ptr<CallTrace> trace_;  // recording devices only
  std::thread::id deviceThread_;
  D3DPRESENT_PARAMETERS params_{};
  UINT textureMemTotal_;
  std::atomic<int64_t> textureMemUsed_{0};
  std::unique_ptr<Backend> backend_;

  DeviceState state_{};
  UINT dirty_ = kDirtyAll;
  Surface* backBuffer_ = nullptr;    // internal
  Surface* autoDepth_ = nullptr;     // internal
  Surface* renderTarget_ = nullptr;  // reference held
  Surface* depthStencil_ = nullptr;  // reference held
  bool inScene_ = false;
  StateBlock* recordingBlock_ = nullptr;
  BOOL softwareVertexProcessing_ = FALSE;
  // Vertex blending: the vertices and indices of the last blended draw, and the
  // state its backend draw sees (FVF of the blended vertices, identity world).
  std::vector<BYTE> blendVertices_;
  std::vector<UINT> blendIndices_;
  DeviceState blendState_{};

  Loss loss_ = Loss::Ok;
  HRESULT failCreateHr_ = S_OK;
  UINT failCreateCount_ = 0;
  HRESULT failResetHr_ = S_OK;
  UINT failResetCount_ = 0;

  std::atomic<UINT> defaultPoolCount_{0};
  std::atomic<UINT> liveCount_{0};
};

Device* AsDevice(IDirect3DDevice9* device);
Surface* AsSurface(IDirect3DSurface9* surface);
Texture* AsTexture(IDirect3DBaseTexture9* texture);

// ---------------------------------------------------------------------------
// The Direct3D object
// ---------------------------------------------------------------------------
class Direct3D final : public RefCounted<IDirect3D9> {
 public:
  Direct3D(bool recording, const D3D9RecordingConfig* config);
  ~Direct3D() override;

  UINT GetAdapterCount() override;
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                               D3DADAPTER_IDENTIFIER9* identifier) override;
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                           D3DDISPLAYMODE* displayMode) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                          D3DFORMAT backBufferFormat, BOOL windowed) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                     BOOL windowed, D3DMULTISAMPLE_TYPE multiSample,
                                     DWORD* qualityLevels) override;
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                 D3DFORMAT renderTargetFormat,
                                 D3DFORMAT depthStencilFormat) override;
  HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                      D3DFORMAT targetFormat) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
  HMONITOR GetAdapterMonitor(UINT adapter) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

  bool recording() const { return recording_; }
  const AdapterInfo* adapter(UINT index) const;

 private:
  void EnumerateAdapters();
  // The renderer's names in the adapters' identifiers: from the first device's
  // own context, or (asked for before any device exists) from an off-screen
  // context made for it. Nothing is made until they are needed.
  void NameAdapters(const std::string& renderer, const std::string& vendor,
                    const std::string& version);
  void NameAdaptersIfUnnamed();
  bool recording_;
  D3D9RecordingConfig config_;
  std::vector<AdapterInfo> adapters_;
  std::mutex namesMutex_;
  bool named_ = false;
  UINT maxTextureSize_ = 8192;
  float maxAnisotropy_ = 16.0f;
};

}  // namespace kpd3d
