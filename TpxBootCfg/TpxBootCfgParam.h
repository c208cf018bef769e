// The library's working record for one BootCfgDlg call, and its error reporting.
#pragma once

#include "TpxBootCfg/TpxBootCfg.h"

namespace tpxbootcfg {

// Source names the error callback receives.
inline constexpr char kSourceExports[] = "TpxBootCfg";
inline constexpr char kSourceProcess[] = "TpxBootCfgProcess";

// One item of the option list.
struct SBootCfgOption {
  BOOL disabled;  // drawn greyed; cannot be toggled
  DWORD bit;      // its mask in flags
  LPCSTR label;   // the text listed
};

inline constexpr int kOptionCount = 6;
inline constexpr size_t kCaptionSize = 1024;

struct SBootCfgProcessParam {
  BootCfgErrorCallback errorCallback;
  BootCfgSettingCallback settingCallback;
  LPARAM settingArgument;
  LPCSTR caption;  // captionText, or null when the caller gave no title
  INT tnlIndex;    // position of the hardware T&L item in the option list, or -1
  INT textHeight;  // height of the dialog font's text, for centring item texts
  // In the order ignore device capabilities, hardware T&L, mipmaps, vertex shader,
  // pixel shader, vertical sync.
  SBootCfgOption options[kOptionCount];
  HBITMAP bitmap;
  BOOL ownsDirect3D;
  IDirect3D9* direct3D;
  // The modes of the full-screen size list (owned; rebuilt by every fill of that list).
  D3DDISPLAYMODE* modes;
  UINT modeCount;
  DWORD offeredOptions;
  BOOL windowed;
  UINT adapter;
  D3DDEVTYPE deviceType;
  D3DFORMAT displayFormat;
  UINT textureFilter;
  UINT width;
  UINT height;
  UINT refreshRate;
  D3DFORMAT textureFormat;
  DWORD flags;
  UINT minWidth, minHeight;
  UINT firstWidth, firstHeight;
  UINT secondWidth, secondHeight;
  char captionText[kCaptionSize];
};

// The caption "起動設定／<title>" in captionText, cut to the buffer on a character
// boundary; caption points to it.
void FormatCaption(SBootCfgProcessParam* record, LPCSTR title);
// Copies the caller's record into the working record (the caption too, when the
// caller gave a title); the Direct3D object and the mode array are left alone.
void LoadRecord(SBootCfgProcessParam* record, const SBootCfgDlgParam& param);
// Writes the choices back into the caller's record for the results 1 and 2; a
// negative result or 3 (quit) leaves it as it was.
void StoreRecord(const SBootCfgProcessParam& record, INT result, SBootCfgDlgParam* param);

// Reports hr through the caller's error callback at the caller's source line, with
// no message, and returns what the callback returned.
inline HRESULT Report(const SBootCfgProcessParam& record, const char* source, HRESULT hr,
                      int line = __builtin_LINE()) {
  return record.errorCallback(source, line, hr, nullptr);
}

}  // namespace tpxbootcfg
