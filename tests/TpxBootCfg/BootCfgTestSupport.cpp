/*
 * Backs the tests with one process-wide list of reported errors, a recording Direct3D object and a
 * filled request that is run through BootCfgDlg. The callback set in the request appends to that
 * list, so reports outlast a test until they are cleared.
 */
#include "TpxBootCfg/BootCfgTestSupport.h"

#include <gtest/gtest.h>

namespace bootcfgtest {

std::vector<ReportedError>& Reports() {
  static std::vector<ReportedError> reports;
  return reports;
}

HRESULT RecordError(LPCSTR source, UINT line, HRESULT hr, LPCSTR format, ...) {
  Reports().push_back(ReportedError{source ? source : "", line, hr, format == nullptr});
  return hr;
}

Machine::Machine(std::vector<D3D9RecordingAdapter> adapters) {
  D3D9RecordingConfig config;
  config.adapters = std::move(adapters);
  d3d_ = KpDirect3DCreate9Recording(&config);
}

Machine::~Machine() {
  if (d3d_) d3d_->Release();
}

Request::Request(IDirect3D9* d3d) {
  param.errorCallback = &RecordError;
  param.offeredOptions = 0x10000004;
  param.flags = BOOTCFG_FLAG_SILENT | BOOTCFG_OPTION_HW_TNL;
  param.direct3D = d3d;
  param.adapter = 0;
  param.deviceType = D3DDEVTYPE_HAL;
  param.windowed = TRUE;
  // This points into the same object, so a copied Request would still write to the original's
  // mode.
  param.displayMode = &mode;
  param.textureFormat = D3DFMT_A8R8G8B8;
  param.textureFilter = 2;
  param.minWidth = 1024;
  param.minHeight = 576;
  param.firstWidth = 1024;
  param.firstHeight = 768;
  param.secondWidth = 1280;
  param.secondHeight = 720;
}

INT Request::Run() {
  // Preset so that a call which stores no result does not pass for one.
  INT result = 0x7EADBEEF;
  EXPECT_EQ(BootCfgDlg(&result, &param), S_OK);
  return result;
}

}  // namespace bootcfgtest
