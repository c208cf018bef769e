// The device: validation, the state cache, resources, loss and reset, and the call
// trace of a recording device. Clears, copies, fills, draws and presents go to the
// backend: OpenGL, or CPU memory under the recording device.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "autoplay/Autoplay.h"
#include "d3d9/D3D9GLRenderer.h"
#include "d3d9/D3D9Internal.h"
#include "d3d9/D3D9Pacing.h"

namespace kpd3d {

namespace {

// Set through KpD3D9SetWindowResolver. While it is null, ResolveWindow gives null for whatever
// handle it gets, and Init then makes the GL backend without a window.
KpD3D9WindowResolver g_windowResolver = nullptr;

// Dirty groups of each render state.
struct RsDirtyTable {
  // Indexed by the number of the render state. A state in none of the lists below keeps 0, which
  // SetRenderState passes on as no group to refresh.
  UINT bits[KP_D3DRS_COUNT] = {};
  // The bits are or-ed in because one state may belong to two groups: D3DRS_SHADEMODE is in the
  // raster list and in the program list and ends with both bits. A plain assignment would keep
  // only the later one.
  RsDirtyTable() {
    for (D3DRENDERSTATETYPE s : {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND,
                                 D3DRS_BLENDOP, D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_SRCBLENDALPHA,
                                 D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA, D3DRS_BLENDFACTOR})
      bits[s] |= kDirtyBlend;
    for (D3DRENDERSTATETYPE s : {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZFUNC, D3DRS_DEPTHBIAS,
                                 D3DRS_SLOPESCALEDEPTHBIAS})
      bits[s] |= kDirtyDepth;
    for (D3DRENDERSTATETYPE s : {D3DRS_CULLMODE, D3DRS_FILLMODE, D3DRS_SHADEMODE})
      bits[s] |= kDirtyRaster;
    for (D3DRENDERSTATETYPE s :
         {D3DRS_STENCILENABLE, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL, D3DRS_STENCILPASS,
          D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK,
          D3DRS_TWOSIDEDSTENCILMODE, D3DRS_CCW_STENCILFAIL, D3DRS_CCW_STENCILZFAIL,
          D3DRS_CCW_STENCILPASS, D3DRS_CCW_STENCILFUNC})
      bits[s] |= kDirtyStencil;
    bits[D3DRS_COLORWRITEENABLE] |= kDirtyColorMask;
    // The scissor test shares the viewport's group, the one that SetScissorRect marks too, so
    // switching the test and moving its box are refreshed together.
    bits[D3DRS_SCISSORTESTENABLE] |= kDirtyViewport;
    for (D3DRENDERSTATETYPE s :
         {D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC, D3DRS_LIGHTING, D3DRS_SPECULARENABLE,
          D3DRS_COLORVERTEX, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
          D3DRS_AMBIENTMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE, D3DRS_LOCALVIEWER,
          D3DRS_NORMALIZENORMALS, D3DRS_SHADEMODE, D3DRS_FOGENABLE, D3DRS_FOGTABLEMODE,
          D3DRS_FOGVERTEXMODE})
      bits[s] |= kDirtyProgram;
    // These states are numbers fed to a program, not switches that choose one: a new fog colour
    // needs fresh uniforms but no other program. That is why they stay out of the list above.
    for (D3DRENDERSTATETYPE s : {D3DRS_ALPHAREF, D3DRS_TEXTUREFACTOR, D3DRS_AMBIENT, D3DRS_FOGCOLOR,
                                 D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY})
      bits[s] |= kDirtyUniforms;
  }
};
const RsDirtyTable kRsDirty;

// Dirty groups of each texture-stage state and of each sampler state.
struct StageDirtyTable {
  UINT tss[KP_D3DTSS_COUNT] = {};
  UINT samp[KP_D3DSAMP_COUNT] = {};
  StageDirtyTable() {
    for (UINT type = 0; type < KP_D3DTSS_COUNT; ++type) {
      switch (type) {
        case D3DTSS_CONSTANT: tss[type] = kDirtyUniforms; break;
        case D3DTSS_BUMPENVMAT00:
        case D3DTSS_BUMPENVMAT01:
        case D3DTSS_BUMPENVMAT10:
        case D3DTSS_BUMPENVMAT11:
        case D3DTSS_BUMPENVLSCALE:
        // The bump-mapping states keep 0: a change of one of them marks no group, so nothing is
        // refreshed for it.
        case D3DTSS_BUMPENVLOFFSET: break;
        // The stage states not named above count as part of the choice of program. A state added
        // to the enumeration falls in here by default, which is the cautious answer.
        default: tss[type] = kDirtyProgram;
      }
    }
    // A sampler state concerns sampling alone, so the whole table has one value and a change never
    // asks for another program.
    for (UINT& bits : samp) bits = kDirtySamplers;
  }
};
const StageDirtyTable kStageDirty;

// Number of vertices, or of indices for the indexed draws, that a primitive count stands for: 4
// triangles take 12 in a list but 6 in a strip or fan. An unknown type gives 0, which each draw
// call refuses.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
  switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
  }
}

// True for a non-empty rectangle that lies wholly within width x height. Right and bottom are
// exclusive, so {0, 0, width, height} passes. The copies test with it before they compute an
// address, so empty, inverted and negative rectangles never reach the pointer arithmetic.
bool RectInside(const RECT& r, UINT width, UINT height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         r.right <= LONG(width) && r.bottom <= LONG(height);
}

RECT Whole(const Surface* s) { return RECT{0, 0, LONG(s->width()), LONG(s->height())}; }

// A lockable surface written whole by the CPU keeps the pixels in its CPU copy
// (it is written to be locked and read), whatever holds its contents.
bool KeepsCpuWrite(const Image* image, bool whole) { return image->lockable && whole; }

// Takes a reference for a surface the device binds. Internal surfaces, the device's own back
// buffer and depth buffer, are left out: the device owns them outright and deletes them in
// ReleaseBackBuffers.
void Hold(Surface* s) {
  if (s && !s->internal()) s->AddRef();
}
// Undoes Hold and must be paired with it. Null and internal surfaces pass through untouched, so
// callers need not ask which kind was bound. The release may destroy the surface, so the pointer
// must not be used afterwards.
void Drop(Surface* s) {
  if (s && !s->internal()) s->Release();
}

}  // namespace

SDL_Window* ResolveWindow(HWND window) {
  return g_windowResolver && window ? g_windowResolver(window) : nullptr;
}

// ---------------------------------------------------------------------------
// Construction and lifetime
// ---------------------------------------------------------------------------
Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviour,
               bool recording, UINT availableTextureMem)
    : d3d_(d3d),
      adapter_(adapter),
      type_(type),
      window_(window),
      behaviour_(behaviour),
      trace_(recording ? std::make_unique<CallTrace>() : nullptr),
      deviceThread_(std::this_thread::get_id()),
      textureMemTotal_(availableTextureMem) {
  // Keeps the parent object alive for as long as the device exists. The destructor gives this
  // reference back as its very last step.
  d3d_->AddRef();
  reuseCheck_ = ReuseCheck::FromEnvironment();
  softwareVertexProcessing_ = (behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
}

// The part of construction that can fail. The order is fixed: FillPresentParams asks the backend
// for the window size, CreateBackBuffers asks it for the largest texture, and the default state
// takes its viewport from the back buffer. The caller's params come back with the defaults filled
// in.
HRESULT Device::Init(D3DPRESENT_PARAMETERS* params) {
  if (trace_) {
    backend_ = MakeCpuBackend(this);
  } else {
    std::string error;
    backend_ = MakeGLBackend(this, window_ ? ResolveWindow(window_) : nullptr, &error);
    if (!backend_) {
      SDL_Log("Direct3D device over OpenGL not available: %s", error.c_str());
      return D3DERR_NOTAVAILABLE;
    }
  }
  HRESULT hr = FillPresentParams(params);
  if (FAILED(hr)) return hr;
  params_ = *params;
  hr = CreateBackBuffers();
  if (FAILED(hr)) return hr;
  ResetStateToDefaults();
  ApplyWindowMode();
  return D3D_OK;
}

// Works from the users down to what they use: held draws and bound objects go first, then the back
// buffers, then the backend, and the parent last. The backend has to outlive the surfaces, whose
// going may still concern it.
Device::~Device() {
  DropFrameReuse(false);
  if (recordingBlock_) recordingBlock_->Release();
  recordingBlock_ = nullptr;
  ReleaseStateObjects(&state_);
  ReleaseBackBuffers();
  backend_.reset();
  d3d_->Release();
}

// Null when the backend is not a GLRenderer, as under a recording device, so the result has to be
// tested before use.
GLRenderer* Device::gl() const { return dynamic_cast<GLRenderer*>(backend_.get()); }

// The interface id is not looked at: whatever is asked for, the answer is the device interface,
// with a reference added that the caller has to release.
HRESULT Device::QueryInterface(REFIID, void** object) {
  if (!object) return E_POINTER;
  AddRef();
  *object = static_cast<IDirect3DDevice9*>(this);
  return S_OK;
}

// The count includes the references of child objects. When only those are left, the application
// has let go, but objects the device itself has bound would keep it alive in a circle;
// DropOwnHolds breaks that. With 1 outside reference and 2 children refs_ is 3; this call leaves
// 2, equal to childRefs_, and the bindings go.
ULONG Device::Release() {
  ULONG left = --refs_;
  if (left == 0) {
    delete this;
  } else if (left == childRefs_.load() && !droppingHolds_) {
    left = DropOwnHolds();
  }
  return left;
}

// A child's reference counts in both counters, which is how Release can tell that nobody but
// children is left.
ULONG Device::AddChildRef() {
  ++childRefs_;
  return AddRef();
}

// The child counter has to go down first because Release compares with it. Take refs_ 3 with 2
// children and 1 outside reference: this order compares 2 with 1 and does nothing, while the other
// would compare 2 with 2 and drop the bindings of a device still in use.
void Device::ReleaseChildRef() {
  --childRefs_;
  Release();
}

// Lets go of what the device itself keeps referenced: held draws, a state block being recorded,
// bound objects and targets. If the children die with that, the count reaches 0 and the device
// deletes itself here, so Release must not touch a member after calling it.
ULONG Device::DropOwnHolds() {
  // Objects released below give up their child references and so come back into Release. The flag
  // keeps that from starting this method a second time.
  droppingHolds_ = true;
  ++refs_;      // the device outlives the objects let go here
  PurgeDead();  // sequences of images gone since the last frame
  DropFrameReuse(true);
  if (recordingBlock_) recordingBlock_->Release();
  recordingBlock_ = nullptr;
  ReleaseStateObjects(&state_);
  Surface* target = renderTarget_;
  Surface* depth = depthStencil_;
  // The bindings are moved to the device's own surfaces before the old ones are dropped, so that
  // renderTarget_ and depthStencil_ never point at a surface that Drop has just destroyed.
  renderTarget_ = backBuffer_;
  depthStencil_ = autoDepth_;
  if (target != renderTarget_) Drop(target);
  if (depth != depthStencil_) Drop(depth);
  dirty_ = kDirtyAll;
  const ULONG left = --refs_;
  if (left == 0) {
    delete this;
  } else {
    // Reset only when the device lives on: after the delete in the other branch there is no member
    // left to write.
    droppingHolds_ = false;
  }
  return left;
}

// Checks the parameters and writes the defaults into them: a count of 0 becomes 1, an unknown
// format the desktop's, a missing size the window's. Fullscreen has no such fallback for format or
// size and is refused. A failure can leave p half filled, which is why Reset passes a copy.
HRESULT Device::FillPresentParams(D3DPRESENT_PARAMETERS* p) {
  if (!p) return D3DERR_INVALIDCALL;
  const AdapterInfo* info = d3d_->adapter(adapter_);
  if (p->BackBufferCount == 0) p->BackBufferCount = 1;
  if (p->BackBufferCount > 3) return D3DERR_INVALIDCALL;
  if (p->BackBufferFormat == D3DFMT_UNKNOWN) {
    if (!p->Windowed) return D3DERR_INVALIDCALL;
    p->BackBufferFormat = info ? info->desktop.Format : D3DFMT_X8R8G8B8;
  }
  if (!GetFormatInfo(p->BackBufferFormat).renderable) return D3DERR_INVALIDCALL;
  if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0) {
    if (!p->Windowed) return D3DERR_INVALIDCALL;
    int w = 0, h = 0;
    if (window_) backend_->GetWindowSize(p->hDeviceWindow ? p->hDeviceWindow : window_, &w, &h);
    // Nothing was measured, because there is no window or because the CPU backend leaves both at
    // 0. Each missing side is then filled on its own: a request for 800 x 0 becomes 800 x 768.
    if (w <= 0 || h <= 0) {
      w = 1024;
      h = 768;
    }
    if (p->BackBufferWidth == 0) p->BackBufferWidth = UINT(w);
    if (p->BackBufferHeight == 0) p->BackBufferHeight = UINT(h);
  }
  if (p->EnableAutoDepthStencil && !GetFormatInfo(p->AutoDepthStencilFormat).depth)
    return D3DERR_INVALIDCALL;
  if (p->SwapEffect == 0) p->SwapEffect = D3DSWAPEFFECT_DISCARD;
  return D3D_OK;
}

// Makes one back buffer image whatever BackBufferCount says, and a depth buffer only on request. A
// size above the backend's limit fails before anything is allocated. The last argument of Surface
// marks both as internal, so Hold and Drop leave them alone. Expects that ReleaseBackBuffers has
// cleared the old pointers, since it overwrites them.
HRESULT Device::CreateBackBuffers() {
  UINT w = params_.BackBufferWidth, h = params_.BackBufferHeight;
  UINT maxSize = backend_->MaxTextureSize();
  if (w > maxSize || h > maxSize) return D3DERR_NOTAVAILABLE;
  bool lockable = (params_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  backBuffer_ =
      new Surface(this,
                  std::make_unique<Image>(this, w, h, 1, D3DUSAGE_RENDERTARGET,
                                          params_.BackBufferFormat, D3DPOOL_DEFAULT, lockable),
                  true);
  if (params_.EnableAutoDepthStencil) {
    autoDepth_ =
        new Surface(this,
                    std::make_unique<Image>(this, w, h, 1, D3DUSAGE_DEPTHSTENCIL,
                                            params_.AutoDepthStencilFormat, D3DPOOL_DEFAULT, false),
                    true);
  }
  return D3D_OK;
}

// Unbinds the targets first, because they may be the very surfaces deleted below. The delete takes
// no account of references handed out through GetBackBuffer and the like, which is the reason
// Reset refuses while externalRefs is above 0.
void Device::ReleaseBackBuffers() {
  Drop(renderTarget_);
  Drop(depthStencil_);
  renderTarget_ = nullptr;
  depthStencil_ = nullptr;
  delete backBuffer_;
  delete autoDepth_;
  backBuffer_ = nullptr;
  autoDepth_ = nullptr;
  dirty_ |= kDirtyTarget;
}

// Needs existing back buffers, as the default viewport takes its size from them. Whatever target
// was bound is dropped in favour of the device's own surfaces, and an open scene is closed.
void Device::ResetStateToDefaults() {
  Drop(renderTarget_);
  Drop(depthStencil_);
  renderTarget_ = backBuffer_;
  depthStencil_ = autoDepth_;
  D3DVIEWPORT9 vp{0, 0, backBuffer_->width(), backBuffer_->height(), 0.0f, 1.0f};
  SetDefaultState(&state_, vp, params_.EnableAutoDepthStencil != FALSE);
  dirty_ = kDirtyAll;
  inScene_ = false;
}

void Device::ApplyWindowMode() {
  backend_->ApplyWindowMode(params_.hDeviceWindow ? params_.hDeviceWindow : window_, params_);
}

// Bookkeeping for resources the application owns. Only the default pool counts against video
// memory and stands in the way of Reset. Internal ones are left out, since otherwise the device's
// own buffers would block each reset. OnResourceDestroyed must get the same pool, flag and byte
// count, or the totals drift.
void Device::OnResourceCreated(D3DPOOL pool, bool internal, UINT bytes) {
  if (internal) return;
  ++liveCount_;
  if (pool == D3DPOOL_DEFAULT) {
    ++defaultPoolCount_;
    textureMemUsed_ += bytes;
  }
}

void Device::OnResourceDestroyed(D3DPOOL pool, bool internal, UINT bytes) {
  if (internal) return;
  --liveCount_;
  if (pool == D3DPOOL_DEFAULT) {
    --defaultPoolCount_;
    textureMemUsed_ -= bytes;
  }
}

// Tells whether that many more bytes still fit. With 250 MB used out of 256, a texture of 6 MB
// fits exactly and one of 8 MB is refused. The sum is made in 64 bits so that a large request
// cannot wrap round to a small one. Pools other than the default one are not limited.
HRESULT Device::CheckVideoMemory(D3DPOOL pool, UINT bytes) const {
  if (pool != D3DPOOL_DEFAULT) return D3D_OK;
  return textureMemUsed_.load() + int64_t(bytes) > int64_t(textureMemTotal_)
             ? D3DERR_OUTOFVIDEOMEMORY
             : D3D_OK;
}

// ---------------------------------------------------------------------------
// Call trace
// ---------------------------------------------------------------------------
D3D9RecordedCall* CallTrace::Add(D3D9CallKind kind, DWORD a0, DWORD a1, DWORD a2, DWORD a3) {
  // The lock covers only the adding. Callers fill in results, rectangles and data through the
  // returned pointer afterwards, so calls_ has to be a container that leaves its elements in place
  // when it grows at the end.
  std::lock_guard<std::mutex> lock(mutex_);
  D3D9RecordedCall& call = calls_.emplace_back();
  call.kind = kind;
  call.a0 = a0;
  call.a1 = a1;
  call.a2 = a2;
  call.a3 = a3;
  return &call;
}

// Copies the calls made since the last Clear into a member and returns a reference to it. The next
// Snapshot overwrites that member, so whoever wants to compare two of them has to copy the first.
const std::vector<D3D9RecordedCall>& CallTrace::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  snapshot_.assign(calls_.begin() + ptrdiff_t(cleared_), calls_.end());
  return snapshot_;
}

// Hides calls instead of erasing them at once: cleared_ is the position of the first visible call,
// and Snapshot and Of start reading there.
void CallTrace::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  cleared_ = calls_.size();
  // The memory of cleared calls goes back, but for the latest ones: a call
  // still being filled in is among the last few added. Their data (vertices,
  // indices, rectangles) goes at once, the records once there are many.
  constexpr size_t kKeep = 1024;
  if (cleared_ > kKeep) {
    // With 3000 calls cleared, the buffers of records 0 to 1975 are freed and the latest 1024 are
    // left alone. emptied_ then holds 1976, so that the next Clear goes on from there and does not
    // walk the same records again.
    for (size_t i = emptied_; i < cleared_ - kKeep; ++i) {
      D3D9RecordedCall& call = calls_[i];
      // Swapping with an empty vector gives the memory back; clear() would drop the contents but
      // keep the capacity.
      std::vector<D3DRECT>().swap(call.rects);
      std::vector<BYTE>().swap(call.data);
      std::vector<BYTE>().swap(call.indices);
      std::vector<BYTE>().swap(call.blended);
    }
    emptied_ = std::max(emptied_, cleared_ - kKeep);
  }
  if (cleared_ > 64 * kKeep) {
    // Reached above 65536 cleared records. With 70000 of them, 68976 are erased, cleared_ becomes
    // 1024 and emptied_, which stood at 68976, becomes 0. Both are positions in calls_ and have to
    // move along with its front.
    const size_t erased = cleared_ - kKeep;
    calls_.erase(calls_.begin(), calls_.begin() + ptrdiff_t(erased));
    cleared_ = kKeep;
    emptied_ = emptied_ > erased ? emptied_ - erased : 0;
  }
}

// Returns copies of its own, unlike Snapshot, so the result stays valid while further calls are
// traced or cleared.
std::vector<D3D9RecordedCall> CallTrace::Of(D3D9CallKind kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<D3D9RecordedCall> out;
  for (auto call = calls_.begin() + ptrdiff_t(cleared_); call != calls_.end(); ++call)
    if (call->kind == kind) out.push_back(*call);
  return out;
}

// A recording device answers for its trace; another device has none.
const std::vector<D3D9RecordedCall>& Device::Calls() const {
  // Static because a reference to it is returned.
  static const std::vector<D3D9RecordedCall> kNone;
  return trace_ ? trace_->Snapshot() : kNone;
}

void Device::ClearCalls() {
  if (trace_) trace_->Clear();
}

std::vector<D3D9RecordedCall> Device::CallsOf(D3D9CallKind kind) const {
  return trace_ ? trace_->Of(kind) : std::vector<D3D9RecordedCall>{};
}

// ---------------------------------------------------------------------------
// Loss and reset
// ---------------------------------------------------------------------------
HRESULT Device::TestCooperativeLevel() {
  // The states go round in one direction: SimulateDeviceLost leads to Lost,
  // SimulateDeviceRestorable from there to NotReset, and a successful Reset back to Ok.
  HRESULT hr = loss_ == Loss::Ok     ? D3D_OK
               : loss_ == Loss::Lost ? D3DERR_DEVICELOST
                                     : D3DERR_DEVICENOTRESET;
  if (D3D9RecordedCall* call = Trace(D3D9CallKind::TestCooperativeLevel)) call->result = hr;
  return hr;
}

// Refusals come first and the teardown after them: up to the check of the new parameters the
// bindings and back buffers stay as they were. From then on the order is release, create, default
// state, window mode, and loss_ turns Ok only when all of that is done.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  HRESULT hr = D3D_OK;
  // Each way out after the thread check goes through here, so that trace and loss state agree with
  // the result. A failure turns Ok into NotReset, while Lost stays Lost, since the device must
  // first become restorable.
  auto finish = [&](HRESULT result) {
    if (D3D9RecordedCall* call = Trace(D3D9CallKind::Reset)) call->result = result;
    // A reset that fails leaves the device needing a reset; only a successful one
    // brings it back.
    if (FAILED(result) && loss_ != Loss::Lost) loss_ = Loss::NotReset;
    return result;
  };
  if (!IsDeviceThread()) {
    // A call from the wrong thread is refused without touching the device.
    if (D3D9RecordedCall* call = Trace(D3D9CallKind::Reset)) call->result = D3DERR_INVALIDCALL;
    return D3DERR_INVALIDCALL;
  }
  // Failures ordered through FailResets are used up one per call, before the loss state and the
  // parameters are looked at.
  if (failResetCount_ > 0) {
    --failResetCount_;
    return finish(failResetHr_);
  }
  if (loss_ == Loss::Lost) return finish(D3DERR_DEVICELOST);
  if (!params) return finish(D3DERR_INVALIDCALL);
  // Held draws keep what they read: they are drawn before the resources are counted.
  DropFrameReuse(true);
  // Resources in the default pool and outside references to the device's own surfaces block the
  // reset, because those surfaces are deleted below and a holder would be left with a dead
  // pointer.
  if (defaultPoolCount_ > 0 || (backBuffer_ && backBuffer_->externalRefs > 0) ||
      (autoDepth_ && autoDepth_->externalRefs > 0))
    return finish(D3DERR_INVALIDCALL);
  // A copy, so that the caller's parameters change only once the new buffers exist.
  D3DPRESENT_PARAMETERS filled = *params;
  hr = FillPresentParams(&filled);
  if (FAILED(hr)) return finish(hr);
  if (inScene_) inScene_ = false;
  if (recordingBlock_) {
    recordingBlock_->Release();
    recordingBlock_ = nullptr;
  }
  // The bound objects have to be released before ResetStateToDefaults writes the defaults over the
  // pointers to them.
  ReleaseStateObjects(&state_);
  ReleaseBackBuffers();
  params_ = filled;
  hr = CreateBackBuffers();
  if (FAILED(hr)) return finish(hr);
  *params = filled;
  ResetStateToDefaults();
  ApplyWindowMode();
  loss_ = Loss::Ok;
  return finish(D3D_OK);
}

void Device::SimulateDeviceLost() {
  // What was drawn before the loss stays drawn; nothing after it is reused.
  DropFrameReuse(true);
  loss_ = Loss::Lost;
}

// Acts only on a lost device, so a working one cannot be pushed into needing a reset.
void Device::SimulateDeviceRestorable() {
  if (loss_ == Loss::Lost) loss_ = Loss::NotReset;
}

// The next failCount creations of textures, surfaces and buffers return hr. A creation with
// refused arguments does not use one up, since the count is looked at only once those have passed.
// A later call replaces what is left of an earlier one.
void Device::FailCreations(HRESULT hr, UINT failCount) {
  failCreateHr_ = hr;
  failCreateCount_ = failCount;
}

// As FailCreations, for Reset. Here even a call with null parameters uses one up, because the
// count comes before that test; a call from the wrong thread does not.
void Device::FailResets(HRESULT hr, UINT failCount) {
  failResetHr_ = hr;
  failResetCount_ = failCount;
}

UINT Device::DefaultPoolResourceCount() const { return defaultPoolCount_; }
UINT Device::LiveResourceCount() const { return liveCount_; }

namespace {

// The back buffer as the play script of a headless run sees it.
class PresentedFrame final : public kp::autoplay::FrameSource {
 public:
  using Reader = std::function<HRESULT(const RECT&, BYTE*, UINT)>;
  // Holds the size and a reader function instead of the device. The lambda that Present passes in
  // captures the device, so the object must not outlive that call.
  PresentedFrame(int width, int height, Reader reader)
      : width_(width), height_(height), reader_(std::move(reader)) {}
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  bool Read(int x, int y, int width, int height, uint8_t* bgrx) override {
    // An area that reaches outside the frame is refused, not clipped. bgrx needs room for width *
    // height * 4 bytes, since the rows are packed without padding.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > width_ || y + height > height_)
      return false;
    return SUCCEEDED(reader_(RECT{x, y, x + width, y + height}, bgrx, UINT(width) * 4));
  }

 private:
  int width_;
  int height_;
  Reader reader_;
};

}  // namespace

// Copies a rectangle of the back buffer into dest, 4 bytes a pixel, which is why other formats are
// refused. The CPU copy serves when it is current; otherwise the backend is read with the image
// still locked. The rectangle is not tested here: both users pass one inside the buffer.
HRESULT Device::ReadBackBuffer(const RECT& r, BYTE* dest, UINT pitch) {
  Image* image = backBuffer_->image();
  if (image->format != D3DFMT_X8R8G8B8 && image->format != D3DFMT_A8R8G8B8)
    return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(image->mutex);
  const Level& level = image->levels[0];
  if (!level.cpuValid) return backend_->Read(image, 0, r, dest, pitch);
  // An X format copy can still have its unused bytes outstanding (CopyPixels puts them off), so
  // they are settled before the bytes leave the image.
  image->SettleUnusedBytes(0);
  for (LONG y = r.top; y < r.bottom; ++y)
    std::memcpy(dest + size_t(y - r.top) * pitch,
                level.cpu.data() + size_t(y) * level.pitch + size_t(r.left) * 4,
                size_t(r.right - r.left) * 4);
  return D3D_OK;
}

// Takes the picture about to be shown, and so has to run before the present. Needs reuseCheck_ to
// be set. A failed read leaves an empty vector, which CheckPresent then skips because its size
// differs from that of the last picture.
void Device::ReadBackForCheck() {
  ReuseCheck& check = *reuseCheck_;
  const UINT width = backBuffer_->width(), height = backBuffer_->height();
  check.backBuffer.resize(size_t(width) * 4 * height);
  if (FAILED(ReadBackBuffer(RECT{0, 0, LONG(width), LONG(height)}, check.backBuffer.data(),
                            width * 4)))
    check.backBuffer.clear();
}

void Device::CheckPresent(ReuseCheck::Kind kind, const RECT* area) {
  ReuseCheck& check = *reuseCheck_;
  const UINT width = backBuffer_->width(), height = backBuffer_->height();
  // A present left out shows what the window was given last; one in part, that
  // with the area replaced.
  if (!check.presented.empty() && check.presented.size() == check.backBuffer.size())
    check.Compare(kind, backBuffer_->image()->id, 0, backBuffer_->image()->format, width, height,
                  width * 4, check.presented.data(), check.backBuffer.data(), area);
  // After a partial present the window shows the new picture, which becomes the reference for the
  // next check. After one left out it still shows the old picture, so presented stays as it is.
  if (kind == ReuseCheck::kPresentInPart) check.presented.swap(check.backBuffer);
}

// Ends the frame. The three housekeeping calls run even on a lost device; the rest needs the
// backend entered. Then the cheapest fitting way is taken: repeat the last present, show only the
// changed area, or show the whole back buffer. With frameReuse_ off it is the last one each time.
HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND, const void*) {
  HRESULT hr = loss_ != Loss::Ok ? D3DERR_DEVICELOST : backend_->Enter();
  PurgeDead();
  LendUploadedCopies();
  ReturnReleasedImageMemory();
  // The frame ends: every target's sequence is settled, so that nothing held keeps
  // a resource past it.
  if (SUCCEEDED(hr)) ResolveAll();
  // Comes after ResolveAll, so that the script reads a finished picture, and before the present,
  // while the back buffer still holds that frame.
  if (SUCCEEDED(hr) && kp::autoplay::Active()) {
    PresentedFrame frame(
        int(backBuffer_->width()), int(backBuffer_->height()),
        [this](const RECT& r, BYTE* dest, UINT pitch) { return ReadBackBuffer(r, dest, pitch); });
    kp::autoplay::OnFramePresented(
        ResolveWindow(params_.hDeviceWindow ? params_.hDeviceWindow : window_), frame);
  }
  if (SUCCEEDED(hr)) {
    // Each presentation interval but IMMEDIATE becomes 1, the longer ones included.
    UINT interval = params_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
    // A back buffer unchanged since the last present is not presented again
    // unless the window needs it.
    presentWait_ = 0;
    // Where the two reuse paths may report a wait in milliseconds instead of sitting it out.
    // presentWait_ was set to 0 just above, so a present that reports nothing leaves no old value
    // behind.
    DWORD* wait = deferPresentWait_ ? &presentWait_ : nullptr;
    Image* back = backBuffer_->image();
    RECT area{};
    if (reuseCheck_) ReadBackForCheck();
    // RepeatPresent is asked last because it acts as well as answers: it may run only when the
    // picture is known to be the same. When it returns false, the branches below present after
    // all.
    if (frameReuse_ && SamePresent(sourceRect, destRect) &&
        backend_->RepeatPresent(interval, wait)) {
      ++stats.presentsReused;
      if (reuseCheck_) CheckPresent(ReuseCheck::kPresentLeftOut, nullptr);
    } else if (frameReuse_ && SamePresentRects(sourceRect, destRect) &&
               ChangedAreaOf(back, presented_.version, back->version, &area) &&
               backend_->PresentArea(back, sourceRect, destRect, area, interval, wait)) {
      // Only the area drawn since the last present is shown again.
      ++stats.presentsPartial;
      if (reuseCheck_) CheckPresent(ReuseCheck::kPresentInPart, &area);
      NotePresent(sourceRect, destRect);
      dirty_ |= kDirtyTarget | kDirtyViewport | kDirtyColorMask;
    } else {
      backend_->Present(backBuffer_->image(), sourceRect, destRect, interval);
      // The whole picture was shown, so the copy taken before the present is now what the window
      // holds. Swapping saves copying a full frame.
      if (reuseCheck_) reuseCheck_->presented.swap(reuseCheck_->backBuffer);
      NotePresent(sourceRect, destRect);
      // Presenting uses target, viewport and colour mask for its own ends, so the next draw must
      // set them anew. A repeated present marks nothing.
      dirty_ |= kDirtyTarget | kDirtyViewport | kDirtyColorMask;
    }
  }
  if (D3D9RecordedCall* call = Trace(D3D9CallKind::Present)) call->result = hr;
  return hr;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------
UINT Device::GetAvailableTextureMem() {
  // Worked out in 64 bits and held at 0, since a negative difference would turn into a huge UINT.
  // With 256 MB in all and 10.5 MB used, 245.5 MB are left and 245 MB are reported.
  int64_t left = int64_t(textureMemTotal_) - textureMemUsed_.load();
  if (left < 0) left = 0;
  // Rounded down to whole megabytes, as drivers report it.
  return UINT(left) & ~0xFFFFFu;
}

// Only idle caches of the backend are dropped; no resource loses its contents. On a lost device
// there is nothing to enter, and the call counts as done.
HRESULT Device::EvictManagedResources() {
  if (loss_ != Loss::Ok) return D3D_OK;
  const HRESULT hr = backend_->Enter();
  if (FAILED(hr)) return hr;
  backend_->DropIdleCaches();
  return D3D_OK;
}

// Switches nothing: it only answers whether the device meets the conditions, a lockable back
// buffer and no multisampling.
HRESULT Device::SetDialogBoxMode(BOOL) {
  if (!(params_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) ||
      params_.MultiSampleType != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  d3d_->AddRef();
  *d3d = d3d_;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  return d3d_->GetDeviceCaps(adapter_, type_, caps);
}

// In fullscreen the device's own parameters are the mode, so they are the answer. In a window the
// adapter's mode counts, whatever the size of the back buffer.
HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
  if (!params_.Windowed) {
    *mode = D3DDISPLAYMODE{params_.BackBufferWidth, params_.BackBufferHeight,
                           params_.FullScreen_RefreshRateInHz, params_.BackBufferFormat};
    return D3D_OK;
  }
  return d3d_->GetAdapterDisplayMode(adapter_, mode);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = D3DDEVICE_CREATION_PARAMETERS{adapter_, type_, window_, behaviour_};
  return D3D_OK;
}

// Each index below BackBufferCount gives the same surface, as there is only one image behind them.
// The reference added here has to be released before Reset can succeed.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE,
                              IDirect3DSurface9** surface) {
  if (!surface || swapChain != 0 || index >= params_.BackBufferCount) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Resource creation
// ---------------------------------------------------------------------------
HRESULT Device::CheckCreation(D3DFORMAT, UINT width, UINT height) {
  // An ordered failure comes before the size test, so a creation with a bad size still uses one
  // up. The size must lie between 1 and the backend's limit on both sides.
  if (failCreateCount_ > 0) {
    --failCreateCount_;
    return failCreateHr_;
  }
  UINT maxSize = backend_->MaxTextureSize();
  if (width == 0 || height == 0 || width > maxSize || height > maxSize) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// A render target needs the default pool and a renderable format, depth textures are not offered,
// and dynamic use does not go with the managed pool. The image is built before the memory check
// because that needs its ByteSize; if it does not fit, the unique_ptr frees it and *texture stays
// null. Refused calls are traced too, with their result.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) {
  HRESULT hr = D3D_OK;
  if (!texture || sharedHandle) {
    hr = D3DERR_INVALIDCALL;
  } else {
    *texture = nullptr;
    const FormatInfo& info = GetFormatInfo(format);
    if (!info.color || pool > D3DPOOL_SCRATCH)
      hr = D3DERR_INVALIDCALL;
    else if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !info.renderable))
      hr = D3DERR_INVALIDCALL;
    else if ((usage & D3DUSAGE_DEPTHSTENCIL) ||
             ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
      hr = D3DERR_INVALIDCALL;
    else if ((usage & D3DUSAGE_AUTOGENMIPMAP) && pool == D3DPOOL_SYSTEMMEM)
      hr = D3DERR_INVALIDCALL;  // any level count: the chain is made in full
    else
      hr = CheckCreation(format, width, height);
    if (SUCCEEDED(hr)) {
      auto image = std::make_unique<Image>(this, width, height, levels, usage, format, pool, false);
      hr = CheckVideoMemory(pool, image->ByteSize());
      if (SUCCEEDED(hr)) *texture = new Texture(this, std::move(image));
    }
  }
  if (D3D9RecordedCall* call = TraceCreate(D3D9CallKind::CreateTexture, width, height, format, pool,
                                           texture ? *texture : nullptr, hr))
    call->fvf = usage;
  return hr;
}

// Neither the size limit nor the video memory check of the textures applies here. *buffer is
// written only on success, whereas the texture and surface creators set theirs to null once the
// arguments have passed.
HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) {
  HRESULT hr = D3D_OK;
  if (!buffer || sharedHandle || length == 0 || pool > D3DPOOL_SCRATCH) {
    hr = D3DERR_INVALIDCALL;
  } else if (failCreateCount_ > 0) {
    --failCreateCount_;
    hr = failCreateHr_;
  } else {
    *buffer = new VertexBuffer(this, length, usage, fvf, pool);
  }
  TraceCreate(D3D9CallKind::CreateVertexBuffer, length, 0, fvf, pool, nullptr, hr);
  return hr;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) {
  HRESULT hr = D3D_OK;
  if (!buffer || sharedHandle || length == 0 || pool > D3DPOOL_SCRATCH ||
      (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) {
    hr = D3DERR_INVALIDCALL;
  } else if (failCreateCount_ > 0) {
    --failCreateCount_;
    hr = failCreateHr_;
  } else {
    *buffer = new IndexBuffer(this, length, usage, format, pool);
  }
  TraceCreate(D3D9CallKind::CreateIndexBuffer, length, 0, format, pool, nullptr, hr);
  return hr;
}

// Lives in the default pool, so it has to be released before Reset. The false given to Surface
// makes it an ordinary counted surface, unlike those of CreateBackBuffers.
HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                   D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL lockable,
                                   IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  HRESULT hr = D3D_OK;
  if (!surface || sharedHandle || !GetFormatInfo(format).renderable ||
      multiSample != D3DMULTISAMPLE_NONE) {
    hr = D3DERR_INVALIDCALL;
  } else {
    *surface = nullptr;
    hr = CheckCreation(format, width, height);
    if (SUCCEEDED(hr)) {
      auto image = std::make_unique<Image>(this, width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                           D3DPOOL_DEFAULT, lockable != FALSE);
      hr = CheckVideoMemory(D3DPOOL_DEFAULT, image->ByteSize());
      if (SUCCEEDED(hr)) *surface = new Surface(this, std::move(image), false);
    }
  }
  TraceCreate(D3D9CallKind::CreateRenderTarget, width, height, format, D3DPOOL_DEFAULT,
              surface ? *surface : nullptr, hr);
  return hr;
}

// The image is made not lockable, whatever the caller passes for that argument, which is left
// unnamed for this reason.
HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL,
                                          IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  HRESULT hr = D3D_OK;
  if (!surface || sharedHandle || !GetFormatInfo(format).depth ||
      multiSample != D3DMULTISAMPLE_NONE) {
    hr = D3DERR_INVALIDCALL;
  } else {
    *surface = nullptr;
    hr = CheckCreation(format, width, height);
    if (SUCCEEDED(hr))
      *surface = new Surface(this,
                             std::make_unique<Image>(this, width, height, 1, D3DUSAGE_DEPTHSTENCIL,
                                                     format, D3DPOOL_DEFAULT, false),
                             false);
  }
  TraceCreate(D3D9CallKind::CreateDepthStencilSurface, width, height, format, D3DPOOL_DEFAULT,
              surface ? *surface : nullptr, hr);
  return hr;
}

// Made lockable in each pool it accepts. In system memory it can serve UpdateSurface as the source
// and GetRenderTargetData as the destination; in the default pool it can be the target of
// StretchRect and ColorFill.
HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  HRESULT hr = D3D_OK;
  if (!surface || sharedHandle || !GetFormatInfo(format).color || pool == D3DPOOL_MANAGED ||
      pool > D3DPOOL_SCRATCH) {
    hr = D3DERR_INVALIDCALL;
  } else {
    *surface = nullptr;
    hr = CheckCreation(format, width, height);
    if (SUCCEEDED(hr)) {
      auto image = std::make_unique<Image>(this, width, height, 1, 0, format, pool, true);
      hr = CheckVideoMemory(pool, image->ByteSize());
      if (SUCCEEDED(hr)) *surface = new Surface(this, std::move(image), false);
    }
  }
  TraceCreate(D3D9CallKind::CreateOffscreenPlainSurface, width, height, format, pool,
              surface ? *surface : nullptr, hr);
  return hr;
}

// ---------------------------------------------------------------------------
// Copies and fills
// ---------------------------------------------------------------------------
HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                              IDirect3DSurface9* dest, const POINT* destPoint) {
  // Copies from system memory into the default pool, in one format and without scaling. The trace
  // entry is made before the checks, so refused calls appear in it as well; the other copies do
  // the same.
  Surface* src = AsSurface(source);
  Surface* dst = AsSurface(dest);
  TraceCopy(D3D9CallKind::UpdateSurface, source, dest, sourceRect);
  if (!src || !dst || src->image()->pool != D3DPOOL_SYSTEMMEM ||
      dst->image()->pool != D3DPOOL_DEFAULT || src->image()->format != dst->image()->format ||
      dst->image()->isDepth)
    return D3DERR_INVALIDCALL;
  RECT sr = sourceRect ? *sourceRect : Whole(src);
  if (!RectInside(sr, src->width(), src->height())) return D3DERR_INVALIDCALL;
  LONG dx = destPoint ? destPoint->x : 0, dy = destPoint ? destPoint->y : 0;
  // The size comes from the source alone: {10, 10, 42, 26} placed at (100, 50) covers {100, 50,
  // 132, 66}. The result is then tested against the destination, since nothing is clipped.
  RECT dr{dx, dy, dx + (sr.right - sr.left), dy + (sr.bottom - sr.top)};
  if (!RectInside(dr, dst->width(), dst->height())) return D3DERR_INVALIDCALL;
  Image* si = src->image();
  UINT bytes = GetFormatInfo(si->format).bytes;
  // Has to come before any pixel of the image changes, because held draws may still depend on the
  // old ones. Each copy and fill below keeps to this.
  BeforeWrite(dst->image());
  // Pixels the texture holds for another image go back before any image is
  // locked: the lending lock comes before an image's (the upload would take
  // it under the source's).
  if (dst->level() == 0) ReturnLent(dst->image());
  std::unique_lock<std::mutex> srcLock;
  HRESULT hr = LockCpuPixels(si, &srcLock);
  if (FAILED(hr)) return hr;
  Level& sl = si->levels[src->level()];
  const BYTE* from = sl.cpu.data() + size_t(sr.top) * sl.pitch + size_t(sr.left) * bytes;
  hr = backend_->Enter();
  if (FAILED(hr)) return hr;
  // The source stays locked during the upload, which reads straight from its memory. The pitch is
  // that of the whole level, so that the rows step correctly when only part of each is taken.
  backend_->Upload(dst->image(), dst->level(), dr, from, sl.pitch);
  dirty_ |= kDirtyTextures;
  return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
  // Uploads just the part of the source that changed, to each destination level. The dirty mark is
  // taken off on the way, so a second call without a write in between uploads nothing and
  // succeeds.
  Texture* src = AsTexture(source);
  Texture* dst = AsTexture(dest);
  TraceCopy(D3D9CallKind::UpdateTexture, source, dest, nullptr);
  if (!src || !dst) return D3DERR_INVALIDCALL;
  Image* si = src->image();
  Image* di = dst->image();
  if (si->pool != D3DPOOL_SYSTEMMEM || di->pool != D3DPOOL_DEFAULT || si->format != di->format)
    return D3DERR_INVALIDCALL;
  // A destination that generates its mip levels takes the top level only; mipsDirty further down
  // has the others made anew.
  UINT dstLevels = di->autogen ? 1 : di->reportedLevels;
  UINT srcLevels = si->reportedLevels;
  if (srcLevels < dstLevels) return D3DERR_INVALIDCALL;
  // A 256 x 256 source with 9 levels going into a 64 x 64 texture with 7 has 2 levels to spare:
  // 256 and 128 are passed over, and 64 meets 64.
  UINT skip = 0;
  // Source levels larger than the destination's top level are skipped.
  while (skip < srcLevels - dstLevels && (si->levels[skip].width > di->levels[0].width ||
                                          si->levels[skip].height > di->levels[0].height))
    ++skip;
  // The loop above stops when the spare levels run out, so the levels paired here may still be too
  // large. They are all tested before the first upload, so that a refusal leaves the destination
  // as it was.
  for (UINT i = 0; i < dstLevels; ++i)
    if (si->levels[skip + i].width > di->levels[i].width ||
        si->levels[skip + i].height > di->levels[i].height)
      return D3DERR_INVALIDCALL;
  HRESULT hr = backend_->Enter();
  if (FAILED(hr)) return hr;

  BeforeWrite(di);
  ReturnLent(di);  // before any image is locked (as in UpdateSurface)
  std::unique_lock<std::mutex> srcLock;
  hr = LockCpuPixels(si, &srcLock);
  if (FAILED(hr)) return hr;
  if (!si->hasDirty) return D3D_OK;
  RECT dirty = si->dirty;
  si->hasDirty = false;
  UINT bytes = GetFormatInfo(si->format).bytes;
  for (UINT i = 0; i < dstLevels; ++i) {
    const Level& sl = si->levels[skip + i];
    UINT shift = skip + i;
    // Scales the rectangle to the level: left and top round down, right and bottom round up, and
    // at least one pixel stays. Dirty columns 5 to 7 at shift 2 give left 5 >> 2 = 1 and right (7
    // + 3) >> 2 = 2.
    RECT r{dirty.left >> shift, dirty.top >> shift,
           std::max<LONG>((dirty.right + (1 << shift) - 1) >> shift, (dirty.left >> shift) + 1),
           std::max<LONG>((dirty.bottom + (1 << shift) - 1) >> shift, (dirty.top >> shift) + 1)};
    // Rounding up can pass the edge of a level. An image 5 wide, dirty from 4 to 5, has a level 1
    // that is 2 wide: the range becomes 2 to 3, is cut to 2 to 2 and is skipped as empty.
    r.right = std::min<LONG>(r.right, LONG(sl.width));
    r.bottom = std::min<LONG>(r.bottom, LONG(sl.height));
    if (r.right <= r.left || r.bottom <= r.top) continue;
    const BYTE* from = sl.cpu.data() + size_t(r.top) * sl.pitch + size_t(r.left) * bytes;
    backend_->Upload(di, i, r, from, sl.pitch);
  }
  if (di->autogen) di->mipsDirty = true;
  dirty_ |= kDirtyTextures;
  // Uploaded whole: the texture may hold the source's pixels for it.
  const Level& top = si->levels[0];
  if (skip == 0 && dirty.left == 0 && dirty.top == 0 && UINT(dirty.right) == top.width &&
      UINT(dirty.bottom) == top.height) {
    // The source's version is read while its lock is held, so that it names the very pixels just
    // uploaded. The lock goes before the note is made, as the lending lock must not be taken under
    // an image's.
    const uint64_t sourceVersion = si->version.load(), destVersion = di->version.load();
    srcLock.unlock();
    NoteUploadedWhole(si, di, sourceVersion, destVersion);
  }
  return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  // Reads a render target back into system memory; size and format must agree, as nothing is
  // converted. The target's CPU copy is used when it is current, otherwise the backend writes
  // straight into the destination's memory.
  Surface* src = AsSurface(renderTarget);
  Surface* dst = AsSurface(dest);
  TraceCopy(D3D9CallKind::GetRenderTargetData, renderTarget, dest, nullptr);
  if (!src || !dst || !(src->image()->usage & D3DUSAGE_RENDERTARGET) ||
      dst->image()->pool != D3DPOOL_SYSTEMMEM || src->width() != dst->width() ||
      src->height() != dst->height() || src->image()->format != dst->image()->format)
    return D3DERR_INVALIDCALL;
  Image* si = src->image();
  Image* di = dst->image();
  BeforeRead(si);
  BeforeWrite(di);
  std::unique_lock<std::mutex> dstLock;
  HRESULT hr = LockCpuPixels(di, &dstLock);
  if (FAILED(hr)) return hr;
  Level& dl = di->levels[dst->level()];
  hr = backend_->Enter();
  if (FAILED(hr)) return hr;
  // Held over the test of cpuValid and the copy or read that follows from it, so that the answer
  // cannot change in between.
  std::lock_guard<std::mutex> srcLock(si->mutex);
  const Level& sl = si->levels[src->level()];
  if (sl.cpuValid) {
    si->SettleUnusedBytes(src->level());
    for (UINT y = 0; y < dl.height; ++y)
      std::memcpy(dl.cpu.data() + size_t(y) * dl.pitch, sl.cpu.data() + size_t(y) * sl.pitch,
                  std::min(dl.pitch, sl.pitch));
  } else {
    hr = backend_->Read(si, src->level(), Whole(src), dl.cpu.data(), dl.pitch);
    if (FAILED(hr)) return hr;
  }
  // A texture level has to be marked dirty, or a later UpdateTexture from it would find nothing to
  // upload. A plain surface has no container and no such mark.
  if (dst->container()) di->AddDirty(nullptr);
  return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                            IDirect3DSurface9* dest, const RECT* destRect,
                            D3DTEXTUREFILTERTYPE filter) {
  Surface* src = AsSurface(source);
  Surface* dst = AsSurface(dest);
  TraceCopy(D3D9CallKind::StretchRect, source, dest, destRect, filter);
  if (!src || !dst || src->image()->pool != D3DPOOL_DEFAULT ||
      dst->image()->pool != D3DPOOL_DEFAULT || src->image()->isDepth || dst->image()->isDepth)
    return D3DERR_INVALIDCALL;
  // The destination is a render target or a plain surface, never a plain texture.
  if (dst->container() && !(dst->image()->usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  RECT sr = sourceRect ? *sourceRect : Whole(src);
  RECT dr = destRect ? *destRect : Whole(dst);
  if (!RectInside(sr, src->width(), src->height()) || !RectInside(dr, dst->width(), dst->height()))
    return D3DERR_INVALIDCALL;
  // One surface as both ends is refused even when the two rectangles do not overlap.
  if (src == dst) return D3DERR_INVALIDCALL;
  // Filtering is asked for only where the size changes. At equal size each pixel has exactly one
  // source pixel, and the copy stays exact whatever filter was named.
  bool linear = filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC;
  bool sameSize =
      (sr.right - sr.left) == (dr.right - dr.left) && (sr.bottom - sr.top) == (dr.bottom - dr.top);
  HRESULT hr = backend_->Enter();
  if (FAILED(hr)) return hr;
  BeforeRead(src->image());
  BeforeWrite(dst->image());
  hr = backend_->Blit(src, sr, dst, dr, linear && !sameSize);
  // Marked whether or not the blit succeeded, since even a failed one may have changed these
  // settings in the backend.
  dirty_ |= kDirtyTarget | kDirtyViewport | kDirtyColorMask;
  return hr;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  // Follows the destination rule of StretchRect: a level of a texture is accepted only when the
  // texture is a render target.
  Surface* s = AsSurface(surface);
  TraceCopy(D3D9CallKind::ColorFill, surface, nullptr, rect, 0, color);
  if (!s || s->image()->pool != D3DPOOL_DEFAULT || s->image()->isDepth) return D3DERR_INVALIDCALL;
  if (s->container() && !(s->image()->usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : Whole(s);
  if (!RectInside(r, s->width(), s->height())) return D3DERR_INVALIDCALL;
  HRESULT hr = backend_->Enter();
  if (FAILED(hr)) return hr;
  BeforeWrite(s->image());
  backend_->Fill(s->image(), s->level(), r, color);
  dirty_ |= kDirtyTarget | kDirtyViewport | kDirtyColorMask;
  return D3D_OK;
}

// Decodes a rectangle into one DWORD a pixel, row after row without padding, whatever the format.
// The pixels come from the CPU copy if it is current, else from the backend, else they stay at the
// zeros filled in first. The CPU backend's Blit reads its source through this.
HRESULT Device::ReadPixels(Surface* surface, const RECT& r, std::vector<DWORD>* pixels) {
  Image* image = surface->image();
  if (image->isDepth || !RectInside(r, surface->width(), surface->height()))
    return D3DERR_INVALIDCALL;
  UINT w = UINT(r.right - r.left), h = UINT(r.bottom - r.top);
  UINT bytes = GetFormatInfo(image->format).bytes;
  pixels->assign(size_t(w) * h, 0);
  BeforeRead(image);
  std::unique_lock<std::mutex> lock;
  HRESULT locked = LockCpuPixels(image, &lock);
  if (FAILED(locked)) return locked;
  Level& level = image->levels[surface->level()];
  const BYTE* base = nullptr;
  UINT pitch = 0;
  std::vector<BYTE> temp;
  if (level.cpuValid) {
    base = level.cpu.data() + size_t(r.top) * level.pitch + size_t(r.left) * bytes;
    pitch = level.pitch;
  } else if (image->gpuBacked && level.gpuValid) {
    HRESULT hr = backend_->Enter();
    if (FAILED(hr)) return hr;
    // The buffer holds only the rectangle, so its pitch comes from the rectangle's width. base
    // then points at the first wanted pixel in both cases, and one loop decodes either.
    pitch = RowPitch(image->format, w);
    temp.resize(size_t(pitch) * h);
    hr = backend_->Read(image, surface->level(), r, temp.data(), pitch);
    if (FAILED(hr)) return hr;
    base = temp.data();
  } else {
    return D3D_OK;  // never written: transparent black
  }
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x)
      (*pixels)[size_t(y) * w + x] =
          DecodePixel(image->format, base + size_t(y) * pitch + size_t(x) * bytes);
  return D3D_OK;
}

// The reverse of ReadPixels: takes width * height packed DWORDs and encodes them into the
// surface's format. They end up in the backend or in the CPU copy, never in both, and the validity
// flags have to say which one is current.
HRESULT Device::WritePixels(Surface* surface, const RECT& r, const DWORD* pixels) {
  Image* image = surface->image();
  if (image->isDepth || !RectInside(r, surface->width(), surface->height()))
    return D3DERR_INVALIDCALL;
  UINT w = UINT(r.right - r.left), h = UINT(r.bottom - r.top);
  UINT bytes = GetFormatInfo(image->format).bytes;
  UINT index = surface->level();
  BeforeWrite(image);
  std::unique_lock<std::mutex> lock;
  HRESULT locked = LockCpuPixels(image, &lock);
  if (FAILED(locked)) return locked;
  Level& level = image->levels[index];
  // When the whole level is written, nothing of the old contents survives. EnsureCpu is told so
  // below and need not care for them.
  bool whole =
      r.left == 0 && r.top == 0 && UINT(r.right) == level.width && UINT(r.bottom) == level.height;
  // Pixels the backend holds are written there directly on the device thread,
  // except a lockable surface written whole: it keeps them in its CPU copy, which
  // its next LockRect then finds without reading back.
  bool direct =
      image->gpuBacked && !level.cpuValid && IsDeviceThread() && !KeepsCpuWrite(image, whole);
  if (direct) {
    UINT pitch = RowPitch(image->format, w);
    std::vector<BYTE> temp(size_t(pitch) * h);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x)
        EncodePixel(image->format, pixels[size_t(y) * w + x],
                    temp.data() + size_t(y) * pitch + size_t(x) * bytes);
    // The encoded pixels are in temp by now, and Upload may lock the image itself, as the CPU
    // backend's does. Keeping the lock would make the thread wait for itself.
    lock.unlock();
    HRESULT hr = backend_->Enter();
    if (FAILED(hr)) return hr;
    backend_->Upload(image, index, r, temp.data(), pitch);
    dirty_ |= kDirtyTextures;
    return D3D_OK;
  }
  HRESULT hr = image->EnsureCpu(index, whole);
  if (FAILED(hr)) return hr;
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x)
      EncodePixel(image->format, pixels[size_t(y) * w + x],
                  level.cpu.data() + size_t(r.top + y) * level.pitch + size_t(r.left + x) * bytes);
  if (image->gpuBacked) {
    // The CPU copy is now the newer one, so the backend's has to count as stale until it is
    // uploaded again. Generated mip levels follow from level 0 and grow stale with it.
    level.gpuValid = false;
    if (image->autogen && index == 0) image->mipsDirty = true;
    dirty_ |= kDirtyTextures;
  }
  // The dirty rectangle is kept in level 0 coordinates only, and UpdateTexture scales it to the
  // other levels. Writes to those leave it alone.
  if (surface->container() && index == 0) image->AddDirty(&r);
  return D3D_OK;
}

namespace {

// The unused byte of a 32-bit X format; the one with alpha in its place.
bool IsPaddedFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_X8B8G8R8;
}
// A format without such a partner comes back unchanged, so the second format test in CopyPixels
// then only repeats the first.
D3DFORMAT WithAlpha(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_X8R8G8B8: return D3DFMT_A8R8G8B8;
    case D3DFMT_X8B8G8R8: return D3DFMT_A8B8G8R8;
    default: return format;
  }
}

}  // namespace

// Copies 32-bit pixels as they are, without decoding or scaling. E_NOTIMPL says that this way does
// not fit the pair and that no pixel was changed, so another way can still be tried;
// D3DERR_INVALIDCALL says that the rectangles are wrong.
HRESULT Device::CopyPixels(Surface* source, const RECT& sr, Surface* dest, const RECT& dr) {
  Image* si = source->image();
  Image* di = dest->image();
  const D3DFORMAT format = si->format;
  // One format, or an X format into the one with alpha in its place (alpha
  // opaque); in both the unused byte of the source is written as 0xFF.
  bool padded = IsPaddedFormat(format);
  if (si == di || (di->format != format && di->format != WithAlpha(format)) ||
      !(padded || format == D3DFMT_A8R8G8B8 || format == D3DFMT_A8B8G8R8))
    return E_NOTIMPL;
  const UINT w = UINT(sr.right - sr.left), h = UINT(sr.bottom - sr.top);
  if (!RectInside(sr, source->width(), source->height()) ||
      !RectInside(dr, dest->width(), dest->height()) || w != UINT(dr.right - dr.left) ||
      h != UINT(dr.bottom - dr.top))
    return D3DERR_INVALIDCALL;
  const UINT index = dest->level();
  BeforeRead(si);
  BeforeWrite(di);
  std::unique_lock<std::mutex> dstLock, srcLock;
  // Both images are locked in one call, which leaves the order to LockCpuPixels. Two calls in a
  // row could leave this thread and one copying the other way each waiting for the other.
  HRESULT locked = LockCpuPixels(di, &dstLock, si, &srcLock);
  if (FAILED(locked)) return locked;
  Level& dl = di->levels[index];
  const bool whole = dr.left == 0 && dr.top == 0 && w == dl.width && h == dl.height;
  // Where the destination keeps what is written: its CPU copy, or (the direct
  // path of WritePixels) the backend.
  const bool direct = di->gpuBacked && !dl.cpuValid && !KeepsCpuWrite(di, whole);
  // The backend may be written only on the device's thread. Another thread is turned away here,
  // before any pixel changes.
  if (direct && !IsDeviceThread()) return E_NOTIMPL;
  HRESULT hr = D3D_OK;
  std::vector<BYTE> temp;
  BYTE* out = nullptr;
  UINT pitch = 0;
  if (direct) {
    pitch = w * 4;
    temp.resize(size_t(pitch) * h);
    out = temp.data();
  } else {
    // Makes the CPU copy usable as the place to write. When part of a level is written, the rest
    // of its old contents has to be there too, hence the flag.
    hr = di->EnsureCpu(index, whole);
    if (FAILED(hr)) return hr;
    pitch = dl.pitch;
    out = dl.cpu.data() + size_t(dr.top) * pitch + size_t(dr.left) * 4;
  }
  {
    const Level& sl = si->levels[source->level()];
    if (sl.cpuValid) {
      const BYTE* in = sl.cpu.data() + size_t(sr.top) * sl.pitch + size_t(sr.left) * 4;
      for (UINT y = 0; y < h; ++y) {
        if (padded)
          CopySettingUnusedBytes(out + size_t(y) * pitch, in + size_t(y) * sl.pitch, w);
        else
          std::memcpy(out + size_t(y) * pitch, in + size_t(y) * sl.pitch, size_t(w) * 4);
      }
      // The unused bytes were set during the copy, so the separate pass further down is not
      // needed.
      padded = false;
    } else if (si->gpuBacked && sl.gpuValid) {
      hr = backend_->Enter();
      // Reads straight into the final place, the upload buffer or the CPU copy, which saves a
      // copy. The unused bytes are still as the backend gave them, so padded stays set.
      if (SUCCEEDED(hr)) hr = backend_->Read(si, source->level(), sr, out, pitch);
      if (FAILED(hr)) return hr;
    } else {
      // Never written: transparent black, as ReadPixels gives it.
      for (UINT y = 0; y < h; ++y) std::memset(out + size_t(y) * pitch, 0, size_t(w) * 4);
      // Cleared so that the zeros stay zeros: the pass below would otherwise make their top byte
      // 0xFF.
      padded = false;
    }
  }
  // A read-back kept whole in the CPU copy of an X format leaves its unused
  // byte to whoever looks at that copy next (a copy out of it writes the byte
  // in the same pass).
  if (padded && !direct && whole && di->gpuBacked && di->format == format) {
    // Notes the work as outstanding. ReadBackBuffer and GetRenderTargetData call SettleUnusedBytes
    // before they copy the pixels out, and any other reader of the raw bytes has to do the same.
    dl.unusedPending = true;
    padded = false;
  }
  if (padded)
    for (UINT y = 0; y < h; ++y) SetUnusedBytes(out + size_t(y) * pitch, w);
  if (direct) {
    // Both locks go before the upload, for the reason given in WritePixels; temp no longer depends
    // on either image.
    srcLock.unlock();
    dstLock.unlock();
    hr = backend_->Enter();
    if (FAILED(hr)) return hr;
    backend_->Upload(di, index, dr, temp.data(), pitch);
    dirty_ |= kDirtyTextures;
    return D3D_OK;
  }
  if (di->gpuBacked) {
    dl.gpuValid = false;
    if (di->autogen && index == 0) di->mipsDirty = true;
    dirty_ |= kDirtyTextures;
  }
  if (dest->container() && index == 0) di->AddDirty(&dr);
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Render targets and scenes
// ---------------------------------------------------------------------------
HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  // Only index 0 exists, and it cannot be set to null. The change acts at once, even while a state
  // block is being recorded, because a render target is not part of one.
  Surface* s = AsSurface(surface);
  if (D3D9RecordedCall* call = Trace(D3D9CallKind::SetRenderTarget)) {
    call->a0 = index;
    call->object0 = surface;
  }
  if (index != 0 || !s || !(s->image()->usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  if (s != renderTarget_) {
    // The new surface is held before the old one is dropped, and only on a real change, so that
    // each bound surface has exactly one reference from the device.
    Hold(s);
    Drop(renderTarget_);
    renderTarget_ = s;
  }
  // Viewport and scissor go back to the full size of the target even when the same surface is set
  // again, so a viewport of one's own has to be set after the target.
  state_.viewport = D3DVIEWPORT9{0, 0, s->width(), s->height(), 0.0f, 1.0f};
  state_.scissor = Whole(s);
  dirty_ |= kDirtyTarget | kDirtyViewport | kDirtyUniforms;
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (!surface || index != 0) return D3DERR_INVALIDCALL;
  if (!renderTarget_) {
    *surface = nullptr;
    return D3DERR_NOTFOUND;
  }
  renderTarget_->AddRef();
  *surface = renderTarget_;
  return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  Surface* s = AsSurface(surface);
  if (D3D9RecordedCall* call = Trace(D3D9CallKind::SetDepthStencilSurface)) call->object0 = surface;
  // Null is allowed and unbinds the depth buffer. A surface that AsSurface does not recognise
  // gives a null s with a non-null argument and is refused instead of being taken for an
  // unbinding.
  if (surface && (!s || !s->image()->isDepth)) return D3DERR_INVALIDCALL;
  if (s != depthStencil_) {
    Hold(s);
    Drop(depthStencil_);
    depthStencil_ = s;
    dirty_ |= kDirtyTarget;
  }
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  if (!depthStencil_) {
    *surface = nullptr;
    return D3DERR_NOTFOUND;
  }
  depthStencil_->AddRef();
  *surface = depthStencil_;
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  // Traced before the test, so that a scene opened twice shows in the trace. Scenes do not nest:
  // the second call is refused and the first stays open.
  Trace(D3D9CallKind::BeginScene);
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  Trace(D3D9CallKind::EndScene);
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  backend_->Flush();
  return D3D_OK;
}

// Arguments are checked first, even on a lost device, where a valid call then succeeds without
// clearing. Depth or stencil flags without a depth buffer refuse the whole call, the colour part
// included.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD stencil) {
  if (D3D9RecordedCall* call = Trace(D3D9CallKind::Clear, flags, color, stencil)) {
    call->f[0] = z;
    if (rects) call->rects.assign(rects, rects + count);
  }
  // 7 is the sum of the three clear flags, target 1, depth 2 and stencil 4; any other bit is
  // refused. A count without rectangles is refused too, while a count of 0 stands for the whole
  // area.
  if ((count > 0 && !rects) || (flags & ~DWORD(7)) != 0) return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_) return D3DERR_INVALIDCALL;
  if (loss_ != Loss::Ok || !renderTarget_) return D3D_OK;
  HRESULT hr = backend_->Enter();
  if (FAILED(hr)) return hr;
  RunClear(ClearArgs{count, rects, flags, color, z, stencil, ClearArea()});
  dirty_ |= kDirtyTarget | kDirtyViewport | kDirtyColorMask | kDirtyDepth | kDirtyStencil;
  return D3D_OK;
}

// The part a clear may touch: the viewport, cut to the scissor box while the scissor test is on.
// Columns 0 to 640 with a box from 100 to 800 give 100 to 640. If the two do not meet, left ends
// up at or past right, which has to be taken as empty.
RECT Device::ClearArea() const {
  const D3DVIEWPORT9& vp = state_.viewport;
  RECT area{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
  if (state_.rs[D3DRS_SCISSORTESTENABLE]) {
    area.left = std::max(area.left, state_.scissor.left);
    area.top = std::max(area.top, state_.scissor.top);
    area.right = std::min(area.right, state_.scissor.right);
    area.bottom = std::min(area.bottom, state_.scissor.bottom);
  }
  return area;
}

// ---------------------------------------------------------------------------
// Transforms, viewport, material, lights
// ---------------------------------------------------------------------------
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  // The setters below share this shape. StateCall makes the trace entry, or null without a trace;
  // Refuse handles bad arguments; Assign gets the present value, the new one, the groups to mark
  // and a lambda that puts the value and its mask bit into a state block.
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetTransform, state);
  if (call && matrix) call->matrix = *matrix;
  const int slot = TransformSlot(state);
  if (slot < 0 || !matrix) return Refuse(call);
  // Slots from kTexture0 on hold texture matrices, which mark the uniforms as well as the
  // transforms.
  const UINT dirty = kDirtyTransforms | (slot >= int(kTexture0) ? UINT(kDirtyUniforms) : 0u);
  return Assign(call, state_.transforms[slot], *matrix, dirty, [&](DeviceState& s, StateMask& m) {
    s.transforms[slot] = *matrix;
    m.transforms.set(slot);
  });
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  int slot = TransformSlot(state);
  if (slot < 0 || !matrix) return D3DERR_INVALIDCALL;
  *matrix = state_.transforms[slot];
  return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  int slot = TransformSlot(state);
  if (slot < 0 || !matrix) return D3DERR_INVALIDCALL;
  // The product is current times given, so with row vectors the given matrix acts after the
  // current one. It is built in a separate matrix because a refers to the live state. SetTransform
  // then stores it, so the trace shows a SetTransform with the finished product.
  const D3DMATRIX& a = state_.transforms[slot];
  D3DMATRIX out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out.m[r][c] = a.m[r][0] * matrix->m[0][c] + a.m[r][1] * matrix->m[1][c] +
                    a.m[r][2] * matrix->m[2][c] + a.m[r][3] * matrix->m[3][c];
  return SetTransform(state, &out);
}

// Position first, then size, as the size left depends on the position. On a target 640 wide, X 600
// with Width 100 becomes Width 40, and X 700 becomes 640 with Width 0. Without a target the
// viewport's own extent is the limit, so only the depth range is clamped.
void Device::ClampViewport(D3DVIEWPORT9* vp) const {
  UINT tw = renderTarget_ ? renderTarget_->width() : vp->X + vp->Width;
  UINT th = renderTarget_ ? renderTarget_->height() : vp->Y + vp->Height;
  vp->X = std::min(vp->X, tw);
  vp->Y = std::min(vp->Y, th);
  vp->Width = std::min(vp->Width, tw - vp->X);
  vp->Height = std::min(vp->Height, th - vp->Y);
  vp->MinZ = std::clamp(vp->MinZ, 0.0f, 1.0f);
  vp->MaxZ = std::clamp(vp->MaxZ, 0.0f, 1.0f);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetViewport);
  if (!viewport || viewport->Width == 0 || viewport->Height == 0) return Refuse(call);
  D3DVIEWPORT9 vp = *viewport;
  // A viewport reaching beyond the render target is clamped to it.
  ClampViewport(&vp);
  if (call) call->viewport = vp;
  // Tested a second time because clamping can leave nothing: a viewport that starts at or beyond
  // the target's edge ends here. The trace has the clamped values already.
  if (vp.Width == 0 || vp.Height == 0) return Refuse(call);
  return Assign(call, state_.viewport, vp, kDirtyViewport | kDirtyUniforms,
                [&](DeviceState& s, StateMask& m) {
                  s.viewport = vp;
                  m.viewport = true;
                });
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = state_.viewport;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetMaterial);
  if (!material) return Refuse(call);
  return Assign(call, state_.material, *material, kDirtyLights, [&](DeviceState& s, StateMask& m) {
    s.material = *material;
    m.material = true;
  });
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = state_.material;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetLight, index);
  // The type has to be one of the known ones. Since 0 is refused, a stored light of type 0 can
  // only be one never set, and LightEnable relies on that.
  if (!light || index >= KP_D3D_LIGHTS || light->Type < D3DLIGHT_POINT ||
      light->Type > D3DLIGHT_DIRECTIONAL)
    return Refuse(call);
  return Assign(call, state_.lights[index], *light, kDirtyLights,
                [&](DeviceState& s, StateMask& m) {
                  s.lights[index] = *light;
                  m.lights.set(index);
                });
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!light || index >= KP_D3D_LIGHTS) return D3DERR_INVALIDCALL;
  *light = state_.lights[index];
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::LightEnable, index, DWORD(enable));
  if (index >= KP_D3D_LIGHTS) return Refuse(call);
  // The default goes straight into the live state, even when the call disables the light, so
  // GetLight returns the white light from then on.
  if (state_.lights[index].Type == 0) {
    // A light enabled before it was set is the default white directional light.
    D3DLIGHT9& l = state_.lights[index];
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
    l.Direction = D3DVECTOR{0, 0, 1};
  }
  // Any non-zero BOOL means on. Brought down to TRUE, a 2 after a 1 compares as unchanged and
  // marks nothing.
  const BOOL value = enable ? TRUE : FALSE;
  return Assign(call, state_.lightEnabled[index], value, kDirtyLights,
                [&](DeviceState& s, StateMask& m) {
                  s.lightEnabled[index] = value;
                  m.lightEnabled.set(index);
                });
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable || index >= KP_D3D_LIGHTS) return D3DERR_INVALIDCALL;
  *enable = state_.lightEnabled[index];
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetRenderState, state, value);
  // Tested before the next line, where the number indexes both the state array and kRsDirty. The
  // cast to DWORD turns a negative value into a huge one, so a single comparison covers both ends.
  if (DWORD(state) >= KP_D3DRS_COUNT) return Refuse(call);
  return Assign(call, state_.rs[state], value, kRsDirty.bits[state],
                [&](DeviceState& s, StateMask& m) {
                  s.rs[state] = value;
                  m.rs.set(state);
                });
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || DWORD(state) >= KP_D3DRS_COUNT) return D3DERR_INVALIDCALL;
  *value = state_.rs[state];
  return D3D_OK;
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) {
  if (D3D9RecordedCall* call = Trace(D3D9CallKind::CreateStateBlock)) call->a0 = type;
  if (!block) return D3DERR_INVALIDCALL;
  // The mask decides which values CopyState takes over now, and the same mask later limits Capture
  // and Apply.
  StateMask mask;
  switch (type) {
    case D3DSBT_ALL: mask.SetAll(); break;
    case D3DSBT_PIXELSTATE: mask.SetPixel(); break;
    case D3DSBT_VERTEXSTATE: mask.SetVertex(); break;
    default: return D3DERR_INVALIDCALL;
  }
  auto* created = new StateBlock(this, mask);
  CopyState(&created->state, state_, mask);
  *block = created;
  return D3D_OK;
}

HRESULT Device::BeginStateBlock() {
  if (recordingBlock_) return D3DERR_INVALIDCALL;
  // Starts with an empty mask; the setters called from here on add their bits along with their
  // values. The render states copied next are not in the mask, so those no setter touches stay out
  // of an Apply.
  recordingBlock_ = new StateBlock(this, StateMask{});
  std::memcpy(recordingBlock_->state.rs, state_.rs, sizeof(state_.rs));
  return D3D_OK;
}

HRESULT Device::EndStateBlock(IDirect3DStateBlock9** block) {
  if (!block || !recordingBlock_) return D3DERR_INVALIDCALL;
  *block = recordingBlock_;
  // The device's reference passes to the caller together with the pointer, so nothing is released
  // here.
  recordingBlock_ = nullptr;
  return D3D_OK;
}

void Device::CaptureStateBlock(StateBlock* block) {
  if (D3D9RecordedCall* call = Trace(D3D9CallKind::StateBlockCapture)) call->object0 = block;
  // Refreshes only the values the block already covers; the mask itself does not grow.
  CopyState(&block->state, state_, block->mask);
}

void Device::ApplyStateBlock(const StateBlock& block) {
  if (D3D9RecordedCall* call = Trace(D3D9CallKind::StateBlockApply)) call->object0 = &block;
  CopyState(&state_, block.state, block.mask);
  // The viewport may have been captured under a larger target: one 1024 wide is cut to 512 when a
  // target of that width is bound now.
  ClampViewport(&state_.viewport);
  // The setters, which know their groups, are bypassed here, so everything is marked instead of
  // working out what differs.
  dirty_ = kDirtyAll;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (!texture || stage >= KP_D3D_SAMPLERS) return D3DERR_INVALIDCALL;
  *texture = state_.textures[stage];
  // An empty stage gives null with D3D_OK. A texture comes with a reference that the caller has to
  // release, as in the other getters that return objects.
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetTexture, stage);
  if (call) call->object0 = texture;
  // Null unbinds the stage. An object that is not one of this layer's textures is refused, because
  // the cast gives null for it.
  if (stage >= KP_D3D_SAMPLERS || (texture && !AsTexture(texture))) return Refuse(call);
  return Assign(call, state_.textures[stage], texture, kDirtyTextures | kDirtyProgram,
                [&](DeviceState& s, StateMask& m) {
                  // Object slots are written through Store, not by plain assignment, because a
                  // state holds references to what it points at.
                  Store(s.textures[stage], texture);
                  m.textures.set(stage);
                });
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= KP_D3D_STAGES || DWORD(type) >= KP_D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  *value = state_.tss[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  // The stage states form a table by stage and type. AssignCell gets that table's member in the
  // state and in the mask, so this setter and SetSamplerState share one path. Both numbers are
  // passed on untested, which leaves the range check to AssignCell.
  return AssignCell(StateCall(D3D9CallKind::SetTextureStageState, stage, type, value),
                    &DeviceState::tss, &StateMask::tss, stage, type, value, kStageDirty.tss);
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!value || sampler >= KP_D3D_SAMPLERS || DWORD(type) >= KP_D3DSAMP_COUNT)
    return D3DERR_INVALIDCALL;
  *value = state_.samp[sampler][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  return AssignCell(StateCall(D3D9CallKind::SetSamplerState, sampler, type, value),
                    &DeviceState::samp, &StateMask::samp, sampler, type, value, kStageDirty.samp);
}

HRESULT Device::SetScissorRect(const RECT* rect) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetScissorRect);
  if (!rect) return Refuse(call);
  if (call) {
    call->hasRect = true;
    call->rect = *rect;
  }
  // Stored as given, without regard to the target's size; ClearArea cuts it against the viewport
  // when it is used.
  return Assign(call, state_.scissor, *rect, kDirtyViewport, [&](DeviceState& s, StateMask& m) {
    s.scissor = *rect;
    m.scissor = true;
  });
}

HRESULT Device::GetScissorRect(RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = state_.scissor;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Vertex input and drawing
// ---------------------------------------------------------------------------
HRESULT Device::SetFVF(DWORD fvf) {
  return Assign(StateCall(D3D9CallKind::SetFVF, fvf), state_.fvf, fvf, kDirtyProgram,
                [&](DeviceState& s, StateMask& m) {
                  s.fvf = fvf;
                  m.fvf = true;
                });
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state_.fvf;
  return D3D_OK;
}

// Every vertex goes through one path: the flag is only kept (a device made for
// software vertex processing starts with it set) and traced.
HRESULT Device::SetSoftwareVertexProcessing(BOOL software) {
  StateCall(D3D9CallKind::SetSoftwareVertexProcessing, DWORD(software));
  softwareVertexProcessing_ = software ? TRUE : FALSE;
  return D3D_OK;
}

BOOL Device::GetSoftwareVertexProcessing() { return softwareVertexProcessing_; }

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetVertexShader);
  if (call) call->object0 = shader;
  // Only fixed-function vertex processing exists: null is the one value, always in force.
  if (shader) return Refuse(call);
  // Null is already in force, so the trace shows the call as one that changed nothing.
  if (call) call->changed = false;
  return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                UINT stride) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetStreamSource, stream, offset, stride);
  if (call) call->object0 = buffer;
  // The cast tells this layer's buffers from foreign ones. A foreign one gives a null vb with a
  // non-null argument and is refused, while a true null unbinds the stream.
  auto* vb = dynamic_cast<VertexBuffer*>(buffer);
  if (stream != 0 || (buffer && !vb)) return Refuse(call);
  const StreamSource value{vb, offset, stride};
  // Draws read stream 0 as they go: nothing to mark dirty.
  return Assign(call, state_.stream, value, 0, [&](DeviceState& s, StateMask& m) {
    Store(s.stream, value);
    m.stream = true;
  });
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                UINT* stride) {
  if (stream != 0 || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
  *buffer = state_.stream.buffer;
  if (*buffer) (*buffer)->AddRef();
  *offset = state_.stream.offset;
  *stride = state_.stream.stride;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetIndices);
  if (call) call->object0 = indices;
  auto* ib = dynamic_cast<IndexBuffer*>(indices);
  if (indices && !ib) return Refuse(call);
  // As with the stream, the draws take the index buffer from the state when they run, hence no
  // group to mark.
  return Assign(call, state_.indices, ib, 0, [&](DeviceState& s, StateMask& m) {
    Store(s.indices, ib);
    m.indices = true;
  });
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices) {
  if (!indices) return D3DERR_INVALIDCALL;
  *indices = state_.indices;
  if (*indices) (*indices)->AddRef();
  return D3D_OK;
}

// The common end of the four draw calls, which have checked their arguments by now. A lost device
// reports success without drawing, though the draw is counted. Without vertex blending the call
// goes on as it is; with it, BlendDraw first makes a second call out of vertices blended on the
// CPU.
HRESULT Device::Submit(const DrawCall& call, D3D9RecordedCall* traced) {
  ++stats.draws;
  if (loss_ != Loss::Ok) return D3D_OK;
  HRESULT hr = backend_->Enter();
  if (FAILED(hr)) return hr;
  const UINT weights = BlendWeights(state_);
  if (weights == 0) return RunDraw(call);
  DrawCall blended;
  hr = BlendDraw(call, weights, &blended);
  if (FAILED(hr)) return hr;
  if (traced) {
    // A copy, because the next blended draw reuses blendVertices_.
    traced->blended = blendVertices_;
    traced->blendedFvf = blended.blendedFvf;
  }
  return RunDraw(blended);
}

// Blends the vertices on the CPU and fills out with a call that reads them as user memory. Its
// pointers lead into blendVertices_ and blendIndices_, members that each blended draw overwrites,
// so out is good only until the next one.
HRESULT Device::BlendDraw(const DrawCall& call, UINT weights, DrawCall* out) {
  // The vertex bytes the draw reads, from its first vertex on.
  const BYTE* vertices = static_cast<const BYTE*>(call.vertexData);
  size_t available = call.vertexBytes;
  std::unique_lock<std::mutex> vertexLock;
  if (!vertices) {
    BufferData& data = call.vertexBuffer->data();
    // Held until the method returns, since vertices points into the buffer's own bytes.
    vertexLock = std::unique_lock<std::mutex>(data.mutex);
    // Tested before the subtraction two lines down, which would wrap round for an offset past the
    // end.
    if (call.vertexOffset > data.bytes.size()) return D3DERR_INVALIDCALL;
    vertices = data.bytes.data() + call.vertexOffset;
    available = data.bytes.size() - call.vertexOffset;
  }
  const size_t stride = call.stride;
  // A stride larger than the vertex format is fine: the extra bytes are stepped over. With a
  // smaller one, reading the last vertex would run past the bytes counted for it.
  if (stride < LayoutOfFvf(state_.fvf).stride) return D3DERR_INVALIDCALL;
  *out = DrawCall{.type = call.type,
                  .primitiveCount = call.primitiveCount,
                  .vertexCount = call.vertexCount,
                  .blendedFvf = BlendedFvf(state_.fvf)};
  if (!call.indexed) {
    // Widened to size_t before adding and multiplying, so that a large start vertex cannot wrap
    // round and pass the test.
    if ((size_t(call.startVertex) + call.vertexCount) * stride > available)
      return D3DERR_INVALIDCALL;
    BlendVertices(state_, weights, vertices + size_t(call.startVertex) * stride, UINT(stride),
                  call.vertexCount, &blendVertices_);
  } else {
    // Indices are rebased to the lowest vertex they use; only the used range is blended.
    const BYTE* indices = static_cast<const BYTE*>(call.indexData);
    std::unique_lock<std::mutex> indexLock;
    if (!indices) {
      BufferData& data = call.indexBuffer->data();
      indexLock = std::unique_lock<std::mutex>(data.mutex);
      // The range of indices is not tested again, as DrawIndexedPrimitive has compared it with the
      // buffer's size.
      indices = data.bytes.data() + size_t(call.startIndex) * call.indexSize;
    }
    blendIndices_.resize(call.vertexCount);
    int64_t low = INT64_MAX, high = -1;
    for (UINT i = 0; i < call.vertexCount; ++i) {
      UINT index;
      if (call.indexSize == 4) {
        // Copied bytewise because index data from user memory need not be aligned.
        std::memcpy(&index, indices + size_t(i) * 4, 4);
      } else {
        WORD half;
        std::memcpy(&half, indices + size_t(i) * 2, 2);
        index = half;
      }
      // Signed and 64 bits wide, as a negative baseVertex is allowed and the sum must neither wrap
      // nor lose its sign.
      const int64_t vertex = int64_t(call.baseVertex) + index;
      blendIndices_[i] = UINT(index);
      low = std::min(low, vertex);
      high = std::max(high, vertex);
    }
    // A vertex before the start shows as a negative low, one past the end through high. Both are
    // caught here, before the blending reads anything.
    if (low < 0 || size_t(high + 1) * stride > available) return D3DERR_INVALIDCALL;
    // Base vertex 100 with indices 5, 7, 6 gives low 105 and high 107: three vertices are blended,
    // and the indices become 0, 2, 1. The base is worked in by this, so out keeps a baseVertex of
    // 0.
    for (UINT& index : blendIndices_) index = UINT(int64_t(call.baseVertex) + index - low);
    BlendVertices(state_, weights, vertices + size_t(low) * stride, UINT(stride),
                  UINT(high - low + 1), &blendVertices_);
    out->indexed = true;
    out->indexData = blendIndices_.data();
    // The rebased indices are 4 bytes each, whatever size they came in.
    out->indexSize = 4;
  }
  out->vertexData = blendVertices_.data();
  out->vertexBytes = UINT(blendVertices_.size());
  out->stride = LayoutOfFvf(out->blendedFvf).stride;
  return D3D_OK;
}

// Fills in what the two draws from buffers share. The vertex buffer is borrowed from the state
// without a reference, so the result is meant for use at once.
DrawCall Device::StreamDraw(D3DPRIMITIVETYPE type, UINT primitives, UINT vertices) const {
  const StreamSource& stream = state_.stream;
  return DrawCall{.type = type,
                  .primitiveCount = primitives,
                  .vertexCount = vertices,
                  .stride = stream.stride,
                  .vertexBuffer = stream.buffer,
                  .vertexOffset = stream.offset};
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  // Traced before the checks, so that a refused draw is seen too.
  D3D9RecordedCall* traced =
      TraceDraw(D3D9CallKind::DrawPrimitive, type, primitiveCount, startVertex);
  UINT count = VertexCount(type, primitiveCount);
  const StreamSource& stream = state_.stream;
  if (count == 0 || !stream.buffer || stream.stride == 0) return D3DERR_INVALIDCALL;
  size_t end = stream.offset + size_t(startVertex + count) * stream.stride;
  if (end > stream.buffer->data().bytes.size()) return D3DERR_INVALIDCALL;
  DrawCall call = StreamDraw(type, primitiveCount, count);
  call.startVertex = startVertex;
  return Submit(call, traced);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT, UINT,
                                     UINT startIndex, UINT primitiveCount) {
  // The two hints about the vertex range are ignored. The trace keeps the base vertex as its bit
  // pattern, so -1 shows as 0xFFFFFFFF.
  D3D9RecordedCall* traced = TraceDraw(D3D9CallKind::DrawIndexedPrimitive, type, primitiveCount,
                                       startIndex, UINT(baseVertexIndex));
  UINT count = VertexCount(type, primitiveCount);
  const StreamSource& stream = state_.stream;
  if (count == 0 || !stream.buffer || !state_.indices || stream.stride == 0)
    return D3DERR_INVALIDCALL;
  UINT indexSize = state_.indices->format() == D3DFMT_INDEX32 ? 4 : 2;
  if (size_t(startIndex + count) * indexSize > state_.indices->data().bytes.size())
    return D3DERR_INVALIDCALL;
  DrawCall call = StreamDraw(type, primitiveCount, count);
  call.indexed = true;
  call.indexBuffer = state_.indices;
  call.indexSize = indexSize;
  call.startIndex = startIndex;
  call.baseVertex = baseVertexIndex;
  return Submit(call, traced);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                UINT stride) {
  UINT count = VertexCount(type, primitiveCount);
  D3D9RecordedCall* traced = TraceDraw(D3D9CallKind::DrawPrimitiveUP, type, primitiveCount, stride);
  // The caller may reuse or free this memory as soon as the draw returns, so the trace takes a
  // copy.
  if (traced && vertexData && count)
    traced->data.assign(static_cast<const BYTE*>(vertexData),
                        static_cast<const BYTE*>(vertexData) + size_t(count) * stride);
  // Comes before the unbinding, so that a refused draw leaves stream 0 bound as it was.
  if (count == 0 || !vertexData || stride == 0) return D3DERR_INVALIDCALL;
  // Drawing from user memory unbinds stream 0.
  Store(state_.stream, StreamSource{});
  return Submit(DrawCall{.type = type,
                         .primitiveCount = primitiveCount,
                         .vertexCount = count,
                         .stride = stride,
                         .vertexData = vertexData,
                         .vertexBytes = count * stride},
                traced);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData,
                                       D3DFORMAT indexFormat, const void* vertexData, UINT stride) {
  UINT count = VertexCount(type, primitiveCount);
  UINT indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  // The indices count from the start of vertexData, not from minVertexIndex, so the vertices in
  // front belong to the bytes as well: minVertexIndex 4 with 8 vertices of 20 bytes makes 12 * 20
  // = 240.
  UINT vertexBytes = (minVertexIndex + numVertices) * stride;
  D3D9RecordedCall* traced =
      TraceDraw(D3D9CallKind::DrawIndexedPrimitiveUP, type, primitiveCount, stride, numVertices);
  if (traced) {
    auto bytes = [](const void* data) { return static_cast<const BYTE*>(data); };
    if (vertexData) traced->data.assign(bytes(vertexData), bytes(vertexData) + vertexBytes);
    if (indexData)
      traced->indices.assign(bytes(indexData), bytes(indexData) + size_t(count) * indexSize);
  }
  if (count == 0 || !vertexData || !indexData || stride == 0 || numVertices == 0 ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  // Drawing from user memory unbinds stream 0 and the indices.
  Store(state_.stream, StreamSource{});
  // The cast gives Store the pointer type that a bare nullptr lacks.
  Store(state_.indices, static_cast<IndexBuffer*>(nullptr));
  return Submit(DrawCall{.type = type,
                         .primitiveCount = primitiveCount,
                         .vertexCount = count,
                         .stride = stride,
                         .vertexData = vertexData,
                         .vertexBytes = vertexBytes,
                         .indexed = true,
                         .indexData = indexData,
                         .indexSize = indexSize},
                traced);
}

// ---------------------------------------------------------------------------
// Pixel shaders
// ---------------------------------------------------------------------------
HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  HRESULT hr = D3D_OK;
  size_t size = 0;
  // The parser names the program the byte code stands for and measures the blob. Code it does not
  // know gives None and is refused, and size is then not used.
  PixelProgram program = ParsePixelShaderBlob(function, &size);
  if (!shader || program == PixelProgram::None) {
    hr = D3DERR_INVALIDCALL;
  } else {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(function);
    *shader = new PixelShader(this, program, std::vector<BYTE>(bytes, bytes + size));
  }
  if (D3D9RecordedCall* call = Trace(D3D9CallKind::CreatePixelShader)) {
    call->a0 = DWORD(program);
    call->result = hr;
  }
  return hr;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetPixelShader);
  if (call) call->object0 = shader;
  auto* ps = dynamic_cast<PixelShader*>(shader);
  if (shader && !ps) return Refuse(call);
  return Assign(call, state_.pixelShader, ps, kDirtyProgram, [&](DeviceState& s, StateMask& m) {
    Store(s.pixelShader, ps);
    m.pixelShader = true;
  });
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = state_.pixelShader;
  if (*shader) (*shader)->AddRef();
  return D3D_OK;
}

namespace {
// A run of registers inside the register file; written so that no sum can wrap.
bool InRegisterFile(UINT start, UINT count) {
  // Start 0xFFFFFFFF with count 2 fails the first test, whereas start + count would have wrapped
  // to 1 and passed. An empty run at the very end is allowed.
  return start <= kPsConstCount && count <= kPsConstCount - start;
}
}  // namespace

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  D3D9RecordedCall* call = StateCall(D3D9CallKind::SetPixelShaderConstantF, start, count);
  if (call && data && count) std::memcpy(call->f, data, sizeof(call->f));
  if (!data || !InRegisterFile(start, count)) return Refuse(call);
  const size_t bytes = sizeof(float) * 4 * count;
  // A register is four floats: register 3 starts at float 12 of the flat array.
  float* slot = state_.psConst[0] + size_t(start) * 4;
  // A run of registers is not one value to assign, so Commit gets the parts separately: whether
  // anything differs, how to write the live state, and how to record into a block. The comparison
  // goes by bytes, so a NaN equals itself and setting it again is no change.
  return Commit(
      call, std::memcmp(slot, data, bytes) != 0, kDirtyUniforms,
      [&] { std::memcpy(slot, data, bytes); },
      [&](DeviceState& s, StateMask& m) {
        std::memcpy(s.psConst[0] + size_t(start) * 4, data, bytes);
        // One flag stands for the whole register file; the mask does not tell which registers were
        // recorded.
        m.psConst = true;
      });
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
  if (!data || !InRegisterFile(start, count)) return D3DERR_INVALIDCALL;
  std::memcpy(data, state_.psConst[0] + size_t(start) * 4, sizeof(float) * 4 * count);
  return D3D_OK;
}

}  // namespace kpd3d

// ---------------------------------------------------------------------------
// Platform extensions
// ---------------------------------------------------------------------------
void KpD3D9SetWindowResolver(KpD3D9WindowResolver resolver) { kpd3d::g_windowResolver = resolver; }

// The device itself is the recorder, so no reference is added and the pointer is good only as long
// as the device lives. Null for a device without a trace.
D3D9Recorder* KpD3D9GetRecorder(IDirect3DDevice9* device) {
  kpd3d::Device* d = kpd3d::AsDevice(device);
  return d && d->recording() ? d : nullptr;
}

HRESULT KpD3D9ReadSurfacePixels(IDirect3DSurface9* surface, std::vector<DWORD>* pixels) {
  kpd3d::Surface* s = kpd3d::AsSurface(surface);
  if (!s || !pixels) return D3DERR_INVALIDCALL;
  // The whole surface in the layout of ReadPixels; a surface never written succeeds and gives
  // zeros.
  return s->device()->ReadPixels(s, RECT{0, 0, LONG(s->width()), LONG(s->height())}, pixels);
}

HRESULT KpD3D9DeferPresentWait(IDirect3DDevice9* device, BOOL defer) {
  kpd3d::Device* d = kpd3d::AsDevice(device);
  if (!d) return D3DERR_INVALIDCALL;
  d->DeferPresentWait(defer != FALSE);
  return D3D_OK;
}

// An object that is not one of this layer's devices gives 0, which reads as nothing to wait for.
DWORD KpD3D9TakePresentWait(IDirect3DDevice9* device) {
  kpd3d::Device* d = kpd3d::AsDevice(device);
  return d ? d->TakePresentWait() : 0;
}

HRESULT KpD3D9SetFrameReuse(IDirect3DDevice9* device, BOOL on) {
  kpd3d::Device* d = kpd3d::AsDevice(device);
  if (!d) return D3DERR_INVALIDCALL;
  d->SetFrameReuse(on != FALSE);
  return D3D_OK;
}

// Hands out a copy of the counters, which does not move as the device goes on; to watch them, call
// again.
HRESULT KpD3D9GetStats(IDirect3DDevice9* device, D3D9DeviceStats* stats) {
  kpd3d::Device* d = kpd3d::AsDevice(device);
  if (!d || !stats) return D3DERR_INVALIDCALL;
  *stats = d->stats;
  return D3D_OK;
}
