// Frame reuse: a render target whose clears and draws repeat, over the same inputs,
// the ops that made its present contents is not drawn again, and a back buffer that
// has not changed since the last present is not presented again. See the sequence
// notes in D3D9Internal.h.
#include <algorithm>
#include <cmath>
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

// Pixels around a draw's vertices that its rasterisation may still touch.
constexpr LONG kAreaMargin = 2;

OpArea AreaOfClear(const ClearArgs& args) {
  OpArea area;
  area.known = true;
  bool any = false;
  ForEachClearRect(args, [&](const RECT& r) {
    if (!any) {
      area.rect = r;
    } else {
      area.rect.left = std::min(area.rect.left, r.left);
      area.rect.top = std::min(area.rect.top, r.top);
      area.rect.right = std::max(area.rect.right, r.right);
      area.rect.bottom = std::max(area.rect.bottom, r.bottom);
    }
    any = true;
  });
  return area;
}

// The vertex bytes a draw may reach: its user data, or all of its stream's
// buffer from the draw's offset on (indices may reach any vertex of it), the
// buffer locked while the view lives.
struct VertexBytes {
  explicit VertexBytes(const DrawCall& call) {
    if (call.vertexData) {
      data = static_cast<const BYTE*>(call.vertexData);
      size = call.vertexBytes;
    } else if (call.vertexBuffer && call.stride) {
      BufferData& buffer = call.vertexBuffer->data();
      lock = std::unique_lock<std::mutex>(buffer.mutex);
      const size_t first = call.vertexOffset % call.stride;
      if (buffer.bytes.size() <= first) return;
      data = buffer.bytes.data() + first;
      size = buffer.bytes.size() - first;
    }
  }
  const BYTE* data = nullptr;
  size_t size = 0;
  std::unique_lock<std::mutex> lock;
};

// The bounds of the screen positions of pre-transformed vertices, every one in
// front (0 < rhw); unknown for any other vertex or primitive.
OpArea AreaOfDraw(const DeviceState& state, const DrawCall& call) {
  OpArea area;
  if (call.blendedFvf || (state.fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW) return area;
  if (call.type != D3DPT_TRIANGLELIST && call.type != D3DPT_TRIANGLESTRIP &&
      call.type != D3DPT_TRIANGLEFAN)
    return area;
  if (call.stride < 4 * sizeof(float)) return area;
  const VertexBytes vertices(call);
  const BYTE* data = vertices.data;
  const size_t size = vertices.size;
  if (!data || size < call.stride) return area;
  float left = 0, top = 0, right = 0, bottom = 0;
  for (size_t at = 0; at + 4 * sizeof(float) <= size; at += call.stride) {
    float v[4];
    std::memcpy(v, data + at, sizeof v);
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !(v[3] > 0) || !std::isfinite(v[3]))
      return area;
    if (at == 0) {
      left = right = v[0];
      top = bottom = v[1];
    } else {
      left = std::min(left, v[0]);
      right = std::max(right, v[0]);
      top = std::min(top, v[1]);
      bottom = std::max(bottom, v[1]);
    }
  }
  constexpr float kLimit = 1 << 24;
  if (left < -kLimit || top < -kLimit || right > kLimit || bottom > kLimit) return area;
  area.rect = RECT{LONG(std::floor(left)) - kAreaMargin, LONG(std::floor(top)) - kAreaMargin,
                   LONG(std::ceil(right)) + kAreaMargin, LONG(std::ceil(bottom)) + kAreaMargin};
  area.known = true;
  return area;
}

// Where a draw's full state starts in a signature: after its 'D', the depth
// buffer's identity and its 'S'.
size_t StateBytesOf(const std::vector<size_t>& ends, size_t op) {
  return (op == 0 ? 0 : ends[op - 1]) + 1 + sizeof(uint64_t) + 1;
}

RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Whether a draw sets every pixel of a width x height target to values that
// do not depend on what was there: one rectangle of pre-transformed vertices
// (a strip or fan of two triangles, its corners beyond the target's pixel
// centres) within depth, drawn through a viewport and scissor over all the
// target (no depth or stencil test, which the caller sees), writing every
// channel the target keeps, unblended or blended by its own alpha, with an
// alpha test or blending only where that alpha is one (the diffuse alpha of
// every vertex passed on unchanged) and passes.
bool OverwritesTarget(const DeviceState& s, const DrawCall& call, const Image& image, UINT width,
                      UINT height) {
  if (s.pixelShader || call.blendedFvf || call.indexed || !call.vertexData ||
      (s.fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || call.primitiveCount != 2 ||
      (call.type != D3DPT_TRIANGLESTRIP && call.type != D3DPT_TRIANGLEFAN))
    return false;
  const DWORD* rs = s.rs;
  const DWORD writes = rs[D3DRS_COLORWRITEENABLE] & 0xF;
  if (writes != 0xF && !(writes == 0x7 && image.format == D3DFMT_X8R8G8B8)) return false;
  const D3DVIEWPORT9& vp = s.viewport;
  if (vp.X != 0 || vp.Y != 0 || vp.Width < width || vp.Height < height) return false;
  if (rs[D3DRS_SCISSORTESTENABLE] &&
      (s.scissor.left > 0 || s.scissor.top > 0 || s.scissor.right < LONG(width) ||
       s.scissor.bottom < LONG(height)))
    return false;
  // An alpha test passes every pixel of alpha one.
  bool needsOpaque = false;
  if (rs[D3DRS_ALPHATESTENABLE]) {
    const DWORD ref = rs[D3DRS_ALPHAREF] & 0xFF;
    const DWORD func = rs[D3DRS_ALPHAFUNC];
    const bool passes = func == D3DCMP_ALWAYS || func == D3DCMP_GREATEREQUAL ||
                        ((func == D3DCMP_GREATER || func == D3DCMP_NOTEQUAL) && ref != 0xFF) ||
                        ((func == D3DCMP_EQUAL || func == D3DCMP_LESSEQUAL) && ref == 0xFF);
    if (!passes) return false;
    needsOpaque = func != D3DCMP_ALWAYS;
  }
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    if (rs[D3DRS_BLENDOP] != D3DBLENDOP_ADD || rs[D3DRS_SEPARATEALPHABLENDENABLE]) return false;
    if (rs[D3DRS_SRCBLEND] == D3DBLEND_SRCALPHA && rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA)
      needsOpaque = true;
    else if (rs[D3DRS_SRCBLEND] != D3DBLEND_ONE || rs[D3DRS_DESTBLEND] != D3DBLEND_ZERO)
      return false;
  }
  const FvfLayout layout = LayoutOfFvf(s.fvf);
  if (needsOpaque) {
    // The alpha that leaves the stages is the diffuse one.
    const DWORD* t = s.tss[0];
    if (t[D3DTSS_COLOROP] != D3DTOP_DISABLE) {
      const bool diffuseAlpha =
          t[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ||
          (t[D3DTSS_ALPHAOP] == D3DTOP_SELECTARG1 && t[D3DTSS_ALPHAARG1] == D3DTA_DIFFUSE) ||
          (t[D3DTSS_ALPHAOP] == D3DTOP_SELECTARG2 && t[D3DTSS_ALPHAARG2] == D3DTA_DIFFUSE);
      if (!diffuseAlpha || (t[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) != D3DTA_CURRENT ||
          s.tss[1][D3DTSS_COLOROP] != D3DTOP_DISABLE)
        return false;
    }
  }
  if (call.vertexCount != 4 || call.stride < 4 * sizeof(float) ||
      size_t(call.startVertex + 4) * call.stride > call.vertexBytes)
    return false;
  const BYTE* data =
      static_cast<const BYTE*>(call.vertexData) + size_t(call.startVertex) * call.stride;
  float x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    float v[4];
    std::memcpy(v, data + size_t(i) * call.stride, sizeof v);
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !(v[2] >= 0 && v[2] <= 1) || !(v[3] > 0))
      return false;
    x[i] = v[0];
    y[i] = v[1];
    if (needsOpaque && layout.diffuse >= 0) {
      DWORD color;
      std::memcpy(&color, data + size_t(i) * call.stride + size_t(layout.diffuse), sizeof color);
      if ((color >> 24) != 0xFF) return false;
    }
  }
  // The corners of one rectangle, each triangle taking a diagonal's ends.
  const float left = std::min({x[0], x[1], x[2], x[3]}), right = std::max({x[0], x[1], x[2], x[3]});
  const float top = std::min({y[0], y[1], y[2], y[3]}), bottom = std::max({y[0], y[1], y[2], y[3]});
  int corners = 0;
  for (int i = 0; i < 4; ++i) {
    if ((x[i] != left && x[i] != right) || (y[i] != top && y[i] != bottom)) return false;
    corners |= 1 << ((x[i] == right) + 2 * (y[i] == bottom));
  }
  const auto opposite = [&](int a, int b) { return x[a] != x[b] && y[a] != y[b]; };
  const bool rectangle =
      corners == 0xF && (call.type == D3DPT_TRIANGLESTRIP ? opposite(0, 3) && opposite(1, 2)
                                                          : opposite(0, 2) && opposite(1, 3));
  // Pixel centres lie on integers; a centre on the left or top edge is inside.
  return rectangle && left <= 0 && top <= 0 && right >= float(width) - 0.5f &&
         bottom >= float(height) - 0.5f;
}

RECT Union(const RECT& a, const RECT& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The screen pixels that show the texels `texels` of the image a draw samples at
// `stage`, when the draw maps them plainly: pre-transformed vertices of one
// depth (no perspective), fixed-function sampling through their own 2D
// coordinates within the texture, each screen axis following one texture axis
// (a picture moved and scaled, not turned), point or linear filtering of a
// texture without mipmaps. False for any other draw.
bool MapTexelArea(const DeviceState& s, const DrawCall& call, UINT stage, const Image& image,
                  const RECT& texels, RECT* out) {
  if (s.pixelShader || call.blendedFvf || (s.fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW)
    return false;
  const DWORD* tss = s.tss[stage];
  if (tss[D3DTSS_TEXCOORDINDEX] > 0xFFFF || tss[D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE)
    return false;
  const FvfLayout layout = LayoutOfFvf(s.fvf);
  const UINT set = tss[D3DTSS_TEXCOORDINDEX];
  if (set >= layout.texCount || layout.texComponents[set] != 2 ||
      UINT(layout.tex[set]) + 2 * sizeof(float) > call.stride)
    return false;
  const DWORD* samp = s.samp[stage];
  for (DWORD filter : {samp[D3DSAMP_MINFILTER], samp[D3DSAMP_MAGFILTER]})
    if (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return false;
  if (image.levels.size() != 1 || image.width == 0 || image.height == 0) return false;
  // Wrapping brings the texels of one edge in beside the other.
  const bool wrapU = samp[D3DSAMP_ADDRESSU] == D3DTADDRESS_WRAP;
  const bool wrapV = samp[D3DSAMP_ADDRESSV] == D3DTADDRESS_WRAP;
  const LONG w = LONG(image.width), h = LONG(image.height);
  if ((wrapU && (texels.left <= 1 || texels.right >= w - 1)) ||
      (wrapV && (texels.top <= 1 || texels.bottom >= h - 1)))
    return false;

  const VertexBytes vertices(call);
  const BYTE* data = vertices.data;
  const size_t size = vertices.size;
  if (!data || size < call.stride) return false;
  struct Vertex {
    float x, y, rhw, u, v;
  };
  auto read = [&](size_t at) {
    float p[4], t[2];
    std::memcpy(p, data + at, sizeof p);
    std::memcpy(t, data + at + size_t(layout.tex[set]), sizeof t);
    return Vertex{p[0], p[1], p[3], t[0], t[1]};
  };
  // The screen position along each axis as a function of the texture
  // coordinate along the same axis, fitted on the vertices farthest apart.
  const Vertex first = read(0);
  Vertex farU = first, farV = first;
  for (size_t at = 0; at + call.stride <= size; at += call.stride) {
    const Vertex v = read(at);
    for (float f : {v.x, v.y, v.rhw, v.u, v.v})
      if (!std::isfinite(f)) return false;
    if (v.rhw != first.rhw || v.u < -1e-5f || v.u > 1 + 1e-5f || v.v < -1e-5f || v.v > 1 + 1e-5f)
      return false;
    if (std::fabs(v.u - first.u) > std::fabs(farU.u - first.u)) farU = v;
    if (std::fabs(v.v - first.v) > std::fabs(farV.v - first.v)) farV = v;
  }
  if (std::fabs(farU.u - first.u) * float(w) < 0.5f ||
      std::fabs(farV.v - first.v) * float(h) < 0.5f)
    return false;
  const double ax = double(farU.x - first.x) / double(farU.u - first.u);
  const double ay = double(farV.y - first.y) / double(farV.v - first.v);
  for (size_t at = 0; at + call.stride <= size; at += call.stride) {
    const Vertex v = read(at);
    if (std::fabs(first.x + ax * double(v.u - first.u) - double(v.x)) > 0.01 ||
        std::fabs(first.y + ay * double(v.v - first.v) - double(v.y)) > 0.01)
      return false;
  }
  // A texel reaches the samples up to a texel around it (linear filtering).
  auto along = [](double p0, double t0, double a, double from, double to, LONG* low, LONG* high) {
    const double p1 = p0 + a * (from - t0), p2 = p0 + a * (to - t0);
    *low = LONG(std::floor(std::min(p1, p2))) - kAreaMargin;
    *high = LONG(std::ceil(std::max(p1, p2))) + kAreaMargin;
  };
  RECT r{};
  along(first.x, first.u, ax, double(texels.left - 1) / w, double(texels.right + 1) / w, &r.left,
        &r.right);
  along(first.y, first.v, ay, double(texels.top - 1) / h, double(texels.bottom + 1) / h, &r.top,
        &r.bottom);
  *out = r;
  return true;
}

}  // namespace

HeldOp::~HeldOp() {
  if (state) ReleaseStateObjects(state.get());
  DropSurface(target);
  DropSurface(depth);
}

// How many emptied sequences and held ops are kept, and the largest buffer a
// kept one holds on to.
constexpr size_t kSpareSequences = 8;
constexpr size_t kSpareOps = 256;
constexpr size_t kSpareBufferBytes = 1u << 20;

template <class T>
void EmptyKeeping(std::vector<T>* v) {
  if (v->capacity() * sizeof(T) > kSpareBufferBytes)
    std::vector<T>().swap(*v);
  else
    v->clear();
}

std::unique_ptr<HeldOp> Device::TakeHeldOp() {
  if (spareOps_.empty()) return std::make_unique<HeldOp>();
  std::unique_ptr<HeldOp> op = std::move(spareOps_.back());
  spareOps_.pop_back();
  return op;
}

void Device::RecycleHeld(std::vector<std::unique_ptr<HeldOp>>* held) {
  for (auto& op : *held) {
    if (spareOps_.size() >= kSpareOps) break;
    // Back to a fresh op's values, the references dropped and the state's
    // storage and the buffers kept.
    HeldOp& o = *op;
    if (o.state) ReleaseStateObjects(o.state.get());
    DropSurface(o.target);
    DropSurface(o.depth);
    o.target = o.depth = nullptr;
    o.clear = false;
    o.area = OpArea{};
    o.depthOrder = 0;
    o.args = ClearArgs{};
    o.call = DrawCall{};
    EmptyKeeping(&o.rects);
    EmptyKeeping(&o.vertices);
    EmptyKeeping(&o.indices);
    spareOps_.push_back(std::move(op));
  }
  held->clear();
}

void Device::RecycleSequence(TargetSequence* seq) {
  auto it = std::find_if(sequences_.begin(), sequences_.end(),
                         [&](const std::unique_ptr<TargetSequence>& s) { return s.get() == seq; });
  if (it == sequences_.end()) return;
  std::unique_ptr<TargetSequence> done = std::move(*it);
  sequences_.erase(it);
  if (spareSequences_.size() >= kSpareSequences) return;
  RecycleHeld(&done->held);
  TargetSequence& t = *done;
  t.image = nullptr;
  t.imageId = 0;
  t.level = 0;
  t.versionAfterLastOp = 0;
  EmptyKeeping(&t.signature);
  EmptyKeeping(&t.ends);
  EmptyKeeping(&t.areas);
  EmptyKeeping(&t.stateOps);
  EmptyKeeping(&t.slots);
  EmptyKeeping(&t.slotEnds);
  t.lastStateOp = kNoStateOp;
  t.matching = false;
  t.differs.clear();
  t.partial = false;
  t.changed = RECT{};
  t.reads.clear();
  t.readsBuffers = false;
  t.lastState.clear();
  spareSequences_.push_back(std::move(done));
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
    areaSteps_.erase(id);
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

bool Device::AppendOp(TargetSequence* seq, size_t start, const OpArea& area, size_t stateOp,
                      const DrawCall* call) {
  seq->ends.push_back(seq->signature.size());
  seq->areas.push_back(area);
  seq->stateOps.push_back(stateOp);
  seq->differs.push_back(false);
  seq->slotEnds.push_back(seq->slots.size());
  if (!seq->matching) return false;
  auto it = records_.find(RecordKey(seq->image, seq->level));
  const size_t index = seq->ends.size() - 1;
  const TargetRecord* record = it != records_.end() ? &it->second : nullptr;
  if (record && index < record->ends.size()) {
    const size_t recordStart = index == 0 ? 0 : record->ends[index - 1];
    const size_t size = seq->signature.size() - start;
    // A draw marked as keeping the last state repeats the recorded one only when
    // that state is the recorded one's too.
    const size_t recordStateOp = record->stateOps[index];
    bool sameState = (stateOp == kNoStateOp) == (recordStateOp == kNoStateOp);
    if (sameState && stateOp != kNoStateOp && stateOp != index &&
        (stateOp != recordStateOp || seq->differs[stateOp]))
      sameState = std::memcmp(seq->signature.data() + StateBytesOf(seq->ends, stateOp),
                              record->signature.data() + StateBytesOf(record->ends, recordStateOp),
                              sizeof(DeviceState)) == 0;
    if (sameState && record->ends[index] - recordStart == size &&
        std::memcmp(record->signature.data() + recordStart, seq->signature.data() + start, size) ==
            0)
      return true;
    // The same draw of pictures whose contents changed within small areas: it
    // changes where it shows those areas (the virtual screen's small change
    // scaled into the back buffer).
    if (sameState && call) {
      const OpArea shown = SampledChangeArea(seq, start, stateOp, *record, index, *call);
      if (shown.known) {
        seq->differs[index] = true;
        if (AddChangedArea(seq, shown)) return true;
        Flush(seq);
        return false;
      }
    }
  }
  // A different op over a small known area: the rest of the contents stand, and
  // the held ops are drawn again within the area the old and new ops change.
  seq->differs[index] = true;
  if (record && AddChangedArea(seq, area) &&
      (index >= record->areas.size() || AddChangedArea(seq, record->areas[index])))
    return true;
  Flush(seq);
  return false;
}

OpArea Device::SampledChangeArea(const TargetSequence* seq, size_t start, size_t,
                                 const TargetRecord& record, size_t index, const DrawCall& call) {
  OpArea shown;
  const size_t recordStart = index == 0 ? 0 : record.ends[index - 1];
  const size_t size = seq->signature.size() - start;
  if (record.ends[index] - recordStart != size || index >= record.slotEnds.size()) return shown;
  const size_t first = index == 0 ? 0 : seq->slotEnds[index - 1];
  const size_t last = seq->slotEnds[index];
  const size_t recordFirst = index == 0 ? 0 : record.slotEnds[index - 1];
  if (record.slotEnds[index] - recordFirst != last - first) return shown;
  const BYTE* mine = seq->signature.data() + start;
  const BYTE* theirs = record.signature.data() + recordStart;
  size_t at = 0;
  RECT area{};
  bool changed = false;
  for (size_t i = 0; i < last - first; ++i) {
    const SampledSlot& now = seq->slots[first + i];
    const SampledSlot& then = record.slots[recordFirst + i];
    if (now.offset != then.offset || now.stage != then.stage || now.image != then.image ||
        std::memcmp(mine + at, theirs + at, now.offset - at) != 0)
      return shown;
    at = now.offset + sizeof(uint64_t);
    if (now.version == then.version) continue;
    const Image* image = ImageOf(state_.textures[now.stage]);
    RECT texels{}, pixels{};
    if (!image || image->id != now.image ||
        !ChangedAreaOf(image, then.version, now.version, &texels))
      return shown;
    if (IsEmpty(texels)) continue;
    if (!MapTexelArea(state_, call, now.stage, *image, texels, &pixels)) return shown;
    area = Union(area, pixels);
    changed = true;
  }
  if (!changed || std::memcmp(mine + at, theirs + at, size - at) != 0) return shown;
  // Within what the draw covers at all.
  const OpArea covered = AreaOfDraw(state_, call);
  if (covered.known) area = Intersect(area, covered.rect);
  shown.rect = area;
  shown.known = true;
  return shown;
}

void Device::NoteChangedArea(const Image* image, uint64_t from, uint64_t to, const RECT& area) {
  if (to == from) return;
  std::vector<AreaStep>& steps = areaSteps_[image->id];
  // Only steps that follow each other are kept.
  if (!steps.empty() && steps.back().to != from) steps.clear();
  constexpr size_t kMaxSteps = 8;
  if (steps.size() == kMaxSteps) steps.erase(steps.begin());
  steps.push_back(AreaStep{from, to, area});
}

bool Device::ChangedAreaOf(const Image* image, uint64_t from, uint64_t to, RECT* area) const {
  *area = RECT{};
  if (from == to) return true;
  auto it = areaSteps_.find(image->id);
  if (it == areaSteps_.end()) return false;
  bool within = false;
  for (const AreaStep& step : it->second) {
    if (step.from == from) within = true;
    if (!within) continue;
    *area = Union(*area, step.area);
    if (step.to == to) return true;
  }
  return false;
}

bool Device::AddChangedArea(TargetSequence* seq, const OpArea& area) {
  if (!area.known) return false;
  const LONG width = LONG(std::max(1u, seq->image->width >> seq->level));
  const LONG height = LONG(std::max(1u, seq->image->height >> seq->level));
  RECT r = Intersect(area.rect, RECT{0, 0, width, height});
  if (IsEmpty(r)) return true;
  if (seq->partial && !IsEmpty(seq->changed)) {
    r.left = std::min(r.left, seq->changed.left);
    r.top = std::min(r.top, seq->changed.top);
    r.right = std::max(r.right, seq->changed.right);
    r.bottom = std::max(r.bottom, seq->changed.bottom);
  }
  // Beyond half the target, drawing all of it costs about as much.
  if (int64_t(r.right - r.left) * (r.bottom - r.top) * 2 > int64_t(width) * height) return false;
  seq->changed = r;
  seq->partial = true;
  return true;
}

void Device::FlushChanged(TargetSequence* seq, std::vector<std::unique_ptr<HeldOp>>* kept) {
  std::vector<std::unique_ptr<HeldOp>> held;
  held.swap(seq->held);
  seq->reads.clear();
  seq->readsBuffers = false;
  seq->matching = false;
  const uint64_t before = seq->image->version;
  uint64_t writes = 0;
  if (SUCCEEDED(backend_->Enter())) {
    const RECT changed = seq->changed;
    // The ops themselves stay as they were held: each is clipped as it goes out.
    for (auto& op : held) {
      const bool outside = op->area.known && IsEmpty(Intersect(op->area.rect, changed));
      if (op->clear) {
        // Depth and stencil are cleared whole, as the full draw would: owed,
        // as a repeated frame's are, when nothing may have drawn with them
        // since; colour within the changed area.
        if ((op->args.flags & kDepthFlags) && CanOweDepthClear(op->depth, op->args)) {
          OweDepthClear(op->args, op->depthOrder);
        } else if (op->args.flags & kDepthFlags) {
          HeldOp depth;
          depth.clear = true;
          depth.depthOrder = op->depthOrder;
          depth.target = op->target;
          depth.depth = op->depth;
          HoldSurface(depth.target);
          HoldSurface(depth.depth);
          depth.args = op->args;
          depth.args.flags &= kDepthFlags;
          depth.rects = op->rects;
          Execute(depth);
        }
        ClearArgs colour = op->args;
        colour.flags &= ~kDepthFlags;
        colour.area = Intersect(colour.area, changed);
        if (!(colour.flags & D3DCLEAR_TARGET) || IsEmpty(colour.area)) continue;
        colour.rects = op->rects.data();
        ExecuteClear(op->target, op->depth, colour, 0);
      } else if (outside) {
        continue;
      } else {
        DeviceState& s = *op->state;
        const RECT scissor = s.scissor;
        const DWORD scissorTest = s.rs[D3DRS_SCISSORTESTENABLE];
        s.scissor = scissorTest ? Intersect(scissor, changed) : changed;
        s.rs[D3DRS_SCISSORTESTENABLE] = TRUE;
        const bool drawn = !IsEmpty(s.scissor);
        if (drawn) Execute(*op);
        s.scissor = scissor;
        s.rs[D3DRS_SCISSORTESTENABLE] = scissorTest;
        if (!drawn) continue;
      }
      ++writes;
      ++stats.opsClipped;
    }
  }
  if (kept)
    kept->swap(held);
  else
    RecycleHeld(&held);
  dirty_ = kDirtyAll;
  seq->versionAfterLastOp = seq->image->version;
  // The image changed within the area alone, unless something else wrote it
  // meanwhile (another thread).
  if (seq->level == 0 && seq->image->version == before + writes)
    NoteChangedArea(seq->image, before, before + writes, seq->changed);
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
  RecycleHeld(&held);
  dirty_ = kDirtyAll;
  seq->versionAfterLastOp = seq->image->version;
}

void Device::Resolve(TargetSequence* seq) {
  const uint64_t key = RecordKey(seq->image, seq->level);
  auto it = records_.find(key);
  bool complete =
      seq->matching && it != records_.end() && seq->ends.size() == it->second.ends.size();
  // Depth and stencil clears left out are owed to the depth buffer: only those of
  // the automatic one, without rectangles.
  for (auto& op : seq->held) {
    if (op->clear && op->depth && (op->args.flags & kDepthFlags) &&
        !CanOweDepthClear(op->depth, op->args))
      complete = false;
  }
  // Ops of the record beyond this sequence's end are gone: their area changes.
  bool partial = seq->matching && it != records_.end();
  if (partial)
    for (size_t i = seq->ends.size(); i < it->second.areas.size() && partial; ++i)
      partial = AddChangedArea(seq, it->second.areas[i]);
  partial = partial && seq->partial;
  if (complete && !seq->partial) {
    // The ops made the present contents already: they are left out.
    stats.opsReused += seq->held.size();
    if (reuseCheck_) CheckFullDraw(seq, &seq->held, ReuseCheck::kLeftOut);
    for (auto& op : seq->held)
      if (op->clear && op->depth && (op->args.flags & kDepthFlags))
        OweDepthClear(op->args, op->depthOrder);
    RecycleHeld(&seq->held);
  } else {
    if (partial && reuseCheck_) {
      std::vector<std::unique_ptr<HeldOp>> kept;
      FlushChanged(seq, &kept);
      CheckFullDraw(seq, &kept, ReuseCheck::kDrawnInPart);
      RecycleHeld(&kept);
    } else if (partial) {
      FlushChanged(seq);
    } else {
      Flush(seq);
    }
    // The record takes the sequence's buffers; its old ones go back with the
    // sequence for the next frame's.
    TargetRecord& record = records_[key];
    record.signature.swap(seq->signature);
    record.ends.swap(seq->ends);
    record.areas.swap(seq->areas);
    record.stateOps.swap(seq->stateOps);
    record.slots.swap(seq->slots);
    record.slotEnds.swap(seq->slotEnds);
    record.versionAfter = seq->versionAfterLastOp;
  }
  RecycleSequence(seq);
}

void Device::CheckFullDraw(TargetSequence* seq, std::vector<std::unique_ptr<HeldOp>>* ops,
                           ReuseCheck::Kind kind) {
  Image* image = seq->image;
  const UINT width = std::max(1u, image->width >> seq->level);
  const UINT height = std::max(1u, image->height >> seq->level);
  const UINT pitch = RowPitch(image->format, width);
  const RECT all{0, 0, LONG(width), LONG(height)};
  ReuseCheck& check = *reuseCheck_;
  check.before.resize(size_t(pitch) * height);
  check.after.resize(size_t(pitch) * height);
  if (FAILED(backend_->Enter()) ||
      FAILED(backend_->Read(image, seq->level, all, check.before.data(), pitch)))
    return;
  // The full draw leaves the depth clears owed as they were, and the image's
  // version too when it ends with the same pixels.
  const uint64_t version = image->version;
  const std::vector<OwedClear> owed = owedDepth_;
  for (auto& op : *ops) Execute(*op);
  dirty_ = kDirtyAll;
  owedDepth_ = owed;
  if (FAILED(backend_->Read(image, seq->level, all, check.after.data(), pitch))) return;
  if (check.Compare(kind, image->id, seq->level, image->format, width, height, pitch,
                    check.after.data(), check.before.data()))
    image->version = version;
}

void Device::ResolveAll() {
  while (!sequences_.empty()) Resolve(sequences_.front().get());
}

// ---------------------------------------------------------------------------
// Ops
// ---------------------------------------------------------------------------
TargetSequence* Device::OpenSequence(TargetSequence* open, Image* image, UINT level) {
  if (open) Resolve(open);
  std::unique_ptr<TargetSequence> fresh;
  if (!spareSequences_.empty()) {
    fresh = std::move(spareSequences_.back());
    spareSequences_.pop_back();
  } else {
    fresh = std::make_unique<TargetSequence>();
  }
  fresh->image = image;
  fresh->imageId = image->id;
  fresh->level = level;
  fresh->versionAfterLastOp = image->version;
  auto it = records_.find(RecordKey(image, level));
  fresh->matching = it != records_.end() && it->second.versionAfter == image->version;
  TargetSequence* seq = fresh.get();
  sequences_.push_back(std::move(fresh));
  return seq;
}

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
  // A clear of the whole target starts a new sequence: what follows no longer
  // depends on what was there.
  if (whole && frameReuse_) seq = OpenSequence(seq, image, level);
  bool hold = false;
  OpArea area;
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
    area = AreaOfClear(args);
    hold = AppendOp(seq, start, area, kNoStateOp, nullptr);
  }
  if (hold) {
    std::unique_ptr<HeldOp> op = TakeHeldOp();
    op->clear = true;
    op->area = area;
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
  // So does a draw over all of it that keeps nothing of what was there (a
  // screen first filled with an opaque quad instead of cleared), unless a
  // sequence is open already.
  bool readsTarget = false;
  for (UINT i = 0; i < stages; ++i)
    readsTarget = readsTarget || ImageOf(state_.textures[i]) == image;
  if (!seq && frameReuse_ && !usesDepth && !readsTarget &&
      OverwritesTarget(state_, call, *image, target->width(), target->height()))
    seq = OpenSequence(nullptr, image, level);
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
    size_t stateOp = seq->lastStateOp;
    if (seq->lastState.size() == sizeof(DeviceState) &&
        std::memcmp(seq->lastState.data(), &plain, sizeof(DeviceState)) == 0) {
      Put(out, BYTE('='));
    } else {
      stateOp = seq->ends.size();
      seq->lastStateOp = stateOp;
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
        const uint64_t version = sampled->version.load();
        seq->slots.push_back(SampledSlot{out.size() - start, i, sampled->id, version});
        Put(out, version);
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
    const OpArea area = AreaOfDraw(state_, call);
    hold = AppendOp(seq, start, area, stateOp, &call);
    // A draw that tests or writes depth or stencil depends on more than the target.
    if (hold && usesDepth) {
      Flush(seq);
      hold = false;
    }
    if (hold) {
      std::unique_ptr<HeldOp> op = TakeHeldOp();
      op->area = area;
      op->depthOrder = order;
      op->target = target;
      op->depth = depthStencil_;
      HoldSurface(op->target);
      HoldSurface(op->depth);
      if (!op->state) op->state = std::make_unique<DeviceState>();
      CopyWholeState(op->state.get(), state_);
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

void Device::ExecuteClear(Surface* target, Surface* depth, const ClearArgs& args, uint64_t order) {
  // The depth part of a clear of the automatic depth buffer is owed until
  // something draws with depth: a flat frame never does, and clearing the
  // buffer whole costs about as much as a picture over all the screen.
  if (frameReuse_ && order && (args.flags & kDepthFlags) && CanOweDepthClear(depth, args)) {
    OweDepthClear(args, order);
    if (!(args.flags & D3DCLEAR_TARGET)) return;
    ClearArgs color = args;
    color.flags &= ~kDepthFlags;
    backend_->Clear(state_, target, depth, color);
    ++target->image()->version;
    return;
  }
  if (order && depth) PayDepthClears(depth->image(), order, &args);
  backend_->Clear(state_, target, depth, args);
  if (args.flags & D3DCLEAR_TARGET) ++target->image()->version;
}

HRESULT Device::ExecuteDraw(const DeviceState& state, UINT* dirty, Surface* target, Surface* depth,
                            const DrawCall& call, uint64_t order) {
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

bool Device::CanOweDepthClear(const Surface* depth, const ClearArgs& args) const {
  return depth && depth == autoDepth_ && args.count == 0;
}

void Device::OweDepthClear(const ClearArgs& args, uint64_t order) {
  OwedClear owed{args, order};
  owed.args.flags &= kDepthFlags;
  owed.args.rects = nullptr;
  std::erase_if(owedDepth_, [&](const OwedClear& o) { return Covers(owed.args, o.args); });
  owedDepth_.push_back(owed);
  if (owedDepth_.size() > kMaxOwedDepthClears) PayDepthClears(nullptr, ~uint64_t(0), nullptr);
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
  spareSequences_.clear();
  spareOps_.clear();
  owedDepth_.clear();
  records_.clear();
  areaSteps_.clear();
  presentedValid_ = false;
  dirty_ = kDirtyAll;
}

void Device::SetFrameReuse(bool on) {
  if (on == frameReuse_) return;
  DropFrameReuse(true);
  frameReuse_ = on;
}

bool Device::SamePresent(const RECT* sourceRect, const RECT* destRect) const {
  return SamePresentRects(sourceRect, destRect) &&
         presented_.version == backBuffer_->image()->version;
}

bool Device::SamePresentRects(const RECT* sourceRect, const RECT* destRect) const {
  if (!presentedValid_) return false;
  const PresentedFrameKey& p = presented_;
  if (p.image != backBuffer_->image()->id) return false;
  if (p.hasSource != (sourceRect != nullptr) || p.hasDest != (destRect != nullptr)) return false;
  return (!sourceRect || SameRect(p.source, *sourceRect)) &&
         (!destRect || SameRect(p.dest, *destRect));
}

void Device::NotePresent(const RECT* sourceRect, const RECT* destRect) {
  presented_ = PresentedFrameKey{
      backBuffer_->image()->id, backBuffer_->image()->version,     sourceRect != nullptr,
      destRect != nullptr,      sourceRect ? *sourceRect : RECT{}, destRect ? *destRect : RECT{}};
  presentedValid_ = true;
}

}  // namespace kpd3d
