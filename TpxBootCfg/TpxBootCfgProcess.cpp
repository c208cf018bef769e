/*
 * Fills the lists from what Direct3D reports and keeps the picked entries in the shared record.
 * Refresh runs a chain in which each list depends on the choices before it: adapter, device type,
 * colour format and filter, then size. Each step first reads the current selection into the
 * record, then refills the lists below it, so a change in one list restarts the chain at its own
 * step. BuildOptionList has to come before the first Refresh, because the hardware T&L check needs
 * the position it stores.
 */
#include "TpxBootCfg/TpxBootCfgProcess.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "TpxBootCfg/PartsD3D.h"
#include "dxerr/DxErr.h"

namespace tpxbootcfg {

// A derived class's content is already destroyed when this runs, so only the record may be touched
// here. The record must outlive the process.
CTpxBootCfgProcess::~CTpxBootCfgProcess() { FreeModes(); }

// Resetting the pointer and count makes a repeated call harmless, as happens when FillSizes has
// freed the array and the destructor follows. The modes pointer must be null or a valid array
// before the first call.
void CTpxBootCfgProcess::FreeModes() {
  delete[] record_->modes;
  record_->modes = nullptr;
  record_->modeCount = 0;
}

void CTpxBootCfgProcess::BuildOptionList() {
  content_->BeginOptions();
  record_->tnlIndex = -1;
  for (int i = 0; i < kOptionCount; ++i) {
    const SBootCfgOptionRow& row = kOptionRows[i];
    if (!(record_->offeredOptions & row.bit)) continue;
    // The slot follows the table row while the list position counts only offered rows, so the two
    // can differ: if row 0 is not offered, row 1 lands at position 0. That is why tnlIndex takes
    // the returned position and not i.
    record_->options[i] = SBootCfgOption{FALSE, row.bit, row.label};
    const INT position = content_->AddOption(&record_->options[i]);
    if (row.bit == BOOTCFG_OPTION_HW_TNL) record_->tnlIndex = position;
  }
  content_->EndOptions();
}

// The conditions fall through: a start at kStepDeviceType skips the first two blocks and runs the
// rest, and kStepSize just stores the selected size.
HRESULT CTpxBootCfgProcess::Refresh(int step) {
  if (step <= kStepWholeFill) {
    FillWindowModes();
    FillAdapters();
  }
  if (step <= kStepAdapter) {
    // Starts from the recorded adapter, which therefore survives when the list has no selection.
    // The range check keeps a bad index out of the later Direct3D calls.
    INT selected = INT(record_->adapter);
    content_->GetAdapter(&selected);
    if (selected >= 0 && UINT(selected) < record_->direct3D->GetAdapterCount())
      record_->adapter = UINT(selected);
    FillDeviceTypes();
  }
  if (step <= kStepDeviceType) {
    // Must follow FillDeviceTypes, which may have fallen back to another type; the capabilities
    // read next have to belong to the type really selected.
    content_->GetDeviceType(&record_->deviceType);
    D3DCAPS9 caps;
    ReadDeviceCaps(&caps);
    CheckHardwareTnL(caps);
    FillColorFormats();
    FillFilters(caps);
  }
  if (step <= kStepColorFormat) {
    // FillSizes enumerates modes for the recorded display format, so the selection is read first.
    content_->GetColorFormat(&record_->displayFormat, &record_->textureFormat);
    content_->GetFilter(&record_->textureFilter);
    const HRESULT hr = FillSizes();
    if (FAILED(hr)) return Report(*record_, kSourceProcess, hr);
  }
  StoreSelectedSize();
  return S_OK;
}

void CTpxBootCfgProcess::StoreSelectedSize() {
  INT selected = -1;
  content_->GetSize(&selected);
  // With no valid selection the record keeps its earlier width, height and refresh rate.
  if (selected < 0 || UINT(selected) >= record_->modeCount) return;
  const D3DDISPLAYMODE& mode = record_->modes[selected];
  record_->width = mode.Width;
  record_->height = mode.Height;
  record_->refreshRate = mode.RefreshRate;
}

void CTpxBootCfgProcess::FillWindowModes() {
  content_->BeginWindowModes();
  content_->AddWindowMode("フルスクリーン");
  content_->AddWindowMode("ウィンドウ");
  // The entries are added in the order of the flag's values: 0 is full screen and 1 is windowed.
  content_->SelectWindowMode(INT(record_->windowed));
}

void CTpxBootCfgProcess::FillAdapters() {
  IDirect3D9* d3d = record_->direct3D;
  content_->BeginAdapters();
  const UINT count = d3d->GetAdapterCount();
  for (UINT i = 0; i < count; ++i) {
    D3DADAPTER_IDENTIFIER9 identifier;
    std::memset(&identifier, 0, sizeof identifier);
    // An adapter whose identifier cannot be read is listed without a description.
    if (FAILED(d3d->GetAdapterIdentifier(i, 0, &identifier))) identifier.Description[0] = '\0';
    // Guarantees an end for the %s below even if the driver filled the whole field.
    identifier.Description[sizeof identifier.Description - 1] = '\0';
    // The label is cut to 511 bytes, as formatting into 512 bytes cuts it.
    char label[512 + 16];
    std::snprintf(label, sizeof label, "%u. %s", i + 1, identifier.Description);
    label[511] = '\0';
    content_->AddAdapter(label);
  }
  // The recorded adapter may no longer exist, for example 1 when a single adapter is left; the
  // first one is taken instead.
  if (record_->adapter >= count) record_->adapter = 0;
  content_->SelectAdapter(INT(record_->adapter));
}

void CTpxBootCfgProcess::FillDeviceTypes() {
  IDirect3D9* d3d = record_->direct3D;
  content_->BeginDeviceTypes();
  D3DCAPS9 caps;
  // The call serves as a probe: a type is listed if its capabilities can be read, and their
  // contents are not used here.
  const HRESULT hal = d3d->GetDeviceCaps(record_->adapter, D3DDEVTYPE_HAL, &caps);
  if (SUCCEEDED(hal)) content_->AddDeviceType(D3DDEVTYPE_HAL, "HAL");
  const HRESULT ref = d3d->GetDeviceCaps(record_->adapter, D3DDEVTYPE_REF, &caps);
  if (SUCCEEDED(ref))
    content_->AddDeviceType(D3DDEVTYPE_REF, "REF");
  else if (FAILED(hal))
    content_->ShowError(DXGetErrorStringA(ref));

  // Tries the recorded type, then HAL, then REF. If none is listed, found stays FALSE and is
  // passed on with the index, so the content knows the index means nothing.
  INT index = 0;
  BOOL found = content_->FindDeviceType(&index, record_->deviceType);
  if (!found) found = content_->FindDeviceType(&index, D3DDEVTYPE_HAL);
  if (!found) found = content_->FindDeviceType(&index, D3DDEVTYPE_REF);
  if (!found) content_->ShowError("デバイス・タイプ・エラー");
  content_->SelectDeviceType(found, index);
}

// A device whose capabilities cannot be read is treated as one without any: no
// hardware transform and lighting, no texture filter but "none".
void CTpxBootCfgProcess::ReadDeviceCaps(D3DCAPS9* caps) {
  if (FAILED(record_->direct3D->GetDeviceCaps(record_->adapter, record_->deviceType, caps)))
    std::memset(caps, 0, sizeof *caps);
}

void CTpxBootCfgProcess::CheckHardwareTnL(const D3DCAPS9& caps) {
  if (record_->tnlIndex == -1) return;
  BOOL disabled = FALSE;
  DWORD bit = BOOTCFG_OPTION_HW_TNL;
  content_->GetOption(&disabled, &bit, record_->tnlIndex);
  const BOOL lacking = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? FALSE : TRUE;
  // Acts only on a change, so a refresh that leaves the support as it was does not disturb the
  // player's tick or redraw the item.
  if (lacking == disabled) return;
  // An item enabled again stays unticked until the player ticks it.
  if (lacking) record_->flags &= ~bit;
  content_->SetOptionDisabled(lacking, record_->tnlIndex);
}

void CTpxBootCfgProcess::FillColorFormats() {
  IDirect3D9* d3d = record_->direct3D;
  const bool everyFormat = (record_->flags & BOOTCFG_FLAG_ALL_COLOR_FORMATS) != 0;
  content_->BeginColorFormats();
  DWORD usedGroups = 0;
  int listed = 0;
  for (const SBootCfgColorFormat& row : kColorFormats) {
    // Without the all-formats flag, one row per group is listed: after a row of group bit 1 is
    // added, later rows with that bit are skipped.
    if (!everyFormat && (usedGroups & row.group)) continue;
    if (d3d->GetAdapterModeCount(record_->adapter, row.displayFormat) == 0) continue;
    // A group is used once one of its rows is listed: the next row of the group is
    // still tried when the first has no modes.
    content_->AddColorFormat(&row);
    usedGroups |= row.group;
    ++listed;
  }
  INT index = 0;
  if (record_->displayFormat != D3DFMT_UNKNOWN)
    content_->FindColorFormat(&index, record_->displayFormat);
  // With no format listed, -1 selects nothing, and the record's formats then stay as they were.
  content_->SelectColorFormat(listed ? index : -1);
}

void CTpxBootCfgProcess::FillFilters(const D3DCAPS9& caps) {
  content_->BeginFilters();
  for (UINT value = 0; value < UINT(kFilterCount); ++value) {
    const SBootCfgFilter& row = kFilters[value];
    // A filter needs all of its capability bits, not just one. Its table index is stored as the
    // value, so the recorded filter keeps its meaning when rows are left out.
    if ((caps.TextureFilterCaps & row.caps) == row.caps) content_->AddFilter(row.label, value);
  }
  INT index = 0;
  content_->FindFilter(&index, record_->textureFilter);
  content_->SelectFilter(index);
}

// Counts the fitting modes in a first pass and stores them in a second. The array is allocated
// once at full size because the list keeps pointers into it, which moving the elements would
// break.
HRESULT CTpxBootCfgProcess::FillSizes() {
  IDirect3D9* d3d = record_->direct3D;
  const UINT adapter = record_->adapter;
  const D3DFORMAT format = record_->displayFormat;
  FreeModes();
  content_->BeginSizes();

  // Modes the driver fails to report are left out.
  auto qualifies = [&](UINT i, D3DDISPLAYMODE* mode) {
    return SUCCEEDED(d3d->EnumAdapterModes(adapter, format, i, mode)) &&
           mode->Width >= record_->minWidth && mode->Height >= record_->minHeight;
  };
  const UINT available = d3d->GetAdapterModeCount(adapter, format);
  UINT counted = 0;
  for (UINT i = 0; i < available; ++i) {
    D3DDISPLAYMODE mode;
    if (qualifies(i, &mode)) ++counted;
  }
  if (counted > 0) {
    record_->modes = new (std::nothrow) D3DDISPLAYMODE[counted];
    if (!record_->modes) return Report(*record_, kSourceProcess, E_OUTOFMEMORY);
  }
  // The bound on modeCount prevents writing past the array if more modes qualify now than in the
  // first pass.
  for (UINT i = 0; i < available && record_->modeCount < counted; ++i) {
    D3DDISPLAYMODE mode;
    if (!qualifies(i, &mode)) continue;
    const UINT position = record_->modeCount++;
    record_->modes[position] = mode;
    content_->AddSize(INT(position), &record_->modes[position]);
  }

  const D3DDISPLAYMODE* modes = record_->modes;
  const UINT count = record_->modeCount;
  INT selected = -1;
  SModeMatch match;
  // The previous size is tried only with a nonzero refresh rate, where an exact match beats the
  // best one. Otherwise, or if it is not found, the first preferred size is searched and then the
  // second, both with rate 0. If all fail, selected stays -1 and nothing is selected.
  if (record_->refreshRate != 0 &&
      (match = SearchMode(modes, count, record_->width, record_->height, record_->refreshRate))
          .Found()) {
    selected = match.exact >= 0 ? match.exact : match.best;
  } else if ((match = SearchMode(modes, count, record_->firstWidth, record_->firstHeight, 0))
                 .Found() ||
             (match = SearchMode(modes, count, record_->secondWidth, record_->secondHeight, 0))
                 .Found()) {
    selected = match.best;
  }
  content_->SelectSize(selected);
  return S_OK;
}

// The results are left in the record. Deleting the process also frees the mode array, so
// record->modes is null again on return.
HRESULT ChooseSilently(SBootCfgProcessParam* record) {
  CPrevious* process = new (std::nothrow) CPrevious(record);
  if (!process) return E_OUTOFMEMORY;
  process->BuildOptionList();
  const HRESULT hr = process->Refresh(kStepWholeFill);
  delete process;
  return hr;
}

}  // namespace tpxbootcfg
