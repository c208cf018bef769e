// The library's exported functions.
#include "TpxBootCfg/TpxBootCfg.h"

#include <mutex>
#include <new>

#include "TpxBootCfg/BootCfgDlg.h"
#include "TpxBootCfg/TpxBootCfgParam.h"
#include "TpxBootCfg/TpxBootCfgProcess.h"
#include "win32/Win32Error.h"

namespace tpxbootcfg {
namespace {

// The library's own module (its resources), opened on first use and kept
// for the life of the process, as the library itself stays loaded.
HMODULE ThisModule() {
  // The lock keeps two first calls from loading at once. A failed load leaves the handle null, so
  // the next call tries again.
  static std::mutex mutex;
  static HMODULE module = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (!module) module = LoadLibraryA("TpxBootCfgA.dll");
  return module;
}

// Dialog 101 of this library's resources, modal, on the working record.
INT ShowStartupDialog(SBootCfgProcessParam* record, HWND parent) {
  HMODULE self = ThisModule();
  if (!self) return -1;
  return RunStartupDialog(self, record, parent);
}

}  // namespace
}  // namespace tpxbootcfg

using namespace tpxbootcfg;

extern "C" {

DWORD DllVersion() { return BOOTCFG_VERSION; }

HRESULT BootCfgDlg(INT* result, SBootCfgDlgParam* param) {
  // The nothrow form yields null on failure, so no allocation exception leaves through the C
  // interface.
  SBootCfgProcessParam* record = new (std::nothrow) SBootCfgProcessParam{};
  if (!record) return param->errorCallback(kSourceExports, __LINE__, E_OUTOFMEMORY, nullptr);

  LoadRecord(record, *param);

  // Ownership is recorded here because only an object created by this call may be released at the
  // end; the caller's keeps its reference.
  if (param->direct3D) {
    record->direct3D = param->direct3D;
    record->ownsDirect3D = FALSE;
  } else {
    record->direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    record->ownsDirect3D = TRUE;
    if (!record->direct3D) {
      // The report reads the record, so it has to come before the delete. There is no object to
      // release on this path, and *result stays unwritten.
      const HRESULT hr = Report(*record, kSourceExports, E_POINTER);
      delete record;
      return hr;
    }
  }

  INT outcome;
  // Both branches end in one number: a silent success counts as 1, like the start button, and a
  // silent failure as -1.
  if (record->flags & BOOTCFG_FLAG_SILENT)
    outcome = SUCCEEDED(ChooseSilently(record)) ? BOOTCFG_RESULT_START : -1;
  else
    outcome = ShowStartupDialog(record, param->parentWindow);
  *result = outcome;

  if (outcome < 0) Report(*record, kSourceExports, HRESULT_FROM_WIN32(GetLastError()));
  // This runs for each outcome, including 3 and -1; the outcome is passed along so that the callee
  // can tell them apart.
  StoreRecord(*record, outcome, param);

  // The object and the mode array are reached through the record, so the record is deleted last.
  if (record->ownsDirect3D) record->direct3D->Release();
  delete[] record->modes;
  delete record;
  return S_OK;
}

HRESULT BootCfgDlg_GetAdapterDisplayMode(D3DDISPLAYMODE* mode, BootCfgErrorCallback errorCallback,
                                         IDirect3D9* direct3D) {
  IDirect3D9* d3d = direct3D ? direct3D : Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return errorCallback(kSourceExports, __LINE__, E_POINTER, nullptr);
  const HRESULT hr = d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, mode);
  // The callback's return value is dropped here; the caller gets the query's own HRESULT.
  if (FAILED(hr)) errorCallback(kSourceExports, __LINE__, hr, nullptr);
  if (!direct3D) d3d->Release();
  return hr;
}

}  // extern "C"
