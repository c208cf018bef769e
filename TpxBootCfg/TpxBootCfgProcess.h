// The configuration process: turns what Direct3D reports about the machine into the
// lists of the boot configuration and picks in each list the entry that best matches
// the caller's previous choice. The dialog and the silent choice run the same steps,
// each through its own content.
#pragma once

#include "TpxBootCfg/TpxBootCfgContent.h"
#include "TpxBootCfg/TpxBootCfgParam.h"

namespace tpxbootcfg {

// Steps of Refresh: a change of adapter restarts at kStepAdapter, of device type at
// kStepDeviceType, of colour format at kStepColorFormat.
enum RefreshStep : int {
  kStepWholeFill = 0,
  kStepAdapter = 1,
  kStepDeviceType = 2,
  kStepColorFormat = 3,
  kStepSize = 4,
};

class CTpxBootCfgProcess {
 public:
  CTpxBootCfgProcess(const CTpxBootCfgProcess&) = delete;
  CTpxBootCfgProcess& operator=(const CTpxBootCfgProcess&) = delete;
  // Frees the record's mode array.
  virtual ~CTpxBootCfgProcess();

  // Fills the option list with the offered options (once).
  void BuildOptionList();
  // Runs the steps from step to the end; S_OK or the failure of a step.
  HRESULT Refresh(int step);
  // Width, height and refresh rate of the selected size into the record (kept when
  // no size is selected).
  void StoreSelectedSize();
  SBootCfgProcessParam* Record() const { return record_; }

 protected:
  CTpxBootCfgProcess(SBootCfgProcessParam* record, ITpxBootCfgContent* content)
      : record_(record), content_(content) {}

 private:
  void FillWindowModes();
  void FillAdapters();
  void FillDeviceTypes();
  void ReadDeviceCaps(D3DCAPS9* caps);
  void CheckHardwareTnL(const D3DCAPS9& caps);
  void FillColorFormats();
  void FillFilters(const D3DCAPS9& caps);
  HRESULT FillSizes();
  void FreeModes();

  SBootCfgProcessParam* record_;
  ITpxBootCfgContent* content_;
};

// The process of the silent choice, over in-memory lists.
class CPrevious final : public CTpxBootCfgProcess {
 public:
  explicit CPrevious(SBootCfgProcessParam* record) : CTpxBootCfgProcess(record, &content_) {}

 private:
  CTpxBootCfgContentPrevious content_;
};

// The process of the start-up dialog, over the dialog's controls.
class CBootCfgDlgInner final : public CTpxBootCfgProcess {
 public:
  CBootCfgDlgInner(SBootCfgProcessParam* record, HWND dialog)
      : CTpxBootCfgProcess(record, &content_), content_(dialog) {}

  ITpxBootCfgContent& Content() { return content_; }

 private:
  CTpxBootCfgContentWnd content_;
};

// The choice the dialog would pre-select, made without a window: S_OK or the failure.
// The window mode and the adapter stay as given (an adapter out of range becomes 0).
HRESULT ChooseSilently(SBootCfgProcessParam* record);

}  // namespace tpxbootcfg
