// Fakes for the boot-configuration tests: described recording adapters, the game's
// request and an error callback that keeps what it is told.
#pragma once

#include <string>
#include <vector>

#include "TpxBootCfg/TpxBootCfg.h"

namespace bootcfgtest {

struct ReportedError {
  std::string source;
  UINT line;
  HRESULT hr;
  bool nullFormat;
};

// Every report since the last Clear.
std::vector<ReportedError>& Reports();
HRESULT RecordError(LPCSTR source, UINT line, HRESULT hr, LPCSTR format, ...);

inline D3DDISPLAYMODE Mode(UINT width, UINT height, UINT rate, D3DFORMAT format = D3DFMT_X8R8G8B8) {
  return D3DDISPLAYMODE{width, height, rate, format};
}

inline D3D9RecordingAdapter Adapter(std::vector<D3DDISPLAYMODE> modes,
                                    std::string description = "Fake Adapter") {
  D3D9RecordingAdapter adapter;
  adapter.description = std::move(description);
  adapter.modes = std::move(modes);
  return adapter;
}

// A recording Direct3D object with the described adapters, released at the end.
class Machine {
 public:
  explicit Machine(std::vector<D3D9RecordingAdapter> adapters);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  IDirect3D9* d3d() const { return d3d_; }

 private:
  IDirect3D9* d3d_ = nullptr;
};

// The parameter record as the game fills it, asking for the silent choice: hardware
// T&L ticked, window mode, HAL, 1024x576 at 60 Hz in X8R8G8B8, bilinear filter.
struct Request {
  explicit Request(IDirect3D9* d3d);
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  // BootCfgDlg, which must return S_OK; the result it stored.
  INT Run();

  D3DDISPLAYMODE mode{1024, 576, 60, D3DFMT_X8R8G8B8};
  SBootCfgDlgParam param{};
};

}  // namespace bootcfgtest
