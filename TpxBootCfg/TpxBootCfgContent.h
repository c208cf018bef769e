// The seven lists the configuration process fills and reads (options, window or full
// screen, adapters, device types, colour formats, texture filters, full-screen sizes),
// behind one interface, so that the same steps drive the dialog's controls or plain
// in-memory lists for the silent choice.
//
// The read operations (Get*) leave their out values untouched when the list has no
// selection, except GetWindowMode and GetSize of a content that reports -1 then.
#pragma once

#include <array>
#include <utility>

#include "TpxBootCfg/TpxBootCfgParam.h"

namespace tpxbootcfg {

struct SBootCfgColorFormat;

class ITpxBootCfgContent {
 public:
  virtual void BeginOptions() = 0;
  virtual void EndOptions() = 0;
  virtual INT AddOption(SBootCfgOption* option) = 0;
  virtual void BeginWindowModes() = 0;
  virtual void SelectWindowMode(INT index) = 0;
  virtual void AddWindowMode(LPCSTR label) = 0;
  virtual void GetWindowMode(INT* index) = 0;
  virtual void BeginAdapters() = 0;
  virtual void SelectAdapter(INT index) = 0;
  virtual void AddAdapter(LPCSTR label) = 0;
  virtual void GetAdapter(INT* index) = 0;
  virtual void BeginDeviceTypes() = 0;
  virtual void SelectDeviceType(BOOL found, INT index) = 0;
  virtual void AddDeviceType(D3DDEVTYPE type, LPCSTR label) = 0;
  virtual BOOL FindDeviceType(INT* index, D3DDEVTYPE type) = 0;
  virtual void ShowError(LPCSTR message) = 0;
  virtual void GetDeviceType(D3DDEVTYPE* type) = 0;
  virtual void GetOption(BOOL* disabled, DWORD* bit, INT index) = 0;
  virtual void SetOptionDisabled(BOOL disabled, INT index) = 0;
  virtual void BeginColorFormats() = 0;
  virtual void SelectColorFormat(INT index) = 0;
  virtual void AddColorFormat(const SBootCfgColorFormat* entry) = 0;
  virtual void FindColorFormat(INT* index, D3DFORMAT displayFormat) = 0;
  virtual void GetColorFormat(D3DFORMAT* displayFormat, D3DFORMAT* textureFormat) = 0;
  virtual void BeginFilters() = 0;
  virtual void SelectFilter(INT index) = 0;
  virtual void AddFilter(LPCSTR label, UINT value) = 0;
  // The highest listed filter whose value is not greater than value (filters are
  // listed in ascending value); index untouched when there is none.
  virtual void FindFilter(INT* index, UINT value) = 0;
  virtual void GetFilter(UINT* value) = 0;
  virtual void BeginSizes() = 0;
  virtual void SelectSize(INT index) = 0;  // -1 clears the selection
  virtual void AddSize(INT index, const D3DDISPLAYMODE* mode) = 0;
  virtual void GetSize(INT* index) = 0;

 protected:
  ~ITpxBootCfgContent() = default;
};

// The lists of the silent choice: they start from the caller's previous values, keep
// no window modes or adapters (so the caller's window mode and adapter stay), and pick
// with the same rules as the dialog.
class CTpxBootCfgContentPrevious final : public ITpxBootCfgContent {
 public:
  void BeginOptions() override;
  void EndOptions() override {}
  INT AddOption(SBootCfgOption* option) override;
  void BeginWindowModes() override {}
  void SelectWindowMode(INT) override {}
  void AddWindowMode(LPCSTR) override {}
  void GetWindowMode(INT*) override {}
  void BeginAdapters() override {}
  void SelectAdapter(INT) override {}
  void AddAdapter(LPCSTR) override {}
  void GetAdapter(INT*) override {}
  void BeginDeviceTypes() override;
  void SelectDeviceType(BOOL found, INT index) override;
  void AddDeviceType(D3DDEVTYPE type, LPCSTR label) override;
  BOOL FindDeviceType(INT* index, D3DDEVTYPE type) override;
  void ShowError(LPCSTR) override {}
  void GetDeviceType(D3DDEVTYPE* type) override;
  void GetOption(BOOL* disabled, DWORD* bit, INT index) override;
  void SetOptionDisabled(BOOL disabled, INT index) override;
  void BeginColorFormats() override;
  void SelectColorFormat(INT index) override;
  void AddColorFormat(const SBootCfgColorFormat* entry) override;
  void FindColorFormat(INT* index, D3DFORMAT displayFormat) override;
  void GetColorFormat(D3DFORMAT* displayFormat, D3DFORMAT* textureFormat) override;
  void BeginFilters() override;
  void SelectFilter(INT index) override;
  void AddFilter(LPCSTR label, UINT value) override;
  void FindFilter(INT* index, UINT value) override;
  void GetFilter(UINT* value) override;
  void BeginSizes() override {}
  void SelectSize(INT index) override;
  void AddSize(INT, const D3DDISPLAYMODE*) override {}
  void GetSize(INT* index) override;

 private:
  struct DeviceTypeEntry {
    D3DDEVTYPE type;
    char label[4];
  };
  // The colour-format table has four rows, so four entries hold any list.
  static constexpr size_t kMaxColorFormats = 4;
  static constexpr size_t kMaxFilters = 6;

  UINT optionCount_ = 0;
  std::array<SBootCfgOption*, kOptionCount> options_{};
  UINT deviceTypeCount_ = 0;
  std::array<DeviceTypeEntry, 2> deviceTypes_{};
  INT selectedDeviceType_ = -1;
  // (position at insertion, entry)
  UINT colorCount_ = 0;
  std::array<std::pair<INT, const SBootCfgColorFormat*>, kMaxColorFormats> colors_{};
  UINT filterCount_ = 0;
  std::array<UINT, kMaxFilters> filters_{};
  INT selectedFilter_ = -1;
  INT selectedColor_ = -1;
  INT selectedSize_ = -1;
};

// The lists of the start-up dialog: its drop-down lists and its two owner-drawn list
// boxes (which keep only item data; the dialog draws them). Begin chooses the list
// the Select, Add and Find operations act on.
class CTpxBootCfgContentWnd final : public ITpxBootCfgContent {
 public:
  explicit CTpxBootCfgContentWnd(HWND dialog) : dialog_(dialog) {}

  void BeginOptions() override;
  void EndOptions() override {}
  INT AddOption(SBootCfgOption* option) override;
  void BeginWindowModes() override;
  void SelectWindowMode(INT index) override;
  void AddWindowMode(LPCSTR label) override;
  void GetWindowMode(INT* index) override;
  void BeginAdapters() override;
  void SelectAdapter(INT index) override;
  void AddAdapter(LPCSTR label) override;
  void GetAdapter(INT* index) override;
  void BeginDeviceTypes() override;
  void SelectDeviceType(BOOL found, INT index) override;
  void AddDeviceType(D3DDEVTYPE type, LPCSTR label) override;
  BOOL FindDeviceType(INT* index, D3DDEVTYPE type) override;
  void ShowError(LPCSTR) override {}
  void GetDeviceType(D3DDEVTYPE* type) override;
  void GetOption(BOOL* disabled, DWORD* bit, INT index) override;
  void SetOptionDisabled(BOOL disabled, INT index) override;
  void BeginColorFormats() override;
  void SelectColorFormat(INT index) override;
  void AddColorFormat(const SBootCfgColorFormat* entry) override;
  void FindColorFormat(INT* index, D3DFORMAT displayFormat) override;
  void GetColorFormat(D3DFORMAT* displayFormat, D3DFORMAT* textureFormat) override;
  void BeginFilters() override;
  void SelectFilter(INT index) override;
  void AddFilter(LPCSTR label, UINT value) override;
  void FindFilter(INT* index, UINT value) override;
  void GetFilter(UINT* value) override;
  void BeginSizes() override;
  void SelectSize(INT index) override;
  void AddSize(INT index, const D3DDISPLAYMODE* mode) override;
  void GetSize(INT* index) override;

 private:
  void Begin(int id, bool empty);
  // Index of the current list's selection in a list of the dialog (-1 when none).
  INT Selection(int id) const;
  LRESULT ItemData(int id, INT index) const;

  HWND dialog_;
  HWND current_ = nullptr;
  bool currentIsListBox_ = false;
};

}  // namespace tpxbootcfg
