// D3DX helpers: row-vector, left-handed matrices, texture fills and surface loads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "d3dx9/D3DX9.h"

namespace {

// Checks the D3DX matrix helpers against values worked out by hand, then the texture and surface
// helpers against pixels read back from a recording device. Points go through the matrices as row
// vectors, so in a product the left matrix acts first. The texture tests share a fixture that owns
// the device, while each test releases the textures and surfaces it creates.
D3DXVECTOR4 Transform(float x, float y, float z, const D3DXMATRIX& m) {
  D3DXVECTOR3 v(x, y, z);
  D3DXVECTOR4 out;
  D3DXVec3Transform(&out, &v, &m);
  return out;
}

TEST(D3DXMath, RotationsTurnLeftHandedAndMultiplyAppliesLeftFirst) {
  D3DXMATRIX rz, t, both;
  D3DXMatrixRotationZ(&rz, D3DX_PI / 2);
  // A row vector (1, 0, 0) picks out the first row of the matrix, (cos, sin, 0), which is (0, 1,
  // 0) at a quarter turn.
  D3DXVECTOR4 p = Transform(1, 0, 0, rz);
  EXPECT_NEAR(p.x, 0.0f, 1e-6f);
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
  D3DXMATRIX ry;
  D3DXMatrixRotationY(&ry, D3DX_PI / 2);
  p = Transform(1, 0, 0, ry);  // +x turns to -z
  EXPECT_NEAR(p.z, -1.0f, 1e-6f);
  D3DXMATRIX rx;
  D3DXMatrixRotationX(&rx, D3DX_PI / 2);
  p = Transform(0, 1, 0, rx);  // +y turns to +z
  EXPECT_NEAR(p.z, 1.0f, 1e-6f);

  D3DXMatrixTranslation(&t, 5, 0, 0);
  // Turning gives (0, 1), then moving gives (5, 1). In the other order the point would go to (6,
  // 0) and end at (0, 6).
  D3DXMatrixMultiply(&both, &rz, &t);  // rotate, then translate
  p = Transform(1, 0, 0, both);
  EXPECT_NEAR(p.x, 5.0f, 1e-6f);
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
  EXPECT_EQ(rz * t, both);

  D3DXMATRIX inverse, identity;
  ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &both), nullptr);
  D3DXMatrixMultiply(&identity, &both, &inverse);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(identity.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
  // A zero matrix has no inverse, which is reported by a null return.
  D3DXMATRIX zero{};
  EXPECT_EQ(D3DXMatrixInverse(&inverse, nullptr, &zero), nullptr);
}

TEST(D3DXMath, ViewAndProjectionOfTheTwoDimensionalSetUp) {
  D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX view, projection, both;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // The eye sits at z = -10 looking along +z, so the view leaves the axes alone and adds 10 to z.
  EXPECT_FLOAT_EQ(view._43, 10.0f);
  EXPECT_FLOAT_EQ(view._11, 1.0f);
  EXPECT_FLOAT_EQ(view._33, 1.0f);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1024.0f / 576.0f, 1.0f, 1000.0f);
  // The vertical scale is 1 / tan(fov / 2), and half of pi / 4 is pi / 8.
  EXPECT_NEAR(projection._22, 1.0f / std::tan(D3DX_PI / 8), 1e-5f);
  // This element copies the view depth into w, which TransformCoord later divides by.
  EXPECT_FLOAT_EQ(projection._34, 1.0f);
  D3DXMatrixMultiply(&both, &view, &projection);
  // The near plane maps to depth 0, the far plane to depth 1.
  D3DXVECTOR3 nearPoint(0, 0, -9), farPoint(0, 0, 990), out;
  // With the view's offset of 10, z = -9 lands at view depth 1 and z = 990 at 1000, the two planes
  // given above.
  D3DXVec3TransformCoord(&out, &nearPoint, &both);
  EXPECT_NEAR(out.z, 0.0f, 1e-5f);
  D3DXVec3TransformCoord(&out, &farPoint, &both);
  EXPECT_NEAR(out.z, 1.0f, 1e-5f);

  D3DXMATRIX perspective;
  D3DXMatrixPerspectiveLH(&perspective, 2.0f, 1.0f, 1.0f, 10.0f);
  // The scales are 2 * near / width = 2 * 1 / 2 = 1 and 2 * near / height = 2 * 1 / 1 = 2.
  EXPECT_FLOAT_EQ(perspective._11, 1.0f);
  EXPECT_FLOAT_EQ(perspective._22, 2.0f);
}

TEST(D3DXMath, Vec2TransformArrayHonoursStrides) {
  struct Padded {
    D3DXVECTOR2 v;
    // Makes the input stride larger than the vector, so a loop that stepped by the vector's size
    // would read the padding as x of the second element.
    float pad;
  } in[2] = {{D3DXVECTOR2(1, 0), 0}, {D3DXVECTOR2(0, 2), 0}};
  D3DXVECTOR4 out[2];
  D3DXMATRIX rz;
  // A quarter turn the other way takes (1, 0) to (0, -1) and (0, 2) to (2, 0).
  D3DXMatrixRotationZ(&rz, -D3DX_PI / 2);
  D3DXVec2TransformArray(out, sizeof(D3DXVECTOR4), &in[0].v, sizeof(Padded), &rz, 2);
  EXPECT_NEAR(out[0].y, -1.0f, 1e-6f);
  EXPECT_NEAR(out[1].x, 2.0f, 1e-6f);
  EXPECT_FLOAT_EQ(out[1].w, 1.0f);
}

class D3DXTextures : public ::testing::Test {
 protected:
  void SetUp() override {
    D3D9RecordingConfig config;
    d3d = KpDirect3DCreate9Recording(&config);
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    params.BackBufferWidth = 8;
    params.BackBufferHeight = 8;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &params, &device), D3D_OK);
  }
  void TearDown() override {
    device->Release();
    d3d->Release();
  }
  // The caller owns the returned surface and must release it. A failed creation is recorded but
  // does not stop the test, and the result may then be null.
  IDirect3DSurface9* Plain(UINT w, UINT h, D3DFORMAT format) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SYSTEMMEM, &s, nullptr),
              D3D_OK);
    return s;
  }
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
};

TEST_F(D3DXTextures, FillTextureWritesEveryTexelOfEveryLevel) {
  IDirect3DTexture9* texture = nullptr;
  // A level count of 0 asks for the full chain: 4, 2 and 1 texels wide, so three levels.
  ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  ASSERT_EQ(texture->GetLevelCount(), 3u);
  // The callback gets the texel's centre and the texel's size in texture coordinates; writing one
  // to red and the other to green checks both.
  ASSERT_EQ(D3DXFillTexture(
                texture,
                [](D3DXVECTOR4* out, const D3DXVECTOR2* coord, const D3DXVECTOR2* texel, void*) {
                  *out = D3DXVECTOR4(coord->x, texel->x, 0.0f, 1.0f);
                },
                nullptr),
            D3D_OK);
  for (UINT level = 0; level < 3; ++level) {
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(level, &surface);
    std::vector<DWORD> pixels;
    KpD3D9ReadSurfacePixels(surface, &pixels);
    surface->Release();
    UINT edge = 4 >> level;
    ASSERT_EQ(pixels.size(), edge * edge);
    // The first centre is half a texel in. At level 0 red is 0.125 * 255 + 0.5, cut to 32, and
    // green is 0.25 * 255 + 0.5, cut to 64.
    DWORD red = DWORD(0.5f / edge * 255.0f + 0.5f);
    DWORD green = DWORD(1.0f / edge * 255.0f + 0.5f);
    EXPECT_EQ(pixels[0], 0xFF000000u | red << 16 | green << 8) << level;
  }
  texture->Release();
}

TEST_F(D3DXTextures, LoadSurfaceConvertsFormatsAndClipsWithoutFilter) {
  IDirect3DSurface9* source = Plain(4, 2, D3DFMT_A8R8G8B8);
  D3DLOCKED_RECT locked{};
  source->LockRect(&locked, nullptr, 0);
  for (int i = 0; i < 8; ++i) static_cast<DWORD*>(locked.pBits)[i] = 0xFF8040C0;
  // One differing pixel shows that the copy keeps pixels in their places.
  static_cast<DWORD*>(locked.pBits)[1] = 0x00000000;
  source->UnlockRect();

  IDirect3DSurface9* dest = Plain(2, 2, D3DFMT_R5G6B5);
  // The source is wider than the target. Without a filter nothing is scaled, so target pixel 1 is
  // source pixel 1.
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, nullptr,
                                       D3DX_FILTER_NONE, 0),
            D3D_OK);
  dest->LockRect(&locked, nullptr, D3DLOCK_READONLY);
  // 0x80, 0x40 and 0xC0 shrink to 5, 6 and 5 bits as 16, 16 and 24: 0x8000 | 0x0200 | 0x18 =
  // 0x8218.
  EXPECT_EQ(static_cast<WORD*>(locked.pBits)[0], 0x8218);
  EXPECT_EQ(static_cast<WORD*>(locked.pBits)[1], 0x0000);
  dest->UnlockRect();

  // A colour key turns matching pixels transparent black; point scaling doubles.
  IDirect3DSurface9* big = Plain(8, 4, D3DFMT_A8R8G8B8);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(big, nullptr, nullptr, source, nullptr, nullptr,
                                       D3DX_FILTER_POINT, 0xFF8040C0),
            D3D_OK);
  std::vector<DWORD> pixels;
  KpD3D9ReadSurfacePixels(big, &pixels);
  EXPECT_EQ(pixels[0], 0u);
  // At double size, target pixel 2 comes from source pixel 1, which was zero already; pixel 0 is
  // zero because of the key.
  EXPECT_EQ(pixels[2], 0u);
  // The right edge 9 is past the width of 8. Such a rectangle is refused, not cut to fit.
  RECT outside{0, 0, 9, 1};
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(big, nullptr, &outside, source, nullptr, nullptr,
                                       D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  big->Release();
  dest->Release();
  source->Release();
}

// Into the same format or the one with alpha in the unused byte's place: the
// colour bytes as they are, the unused byte (alpha) 0xFF.
TEST_F(D3DXTextures, LoadSurfaceOfOneLayoutCopiesTheBytesAndFillsTheUnusedByte) {
  IDirect3DSurface9* source = Plain(4, 3, D3DFMT_X8R8G8B8);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(source->LockRect(&locked, nullptr, 0), D3D_OK);
  // Each pixel gets its own value from its row and column, so a shifted copy would show.
  for (UINT y = 0; y < 3; ++y)
    for (UINT x = 0; x < 4; ++x)
      reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] =
          0x00102030u + (y << 4) + x;  // the unused byte left zero
  source->UnlockRect();
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
    SCOPED_TRACE(format);
    IDirect3DSurface9* target = nullptr;
    // Created lockable (the TRUE argument) because the test reads it through LockRect.
    ASSERT_EQ(
        device->CreateRenderTarget(6, 5, format, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
        D3D_OK);
    // The grey marks pixels that the copy must leave alone.
    ASSERT_EQ(device->ColorFill(target, nullptr, 0xFF777777), D3D_OK);
    // Both rectangles are 3 by 2, so nothing is scaled: source (x, y) lands on target (x + 1, y +
    // 2).
    const RECT from{1, 1, 4, 3}, to{2, 3, 5, 5};
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(target, nullptr, &to, source, nullptr, &from,
                                         D3DX_FILTER_NONE, 0),
              D3D_OK);
    ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](UINT x, UINT y) {
      return reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) +
                                            y * locked.Pitch)[x];
    };
    // Comes from source (1, 1): 0x102030 + 0x10 + 1 = 0x102041, with the top byte filled in.
    EXPECT_EQ(at(2, 3), 0xFF102041u);
    EXPECT_EQ(at(4, 4), 0xFF102053u);
    // This pixel and the next two lie just left of, right of and above the target rectangle.
    EXPECT_EQ(at(1, 3), 0xFF777777u);
    EXPECT_EQ(at(5, 4), 0xFF777777u);
    EXPECT_EQ(at(2, 2), 0xFF777777u);
    target->UnlockRect();
    target->Release();
  }
  source->Release();
}

}  // namespace
