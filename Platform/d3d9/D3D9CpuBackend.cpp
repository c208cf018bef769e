// The CPU backend under the recording device: every image lives in CPU memory, copies
// and fills work on it, draws and presents do nothing.
#include <cstring>

#include "d3d9/D3D9Internal.h"

namespace kpd3d {

namespace {

class CpuBackend final : public Backend {
 public:
  explicit CpuBackend(Device* device) : device_(device) {}

  UINT MaxTextureSize() const override { return 16384; }
  bool HoldsImages(D3DPOOL) const override { return false; }
  void GetWindowSize(HWND, int*, int*) override {}
  void ApplyWindowMode(HWND, const D3DPRESENT_PARAMETERS&) override {}
  // CPU memory belongs to every thread.
  HRESULT Enter() override { return D3D_OK; }

  void Upload(Image* image, UINT level, const RECT& r, const BYTE* source, UINT pitch) override {
    const UINT bytes = GetFormatInfo(image->format).bytes;
    std::lock_guard<std::mutex> lock(image->mutex);
    Level& l = image->levels[level];
    for (LONG y = r.top; y < r.bottom; ++y)
      std::memcpy(l.cpu.data() + size_t(y) * l.pitch + size_t(r.left) * bytes,
                  source + size_t(y - r.top) * pitch, size_t(r.right - r.left) * bytes);
  }

  // Every image is in CPU memory already: nothing is held elsewhere to read.
  HRESULT Read(Image*, UINT, const RECT&, BYTE*, UINT) override { return D3DERR_INVALIDCALL; }

  void Fill(Image* image, UINT level, const RECT& r, D3DCOLOR color) override {
    std::lock_guard<std::mutex> lock(image->mutex);
    Level& l = image->levels[level];
    FillRect(l.cpu.data(), l.pitch, image->format, r, color);
  }

  HRESULT Blit(Surface* source, const RECT& sr, Surface* dest, const RECT& dr,
               bool linear) override {
    std::vector<DWORD> from;
    HRESULT hr = device_->ReadPixels(source, sr, &from);
    if (FAILED(hr)) return hr;
    const int sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    const bool sameSize = sw == dw && sh == dh;
    std::vector<DWORD> to(size_t(dw) * dh);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x)
        to[size_t(y) * dw + x] =
            sameSize ? from[size_t(y) * sw + x]
                     : SampleArgb(from, sw, sh, (x + 0.5f) * sw / dw, (y + 0.5f) * sh / dh, linear);
    return device_->WritePixels(dest, dr, to.data());
  }

  // Depth and stencil have no CPU pixels: only the colour is cleared.
  void Clear(const DeviceState&, Surface* target, Surface*, const ClearArgs& args) override {
    if (!(args.flags & D3DCLEAR_TARGET)) return;
    Image* image = target->image();
    std::lock_guard<std::mutex> lock(image->mutex);
    Level& l = image->levels[target->level()];
    ForEachClearRect(args, [&](const RECT& r) {
      FillRect(l.cpu.data(), l.pitch, image->format, r, args.color);
    });
  }

  // The recording device keeps draws in its trace and renders nothing.
  HRESULT Draw(const DeviceState&, UINT*, Surface*, Surface*, const DrawCall&) override {
    return D3D_OK;
  }
  void Present(Image*, const RECT*, const RECT*, UINT) override {}
  bool PresentArea(Image*, const RECT*, const RECT*, const RECT&, UINT, DWORD*) override {
    return false;
  }
  bool RepeatPresent(UINT, DWORD* waitMs) override {
    if (waitMs) *waitMs = 0;
    return true;
  }
  void Flush() override {}
  void Forget(Image*) override {}
  void Forget(BufferData*) override {}

 private:
  Device* device_;
};

}  // namespace

std::unique_ptr<Backend> MakeCpuBackend(Device* device) {
  return std::make_unique<CpuBackend>(device);
}

}  // namespace kpd3d
