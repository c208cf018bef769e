/*
 * Runs a caller's draw procedure against a 16 by 16 off-screen texture instead of the frame's
 * render target, then puts the target and the viewport back. Owned holds the references taken on
 * the way, so an early return gives them back too.
 */
#include "Common/DirectGraphics/DrawRehearsal.h"

#include <memory>

#include "Common/DirectGraphics/Graphics.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "d3d9/D3D9.h"

namespace {

// The target's edge: the programs do not depend on its size.
constexpr UINT kRehearsalEdge = 16;

struct SRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using Owned = std::unique_ptr<T, SRelease>;

}  // namespace

HRESULT RehearseDraws(void (*draws)(void* context), void* context) {
  KP_FAIL_IF(!draws, E_INVALIDARG);
  IDirect3DDevice9* device = g_Graphics.GetDevice();
  KP_FAIL_IF(!device, E_FAIL);
  IDirect3DSurface9* raw = nullptr;
  KP_RETURN_IF_FAILED(device->GetRenderTarget(0, &raw));
  const Owned<IDirect3DSurface9> frameTarget(raw);
  D3DSURFACE_DESC desc{};
  KP_RETURN_IF_FAILED(frameTarget->GetDesc(&desc));
  // Saved because SetRenderTarget resets the viewport to the full size of the new target.
  D3DVIEWPORT9 viewport{};
  KP_RETURN_IF_FAILED(device->GetViewport(&viewport));
  IDirect3DTexture9* rawTexture = nullptr;
  KP_RETURN_IF_FAILED(device->CreateTexture(kRehearsalEdge, kRehearsalEdge, 1,
                                            D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT,
                                            &rawTexture, nullptr));
  const Owned<IDirect3DTexture9> texture(rawTexture);
  raw = nullptr;
  KP_RETURN_IF_FAILED(texture->GetSurfaceLevel(0, &raw));
  const Owned<IDirect3DSurface9> target(raw);
  KP_RETURN_IF_FAILED(device->SetRenderTarget(0, target.get()));
  draws(context);
  // The target goes back before the viewport; in the other order this call would overwrite the
  // restored viewport with the full size of the frame's target.
  const HRESULT hr = device->SetRenderTarget(0, frameTarget.get());
  if (FAILED(hr)) return LOG_HR(hr);
  KP_RETURN_IF_FAILED(device->SetViewport(&viewport));
  return S_OK;
}
