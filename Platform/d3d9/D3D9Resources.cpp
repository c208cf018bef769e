// Textures, surfaces, vertex and index buffers, pixel shaders and state blocks.
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d3d9/D3D9Internal.h"
#include "d3d9/D3D9Lent.h"

namespace kpd3d {

namespace {

RECT FullRect(UINT width, UINT height) { return RECT{0, 0, LONG(width), LONG(height)}; }

// Right and bottom are exclusive, and empty or inverted rectangles fail. On a 256x256 level
// {0,0,256,256} passes, while {16,16,16,32} has no width and is refused.
bool ValidSubRect(const RECT& r, UINT width, UINT height) {
  return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top &&
         r.right <= LONG(width) && r.bottom <= LONG(height);
}

// While *has is false the old contents of *into are ignored. Afterwards it grows to the bounding
// box, which can cover pixels that neither rectangle held: {0,0,10,10} and {20,20,30,30} give
// {0,0,30,30}.
void UnionRect(RECT* into, const RECT& r, bool* has) {
  if (!*has) {
    *into = r;
    *has = true;
    return;
  }
  into->left = std::min(into->left, r.left);
  into->top = std::min(into->top, r.top);
  into->right = std::max(into->right, r.right);
  into->bottom = std::max(into->bottom, r.bottom);
}

// Identities of images and buffers: never reused, so that a record of what an
// op read cannot match a later object at the same address.
std::atomic<uint64_t> g_nextId{1};

}  // namespace

// ---------------------------------------------------------------------------
// Pixel memory
// ---------------------------------------------------------------------------
namespace {
constexpr size_t kMappedPixelBytes = 64 * 1024;
}

// Both ways give memory that reads as zeroes, or null on failure; a request for 0 bytes still gets
// a real block. Mapped pages take up memory only once they are written, which is what
// ReadBackSparse saves on.
void* MapZeroedPixels(size_t bytes) {
  if (bytes < kMappedPixelBytes) return std::calloc(bytes ? bytes : 1, 1);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

namespace {
// Bytes of images released since the C library last gave free memory back.
std::atomic<size_t> g_releasedImageBytes{0};
// Images of this much released (a scene's pictures, and the driver's copies
// freed with them) leave pages free inside the heap worth giving back.
constexpr size_t kTrimAfterBytes = 16u << 20;
}  // namespace

// The counter only hints at when a trim is worth its cost, so relaxed order is enough. A single
// 2048x2048 image of 4 bytes a pixel is exactly 16 MiB and reaches the threshold alone.
void ReturnReleasedImageMemory() {
  if (g_releasedImageBytes.load(std::memory_order_relaxed) < kTrimAfterBytes) return;
  g_releasedImageBytes.store(0, std::memory_order_relaxed);
  malloc_trim(0);
}

// The size picks the allocator, so it must be the very size given to MapZeroedPixels; another one
// could pass heap memory to munmap or a mapping to free.
void UnmapPixels(void* memory, size_t bytes) {
  if (!memory) return;
  if (bytes < kMappedPixelBytes)
    std::free(memory);
  else
    munmap(memory, bytes);
}

// ---------------------------------------------------------------------------
// Image
// ---------------------------------------------------------------------------
Image::Image(Device* dev, UINT w, UINT h, UINT levelCount, DWORD use, D3DFORMAT fmt,
             D3DPOOL memoryPool, bool canLock)
    : device(dev),
      width(w),
      height(h),
      usage(use),
      format(fmt),
      pool(memoryPool),
      lockable(canLock),
      isDepth(GetFormatInfo(fmt).depth),
      autogen((use & D3DUSAGE_AUTOGENMIPMAP) != 0),
      id(g_nextId++) {
  // The length of a full chain follows the larger side, the smaller one staying at 1 once it gets
  // there: 256x64 halves eight times down to 1, which makes 9 levels. A request for more levels is
  // cut to that.
  UINT full = 1;
  for (UINT s = std::max(w, h); s > 1; s >>= 1) ++full;
  UINT count = levelCount == 0 ? full : std::min(levelCount, full);
  // An image with generated mips holds the whole chain but reports one level, so the texture's
  // level checks let callers reach level 0 alone.
  if (autogen) count = full;
  reportedLevels = autogen ? 1 : count;
  levels.resize(count);
  UINT lw = w, lh = h;
  for (UINT i = 0; i < count; ++i) {
    levels[i].width = lw;
    levels[i].height = lh;
    levels[i].pitch = isDepth ? lw * GetFormatInfo(fmt).bytes : RowPitch(fmt, lw);
    lw = std::max(1u, lw >> 1);
    lh = std::max(1u, lh >> 1);
  }
  dirty = FullRect(w, h);
  gpuBacked = device->backend().HoldsImages(pool);
  keepCpu = !gpuBacked || pool == D3DPOOL_MANAGED;
  // An image the backend does not hold has its CPU copy as its only storage, so that is allocated
  // now. A backed one gets its CPU copy in EnsureCpu, when something first needs it.
  if (!gpuBacked && !isDepth) {
    for (Level& level : levels) {
      AllocatePixels(&level.cpu, size_t(level.pitch) * level.height);
      level.cpuValid = true;
    }
  } else if (isDepth && !gpuBacked) {
    for (Level& level : levels) level.cpuValid = true;  // depth has no CPU pixels
  }
}

// ForgetLending has to come before the backend forgets this image: it may still read pixels out of
// this texture, or move glTexture to the source that lent them.
Image::~Image() {
  g_releasedImageBytes.fetch_add(ByteSize(), std::memory_order_relaxed);
  device->OnImageDestroyed(id);
  device->ForgetLending(this);
  device->backend().Forget(this);
}

// Counts each level at its full size, whether or not its CPU copy is allocated, and includes the
// mips that are not reported. The sum is therefore the same when a resource is created and when it
// is destroyed.
UINT Image::ByteSize() const {
  UINT total = 0;
  for (const Level& level : levels) total += level.pitch * level.height;
  return total;
}

// Makes the level's CPU copy valid, reading it from the GPU only when that holds the newer pixels.
// The caller holds the image's mutex and has been through LockCpuPixels first: for a lent source
// that is not gpuBacked, the early return below would pass off fresh memory as its pixels. A
// failed read leaves cpuValid false, so the next call tries again.
HRESULT Image::EnsureCpu(UINT index, bool discard) {
  Level& level = levels[index];
  if (level.cpuValid) return D3D_OK;
  if (isDepth) return D3DERR_INVALIDCALL;
  if (level.cpu.size() != size_t(level.pitch) * level.height)
    AllocatePixels(&level.cpu, size_t(level.pitch) * level.height);
  level.unusedPending = false;
  // Nothing is cleared here: after a discard the level holds whatever its memory held before, and
  // the caller is expected to overwrite it.
  if (discard || !level.gpuValid || !gpuBacked) {
    level.cpuValid = true;
    return D3D_OK;
  }
  Backend& backend = device->backend();
  HRESULT hr = backend.Enter();
  if (SUCCEEDED(hr))
    hr = backend.Read(this, index, FullRect(level.width, level.height), level.cpu.data(),
                      level.pitch);
  if (FAILED(hr)) return hr;
  level.cpuValid = true;
  return D3D_OK;
}

// Carries out a fill of the unused bytes that was put off until somebody looks at them. It goes
// row by row because the pitch may be wider than the pixels. The mark is dropped even when there
// is no valid CPU copy to fill.
void Image::SettleUnusedBytes(UINT index) {
  Level& level = levels[index];
  if (!level.unusedPending) return;
  level.unusedPending = false;
  if (!level.cpuValid) return;
  for (UINT y = 0; y < level.height; ++y)
    SetUnusedBytes(level.cpu.data() + size_t(y) * level.pitch, level.width);
}

void Image::AddDirty(const RECT* rect) {
  RECT r = rect ? *rect : FullRect(width, height);
  UnionRect(&dirty, r, &hasDirty);
}

// Locks one level of an image: the common body of texture and surface locks.
static HRESULT LockImageLevel(Image* image, UINT index, D3DLOCKED_RECT* locked, const RECT* rect,
                              DWORD flags, bool markDirty) {
  // Depth images never get CPU pixels, so there is no pointer to give out for them.
  if (!locked || index >= image->levels.size() || image->isDepth) return D3DERR_INVALIDCALL;
  Level& level = image->levels[index];
  RECT r = rect ? *rect : FullRect(level.width, level.height);
  if (!ValidSubRect(r, level.width, level.height)) return D3DERR_INVALIDCALL;
  bool writes = (flags & D3DLOCK_READONLY) == 0;
  if (writes)
    image->device->BeforeWrite(image);
  else
    image->device->BeforeRead(image);
  std::unique_lock<std::mutex> lock;
  HRESULT hr = image->device->LockCpuPixels(image, &lock);
  if (FAILED(hr)) return hr;
  // A discard counts only for a lock of the whole level. With a rectangle, the pixels outside it
  // must survive, so they are still read back.
  bool discard = (flags & D3DLOCK_DISCARD) != 0 && !rect;
  hr = image->EnsureCpu(index, discard);
  if (FAILED(hr)) return hr;
  // Only a read-only lock that declares it ignores the unused bytes may leave them unsettled; a
  // writing lock settles them whatever its flags.
  if (writes || (flags & KP_D3DLOCK_UNUSED_BYTE_IGNORED) == 0) image->SettleUnusedBytes(index);
  UINT bytes = GetFormatInfo(image->format).bytes;
  locked->Pitch = INT(level.pitch);
  // The pointer is to the rectangle's first pixel, not the level's. With a pitch of 1024 and 4
  // bytes a pixel, left 10 and top 2 give 2 * 1024 + 10 * 4 = 2088 bytes in.
  locked->pBits = level.cpu.data() + size_t(r.top) * level.pitch + size_t(r.left) * bytes;
  // The first lock starts the record afresh and nested ones add to it, so one writing lock among
  // several readers still counts as a write at the last unlock.
  if (level.locks == 0) {
    level.lockWrites = writes;
    level.lockUnion = r;
  } else {
    level.lockWrites = level.lockWrites || writes;
    bool has = true;
    UnionRect(&level.lockUnion, r, &has);
  }
  // The mutex is released on return while the caller goes on using the pointer. From then on this
  // count is what stops LendUploadedCopies from freeing the pixels.
  ++level.locks;
  // The dirty rectangle describes level 0 only. Surfaces that stand alone pass markDirty as false,
  // and so never gather one.
  if (writes && markDirty && index == 0 && (flags & D3DLOCK_NO_DIRTY_UPDATE) == 0)
    image->AddDirty(&r);
  return D3D_OK;
}

static HRESULT UnlockImageLevel(Image* image, UINT index) {
  if (index >= image->levels.size()) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(image->mutex);
  Level& level = image->levels[index];
  if (level.locks <= 0) return D3DERR_INVALIDCALL;
  // Nothing is published until the last lock goes. With a writing and a reading lock open, the
  // first unlock only lowers the count; the second raises the version, once, and makes the GPU
  // copy stale. The version is also how LendUploadedCopies sees that an image was written after
  // its upload.
  if (--level.locks == 0 && level.lockWrites) {
    ++image->version;
    if (image->gpuBacked) {
      level.gpuValid = false;
      if (image->autogen && index == 0) image->mipsDirty = true;
    }
    level.lockWrites = false;
  }
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// System-memory pixels lent to a texture
// ---------------------------------------------------------------------------
// A picture is decoded into a system-memory texture and uploaded into a
// default-pool one; kept as it is, it would be held twice, once by its CPU copy
// and once by the driver. Once it has been uploaded whole and left alone for a
// few frames its CPU copy goes, and the texture's level 0 holds its pixels for
// it: they are read back before anything looks at them, before the texture is
// written, and when the texture goes.
namespace {
// Presents after an upload before the source's copy goes (a movie's frame
// source, locked again every frame, keeps it).
constexpr UINT kLendAfterPresents = 3;
// How long a lock on another thread waits for the device thread to give lent
// pixels back at a present; a device that no longer presents fails it then.
constexpr std::chrono::seconds kTakeBackWait{2};

// Formats that the driver stores and reads back unchanged, bit for bit.
bool LendableFormat(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8B8G8R8 ||
         format == D3DFMT_X8B8G8R8;
}
}  // namespace

namespace {
// Rows read back at a time into a buffer of their own (a band of a picture).
constexpr UINT kReadBackBandRows = 64;

bool AllZero(const BYTE* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}
}  // namespace

// Reads level 0 of `holder` into `pixels`, fresh memory of the level's size
// that reads as zeroes: a band at a time, each row copied only when it holds
// something but zeroes, so that the rows of a square texture a picture never
// reached (the ones below or beside a screen-size picture) do not become
// resident in the copy.
HRESULT Device::ReadBackSparse(Image* holder, const Level& level, PixelBytes* pixels) {
  const size_t rowBytes = size_t(level.pitch);
  const UINT band = std::min(level.height, kReadBackBandRows);
  std::vector<BYTE> rows(rowBytes * band);
  for (UINT top = 0; top < level.height; top += band) {
    // The last band may be short: 1080 rows are read as 16 bands of 64 and one of 56.
    const UINT count = std::min(band, level.height - top);
    const RECT r{0, LONG(top), LONG(level.width), LONG(top + count)};
    HRESULT hr = backend_->Read(holder, 0, r, rows.data(), level.pitch);
    if (FAILED(hr)) return hr;
    for (UINT y = 0; y < count; ++y) {
      const BYTE* row = rows.data() + rowBytes * y;
      // Skipping a row is correct only because the destination already reads as zeroes; in reused
      // memory the old row would show through.
      if (!AllZero(row, rowBytes))
        std::memcpy(pixels->data() + rowBytes * (top + y), row, rowBytes);
    }
  }
  return D3D_OK;
}

// Gives a source its pixels back, either from the texture it lent them to or from the texture it
// took over itself. The caller holds lendMutex_ and the source's mutex and is on the device
// thread. On failure the links, the flags and the place in lentImages_ stay as they were, so a
// later call can try again.
HRESULT Device::TakeBackLent(Image* source) {
  Level& level = source->levels[0];
  Image* holder = source->lentTo ? source->lentTo : source;
  HRESULT hr = backend_->Enter();
  PixelBytes pixels;
  if (SUCCEEDED(hr)) {
    AllocatePixels(&pixels, size_t(level.pitch) * level.height);
    hr = ReadBackSparse(holder, level, &pixels);
  }
  if (FAILED(hr)) {
    std::fprintf(stderr,
                 "d3d9: %s:%d: the pixels of a system-memory texture cannot be read back "
                 "(0x%08x)\n",
                 __FILE__, __LINE__, unsigned(hr));
    return hr;
  }
  // The new pixels go in only after the whole read has succeeded, so a failure halfway never
  // leaves a partly filled copy marked valid.
  level.cpu.swap(pixels);
  level.cpuValid = true;
  source->wantsBack = false;
  if (source->lentTo) {
    source->lentTo->lender = nullptr;
    source->lentTo->hasLender = false;
    source->lentTo = nullptr;
  } else {
    // Here the source owned the texture itself, so it is dropped along with the pixels' return.
    // With glTexture back at 0, NoteUploadedWhole can accept the source again.
    backend_->Forget(source);
    source->glTexture = 0;
    source->keepsLentTexture = false;
  }
  // LendUploadedCopies counts on this removal to move on through its list, and threads waiting in
  // LockCpuPixels check again once they are notified.
  std::erase(lentImages_, source);
  pixelsBack_.notify_all();
  return D3D_OK;
}

// Locks one image, or two different ones, and on success guarantees that neither has its pixels
// lent out. The order is lendMutex_ first, then the image mutexes, as in the other lending
// functions. When the wait for the device thread runs out, it returns with the image mutexes
// unlocked.
HRESULT Device::LockCpuPixels(Image* image, std::unique_lock<std::mutex>* lock, Image* other,
                              std::unique_lock<std::mutex>* otherLock) {
  const bool lends =
      image->pool == D3DPOOL_SYSTEMMEM || (other && other->pool == D3DPOOL_SYSTEMMEM);
  std::unique_lock<std::mutex> lend;
  if (lends) lend = std::unique_lock<std::mutex>(lendMutex_);
  *lock = std::unique_lock<std::mutex>(image->mutex, std::defer_lock);
  if (other) {
    *otherLock = std::unique_lock<std::mutex>(other->mutex, std::defer_lock);
    // Takes both without deadlock, even when another thread passes the same pair the other way
    // round.
    std::lock(*lock, *otherLock);
  } else {
    lock->lock();
  }
  if (!lends) return D3D_OK;
  const auto isLent = [](const Image* held) {
    return held && (held->lentTo || held->keepsLentTexture);
  };
  if (!IsDeviceThread()) {
    // Written or read here after an upload: a streamed source, whose copy stays.
    for (Image* held : {image, other}) {
      // erase_if returns how many entries it removed, so keepsCopy is set only for an image that
      // was waiting to be lent. From then on NoteUploadedWhole turns that image away.
      if (held &&
          std::erase_if(lendCandidates_, [&](const LendCandidate& c) { return c.source == held; }))
        held->keepsCopy = true;
    }
    if (isLent(image) || isLent(other)) {
      // Only the device thread reads the pixels back: it does at its next
      // present, while this one waits without the images' mutexes.
      for (Image* held : {image, other})
        if (isLent(held)) held->wantsBack = true;
      // The device thread needs the source's mutex to read the pixels back, so holding it here
      // would block the very work being waited for. The wait itself releases lendMutex_.
      lock->unlock();
      if (other) otherLock->unlock();
      if (!pixelsBack_.wait_for(lend, kTakeBackWait,
                                [&] { return !isLent(image) && !isLent(other); })) {
        std::fprintf(stderr,
                     "d3d9: %s:%d: a system-memory texture whose pixels a texture holds was "
                     "not given back by the device thread\n",
                     __FILE__, __LINE__);
        return D3DERR_INVALIDCALL;
      }
      // lendMutex_ is held again after the wait, so nothing can be lent between the check and
      // these locks.
      if (other)
        std::lock(*lock, *otherLock);
      else
        lock->lock();
    }
    return D3D_OK;
  }
  for (Image* held : {image, other}) {
    if (!isLent(held)) continue;
    // The device thread can read back at once. An image that was needed again after being lent is
    // marked to keep its copy, which spares it a second round of lending and reading back.
    held->keepsCopy = true;
    HRESULT hr = TakeBackLent(held);
    if (FAILED(hr)) return hr;
  }
  return D3D_OK;
}

// Enters a source as a candidate for giving up its copy. Only level 0 can be lent, so the source
// must have a single level; a render target is refused as the holder, since drawing would replace
// the pixels. The versions are those of the upload, and LendUploadedCopies compares them later to
// detect writes.
void Device::NoteUploadedWhole(Image* source, Image* dest, uint64_t sourceVersion,
                               uint64_t destVersion) {
  if (source->levels.size() != 1 || !dest->gpuBacked || (dest->usage & D3DUSAGE_RENDERTARGET) ||
      !LendableFormat(source->format))
    return;
  std::lock_guard<std::mutex> lend(lendMutex_);
  std::lock_guard<std::mutex> lock(source->mutex);
  // A new upload replaces the earlier entry, which also starts the count of presents over. A
  // source uploaded again at every present therefore never reaches the limit.
  std::erase_if(lendCandidates_, [&](const LendCandidate& c) { return c.source == source; });
  if (source->lentTo || source->keepsLentTexture || source->keepsCopy || source->glTexture) return;
  lendCandidates_.push_back(LendCandidate{source, dest, sourceVersion, destVersion, 0});
}

// Runs at a present on the device thread, as TakeBackLent needs. It first returns the pixels that
// are due back, then lends those of candidates that have been left alone long enough.
void Device::LendUploadedCopies() {
  std::lock_guard<std::mutex> lend(lendMutex_);
  // Pixels whose texture went elsewhere than on this thread come back now (a
  // taken-back image leaves the list; one whose read-back failed stays for the
  // next present). No copy of the list each frame.
  for (size_t i = 0; i < lentImages_.size();) {
    Image* image = lentImages_[i];
    bool left = false;
    if (image->keepsLentTexture || image->wantsBack) {
      std::lock_guard<std::mutex> lock(image->mutex);
      // Another thread had to wait for these pixels, so the source is kept from being lent again.
      if (image->wantsBack) image->keepsCopy = true;
      left = SUCCEEDED(TakeBackLent(image));
    }
    // A successful take-back erases the entry at i and the next one slides into its place, so i
    // moves only when the entry stayed. With A, B, C and A returned, B is now at 0 and is looked
    // at next.
    if (!left) ++i;
  }
  std::erase_if(lendCandidates_, [&](LendCandidate& c) {
    // The count starts at 0 on upload, so the first two presents keep the entry and the third
    // decides. Either way the entry then leaves the list: a candidate that fails the checks waits
    // for another upload.
    if (++c.presents < kLendAfterPresents) return false;
    Image* source = c.source;
    Image* dest = c.dest;
    std::lock_guard<std::mutex> lock(source->mutex);
    Level& level = source->levels[0];
    // Neither was written since the upload, and nothing looks at the copy.
    if (source->version.load() != c.sourceVersion || dest->version.load() != c.destVersion ||
        source->lentTo || source->keepsLentTexture || source->glTexture || dest->lender ||
        level.locks != 0 || !level.cpuValid || source->hasDirty)
      return true;
    // The temporary takes over the old buffer and frees it at the end of the statement.
    PixelBytes().swap(level.cpu);
    level.cpuValid = false;
    source->lentTo = dest;
    dest->lender = source;
    // Mirrors lender so that ReturnLent can dismiss the usual case, a texture holding nothing for
    // anyone, without taking lendMutex_. The two must change together.
    dest->hasLender = true;
    lentImages_.push_back(source);
    return true;
  });
}

// To be called before dest is written, while it still holds the source's pixels. The first test is
// only a shortcut; lender is read again under lendMutex_ because the loan may have ended in
// between.
void Device::ReturnLent(Image* dest) {
  if (!dest->hasLender.load()) return;
  std::lock_guard<std::mutex> lend(lendMutex_);
  Image* source = dest->lender;
  if (!source) return;
  std::lock_guard<std::mutex> lock(source->mutex);
  TakeBackLent(source);
}

// Ends the image's part in lending before it is destroyed, on either side of a loan. As a source
// it is only unlinked, since nobody needs its pixels any more. As a holder it must first save the
// pixels for the source that still lives.
void Device::ForgetLending(Image* image) {
  std::lock_guard<std::mutex> lend(lendMutex_);
  // Candidates hold plain pointers, so any entry naming this image on either side has to go before
  // the image does.
  std::erase_if(lendCandidates_,
                [&](const LendCandidate& c) { return c.source == image || c.dest == image; });
  if (Image* dest = image->lentTo) {
    dest->lender = nullptr;
    dest->hasLender = false;
    image->lentTo = nullptr;
  }
  std::erase(lentImages_, image);
  Image* source = image->lender;
  if (!source) return;
  std::lock_guard<std::mutex> lock(source->mutex);
  if (IsDeviceThread() && SUCCEEDED(TakeBackLent(source))) return;
  // Elsewhere the source keeps the texture until the device thread reads it
  // back (at the next present, or at its next use there).
  source->glTexture = image->glTexture;
  // Ownership of the texture moves: from here the source alone names it, and the dying image has
  // nothing left to release. The source stays in lentImages_, where the next present finds it by
  // keepsLentTexture.
  image->glTexture = 0;
  source->lentTo = nullptr;
  source->keepsLentTexture = true;
  image->lender = nullptr;
  image->hasLender = false;
}

// Also counts sources that have taken over the texture themselves, since their pixels are not back
// in a CPU copy yet.
size_t Device::LentCount() {
  std::lock_guard<std::mutex> lend(lendMutex_);
  return lentImages_.size();
}

// ---------------------------------------------------------------------------
// Resource base
// ---------------------------------------------------------------------------
template <class Interface>
Resource<Interface>::Resource(Device* device, bool holdDevice)
    : device_(device), holdDevice_(holdDevice) {
  // A child reference keeps the device alive as long as the resource. Internal surfaces go without
  // one, and so do level surfaces, whose texture already holds it.
  if (holdDevice_) device_->AddChildRef();
}

template <class Interface>
Resource<Interface>::~Resource() {
  if (holdDevice_) device_->ReleaseChildRef();
}

template <class Interface>
HRESULT Resource<Interface>::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *device = device_;
  return D3D_OK;
}

// The template's members are defined only in this source file, so each interface used as a base
// has to be instantiated here for other files to link.
template class Resource<IDirect3DSurface9>;
template class Resource<IDirect3DTexture9>;
template class Resource<IDirect3DVertexBuffer9>;
template class Resource<IDirect3DIndexBuffer9>;

// ---------------------------------------------------------------------------
// Surface
// ---------------------------------------------------------------------------
Surface::Surface(Device* device, std::unique_ptr<Image> image, bool internal)
    : Resource(device, !internal),
      owned_(std::move(image)),
      image_(owned_.get()),
      internal_(internal) {
  device_->OnResourceCreated(image_->pool, internal_, image_->ByteSize());
}

// A level surface owns nothing: it borrows the texture's image and passes its reference counting
// on to the texture. It is not reported as a resource, as the texture has already reported all its
// levels.
Surface::Surface(Texture* container, UINT level)
    : Resource(container->device(), false),
      image_(container->image()),
      container_(container),
      level_(level) {}

Surface::~Surface() {
  if (!container_) device_->OnResourceDestroyed(image_->pool, internal_, image_->ByteSize());
}

// There are three ways of counting. A level surface shares its texture's count, an internal
// surface counts on the device and notes the outside references in externalRefs, and a standalone
// one counts for itself. Release must take the same branch.
ULONG Surface::AddRef() {
  if (container_) return container_->AddRef();
  if (internal_) {
    ++externalRefs;
    return device_->AddRef();
  }
  return RefCounted::AddRef();
}

ULONG Surface::Release() {
  if (container_) return container_->Release();
  if (internal_) {
    --externalRefs;
    return device_->Release();
  }
  return RefCounted::Release();
}

HRESULT Surface::GetContainer(REFIID, void** container) {
  if (!container) return D3DERR_INVALIDCALL;
  if (!container_) {
    *container = nullptr;
    return E_NOINTERFACE;
  }
  container_->AddRef();
  *container = static_cast<IDirect3DTexture9*>(container_);
  return D3D_OK;
}

UINT Surface::width() const { return image_->levels[level_].width; }
UINT Surface::height() const { return image_->levels[level_].height; }

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = image_->format;
  desc->Type = D3DRTYPE_SURFACE;
  // The autogen bit is left out for a surface, while Texture::GetLevelDesc reports the usage
  // whole.
  desc->Usage = image_->usage & ~DWORD(D3DUSAGE_AUTOGENMIPMAP);
  desc->Pool = image_->pool;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = width();
  desc->Height = height();
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  // Render targets lock only when created lockable; level surfaces of render-target
  // textures do not lock at all.
  if ((image_->usage & D3DUSAGE_RENDERTARGET) && !image_->lockable) return D3DERR_INVALIDCALL;
  return LockImageLevel(image_, level_, locked, rect, flags, container_ != nullptr);
}

HRESULT Surface::UnlockRect() { return UnlockImageLevel(image_, level_); }

// ---------------------------------------------------------------------------
// Texture
// ---------------------------------------------------------------------------
Texture::Texture(Device* device, std::unique_ptr<Image> image)
    : Resource(device, true), image_(std::move(image)) {
  levelSurfaces_.resize(image_->levels.size());
  device_->OnResourceCreated(image_->pool, false, image_->ByteSize());
}

Texture::~Texture() {
  // The level surfaces point at this texture and its image, so they go first.
  levelSurfaces_.clear();
  device_->OnResourceDestroyed(image_->pool, false, image_->ByteSize());
}

DWORD Texture::SetLOD(DWORD lod) {
  DWORD old = lod_;
  // Only managed textures take a LOD; for others the call changes nothing and returns the current
  // value. It is held to the last reported level, so 20 on a 9-level texture becomes 8. There is
  // at least one level, so the subtraction cannot wrap.
  if (image_->pool == D3DPOOL_MANAGED) lod_ = std::min<DWORD>(lod, image_->reportedLevels - 1);
  return old;
}

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
  if (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  autoGenFilter_ = filter;
  return D3D_OK;
}

// Only marks the mips as stale; no level is computed here.
void Texture::GenerateMipSubLevels() {
  if (!image_->autogen) return;
  std::lock_guard<std::mutex> lock(image_->mutex);
  image_->mipsDirty = true;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= image_->reportedLevels) return D3DERR_INVALIDCALL;
  desc->Format = image_->format;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = image_->usage;
  desc->Pool = image_->pool;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = image_->levels[level].width;
  desc->Height = image_->levels[level].height;
  return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface || level >= image_->reportedLevels) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(surfacesMutex_);
  // A level's surface is made on first request and kept, so later calls return the same pointer.
  // The mutex stops two threads from each making one. The AddRef on the texture is the caller's
  // reference, since the surface's Release goes to the texture.
  if (!levelSurfaces_[level]) levelSurfaces_[level] = std::make_unique<Surface>(this, level);
  AddRef();
  *surface = levelSurfaces_[level].get();
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (level >= image_->reportedLevels) return D3DERR_INVALIDCALL;
  if (image_->usage & D3DUSAGE_RENDERTARGET) return D3DERR_INVALIDCALL;
  return LockImageLevel(image_.get(), level, locked, rect, flags, true);
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level >= image_->reportedLevels) return D3DERR_INVALIDCALL;
  return UnlockImageLevel(image_.get(), level);
}

HRESULT Texture::AddDirtyRect(const RECT* rect) {
  if (rect && !ValidSubRect(*rect, image_->width, image_->height)) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(image_->mutex);
  image_->AddDirty(rect);
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------
BufferData::BufferData() : id(g_nextId++) {}

static HRESULT LockBuffer(Device* device, BufferData& data, UINT offset, UINT size, void** out) {
  if (!out) return D3DERR_INVALIDCALL;
  device->BeforeBufferWrite(&data);
  std::lock_guard<std::mutex> lock(data.mutex);
  // Offset 0 with size 0 means the whole buffer.
  if (size == 0 && offset == 0) size = UINT(data.bytes.size());
  // The sum is done in size_t because 32 bits could wrap: offset 0xFFFFFFF0 plus size 0x20 would
  // come out as 0x10 and pass the check.
  if (size_t(offset) + size > data.bytes.size()) return D3DERR_INVALIDCALL;
  *out = data.bytes.data() + offset;
  ++data.locks;
  return D3D_OK;
}

// Unlike images, a buffer gets a new version at each unlock, nested or not. Lock drops its flags,
// so every lock is treated as a write.
static HRESULT UnlockBuffer(BufferData& data) {
  std::lock_guard<std::mutex> lock(data.mutex);
  if (data.locks <= 0) return D3DERR_INVALIDCALL;
  --data.locks;
  ++data.version;
  data.gpuStale = true;
  return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : Resource(device, true), usage_(usage), fvf_(fvf), pool_(pool) {
  data_.bytes.assign(length, 0);
  device_->OnResourceCreated(pool_, false, UINT(data_.bytes.size()));
}

VertexBuffer::~VertexBuffer() {
  // The backend knows the buffer by the address of data_, so it must let go of it while that
  // member still exists.
  device_->backend().Forget(&data_);
  device_->OnResourceDestroyed(pool_, false, UINT(data_.bytes.size()));
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) {
  return LockBuffer(device_, data_, offset, size, data);
}
HRESULT VertexBuffer::Unlock() { return UnlockBuffer(data_); }

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = D3DFMT_VERTEXDATA;
  desc->Type = D3DRTYPE_VERTEXBUFFER;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->Size = UINT(data_.bytes.size());
  desc->FVF = fvf_;
  return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Resource(device, true), usage_(usage), format_(format), pool_(pool) {
  data_.bytes.assign(length, 0);
  device_->OnResourceCreated(pool_, false, UINT(data_.bytes.size()));
}

IndexBuffer::~IndexBuffer() {
  device_->backend().Forget(&data_);
  device_->OnResourceDestroyed(pool_, false, UINT(data_.bytes.size()));
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) {
  return LockBuffer(device_, data_, offset, size, data);
}
HRESULT IndexBuffer::Unlock() { return UnlockBuffer(data_); }

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_INDEXBUFFER;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->Size = UINT(data_.bytes.size());
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Pixel shaders
// ---------------------------------------------------------------------------
namespace {
struct ProgramName {
  const char* name;
  PixelProgram program;
};
// The names are what a blob carries. ParsePixelShaderBlob and KpMakePixelShaderBlob both use this
// table, so a new entry is readable and writable at once.
constexpr ProgramName kPrograms[] = {
    {"texture", PixelProgram::Texture},
    {"grayscale", PixelProgram::Grayscale},
    {"sepia", PixelProgram::Sepia},
    {"chroma", PixelProgram::Chroma},
    {"negpos", PixelProgram::NegPos},
    {"chromaNA", PixelProgram::ChromaNA},
    // texture x constant register 0, no diffuse modulation (the movie textures)
    {"textureConst", PixelProgram::TextureConst},
};
// Tag, version and a name of up to 64 bytes with its terminator, so a name has at most 63
// characters.
constexpr size_t kMaxBlob = 4 + 4 + 64;
}  // namespace

// Reads a blob of the tag "KPPS", a version that must be 1, and a program name ending in a zero
// byte. Anything else gives PixelProgram::None and leaves *size alone. No length comes with the
// pointer, so the search for the terminator has a limit of its own.
PixelProgram ParsePixelShaderBlob(const DWORD* function, size_t* size) {
  if (!function) return PixelProgram::None;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(function);
  if (std::memcmp(bytes, "KPPS", 4) != 0) return PixelProgram::None;
  DWORD version;
  std::memcpy(&version, bytes + 4, 4);
  if (version != 1) return PixelProgram::None;
  const char* name = reinterpret_cast<const char*>(bytes + 8);
  size_t length = 0;
  while (length < kMaxBlob - 8 && name[length] != '\0') ++length;
  if (length == kMaxBlob - 8) return PixelProgram::None;
  for (const ProgramName& entry : kPrograms) {
    if (std::strcmp(entry.name, name) == 0) {
      // The name and its terminator are padded to a multiple of 4. "sepia" takes 6 bytes, padded
      // to 8, for 16 in all; "grayscale" takes 10, padded to 12, for 20.
      if (size) *size = 8 + ((length + 1 + 3) & ~size_t(3));
      return entry.program;
    }
  }
  return PixelProgram::None;
}

PixelShader::PixelShader(Device* device, PixelProgram program, std::vector<BYTE> blob)
    : device_(device), program_(program), blob_(std::move(blob)) {
  device_->AddChildRef();
}

PixelShader::~PixelShader() { device_->ReleaseChildRef(); }

HRESULT PixelShader::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *device = device_;
  return D3D_OK;
}

// Meant to be called twice: with null data it reports the size needed, then it copies. A buffer
// that is too small gets D3DERR_MOREDATA, with neither the data nor *size changed.
HRESULT PixelShader::GetFunction(void* data, UINT* size) {
  if (!size) return D3DERR_INVALIDCALL;
  if (!data) {
    *size = UINT(blob_.size());
    return D3D_OK;
  }
  if (*size < blob_.size()) return D3DERR_MOREDATA;
  std::memcpy(data, blob_.data(), blob_.size());
  *size = UINT(blob_.size());
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// State blocks
// ---------------------------------------------------------------------------
StateBlock::StateBlock(Device* device, const StateMask& blockMask)
    : mask(blockMask), device_(device) {
  device_->AddChildRef();
}

StateBlock::~StateBlock() {
  // The captured objects are released while this block still holds the device, because dropping
  // the child reference may let the device go.
  ReleaseStateObjects(&state);
  device_->ReleaseChildRef();
}

HRESULT StateBlock::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *device = device_;
  return D3D_OK;
}

HRESULT StateBlock::Capture() {
  device_->CaptureStateBlock(this);
  return D3D_OK;
}

HRESULT StateBlock::Apply() {
  device_->ApplyStateBlock(*this);
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Casts
// ---------------------------------------------------------------------------
Device* AsDevice(IDirect3DDevice9* device) { return dynamic_cast<Device*>(device); }
// These casts give null for a null pointer and for an object of another class, so callers test the
// result before using it.
Surface* AsSurface(IDirect3DSurface9* surface) { return dynamic_cast<Surface*>(surface); }
Texture* AsTexture(IDirect3DBaseTexture9* texture) { return dynamic_cast<Texture*>(texture); }

}  // namespace kpd3d

HRESULT KpD3D9GetLentTextureCount(IDirect3DDevice9* device, UINT64* count) {
  kpd3d::Device* d = kpd3d::AsDevice(device);
  if (!d || !count) return D3DERR_INVALIDCALL;
  *count = d->LentCount();
  return D3D_OK;
}

// Writes the layout that ParsePixelShaderBlob reads. Names outside kPrograms are refused before
// the blob is touched, so on failure it keeps its contents.
bool KpMakePixelShaderBlob(const char* program, std::vector<BYTE>* blob) {
  if (!program || !blob) return false;
  bool known = false;
  for (const auto& entry : kpd3d::kPrograms)
    if (std::strcmp(entry.name, program) == 0) known = true;
  if (!known) return false;
  size_t length = std::strlen(program);
  // The zero fill supplies both the name's terminator and the padding, since only the characters
  // themselves are copied in below.
  blob->assign(8 + ((length + 1 + 3) & ~size_t(3)), 0);
  std::memcpy(blob->data(), "KPPS", 4);
  DWORD version = 1;
  std::memcpy(blob->data() + 4, &version, 4);
  std::memcpy(blob->data() + 8, program, length);
  return true;
}
