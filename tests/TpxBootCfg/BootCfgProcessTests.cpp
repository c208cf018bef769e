// The configuration process over lists a test can read, as the dialog's controls
// would show them, on recording adapters and on a Direct3D object that fails some
// queries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "TpxBootCfg/BootCfgTestSupport.h"
#include "TpxBootCfg/PartsD3D.h"
#include "TpxBootCfg/TpxBootCfgProcess.h"

using namespace bootcfgtest;
using namespace tpxbootcfg;

namespace {

// Lists kept as a dialog keeps them: labels, item data and a selection per list.
class ListsContent final : public ITpxBootCfgContent {
 public:
  // One list box. The three vectors run in parallel: Add appends to each of them, so an index
  // means the same row in all three. A selection of -1 means none.
  struct List {
    std::vector<std::string> labels;
    std::vector<const void*> items;
    std::vector<UINT> values;
    INT selected = -1;
    // Assigning a fresh list drops the selection together with the rows, so an old index cannot
    // point into new content.
    void Clear() { *this = List{}; }
    void Add(std::string label, const void* item = nullptr, UINT value = 0) {
      labels.push_back(std::move(label));
      items.push_back(item);
      values.push_back(value);
    }
    // Tests set the selection by hand, so both ends are checked before a getter uses it as an
    // index.
    bool HasSelection() const { return selected >= 0 && size_t(selected) < labels.size(); }
  };
  List options, windowModes, adapters, deviceTypes, colors, filters, sizes;
  std::vector<std::string> errors;

  // The Begin calls choose the list that later Add and Select calls work on, whereas the Get calls
  // name their list because they may come at any later time. This one, like those for window modes
  // and adapters, does not clear the list, so a second fill would append; the other lists are
  // emptied by Begin.
  void BeginOptions() override { current_ = &options; }
  void EndOptions() override {}
  // The row keeps the caller's pointer, not a copy, and the returned row number is what GetOption
  // and SetOptionDisabled take later.
  INT AddOption(SBootCfgOption* option) override {
    options.Add(option->label, option);
    return INT(options.labels.size() - 1);
  }
  void BeginWindowModes() override { current_ = &windowModes; }
  void SelectWindowMode(INT index) override { current_->selected = index; }
  void AddWindowMode(LPCSTR label) override { current_->Add(label); }
  void GetWindowMode(INT* index) override { *index = windowModes.selected; }
  void BeginAdapters() override { current_ = &adapters; }
  void SelectAdapter(INT index) override { current_->selected = index; }
  void AddAdapter(LPCSTR label) override { current_->Add(label); }
  void GetAdapter(INT* index) override { *index = adapters.selected; }
  void BeginDeviceTypes() override { Begin(&deviceTypes); }
  // When the wanted type was not found the index means nothing; the list then keeps the -1 that
  // clearing gave it.
  void SelectDeviceType(BOOL found, INT index) override {
    if (found) current_->selected = index;
  }
  void AddDeviceType(D3DDEVTYPE type, LPCSTR label) override {
    current_->Add(label, nullptr, type);
  }
  // Without a match the index is left as it was and only the FALSE result tells the caller.
  BOOL FindDeviceType(INT* index, D3DDEVTYPE type) override {
    for (size_t i = 0; i < current_->values.size(); ++i)
      if (current_->values[i] == UINT(type)) return *index = INT(i), TRUE;
    return FALSE;
  }
  void ShowError(LPCSTR message) override { errors.push_back(message); }
  // Without a selection the caller's value stays as it is; GetColorFormat and GetFilter follow the
  // same rule.
  void GetDeviceType(D3DDEVTYPE* type) override {
    if (deviceTypes.HasSelection()) *type = D3DDEVTYPE(deviceTypes.values[deviceTypes.selected]);
  }
  void GetOption(BOOL* disabled, DWORD* bit, INT index) override {
    // at() throws for an index outside the list, a negative one included since it converts to a
    // huge unsigned value, so a wrong row number fails the test at once.
    const auto* option = static_cast<const SBootCfgOption*>(options.items.at(index));
    *disabled = option->disabled;
    *bit = option->bit;
  }
  void SetOptionDisabled(BOOL disabled, INT index) override {
    // Casting the const away is allowed because AddOption received a pointer to a non-const
    // option. The write lands in the option that was passed there, so its owner sees the change.
    const_cast<SBootCfgOption*>(static_cast<const SBootCfgOption*>(options.items.at(index)))
        ->disabled = disabled;
  }
  void BeginColorFormats() override { Begin(&colors); }
  void SelectColorFormat(INT index) override { current_->selected = index; }
  void AddColorFormat(const SBootCfgColorFormat* entry) override {
    // The row points to the entry itself, which has to outlive it: FindColorFormat and
    // GetColorFormat read the formats from there.
    current_->Add(entry->label, entry);
  }
  void FindColorFormat(INT* index, D3DFORMAT format) override {
    // Only the display format is compared and the first match wins; when none matches, the
    // caller's index stays.
    for (size_t i = 0; i < colors.items.size(); ++i)
      if (static_cast<const SBootCfgColorFormat*>(colors.items[i])->displayFormat == format) {
        *index = INT(i);
        return;
      }
  }
  void GetColorFormat(D3DFORMAT* display, D3DFORMAT* texture) override {
    if (!colors.HasSelection()) return;
    const auto* entry = static_cast<const SBootCfgColorFormat*>(colors.items[colors.selected]);
    *display = entry->displayFormat;
    *texture = entry->textureFormat;
  }
  void BeginFilters() override { Begin(&filters); }
  void SelectFilter(INT index) override { current_->selected = index; }
  void AddFilter(LPCSTR label, UINT value) override { current_->Add(label, nullptr, value); }
  void FindFilter(INT* index, UINT value) override {
    // Going backwards finds the last row whose value does not exceed the wanted one. With rows
    // valued 0, 1 and 2, a wanted 3 gives row 2, the nearest lower filter. Testing i before
    // decrementing it lets the unsigned counter stop at 0 without wrapping.
    for (size_t i = filters.values.size(); i-- > 0;)
      if (filters.values[i] <= value) {
        *index = INT(i);
        return;
      }
  }
  void GetFilter(UINT* value) override {
    if (filters.HasSelection()) *value = filters.values[filters.selected];
  }
  void BeginSizes() override { Begin(&sizes); }
  void SelectSize(INT index) override { current_->selected = index; }
  void AddSize(INT, const D3DDISPLAYMODE* mode) override {
    char label[64];
    // Width and height are padded to four digits and the rate to three: 1280x720 at 60 Hz becomes
    // "1280 * 0720 : 060Hz", the text the tests compare.
    std::snprintf(label, sizeof label, "%04u * %04u : %03uHz", mode->Width, mode->Height,
                  mode->RefreshRate);
    current_->Add(label, mode);
  }
  void GetSize(INT* index) override { *index = sizes.selected; }

 private:
  void Begin(List* list) {
    list->Clear();
    current_ = list;
  }
  // Null until the first Begin call, so a list has to be begun before anything is added to it or
  // selected in it.
  List* current_ = nullptr;
};

// Adds nothing to the process but a public constructor. Record and lists are handed over by
// pointer, so a test can change a selection between two calls and the process sees it.
class ProcessOnLists final : public CTpxBootCfgProcess {
 public:
  ProcessOnLists(SBootCfgProcessParam* record, ListsContent* content)
      : CTpxBootCfgProcess(record, content) {}
};

// Forwards to a recording object, failing the identifier of some adapters and some
// entries of the mode enumeration.
class FailingDirect3D final : public IDirect3D9 {
 public:
  // The first set holds adapter numbers, the second mode indices, which fail on every adapter and
  // in every format alike. The inner object is borrowed without a reference and must outlive this
  // one.
  FailingDirect3D(IDirect3D9* inner, std::set<UINT> badIdentifiers, std::set<UINT> badModes)
      : inner_(inner), badIdentifiers_(std::move(badIdentifiers)), badModes_(std::move(badModes)) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The object lives on the test's stack, so the count is a constant and Release never deletes
  // anything.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  UINT GetAdapterCount() override { return inner_->GetAdapterCount(); }
  HRESULT GetAdapterIdentifier(UINT a, DWORD f, D3DADAPTER_IDENTIFIER9* id) override {
    // Filling the structure with 'x' also leaves the description without a terminator, so a caller
    // that ignores the result would list visible rubbish.
    if (badIdentifiers_.count(a)) {
      std::memset(id, 'x', sizeof *id);  // what a failed call leaves is not to be read
      return D3DERR_INVALIDCALL;
    }
    return inner_->GetAdapterIdentifier(a, f, id);
  }
  UINT GetAdapterModeCount(UINT a, D3DFORMAT f) override {
    return inner_->GetAdapterModeCount(a, f);
  }
  HRESULT EnumAdapterModes(UINT a, D3DFORMAT f, UINT m, D3DDISPLAYMODE* mode) override {
    // The failed call still leaves a plausible mode, large enough to be listed. A caller that
    // ignores the result would show a "1024 * 0768 : 099Hz" row, a rate that no adapter here
    // offers.
    if (badModes_.count(m)) {
      *mode = Mode(1024, 768, 99);
      return D3DERR_INVALIDCALL;
    }
    return inner_->EnumAdapterModes(a, f, m, mode);
  }
  HRESULT GetAdapterDisplayMode(UINT a, D3DDISPLAYMODE* m) override {
    // On failure the mode is left untouched; the flag can be switched on at any time after
    // construction.
    return failDisplayMode ? D3DERR_NOTAVAILABLE : inner_->GetAdapterDisplayMode(a, m);
  }
  HRESULT CheckDeviceType(UINT a, D3DDEVTYPE t, D3DFORMAT d, D3DFORMAT b, BOOL w) override {
    return inner_->CheckDeviceType(a, t, d, b, w);
  }
  HRESULT CheckDeviceFormat(UINT a, D3DDEVTYPE t, D3DFORMAT af, DWORD u, D3DRESOURCETYPE r,
                            D3DFORMAT c) override {
    return inner_->CheckDeviceFormat(a, t, af, u, r, c);
  }
  HRESULT CheckDeviceMultiSampleType(UINT a, D3DDEVTYPE t, D3DFORMAT s, BOOL w,
                                     D3DMULTISAMPLE_TYPE m, DWORD* q) override {
    return inner_->CheckDeviceMultiSampleType(a, t, s, w, m, q);
  }
  HRESULT CheckDepthStencilMatch(UINT a, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT r,
                                 D3DFORMAT d) override {
    return inner_->CheckDepthStencilMatch(a, t, af, r, d);
  }
  HRESULT CheckDeviceFormatConversion(UINT a, D3DDEVTYPE t, D3DFORMAT s, D3DFORMAT d) override {
    return inner_->CheckDeviceFormatConversion(a, t, s, d);
  }
  HRESULT GetDeviceCaps(UINT a, D3DDEVTYPE t, D3DCAPS9* c) override {
    return inner_->GetDeviceCaps(a, t, c);
  }
  HMONITOR GetAdapterMonitor(UINT a) override { return inner_->GetAdapterMonitor(a); }
  bool failDisplayMode = false;
  HRESULT CreateDevice(UINT a, D3DDEVTYPE t, HWND w, DWORD b, D3DPRESENT_PARAMETERS* p,
                       IDirect3DDevice9** d) override {
    return inner_->CreateDevice(a, t, w, b, p, d);
  }

 private:
  IDirect3D9* inner_;
  std::set<UINT> badIdentifiers_;
  std::set<UINT> badModes_;
};

// A working record as BootCfgDlg makes it from the game's request.
struct Session {
  explicit Session(IDirect3D9* d3d) : request(d3d) {
    // Hardware T&L starts ticked, so a test that later finds the bit clear knows that the process
    // cleared it.
    request.param.flags = BOOTCFG_OPTION_HW_TNL;
    LoadRecord(&record, request.param);
    record.direct3D = d3d;
  }
  Request request;
  SBootCfgProcessParam record{};
  ListsContent lists;
};

TEST(BootCfgProcess, FillsEveryListAndSelectsThePreviousChoice) {
  // The second adapter differs from the first in its device types and its modes, so lists filled
  // from the wrong adapter would not match. One of its modes is 16 bit, which gives the colour
  // list a second row.
  D3D9RecordingAdapter second = Adapter(
      {Mode(1024, 768, 60), Mode(1024, 768, 75, D3DFMT_R5G6B5), Mode(1280, 720, 60)}, "Second");
  second.ref = true;
  Machine machine({Adapter({Mode(1024, 768, 60)}, "First"), second});
  Session s(machine.d3d());
  // The previous choice is deliberately not the first row of the adapter, device type and size
  // lists, so a process that merely selects row 0 fails.
  s.record.adapter = 1;
  s.record.deviceType = D3DDEVTYPE_REF;
  s.record.width = 1280;
  s.record.height = 720;
  s.record.refreshRate = 60;
  ProcessOnLists process(&s.record, &s.lists);
  // The options are built before the first Refresh: this step notes the row of the T&L item in
  // tnlIndex, and Refresh needs it to enable or disable that item.
  process.BuildOptionList();
  ASSERT_EQ(process.Refresh(kStepWholeFill), S_OK);

  EXPECT_EQ(s.lists.options.labels, std::vector<std::string>{"ハードウェア　Ｔ＆Ｌ"});
  EXPECT_EQ(s.record.tnlIndex, 0);
  EXPECT_EQ(s.lists.windowModes.labels, (std::vector<std::string>{"フルスクリーン", "ウィンドウ"}));
  EXPECT_EQ(s.lists.windowModes.selected, 1);
  EXPECT_EQ(s.lists.adapters.labels, (std::vector<std::string>{"1. First", "2. Second"}));
  EXPECT_EQ(s.lists.adapters.selected, 1);
  EXPECT_EQ(s.lists.deviceTypes.labels, (std::vector<std::string>{"HAL", "REF"}));
  EXPECT_EQ(s.lists.deviceTypes.selected, 1);
  // A label names the texture format first and the display format second, as the record's two
  // fields show after row 1 is chosen below.
  EXPECT_EQ(s.lists.colors.labels,
            (std::vector<std::string>{"32 bit (A8R8G8B8) / 32 bit (X8R8G8B8)",
                                      "16 bit (A4R4G4B4) / 16 bit (R5G6B5)"}));
  EXPECT_EQ(s.lists.colors.selected, 0);
  EXPECT_EQ(s.lists.filters.labels,
            (std::vector<std::string>{"なし", "点", "バイリニア", "異方性"}));
  EXPECT_EQ(s.lists.filters.selected, 2);
  // The 1024x768 mode at 75 Hz is missing because it is an R5G6B5 mode and the 32-bit row is
  // selected.
  EXPECT_EQ(s.lists.sizes.labels,
            (std::vector<std::string>{"1024 * 0768 : 060Hz", "1280 * 0720 : 060Hz"}));
  EXPECT_EQ(s.lists.sizes.selected, 1);
  EXPECT_TRUE(s.lists.errors.empty());

  // Another colour format refills the sizes only.
  s.lists.colors.selected = 1;
  // The selection was moved as a user would move it, and Refresh reads it from the list. The
  // former 1280x720 does not exist in 16 bit, so the record must move to the only size left,
  // 1024x768 at 75 Hz.
  ASSERT_EQ(process.Refresh(kStepColorFormat), S_OK);
  EXPECT_EQ(s.record.displayFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(s.record.textureFormat, D3DFMT_A4R4G4B4);
  EXPECT_EQ(s.lists.sizes.labels, std::vector<std::string>{"1024 * 0768 : 075Hz"});
  EXPECT_EQ(s.record.width, 1024u);
  EXPECT_EQ(s.record.refreshRate, 75u);
  EXPECT_EQ(s.record.modeCount, 1u);
}

TEST(BootCfgProcess, ListsLargeEnoughSizesInDriverOrderEachRateApart) {
  // Five of these eight modes stay. 800x600, 1024x575 and 1023x768 fall short, while 1024x576 just
  // passes, so both limits are inclusive. The rows are neither sorted nor merged: 1024x576 at 75
  // Hz is given twice and listed twice.
  Machine machine({Adapter({Mode(1280, 720, 60), Mode(800, 600, 60), Mode(1024, 576, 75),
                            Mode(1024, 575, 60), Mode(1023, 768, 60), Mode(1024, 576, 60),
                            Mode(1920, 1080, 60), Mode(1024, 576, 75)})});
  Session s(machine.d3d());
  ProcessOnLists process(&s.record, &s.lists);
  process.BuildOptionList();
  ASSERT_EQ(process.Refresh(kStepWholeFill), S_OK);
  EXPECT_EQ(
      s.lists.sizes.labels,
      (std::vector<std::string>{"1280 * 0720 : 060Hz", "1024 * 0576 : 075Hz", "1024 * 0576 : 060Hz",
                                "1920 * 1080 : 060Hz", "1024 * 0576 : 075Hz"}));
  // Rows 1 and 4 have the same size at 75 Hz, so the rate has to take part in the search.
  EXPECT_EQ(s.lists.sizes.selected, 2);  // 1024x576 at 60 Hz, as before

  // The selected size is what StoreSelectedSize keeps; no selection keeps the record.
  s.lists.sizes.selected = 3;
  process.StoreSelectedSize();
  EXPECT_EQ(s.record.width, 1920u);
  s.lists.sizes.selected = -1;
  process.StoreSelectedSize();
  EXPECT_EQ(s.record.width, 1920u);
}

TEST(BootCfgProcess, SkipsWhatTheDriverFailsToReport) {
  D3D9RecordingAdapter modes =
      Adapter({Mode(1024, 768, 60), Mode(1280, 720, 60), Mode(1280, 720, 75), Mode(1024, 768, 75)});
  Machine sized({modes, Adapter({}, "Other")});
  // Adapter 1 gets no identifier, and the modes with index 1 and 3 fail. Of adapter 0's four
  // modes, index 0 and 2 remain: 1024x768 at 60 Hz and 1280x720 at 75 Hz.
  FailingDirect3D failing(sized.d3d(), {1}, {1, 3});
  // The session is given the wrapper, not the machine's object, so that the process's queries pass
  // through the failures.
  Session s(&failing);
  ProcessOnLists process(&s.record, &s.lists);
  process.BuildOptionList();
  ASSERT_EQ(process.Refresh(kStepWholeFill), S_OK);
  // An adapter whose identifier cannot be read is listed without description.
  EXPECT_EQ(s.lists.adapters.labels, (std::vector<std::string>{"1. Fake Adapter", "2. "}));
  // Modes 1 and 3 could not be read: left out, never stored from the failed call.
  EXPECT_EQ(s.lists.sizes.labels,
            (std::vector<std::string>{"1024 * 0768 : 060Hz", "1280 * 0720 : 075Hz"}));
  EXPECT_EQ(s.record.modeCount, 2u);
}

TEST(BootCfgProcess, DisablesTheTnLItemOnADeviceWithoutItAndReenablesItUnticked) {
  D3D9RecordingAdapter without = Adapter({Mode(1024, 768, 60)}, "Without");
  without.hardwareTnL = false;
  Machine machine({without, Adapter({Mode(1024, 768, 60)}, "With")});
  Session s(machine.d3d());
  // Six bits are set and six options appear. T&L then sits in row 1 instead of row 0, so the
  // process has to go by tnlIndex to disable the right item.
  s.record.offeredOptions = 0x3F;
  ProcessOnLists process(&s.record, &s.lists);
  process.BuildOptionList();
  EXPECT_EQ(s.lists.options.labels,
            (std::vector<std::string>{"デバイス能力を無視", "ハードウェア　Ｔ＆Ｌ", "ミップマップ",
                                      "バーテックス・シェーダ", "ピクセル・シェーダ", "垂直同期"}));
  ASSERT_EQ(s.record.tnlIndex, 1);
  // A reference into the record, whose options the list rows point to, so it shows each later
  // change without being read again.
  const SBootCfgOption& tnl = s.record.options[1];

  ASSERT_EQ(process.Refresh(kStepWholeFill), S_OK);
  EXPECT_TRUE(tnl.disabled);
  // Disabling the item is not enough: its bit was set when the session began and must be cleared
  // as well, or the game would be told to use what the device lacks.
  EXPECT_EQ(s.record.flags & BOOTCFG_OPTION_HW_TNL, 0u);

  // The second adapter does have hardware T&L; refreshing from the adapter step reads this
  // selection and checks the device again.
  s.lists.adapters.selected = 1;
  ASSERT_EQ(process.Refresh(kStepAdapter), S_OK);
  EXPECT_EQ(s.record.adapter, 1u);
  EXPECT_FALSE(tnl.disabled);
  EXPECT_EQ(s.record.flags & BOOTCFG_OPTION_HW_TNL, 0u);  // stays unticked
}

TEST(BootCfgProcess, ShowsAnErrorWhenTheAdapterHasNoDeviceType) {
  D3D9RecordingAdapter none = Adapter({Mode(1024, 768, 60)});
  none.hal = false;
  Machine machine({none});
  Session s(machine.d3d());
  ProcessOnLists process(&s.record, &s.lists);
  process.BuildOptionList();
  // A missing device type is reported through ShowError while Refresh still succeeds, so callers
  // cannot learn of it from the result.
  ASSERT_EQ(process.Refresh(kStepWholeFill), S_OK);
  EXPECT_TRUE(s.lists.deviceTypes.labels.empty());
  EXPECT_FALSE(s.lists.deviceTypes.HasSelection());
  // Two messages are expected in all, and only the text of the second is compared.
  ASSERT_EQ(s.lists.errors.size(), 2u);
  EXPECT_EQ(s.lists.errors[1], "デバイス・タイプ・エラー");
  // Without readable capabilities: no hardware T&L and no filter but "none".
  EXPECT_EQ(s.lists.filters.labels, std::vector<std::string>{"なし"});
  // The filter asked for is not listed, so FindFilter falls back to the one row with value 0 and
  // the record takes that value.
  EXPECT_EQ(s.record.textureFilter, 0u);
  EXPECT_EQ(s.record.flags & BOOTCFG_OPTION_HW_TNL, 0u);
}

TEST(BootCfgLibrary, PassesUpAFailedDisplayModeQuery) {
  Machine machine({Adapter({Mode(1024, 768, 60)})});
  // Both sets are empty, so identifiers and modes are forwarded normally and the display mode
  // query alone fails.
  FailingDirect3D failing(machine.d3d(), {}, {});
  failing.failDisplayMode = true;
  Reports().clear();
  D3DDISPLAYMODE mode{};
  // The driver's own error code has to come back unchanged, and the same code has to reach the
  // callback exactly once.
  EXPECT_EQ(BootCfgDlg_GetAdapterDisplayMode(&mode, &RecordError, &failing), D3DERR_NOTAVAILABLE);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].source, "TpxBootCfg");
  EXPECT_EQ(Reports()[0].hr, D3DERR_NOTAVAILABLE);
  EXPECT_TRUE(Reports()[0].nullFormat);
}

}  // namespace
