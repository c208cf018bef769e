// Vertices on the CPU: the layout of a flexible vertex format, and vertex blending
// (positions and normals of XYZB vertices mixed from up to four world matrices)
// done before the vertices go to the backend.
#include <cstring>

#include "d3d9/D3D9Internal.h"

namespace kpd3d {

// Computes byte offsets in the fixed order of a flexible vertex: position, betas, normal, point
// size, diffuse, specular, texture coordinates. For XYZB2 with normal, diffuse and one 2D
// coordinate set: position part 20 bytes, normal at 20, diffuse at 32, coordinates at 36, stride
// 44.
FvfLayout LayoutOfFvf(DWORD fvf) {
  FvfLayout l;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: l.positionComponents = 3; break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW: l.positionComponents = 4; break;
    case D3DFVF_XYZB1:
      l.positionComponents = 3;
      l.betas = 1;
      break;
    case D3DFVF_XYZB2:
      l.positionComponents = 3;
      l.betas = 2;
      break;
    case D3DFVF_XYZB3:
      l.positionComponents = 3;
      l.betas = 3;
      break;
    case D3DFVF_XYZB4:
      l.positionComponents = 3;
      l.betas = 4;
      break;
    case D3DFVF_XYZB5:
      l.positionComponents = 3;
      l.betas = 5;
      break;
    default: break;
  }
  UINT at = l.positionSize = UINT(l.positionComponents) * 4 + l.betas * 4;
  if (fvf & D3DFVF_NORMAL) {
    l.normal = int(at);
    at += 12;
  }
  if (fvf & D3DFVF_PSIZE) at += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    l.diffuse = int(at);
    at += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    l.specular = int(at);
    at += 4;
  }
  // The count field can hold up to 15, but the layout has room for 8 sets.
  l.texCount = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  for (UINT i = 0; i < l.texCount; ++i) {
    static const int kComponents[4] = {2, 3, 4, 1};  // by D3DFVF_TEXTUREFORMATn
    l.tex[i] = int(at);
    // Each set has two format bits from bit 16 up. Zero means two floats, and 3 means one, so the
    // table is not in numeric order.
    l.texComponents[i] = kComponents[(fvf >> (16 + 2 * i)) & 3];
    at += UINT(l.texComponents[i]) * 4;
  }
  l.stride = at;
  return l;
}

// Returns how many stored weights to use, or 0 when no blending applies. The result is at most 3,
// which the fixed arrays in BlendVertices depend on.
UINT BlendWeights(const DeviceState& s) {
  const DWORD blend = s.rs[D3DRS_VERTEXBLEND];
  if (blend < D3DVBF_1WEIGHTS || blend > D3DVBF_3WEIGHTS) return 0;
  const DWORD position = s.fvf & D3DFVF_POSITION_MASK;
  if (position < D3DFVF_XYZB1 || position > D3DFVF_XYZB5) return 0;
  UINT betas = LayoutOfFvf(s.fvf).betas;
  // A last beta that holds packed matrix indices is not a weight: XYZB3 with
  // D3DFVF_LASTBETA_UBYTE4 leaves two.
  if (s.fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) --betas;
  return std::min<UINT>(blend, betas);
}

// Describes the vertices BlendVertices writes: plain XYZ, with all fields after the betas kept.
DWORD BlendedFvf(DWORD fvf) {
  return (fvf & ~(D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) |
         D3DFVF_XYZ;
}

void BlendVertices(const DeviceState& s, UINT weights, const BYTE* vertices, UINT stride,
                   UINT count, std::vector<BYTE>* out) {
  const FvfLayout in = LayoutOfFvf(s.fvf);
  // positionSize includes the betas, so they drop out of the output. The XYZB2 vertex of stride 44
  // has a tail of 24 and comes out 36 bytes long.
  const UINT tail = in.stride - in.positionSize;  // normal onwards, copied then blended
  const UINT outStride = 12 + tail;
  const D3DMATRIX* world[4] = {&s.transforms[kWorld], &s.transforms[kWorld1],
                               &s.transforms[kWorld1 + 1], &s.transforms[kWorld1 + 2]};
  out->resize(size_t(count) * outStride);
  BYTE* to = out->data();
  for (UINT v = 0; v < count; ++v, to += outStride) {
    const BYTE* from = vertices + size_t(v) * stride;
    float p[3], beta[3];
    std::memcpy(p, from, 12);
    std::memcpy(beta, from + 12, size_t(weights) * 4);
    float w[4];
    float last = 1.0f;
    for (UINT i = 0; i < weights; ++i) {
      w[i] = beta[i];
      last -= beta[i];
    }
    // The last weight is implied, so all weights sum to 1: betas 0.5 and 0.25 leave 0.25 for the
    // third matrix.
    w[weights] = last;
    float n[3] = {0, 0, 0};
    if (in.normal >= 0) std::memcpy(n, from + in.normal, 12);
    float bp[3] = {0, 0, 0}, bn[3] = {0, 0, 0};
    for (UINT i = 0; i <= weights; ++i) {
      const D3DMATRIX& m = *world[i];
      for (int c = 0; c < 3; ++c) {
        bp[c] += w[i] * (p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c]);
        // Normals skip the translation row and are not renormalised here.
        bn[c] += w[i] * (n[0] * m.m[0][c] + n[1] * m.m[1][c] + n[2] * m.m[2][c]);
      }
    }
    std::memcpy(to, bp, 12);
    std::memcpy(to + 12, from + in.positionSize, tail);
    // Must follow the tail copy, which has just put the unblended normal in this place.
    if (in.normal >= 0) std::memcpy(to + 12 + (in.normal - int(in.positionSize)), bn, 12);
  }
}

}  // namespace kpd3d
