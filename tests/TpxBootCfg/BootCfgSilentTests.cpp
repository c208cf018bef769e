// The silent choice through BootCfgDlg on described recording adapters: what comes
// back is what the dialog would have pre-selected.
#include <gtest/gtest.h>

#include "TpxBootCfg/BootCfgTestSupport.h"

using namespace bootcfgtest;

namespace {

// Each adapter lists a single size, so the width that comes back tells which adapter was used:
// 1024 for index 0, 1280 for index 1. With two adapters, index 2 is the first one out of range and
// becomes 0. 0xFFFFFFFF must do the same, which a signed comparison with the count would miss by
// reading it as -1.
TEST(SilentChoice, KeepsWindowModeAndAdapterAndResetsAnAdapterOutOfRange) {
  struct Case {
    UINT adapter;
    BOOL windowed;
    UINT chosenAdapter;
    UINT chosenWidth;
  } cases[] = {
      {1, FALSE, 1, 1280},
      {1, TRUE, 1, 1280},
      {2, FALSE, 0, 1024},
      {0xFFFFFFFF, TRUE, 0, 1024},
  };
  // Neither adapter lists the request's 1024x576, so both sizes are reached through the fallbacks,
  // 1024x768 first and 1280x720 second.
  Machine machine({Adapter({Mode(1024, 768, 60)}), Adapter({Mode(1280, 720, 60)})});
  for (const Case& c : cases) {
    Request request(machine.d3d());
    request.param.adapter = c.adapter;
    request.param.windowed = c.windowed;
    EXPECT_EQ(request.Run(), BOOTCFG_RESULT_START);
    EXPECT_EQ(request.param.adapter, c.chosenAdapter) << c.adapter;
    EXPECT_EQ(request.param.windowed, c.windowed) << c.adapter;
    EXPECT_EQ(request.mode.Width, c.chosenWidth) << c.adapter;
  }
}

// The previous type wins while the adapter supports it. Otherwise the first supported type in the
// order HAL, REF is taken: type 7 matches neither and becomes HAL, and REF on an adapter with HAL
// alone becomes HAL too.
TEST(SilentChoice, PrefersThePreviousDeviceTypeThenHalThenRef) {
  struct Case {
    bool hal, ref;
    D3DDEVTYPE previous, chosen;
  } cases[] = {
      {true, true, D3DDEVTYPE_REF, D3DDEVTYPE_REF},
      {true, true, D3DDEVTYPE_HAL, D3DDEVTYPE_HAL},
      {true, true, D3DDEVTYPE(7), D3DDEVTYPE_HAL},
      {true, false, D3DDEVTYPE_REF, D3DDEVTYPE_HAL},
      {false, true, D3DDEVTYPE_HAL, D3DDEVTYPE_REF},
      // No device at all: the list stays without selection and the previous type is kept.
      {false, false, D3DDEVTYPE_REF, D3DDEVTYPE_REF},
  };
  for (const Case& c : cases) {
    D3D9RecordingAdapter adapter = Adapter({Mode(1024, 768, 60)});
    adapter.hal = c.hal;
    adapter.ref = c.ref;
    // What the adapter supports is part of its description, so each row builds its own Machine
    // after hal and ref are set.
    Machine machine({adapter});
    Request request(machine.d3d());
    request.param.deviceType = c.previous;
    EXPECT_EQ(request.Run(), BOOTCFG_RESULT_START);
    EXPECT_EQ(request.param.deviceType, c.chosen) << c.hal << c.ref << c.previous;
  }
}

TEST(SilentChoice, UnticksHardwareTnLOnlyWhenItsItemIsOfferedAndTheDeviceLacksIt) {
  // These bits must come back as they went in. BOOTCFG_FLAG_SILENT has to be among them because
  // the whole flag word is overwritten below, and without it the dialog would open.
  const DWORD passThrough = BOOTCFG_FLAG_SILENT | BOOTCFG_FLAG_ALL_COLOR_FORMATS |
                            BOOTCFG_FLAG_DONT_SHOW_AGAIN | BOOTCFG_OPTION_VSYNC | 0x40;
  // The value 4 in the offered options brings up the T&L item. 0x3F contains it but not
  // 0x10000000, so the unticking does not depend on that higher bit.
  struct Case {
    DWORD offered;
    bool deviceHasTnL;
    bool ticked;
  } cases[] = {
      {0x10000004, false, false},
      {0x10000004, true, true},
      {0x3F, false, false},
      {0x10000000, false, true},  // no T&L item: its bit is not looked at
  };
  for (const Case& c : cases) {
    D3D9RecordingAdapter adapter = Adapter({Mode(1024, 768, 60)});
    adapter.hardwareTnL = c.deviceHasTnL;
    Machine machine({adapter});
    Request request(machine.d3d());
    request.param.offeredOptions = c.offered;
    request.param.flags = passThrough | BOOTCFG_OPTION_HW_TNL;
    EXPECT_EQ(request.Run(), BOOTCFG_RESULT_START);
    // Comparing the whole word catches a change to another flag as well as to the T&L bit.
    EXPECT_EQ(request.param.flags, passThrough | (c.ticked ? BOOTCFG_OPTION_HW_TNL : 0u))
        << std::hex << c.offered << " " << c.deviceHasTnL;
  }
}

// X8R8G8B8 and R8G8B8 form one group, R5G6B5 and X1R5G5B5 the other. A previous X1R5G5B5 hidden
// behind R5G6B5 does not move to its neighbour: no listed entry matches it, so the first entry,
// X8R8G8B8, is taken. The texture format follows the chosen entry, not the previous display
// format.
TEST(SilentChoice, ListsOneColourFormatPerGroupUnlessEveryFormatIsAskedFor) {
  const D3DFORMAT X8 = D3DFMT_X8R8G8B8, R8 = D3DFMT_R8G8B8, R565 = D3DFMT_R5G6B5,
                  X555 = D3DFMT_X1R5G5B5;
  struct Case {
    std::vector<D3DFORMAT> available;
    bool everyFormat;
    D3DFORMAT previous;
    D3DFORMAT display, texture;
  } cases[] = {
      {{X8, R8, R565}, false, D3DFMT_UNKNOWN, X8, D3DFMT_A8R8G8B8},
      {{X8, R8}, false, R8, X8, D3DFMT_A8R8G8B8},
      {{X8, R8}, true, R8, R8, D3DFMT_A8R8G8B8},
      {{X8, R565}, false, R565, R565, D3DFMT_A4R4G4B4},
      {{X8, R565, X555}, false, X555, X8, D3DFMT_A8R8G8B8},
      {{X8, R565, X555}, true, X555, X555, D3DFMT_A4R4G4B4},
      // A group whose first row has no modes is still listed by its next row.
      {{R8, X555}, false, D3DFMT_UNKNOWN, R8, D3DFMT_A8R8G8B8},
      {{R8, X555}, false, X555, X555, D3DFMT_A4R4G4B4},
  };
  for (const Case& c : cases) {
    std::vector<D3DDISPLAYMODE> modes;
    // Each format gets the same single size, so the rows differ in nothing but the formats on
    // offer.
    for (D3DFORMAT format : c.available) modes.push_back(Mode(1024, 768, 60, format));
    Machine machine({Adapter(modes)});
    Request request(machine.d3d());
    request.mode.Format = c.previous;
    // Starting from UNKNOWN shows that the run writes the texture format; the constructor's
    // A8R8G8B8 would hide a missing write in half of the rows.
    request.param.textureFormat = D3DFMT_UNKNOWN;
    if (c.everyFormat) request.param.flags |= BOOTCFG_FLAG_ALL_COLOR_FORMATS;
    EXPECT_EQ(request.Run(), BOOTCFG_RESULT_START);
    EXPECT_EQ(request.mode.Format, c.display) << c.previous << " " << c.everyFormat;
    EXPECT_EQ(request.param.textureFormat, c.texture) << c.previous << " " << c.everyFormat;
    EXPECT_EQ(request.mode.Width, 1024u);
    EXPECT_EQ(request.mode.Height, 768u);
  }
}

// With no modes there is neither a colour nor a size to select, yet the run still reports a start.
// The values put in differ from the constructor's 1024x576 at 60 Hz with X8R8G8B8 and A8R8G8B8, so
// keeping them can be told from a reset.
TEST(SilentChoice, KeepsThePreviousFormatAndSizeWhenTheAdapterListsNoMode) {
  Machine machine({Adapter({})});
  Request request(machine.d3d());
  request.mode = Mode(1280, 720, 75, D3DFMT_R5G6B5);
  request.param.textureFormat = D3DFMT_A4R4G4B4;
  EXPECT_EQ(request.Run(), BOOTCFG_RESULT_START);
  EXPECT_EQ(request.mode.Format, D3DFMT_R5G6B5);
  EXPECT_EQ(request.param.textureFormat, D3DFMT_A4R4G4B4);
  EXPECT_EQ(request.mode.Width, 1280u);
  EXPECT_EQ(request.mode.Height, 720u);
  EXPECT_EQ(request.mode.RefreshRate, 75u);
}

// The previous filter is an upper limit, not an index that has to exist. With
// KP_D3D9_TEXTURE_FILTER_CAPS, 5 passes over the unsupported 4 and ends at 3, and 0x7FFFFFFF also
// gives 3. A low choice is not raised: 0 stays 0 even when every level is supported.
TEST(SilentChoice, TakesTheBestSupportedFilterNotAboveThePreviousOne) {
  const DWORD point = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
  const DWORD linear = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
  // The named caps reach level 3; the two quad pairs are added to make levels 4 and 5 available.
  const DWORD every = KP_D3D9_TEXTURE_FILTER_CAPS | D3DPTFILTERCAPS_MINFPYRAMIDALQUAD |
                      D3DPTFILTERCAPS_MAGFPYRAMIDALQUAD | D3DPTFILTERCAPS_MINFGAUSSIANQUAD |
                      D3DPTFILTERCAPS_MAGFGAUSSIANQUAD;
  struct Case {
    DWORD caps;
    UINT previous, chosen;
  } cases[] = {
      {every, 5, 5},
      {every, 4, 4},
      {KP_D3D9_TEXTURE_FILTER_CAPS, 3, 3},
      {KP_D3D9_TEXTURE_FILTER_CAPS, 5, 3},
      {KP_D3D9_TEXTURE_FILTER_CAPS, 0x7FFFFFFF, 3},
      {point | linear, 3, 2},
      {point, 2, 1},
      {point | D3DPTFILTERCAPS_MINFLINEAR, 2, 1},  // both halves are needed
      {0, 4, 0},
      {every, 0, 0},
  };
  for (const Case& c : cases) {
    D3D9RecordingAdapter adapter = Adapter({Mode(1024, 768, 60)});
    adapter.textureFilterCaps = c.caps;
    Machine machine({adapter});
    Request request(machine.d3d());
    request.param.textureFilter = c.previous;
    EXPECT_EQ(request.Run(), BOOTCFG_RESULT_START);
    EXPECT_EQ(request.param.textureFilter, c.chosen) << std::hex << c.caps << " " << c.previous;
  }
}

// The exact previous mode comes first, then the highest rate of the same size, then the fallbacks
// 1024x768 and 1280x720 set by Request. For 1280x720 at 70 Hz the list has 60 and 50, so 60 is
// taken.
TEST(SilentChoice, ChoosesTheFullScreenSizeFromThePreviousModeOrTheFallbacks) {
  // The 75 Hz mode of 1024x768 stands between two equal 60 Hz ones, so taking the first or the
  // last entry of that size would give the wrong rate.
  const std::vector<D3DDISPLAYMODE> usual = {
      Mode(1280, 720, 60), Mode(900, 768, 60),  Mode(1024, 500, 60), Mode(1024, 768, 60),
      Mode(1024, 768, 75), Mode(1024, 768, 60), Mode(1600, 900, 0),  Mode(1280, 720, 50),
  };
  // In the last row the choice stops at the first fallback size and does not go on to 1280x720,
  // although that has a usable 60 Hz mode.
  struct Case {
    std::vector<D3DDISPLAYMODE> modes;
    D3DDISPLAYMODE previous;
    D3DDISPLAYMODE chosen;
  } cases[] = {
      {usual, Mode(1280, 720, 60), Mode(1280, 720, 60)},
      {usual, Mode(1280, 720, 50), Mode(1280, 720, 50)},  // exact, though not the best
      {usual, Mode(1280, 720, 70), Mode(1280, 720, 60)},  // best of that size
      {usual, Mode(1280, 720, 0), Mode(1024, 768, 75)},   // no rate: first fallback
      {usual, Mode(900, 768, 60), Mode(1024, 768, 75)},   // narrower than the minimum
      {usual, Mode(1024, 500, 60), Mode(1024, 768, 75)},  // lower than the minimum
      {usual, Mode(1600, 900, 60), Mode(1024, 768, 75)},  // only a mode without rate
      {usual, Mode(1920, 1080, 60), Mode(1024, 768, 75)},
      {{Mode(1280, 720, 60), Mode(1280, 720, 72), Mode(1920, 1080, 60)},
       Mode(1600, 900, 60),
       Mode(1280, 720, 72)},
      // Neither fallback: nothing is selected and the previous mode stays.
      {{Mode(1920, 1080, 60)}, Mode(1600, 900, 60), Mode(1600, 900, 60)},
      // A fallback size whose modes report no rate is found without a best: no selection.
      {{Mode(1024, 768, 0), Mode(1280, 720, 60)}, Mode(800, 600, 60), Mode(800, 600, 60)},
  };
  for (const Case& c : cases) {
    Machine machine({Adapter(c.modes)});
    Request request(machine.d3d());
    request.mode = c.previous;
    EXPECT_EQ(request.Run(), BOOTCFG_RESULT_START);
    EXPECT_EQ(request.mode.Width, c.chosen.Width)
        << c.previous.Width << "x" << c.previous.Height << "@" << c.previous.RefreshRate;
    EXPECT_EQ(request.mode.Height, c.chosen.Height) << c.previous.Width;
    EXPECT_EQ(request.mode.RefreshRate, c.chosen.RefreshRate)
        << c.previous.Width << "x" << c.previous.Height << "@" << c.previous.RefreshRate;
    EXPECT_EQ(request.mode.Format, D3DFMT_X8R8G8B8);
  }
}

}  // namespace
