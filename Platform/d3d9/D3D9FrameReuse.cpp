// Frame reuse: a render target whose clears and draws repeat, over the same inputs,
// the ops that made its present contents is not drawn again, and a back buffer that
// has not changed since the last present is not presented again. See the sequence
// notes in D3D9Internal.h.
#include <algorithm>
#include <cstring>

#include "d3d9/D3D9Internal.h"

namespace kpd3d {

namespace {

template <class T>
void Put(std::vector<BYTE>& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  const BYTE* p = reinterpret_cast<const BYTE*>(&value);
  out.insert(out.end(), p, p + sizeof(T));
}

void PutBytes(std::vector<BYTE>& out, const void* data, size_t size) {
  const BYTE* p = static_cast<const BYTE*>(data);
  if (size) out.insert(out.end(), p, p + size);
}

uint64_t RecordKey(const Image* image, UINT level) { return image->id * 32 + level; }

Image* ImageOf(IDirect3DBaseTexture9* texture) {
  Texture* t = texture ? AsTexture(texture) : nullptr;
  return t ? t->image() : nullptr;
}

// The texture stages a draw samples (as the OpenGL backend binds them).
UINT SampledStages(const DeviceState& s) {
  if (s.pixelShader) return 1;
  UINT stages = 0;
  while (stages < KP_D3D_STAGES && s.tss[stages][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++stages;
  return stages;
}

constexpr DWORD kDepthFlags = D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Whether a depth or stencil clear covers all that another one wrote.
bool Covers(const ClearArgs& later, const ClearArgs& earlier) {
  if (later.count != 0 || earlier.count != 0) return false;
  if ((earlier.flags & kDepthFlags) & ~(later.flags & kDepthFlags)) return false;
  return later.area.left <= earlier.area.left && later.area.top <= earlier.area.top &&
         later.area.right >= earlier.area.right && later.area.bottom >= earlier.area.bottom;
}

void HoldSurface(Surface* s) {
  if (s && !s->internal()) s->AddRef();
}
void DropSurface(Surface* s) {
  if (s && !s->internal()) s->Release();
}

// More owed depth clears than this are paid at once.
constexpr size_t kMaxOwedDepthClears = 16;

}  // namespace

HeldOp::~HeldOp() {
  if (state) ReleaseStateObjects(state.get());
  DropSurface(target);
  DropSurface(depth);
}

// ---------------------------------------------------------------------------
// Hooks of the other accesses
// ---------------------------------------------------------------------------
void Device::BeforeRead(Image* image) {
  if (!IsDeviceThread()) return;
  PurgeDead();
  for (size_t i = 0; i < sequences_.size();) {
    if (sequences_[i]->image == image)
      Resolve(sequences_[i].get());
    else
      ++i;
  }
}

void Device::BeforeWrite(Image* image) {
  if (IsDeviceThread()) {
    ResolveReaders(image);
    BeforeRead(image);
  }
  ++image->version;
}

void Device::BeforeBufferWrite(BufferData* buffer) {
  if (IsDeviceThread())
    for (auto& seq : sequences_)
      if (seq->readsBuffers) Flush(seq.get());
  ++buffer->version;
}

void Device::OnImageDestroyed(uint64_t id) {
  std::lock_guard<std::mutex> lock(deadMutex_);
  deadImages_.push_back(id);
  deadPending_ = true;
}

void Device::PurgeDead() {
  if (!deadPending_.load(std::memory_order_acquire)) return;
  std::vector<uint64_t> dead;
  {
    std::lock_guard<std::mutex> lock(deadMutex_);
    dead.swap(deadImages_);
    deadPending_ = false;
  }
  for (uint64_t id : dead) {
    // An open sequence of a dead image holds no op (held ops keep their target).
    std::erase_if(sequences_, [&](const std::unique_ptr<TargetSequence>& seq) {
      return seq->imageId == id && seq->held.empty();
    });
    for (UINT level = 0; level < 32; ++level) records_.erase(id * 32 + level);
  }
}

void Device::ResolveReaders(const Image* image) {
  for (auto& seq : sequences_)
    if (std::find(seq->reads.begin(), seq->reads.end(), image) != seq->reads.end())
      Flush(seq.get());
}

// ---------------------------------------------------------------------------
// Sequences
// ---------------------------------------------------------------------------
TargetSequence* Device::SequenceOf(const Image* image, UINT level) {
  for (auto& seq : sequences_)
    if (seq->image == image && seq->level == level) return seq.get();
  return nullptr;
}

bool Device::AppendOp(TargetSequence* seq, size_t start) {
  seq->ends.push_back(seq->signature.size());
  if (!seq->matching) return false;
  auto it = records_.find(RecordKey(seq->image, seq->level));
  const size_t index = seq->ends.size() - 1;
  if (it != records_.end() && index < it->second.ends.size()) {
    const TargetRecord& record = it->second;
    const size_t recordStart = index == 0 ? 0 : record.ends[index - 1];
    const size_t size = seq->signature.size() - start;
    if (record.ends[index] - recordStart == size &&
        std::memcmp(record.signature.data() + recordStart, seq->signature.data() + start,
                    size) == 0)
      return true;
  }
  Flush(seq);
  return false;
}

void Device::Flush(TargetSequence* seq) {
  seq->matching = false;
  if (seq->held.empty()) return;
  // The held ops go out in order; the backend's view of the state is then the
  // last one's, so everything is applied again at the next draw.
  std::vector<std::unique_ptr<HeldOp>> held;
  held.swap(seq->held);
  seq->reads.clear();
  seq->readsBuffers = false;
  if (SUCCEEDED(backend_->Enter()))
    for (auto& op : held) Execute(*op);
  dirty_ = kDirtyAll;
  seq->versionAfterLastOp = seq->image->version;
}

void Device::Resolve(TargetSequence* seq) {
  const uint64_t key = RecordKey(seq->image, seq->level);
  auto it = records_.find(key);
  bool complete = seq->matching && it != records_.end() &&
                  seq->ends.size() == it->second.ends.size();
  // Depth and stencil clears left out are owed to the depth buffer: only those of
  // the automatic one, without rectangles.
  for (auto& op : seq->held)
    if (op->clear && op->depth && (op->args.flags & kDepthFlags) &&
        (op->depth != autoDepth_ || op->args.count != 0))
      complete = false;
  if (complete) {
    // The ops made the present contents already: they are left out.
    stats.opsReused += seq->held.size();
    for (auto& op : seq->held) {
      if (op->clear && op->depth && (op->args.flags & kDepthFlags)) {
        OwedClear owed{op->args, op->depthOrder};
        owed.args.flags &= kDepthFlags;
        owed.args.rects = nullptr;
        std::erase_if(owedDepth_, [&](const OwedClear& o) { return Covers(owed.args, o.args); });
        owedDepth_.push_back(owed);
      }
    }
    seq->held.clear();
    if (owedDepth_.size() > kMaxOwedDepthClears) PayDepthClears(nullptr, ~uint64_t(0), nullptr);
  } else {
    Flush(seq);
    TargetRecord& record = records_[key];
    record.signature = std::move(seq->signature);
    record.ends = std::move(seq->ends);
    record.versionAfter = seq->versionAfterLastOp;
  }
  std::erase_if(sequences_, [&](const std::unique_ptr<TargetSequence>& s) { return s.get() == seq; });
}

void Device::ResolveAll() {
  while (!sequences_.empty()) Resolve(sequences_.front().get());
}

// ---------------------------------------------------------------------------
// Ops
// ---------------------------------------------------------------------------
void Device::RunClear(const ClearArgs& args) {
  PurgeDead();
  Surface* target = renderTarget_;
  Image* image = target->image();
  const UINT level = target->level();
  ResolveReaders(image);
  const uint64_t order = depthStencil_ && (args.flags & kDepthFlags) ? ++depthOrder_ : 0;
  const bool whole = (args.flags & D3DCLEAR_TARGET) && args.count == 0 &&
                     SameRect(args.area, RECT{0, 0, LONG(target->width()), LONG(target->height())});
  TargetSequence* seq = SequenceOf(image, level);
  if (whole) {
    // A clear of the whole target starts a new sequence: what follows no longer
    // depends on what was there.
    if (seq) Resolve(seq);
    auto fresh = std::make_unique<TargetSequence>();
    fresh->image = image;
    fresh->imageId = image->id;
    fresh->level = level;
    fresh->versionAfterLastOp = image->version;
    auto it = records_.find(RecordKey(image, level));
    fresh->matching = it != records_.end() && it->second.versionAfter == image->version;
    seq = fresh.get();
    sequences_.push_back(std::move(fresh));
  }
  bool hold = false;
  if (seq) {
    const size_t start = seq->signature.size();
    std::vector<BYTE>& out = seq->signature;
    Put(out, BYTE('C'));
    Put(out, depthStencil_ ? depthStencil_->image()->id : uint64_t(0));
    Put(out, args.flags);
    Put(out, args.color);
    Put(out, args.z);
    Put(out, args.stencil);
    Put(out, args.area);
    Put(out, args.count);
    PutBytes(out, args.rects, sizeof(D3DRECT) * args.count);
    hold = AppendOp(seq, start);
  }
  if (hold) {
    auto op = std::make_unique<HeldOp>();
    op->clear = true;
    op->depthOrder = order;
    op->target = target;
    op->depth = depthStencil_;
    HoldSurface(op->target);
    HoldSurface(op->depth);
    op->args = args;
    op->rects.assign(args.rects, args.rects + args.count);
    seq->held.push_back(std::move(op));
    return;
  }
  ExecuteClear(target, depthStencil_, args, order);
  if (seq) seq->versionAfterLastOp = image->version;
}

HRESULT Device::RunDraw(const DrawCall& call) {
  PurgeDead();
  Surface* target = renderTarget_;
  Image* image = target->image();
  const UINT level = target->level();
  const UINT stages = SampledStages(state_);
  // What the draw samples is brought up to date, and held ops that sample the
  // target are drawn before it changes.
  for (UINT i = 0; i < stages; ++i)
    if (Image* sampled = ImageOf(state_.textures[i])) BeforeRead(sampled);
  ResolveReaders(image);
  const bool usesDepth =
      depthStencil_ && (state_.rs[D3DRS_ZENABLE] || state_.rs[D3DRS_STENCILENABLE]);
  const uint64_t order = usesDepth ? ++depthOrder_ : 0;
  TargetSequence* seq = SequenceOf(image, level);
  bool hold = false;
  if (seq) {
    const size_t start = seq->signature.size();
    std::vector<BYTE>& out = seq->signature;
    Put(out, BYTE('D'));
    Put(out, depthStencil_ ? depthStencil_->image()->id : uint64_t(0));
    // The state without its object pointers (identities follow), or a mark that
    // it equals the one of the last draw.
    DeviceState plain;
    std::memcpy(static_cast<void*>(&plain), &state_, sizeof(DeviceState));
    for (auto& texture : plain.textures) texture = nullptr;
    plain.pixelShader = nullptr;
    plain.stream.buffer = nullptr;
    plain.indices = nullptr;
    if (seq->lastState.size() == sizeof(DeviceState) &&
        std::memcmp(seq->lastState.data(), &plain, sizeof(DeviceState)) == 0) {
      Put(out, BYTE('='));
    } else {
      Put(out, BYTE('S'));
      seq->lastState.resize(sizeof(DeviceState));
      std::memcpy(seq->lastState.data(), &plain, sizeof(DeviceState));
      PutBytes(out, &plain, sizeof(DeviceState));
    }
    Put(out, BYTE(state_.pixelShader ? state_.pixelShader->program() : PixelProgram::None));
    for (UINT i = 0; i < KP_D3D_SAMPLERS; ++i) {
      Image* sampled = ImageOf(state_.textures[i]);
      if (i < stages && sampled) {
        Put(out, sampled->id);
        Put(out, sampled->version.load());
      } else {
        Put(out, BYTE(sampled ? 1 : 0));
      }
    }
    Put(out, call.type);
    Put(out, call.primitiveCount);
    Put(out, call.vertexCount);
    Put(out, call.stride);
    Put(out, call.vertexBytes);
    Put(out, call.vertexOffset);
    Put(out, call.startVertex);
    Put(out, BYTE(call.indexed));
    Put(out, call.indexSize);
    Put(out, call.startIndex);
    Put(out, call.baseVertex);
    const size_t indexBytes = call.indexData ? size_t(call.vertexCount) * call.indexSize : 0;
    if (call.vertexData) {
      PutBytes(out, call.vertexData, call.vertexBytes);
    } else if (call.vertexBuffer) {
      Put(out, call.vertexBuffer->data().id);
      Put(out, call.vertexBuffer->data().version.load());
    }
    if (call.indexData) {
      PutBytes(out, call.indexData, indexBytes);
    } else if (call.indexed && call.indexBuffer) {
      Put(out, call.indexBuffer->data().id);
      Put(out, call.indexBuffer->data().version.load());
    }
    hold = AppendOp(seq, start);
    // A draw that tests or writes depth or stencil depends on more than the target.
    if (hold && usesDepth) {
      Flush(seq);
      hold = false;
    }
    if (hold) {
      auto op = std::make_unique<HeldOp>();
      op->depthOrder = order;
      op->target = target;
      op->depth = depthStencil_;
      HoldSurface(op->target);
      HoldSurface(op->depth);
      op->state = std::make_unique<DeviceState>();
      StateMask all;
      all.SetAll();
      CopyState(op->state.get(), state_, all);
      op->call = call;
      if (call.vertexData)
        op->vertices.assign(static_cast<const BYTE*>(call.vertexData),
                            static_cast<const BYTE*>(call.vertexData) + call.vertexBytes);
      if (call.indexData)
        op->indices.assign(static_cast<const BYTE*>(call.indexData),
                           static_cast<const BYTE*>(call.indexData) + indexBytes);
      for (UINT i = 0; i < stages; ++i)
        if (Image* sampled = ImageOf(state_.textures[i])) seq->reads.push_back(sampled);
      if (!call.vertexData || (call.indexed && !call.indexData)) seq->readsBuffers = true;
      seq->held.push_back(std::move(op));
      return D3D_OK;
    }
  }
  HRESULT hr = ExecuteDraw(state_, &dirty_, target, depthStencil_, call, order);
  if (seq) seq->versionAfterLastOp = image->version;
  return hr;
}

HRESULT Device::Execute(HeldOp& op) {
  if (op.clear) {
    ClearArgs args = op.args;
    args.rects = op.rects.data();
    ExecuteClear(op.target, op.depth, args, op.depthOrder);
    return D3D_OK;
  }
  DrawCall call = op.call;
  if (call.vertexData) call.vertexData = op.vertices.data();
  if (call.indexData) call.indexData = op.indices.data();
  UINT dirty = kDirtyAll;
  return ExecuteDraw(*op.state, &dirty, op.target, op.depth, call, op.depthOrder);
}

void Device::ExecuteClear(Surface* target, Surface* depth, const ClearArgs& args,
                          uint64_t order) {
  if (order && depth) PayDepthClears(depth->image(), order, &args);
  backend_->Clear(state_, target, depth, args);
  if (args.flags & D3DCLEAR_TARGET) ++target->image()->version;
}

HRESULT Device::ExecuteDraw(const DeviceState& state, UINT* dirty, Surface* target,
                            Surface* depth, const DrawCall& call, uint64_t order) {
  if (order && depth) {
    const size_t owed = owedDepth_.size();
    PayDepthClears(depth->image(), order, nullptr);
    if (owedDepth_.size() != owed) *dirty = kDirtyAll;
  }
  if (!call.blendedFvf) {
    HRESULT hr = backend_->Draw(state, dirty, target, depth, call);
    ++target->image()->version;
    return hr;
  }
  // Blended vertices are in world space: the backend sees their FVF and an
  // identity world, and the next draw its own again.
  constexpr UINT kBlendDirty = kDirtyProgram | kDirtyTransforms | kDirtyUniforms;
  std::memcpy(static_cast<void*>(&blendState_), &state, sizeof(DeviceState));
  blendState_.fvf = call.blendedFvf;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) blendState_.transforms[kWorld].m[r][c] = r == c ? 1.0f : 0.0f;
  *dirty |= kBlendDirty;
  HRESULT hr = backend_->Draw(blendState_, dirty, target, depth, call);
  *dirty |= kBlendDirty;
  dirty_ |= kBlendDirty;
  ++target->image()->version;
  return hr;
}

void Device::PayDepthClears(const Image* depth, uint64_t before, const ClearArgs* covering) {
  if (owedDepth_.empty() || !autoDepth_ || (depth && depth != autoDepth_->image())) return;
  std::vector<OwedClear> pay;
  for (auto it = owedDepth_.begin(); it != owedDepth_.end();) {
    if (it->order >= before) {
      ++it;
      continue;
    }
    if (!covering || !Covers(*covering, it->args)) pay.push_back(*it);
    it = owedDepth_.erase(it);
  }
  if (pay.empty() || FAILED(backend_->Enter())) return;
  for (const OwedClear& owed : pay) backend_->Clear(state_, backBuffer_, autoDepth_, owed.args);
  dirty_ = kDirtyAll;
}

void Device::DropFrameReuse(bool draw) {
  if (draw && IsDeviceThread()) {
    ResolveAll();
    PayDepthClears(nullptr, ~uint64_t(0), nullptr);
  }
  sequences_.clear();
  owedDepth_.clear();
  records_.clear();
  presentedValid_ = false;
  dirty_ = kDirtyAll;
}

bool Device::SamePresent(const RECT* sourceRect, const RECT* destRect) const {
  if (!presentedValid_) return false;
  const PresentedFrameKey& p = presented_;
  if (p.image != backBuffer_->image()->id || p.version != backBuffer_->image()->version)
    return false;
  if (p.hasSource != (sourceRect != nullptr) || p.hasDest != (destRect != nullptr))
    return false;
  return (!sourceRect || SameRect(p.source, *sourceRect)) &&
         (!destRect || SameRect(p.dest, *destRect));
}

void Device::NotePresent(const RECT* sourceRect, const RECT* destRect) {
  presented_ = PresentedFrameKey{backBuffer_->image()->id, backBuffer_->image()->version,
                                 sourceRect != nullptr, destRect != nullptr,
                                 sourceRect ? *sourceRect : RECT{}, destRect ? *destRect : RECT{}};
  presentedValid_ = true;
}

}  // namespace kpd3d
