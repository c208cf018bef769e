/*
 * Keeps the lists of the silent choice in fixed arrays, with no window involved. For device types,
 * colours and filters, a Begin call empties the list and its selection, Add appends until the
 * array is full, Find turns a value into a position, Select stores that position and Get reads the
 * entry back. The counts decide which entries are valid. Options and colour rows are held by
 * pointer, so what they point to must outlive the list's use.
 */
#include <cstring>

#include "TpxBootCfg/PartsD3D.h"
#include "TpxBootCfg/TpxBootCfgContent.h"

namespace tpxbootcfg {

namespace {

// Valid positions are 0 to count - 1, so the -1 of a missing selection fails, as does any position
// in an empty list.
bool Within(INT index, UINT count) { return index >= 0 && UINT(index) < count; }

}  // namespace

// Old pointers stay in the array, but the count of 0 puts them out of reach.
void CTpxBootCfgContentPrevious::BeginOptions() { optionCount_ = 0; }

INT CTpxBootCfgContentPrevious::AddOption(SBootCfgOption* option) {
  if (optionCount_ >= options_.size()) return -1;
  options_[optionCount_] = option;
  return INT(optionCount_++);
}

void CTpxBootCfgContentPrevious::GetOption(BOOL* disabled, DWORD* bit, INT index) {
  if (!Within(index, optionCount_)) return;
  *disabled = options_[index]->disabled;
  *bit = options_[index]->bit;
}

// Writes through the stored pointer, so the change shows in the option object that was added.
void CTpxBootCfgContentPrevious::SetOptionDisabled(BOOL disabled, INT index) {
  if (Within(index, optionCount_)) options_[index]->disabled = disabled;
}

void CTpxBootCfgContentPrevious::BeginDeviceTypes() {
  deviceTypeCount_ = 0;
  deviceTypes_ = {};
  selectedDeviceType_ = -1;
}

// When nothing was found, index is ignored and the selection stays as it was, -1 after a Begin
// call.
void CTpxBootCfgContentPrevious::SelectDeviceType(BOOL found, INT index) {
  if (found) selectedDeviceType_ = index;
}

void CTpxBootCfgContentPrevious::AddDeviceType(D3DDEVTYPE type, LPCSTR label) {
  if (deviceTypeCount_ >= deviceTypes_.size()) return;
  DeviceTypeEntry& entry = deviceTypes_[deviceTypeCount_++];
  entry.type = type;
  // At most three characters are copied, so the fourth byte keeps the zero that clearing the
  // entries gave it and the label stays terminated.
  std::strncpy(entry.label, label, sizeof entry.label - 1);
}

BOOL CTpxBootCfgContentPrevious::FindDeviceType(INT* index, D3DDEVTYPE type) {
  for (UINT i = 0; i < deviceTypeCount_; ++i) {
    if (deviceTypes_[i].type == type) {
      *index = INT(i);
      return TRUE;
    }
  }
  return FALSE;
}

void CTpxBootCfgContentPrevious::GetDeviceType(D3DDEVTYPE* type) {
  if (Within(selectedDeviceType_, deviceTypeCount_)) *type = deviceTypes_[selectedDeviceType_].type;
}

void CTpxBootCfgContentPrevious::BeginColorFormats() {
  colorCount_ = 0;
  selectedColor_ = -1;
}

void CTpxBootCfgContentPrevious::SelectColorFormat(INT index) { selectedColor_ = index; }

void CTpxBootCfgContentPrevious::AddColorFormat(const SBootCfgColorFormat* entry) {
  if (colorCount_ >= colors_.size()) return;
  // The stored position equals the array index, which lets GetColorFormat use a found position
  // directly as a subscript.
  colors_[colorCount_] = {INT(colorCount_), entry};
  ++colorCount_;
}

void CTpxBootCfgContentPrevious::FindColorFormat(INT* index, D3DFORMAT displayFormat) {
  for (UINT i = 0; i < colorCount_; ++i) {
    if (colors_[i].second->displayFormat == displayFormat) {
      *index = colors_[i].first;
      return;
    }
  }
}

void CTpxBootCfgContentPrevious::GetColorFormat(D3DFORMAT* displayFormat,
                                                D3DFORMAT* textureFormat) {
  if (!Within(selectedColor_, colorCount_)) return;
  const SBootCfgColorFormat* entry = colors_[selectedColor_].second;
  *displayFormat = entry->displayFormat;
  *textureFormat = entry->textureFormat;
}

void CTpxBootCfgContentPrevious::BeginFilters() {
  filterCount_ = 0;
  selectedFilter_ = -1;
}

void CTpxBootCfgContentPrevious::SelectFilter(INT index) { selectedFilter_ = index; }

void CTpxBootCfgContentPrevious::AddFilter(LPCSTR, UINT value) {
  if (filterCount_ < filters_.size()) filters_[filterCount_++] = value;
}

void CTpxBootCfgContentPrevious::FindFilter(INT* index, UINT value) {
  // Testing before the decrement lets the unsigned counter reach entry 0 and stop. With 0, 1, 2, 4
  // listed and 3 wanted, 4 is passed over and index becomes 2.
  for (UINT i = filterCount_; i-- > 0;) {
    if (filters_[i] <= value) {
      *index = INT(i);
      return;
    }
  }
}

void CTpxBootCfgContentPrevious::GetFilter(UINT* value) {
  if (Within(selectedFilter_, filterCount_)) *value = filters_[selectedFilter_];
}

// No sizes are stored here, so the position is kept without a range check.
void CTpxBootCfgContentPrevious::SelectSize(INT index) { selectedSize_ = index; }

// Unlike the other getters this one always writes, giving -1 when no size was selected.
void CTpxBootCfgContentPrevious::GetSize(INT* index) { *index = selectedSize_; }

}  // namespace tpxbootcfg
