// Matrix, vector and quaternion helpers: row vectors, left-handed coordinates.
#include <cmath>
#include <cstring>

#include "d3dx9/D3DX9.h"

// Takes the elements row by row. With row vectors the last four arguments are the fourth row, so
// m41, m42 and m43 hold a translation and m44 is 1 for an affine transform.
D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23,
                       float m24, float m31, float m32, float m33, float m34, float m41, float m42,
                       float m43, float m44) {
  _11 = m11;
  _12 = m12;
  _13 = m13;
  _14 = m14;
  _21 = m21;
  _22 = m22;
  _23 = m23;
  _24 = m24;
  _31 = m31;
  _32 = m32;
  _33 = m33;
  _34 = m34;
  _41 = m41;
  _42 = m42;
  _43 = m43;
  _44 = m44;
}

// With row vectors, a * b applies a first and b second, so a chain such as scale * rotation *
// translation reads in the order the steps happen.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const {
  D3DXMATRIX out;
  D3DXMatrixMultiply(&out, this, &other);
  return out;
}

// Passes itself as both output and left operand, which works because D3DXMatrixMultiply finishes
// the product in a local before it writes the output.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other) {
  D3DXMatrixMultiply(this, this, &other);
  return *this;
}

// Compares floats exactly: two matrices that differ by rounding alone are unequal, 0.0 equals
// -0.0, and a NaN element makes a matrix unequal even to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m[r][c] != other.m[r][c]) return false;
  return true;
}

// Unpacks alpha, red, green and blue from the high byte down to the low one. For example
// 0xFF804000 gives a = 1, r = 128/255 = 0.502, g = 64/255 = 0.251 and b = 0. The alpha needs no
// mask because the shift leaves just its 8 bits.
D3DXCOLOR::D3DXCOLOR(D3DCOLOR argb)
    : r(float((argb >> 16) & 0xFF) / 255.0f),
      g(float((argb >> 8) & 0xFF) / 255.0f),
      b(float(argb & 0xFF) / 255.0f),
      a(float(argb >> 24) / 255.0f) {}

// Packs the channels back, so a colour unpacked by the constructor returns to the same value.
D3DXCOLOR::operator D3DCOLOR() const {
  auto channel = [](float v) -> DWORD {
    // Written as a negated comparison so that NaN also gives 0; NaN would pass a plain v <= 0 test
    // and reach the integer conversion.
    if (!(v > 0.0f)) return 0;
    // Caps bright values at 255. Without this, 2.0 would become 510 and spill into the
    // neighbouring channel when shifted.
    if (v >= 1.0f) return 255;
    // Adding a half rounds to the nearest step instead of down: 0.5 becomes 127.5 + 0.5 = 128.
    return DWORD(v * 255.0f + 0.5f);
  };
  return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// Clears the matrix by bytes, which works because a float of all zero bits is 0.0, then sets the
// diagonal. Several builders below start from this and overwrite just the elements they need.
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  std::memset(out->m, 0, sizeof(out->m));
  out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
  return out;
}

// The test is exact, so a matrix that came back to identity through rounded arithmetic, such as a
// rotation and its inverse, may still give false.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m->m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}

// Element (i, j) is row i of a times column j of b. The sum is collected in a local because out
// may be a or b: writing straight into out would change inputs that later elements still read.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                  a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}

// Uses a local for the same reason as the multiply: transposing in place would overwrite elements
// before their mirror is read.
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

// Expands over 2x2 determinants: s0 to s5 come from the top two rows, c0 to c5 from the bottom
// two, and each product pairs two columns above with the other two below. For the identity s0 and
// c5 are 1 and the rest are 0, so the result is 1.
float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
  const float(*a)[4] = m->m;
  float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

// Divides the adjugate by the determinant, using the same 2x2 terms as D3DXMatrixDeterminant. For
// a scaling by (2, 4, 5), s0 = 8 and c5 = 5, so det = 40 and the first element is 4 * 5 / 40 =
// 0.5.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  const float(*a)[4] = m->m;
  float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // Stored before the singular test, so a caller that gets null back can still read the zero
  // determinant.
  if (determinant) *determinant = det;
  // A singular matrix returns null and leaves out untouched. The comparison is exact: a tiny
  // nonzero determinant still goes on to the division.
  if (det == 0.0f) return nullptr;
  float inv = 1.0f / det;
  // Built apart from out, because a still points into m and out may be the same matrix.
  D3DXMATRIX r;
  r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * inv;
  r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * inv;
  r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * inv;
  r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * inv;
  r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * inv;
  r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * inv;
  r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * inv;
  r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * inv;
  r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * inv;
  r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * inv;
  r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * inv;
  r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * inv;
  r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * inv;
  r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * inv;
  r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * inv;
  r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * inv;
  *out = r;
  return out;
}

// The offset goes in the fourth row, which a row vector with w = 1 adds to its result; a vector
// with w = 0 is not moved.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMatrixIdentity(out);
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
  D3DXMatrixIdentity(out);
  out->_11 = sx;
  out->_22 = sy;
  out->_33 = sz;
  return out;
}

// The angle is in radians. A quarter turn takes +y to +z, since the second row becomes (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_22 = c;
  out->_23 = s;
  out->_32 = -s;
  out->_33 = c;
  return out;
}

// A quarter turn takes +z to +x: the third row becomes (1, 0, 0). That is why the minus sign sits
// in the first row here, unlike in the other two rotations.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_11 = c;
  out->_13 = -s;
  out->_31 = s;
  out->_33 = c;
  return out;
}

// A quarter turn takes +x to +y, as the first row becomes (0, 1, 0).
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_11 = c;
  out->_12 = s;
  out->_21 = -s;
  out->_22 = c;
  return out;
}

// Normalises the axis itself, so its length does not matter, but it must not be zero: a zero axis
// leaves cos(angle) on the diagonal, which is no rotation. With the axis (0, 0, 1) the elements
// reduce to those of D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  D3DXMatrixIdentity(out);
  out->_11 = t * n.x * n.x + c;
  out->_12 = t * n.x * n.y + s * n.z;
  out->_13 = t * n.x * n.z - s * n.y;
  out->_21 = t * n.x * n.y - s * n.z;
  out->_22 = t * n.y * n.y + c;
  out->_23 = t * n.y * n.z + s * n.x;
  out->_31 = t * n.x * n.z + s * n.y;
  out->_32 = t * n.y * n.z - s * n.x;
  out->_33 = t * n.z * n.z + c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  // Roll about z, then pitch about x, then yaw about y.
  D3DXMATRIX z, x, y;
  D3DXMatrixRotationZ(&z, roll);
  D3DXMatrixRotationX(&x, pitch);
  D3DXMatrixRotationY(&y, yaw);
  D3DXMatrixMultiply(out, &z, &x);
  // Reads and writes out at once, relying on the multiply's local result.
  D3DXMatrixMultiply(out, out, &y);
  return out;
}

// Expects a unit quaternion and does not normalise it; another length would add scale. A quarter
// turn about z has z = w = 0.7071, which gives _11 = 1 - 2 * 0.5 = 0 and _12 = 2 * 0.5 = 1, as
// D3DXMatrixRotationZ does.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  D3DXMatrixIdentity(out);
  out->_11 = 1.0f - 2.0f * (y * y + z * z);
  out->_12 = 2.0f * (x * y + z * w);
  out->_13 = 2.0f * (x * z - y * w);
  out->_21 = 2.0f * (x * y - z * w);
  out->_22 = 1.0f - 2.0f * (x * x + z * z);
  out->_23 = 2.0f * (y * z + x * w);
  out->_31 = 2.0f * (x * z + y * w);
  out->_32 = 2.0f * (y * z - x * w);
  out->_33 = 1.0f - 2.0f * (x * x + y * y);
  return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  // The view looks along +z, so the z axis runs from the eye to the target. The two points must
  // differ, or this axis is zero.
  D3DXVECTOR3 zaxis = *at - *eye, xaxis, yaxis;
  D3DXVec3Normalize(&zaxis, &zaxis);
  // The up vector need not be square to the view direction, but must not be parallel to it, since
  // the cross product would then be zero.
  D3DXVec3Cross(&xaxis, up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  // Needs no normalising: the cross product of two perpendicular unit vectors already has length
  // 1.
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  D3DXMatrixIdentity(out);
  // The axes fill columns, so multiplying a row vector takes its dot product with each axis.
  out->_11 = xaxis.x;
  out->_21 = xaxis.y;
  out->_31 = xaxis.z;
  out->_12 = yaxis.x;
  out->_22 = yaxis.y;
  out->_32 = yaxis.z;
  out->_13 = zaxis.x;
  out->_23 = zaxis.y;
  out->_33 = zaxis.z;
  // Moves the eye to the origin, measured along the new axes. With the eye at (0, 0, -5) looking
  // at the origin, _43 = 5, so the target lies at depth 5.
  out->_41 = -D3DXVec3Dot(&xaxis, eye);
  out->_42 = -D3DXVec3Dot(&yaxis, eye);
  out->_43 = -D3DXVec3Dot(&zaxis, eye);
  return out;
}

// fovY is the full vertical angle in radians, and aspect is width over height. A 90 degree angle
// gives yScale = 1, and an aspect of 2 then gives xScale = 0.5.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear,
                                       float zFar) {
  float yScale = 1.0f / std::tan(fovY * 0.5f);
  float xScale = yScale / aspect;
  // Starts from zeros, not the identity, because _44 must be 0: with _34 = 1 the output w is then
  // the view depth, which the later divide uses.
  std::memset(out->m, 0, sizeof(out->m));
  out->_11 = xScale;
  out->_22 = yScale;
  // Together with _43 this maps zNear to 0 and zFar to 1 after the divide by w. For planes 1 and
  // 101 the values are 1.01 and -1.01: depth 1 gives 0, and depth 101 gives 101 / 101 = 1. The
  // planes must differ.
  out->_33 = zFar / (zFar - zNear);
  out->_34 = 1.0f;
  out->_43 = -zNear * zFar / (zFar - zNear);
  return out;
}

// Width and height are those of the view volume at the near plane, hence the factor zNear in both
// scales. Depth is mapped as in the field-of-view form.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float width, float height, float zNear,
                                    float zFar) {
  std::memset(out->m, 0, sizeof(out->m));
  out->_11 = 2.0f * zNear / width;
  out->_22 = 2.0f * zNear / height;
  out->_33 = zFar / (zFar - zNear);
  out->_34 = 1.0f;
  out->_43 = zNear * zFar / (zNear - zFar);
  return out;
}

// Keeps w at 1, so size does not change with depth. For planes 1 and 101, _33 = 0.01 and _43 =
// -0.01, which takes depth 1 to 0 and depth 101 to 1.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zNear, float zFar) {
  D3DXMatrixIdentity(out);
  out->_11 = 2.0f / width;
  out->_22 = 2.0f / height;
  out->_33 = 1.0f / (zFar - zNear);
  out->_43 = zNear / (zNear - zFar);
  return out;
}

// Maps left to -1 and right to 1: for 0 and 800, _11 = 0.0025 and _41 = -1. Passing bottom = 600
// and top = 0 makes _22 negative and turns y to run downwards. Opposite edges must differ.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom,
                                       float top, float zNear, float zFar) {
  D3DXMatrixIdentity(out);
  out->_11 = 2.0f / (right - left);
  out->_22 = 2.0f / (top - bottom);
  out->_33 = 1.0f / (zFar - zNear);
  out->_41 = (left + right) / (left - right);
  out->_42 = (top + bottom) / (bottom - top);
  out->_43 = zNear / (zNear - zFar);
  return out;
}

// --- vectors ---------------------------------------------------------------
float D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }

// A zero vector stays zero instead of dividing by zero. The length is taken before out is written,
// so out may be v.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  float len = D3DXVec2Length(v);
  if (len == 0.0f) {
    *out = D3DXVECTOR2(0.0f, 0.0f);
  } else {
    *out = D3DXVECTOR2(v->x / len, v->y / len);
  }
  return out;
}

// Treats the vector as the point (x, y, 0, 1): the third row drops out and the fourth is added
// whole.
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + m->_41, v->x * m->_12 + v->y * m->_22 + m->_42,
                v->x * m->_13 + v->y * m->_23 + m->_43, v->x * m->_14 + v->y * m->_24 + m->_44);
  *out = r;
  return out;
}

D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r;
  D3DXVec2Transform(&r, v, m);
  // A zero w is replaced by 1, so the result is then the undivided x and y and not infinity.
  float w = r.w == 0.0f ? 1.0f : r.w;
  *out = D3DXVECTOR2(r.x / w, r.y / w);
  return out;
}

// Strides are in bytes, so the vectors may sit inside larger vertex records.
D3DXVECTOR4* D3DXVec2TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR2* v,
                                    UINT vStride, const D3DXMATRIX* m, UINT count) {
  for (UINT i = 0; i < count; ++i) {
    // The index is widened before the multiplication so that large arrays do not wrap at 32 bits
    // where size_t is 64 bits.
    auto* dst =
        reinterpret_cast<D3DXVECTOR4*>(reinterpret_cast<BYTE*>(out) + size_t(i) * outStride);
    auto* src = reinterpret_cast<const D3DXVECTOR2*>(reinterpret_cast<const BYTE*>(v) +
                                                     size_t(i) * vStride);
    D3DXVec2Transform(dst, src, m);
  }
  return out;
}

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3LengthSq(v)); }
// Leaves out the square root, which is enough for comparing lengths or testing for zero.
float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

// The order of operands sets the sign: x cross y gives +z, y cross x gives -z. The local lets out
// be either input.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  *out = r;
  return out;
}

// A zero vector gives zero, so callers that need a direction must check for that case themselves.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  float len = D3DXVec3Length(v);
  if (len == 0.0f) {
    *out = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  } else {
    *out = D3DXVECTOR3(v->x / len, v->y / len, v->z / len);
  }
  return out;
}

// s is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
  *out = D3DXVECTOR3(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z));
  return out;
}

// Takes the vector as a point with w = 1 and keeps the resulting w, leaving a perspective divide
// to the caller.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
                v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44);
  *out = r;
  return out;
}

// Adds the divide by w to D3DXVec3Transform, with a zero w taken as 1.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r;
  D3DXVec3Transform(&r, v, m);
  float w = r.w == 0.0f ? 1.0f : r.w;
  *out = D3DXVECTOR3(r.x / w, r.y / w, r.z / w);
  return out;
}

// Leaves out the fourth row, so directions are not translated. The result is not normalised, and a
// scale in the matrix changes its length.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31,
                v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
  *out = r;
  return out;
}

// Steps by byte strides, as the two-component array form does, but also divides each point by its
// w.
D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v,
                                         UINT vStride, const D3DXMATRIX* m, UINT count) {
  for (UINT i = 0; i < count; ++i) {
    auto* dst =
        reinterpret_cast<D3DXVECTOR3*>(reinterpret_cast<BYTE*>(out) + size_t(i) * outStride);
    auto* src = reinterpret_cast<const D3DXVECTOR3*>(reinterpret_cast<const BYTE*>(v) +
                                                     size_t(i) * vStride);
    D3DXVec3TransformCoord(dst, src, m);
  }
  return out;
}

// Uses the vector's own w, so the translation row counts w times: not at all for 0, once for 1.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + v->w * m->_41,
                v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + v->w * m->_42,
                v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + v->w * m->_43,
                v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + v->w * m->_44);
  *out = r;
  return out;
}

// --- quaternions -------------------------------------------------------------
D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  *out = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
  return out;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
  // A quaternion without length has no direction to keep, so it becomes the identity, not zero.
  if (len == 0.0f) return D3DXQuaternionIdentity(out);
  *out = D3DXQUATERNION(q->x / len, q->y / len, q->z / len, q->w / len);
  return out;
}

// Stores the half angle, since a quaternion acts twice when it rotates. A quarter turn about z
// gives (0, 0, 0.7071, 0.7071). The axis is normalised here but must not be zero.
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis,
                                           float angle) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  float s = std::sin(angle * 0.5f);
  *out = D3DXQUATERNION(n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f));
  return out;
}

// Expects unit quaternions; t = 0 gives a, and t = 1 gives b or its negative, which is the same
// rotation.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, float t) {
  float dot = a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
  float sign = 1.0f;
  // A quaternion and its negative are one rotation, so a negative dot product means that flipping
  // b gives the shorter way round.
  if (dot < 0.0f) {
    dot = -dot;
    sign = -1.0f;
  }
  float wa, wb;
  // Nearly equal inputs are blended linearly: sin(theta) would approach zero in the division
  // below, and rounding could push the dot product above 1, where acos gives NaN.
  if (dot > 0.9995f) {
    wa = 1.0f - t;
    wb = t;
  } else {
    // For perpendicular inputs at t = 0.5, theta is 90 degrees and both weights are sin(45) / 1 =
    // 0.7071, which keeps the result at length 1.
    float theta = std::acos(dot), s = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  wb *= sign;
  *out = D3DXQUATERNION(wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z,
                        wa * a->w + wb * b->w);
  return out;
}
