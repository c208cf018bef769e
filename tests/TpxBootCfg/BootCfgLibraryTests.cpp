// The library's exports, its write-back rule, its caption and what the built
// TpxBootCfgA.so defines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "TpxBootCfg/BootCfgTestSupport.h"
#include "TpxBootCfg/TpxBootCfgParam.h"
#include "support/ScopedEnv.h"

using namespace bootcfgtest;

namespace {

TEST(BootCfgLibrary, ReportsVersionOneZeroZero) { EXPECT_EQ(DllVersion(), 0x10000u); }

TEST(BootCfgLibrary, ReadsTheDefaultAdaptersDisplayModeFromTheGivenOrItsOwnObject) {
  // Each adapter's desktop mode differs from its only listed mode and from the other adapter's, so
  // 1600x900 at 75 Hz can only come from the desktop mode of adapter 0.
  D3D9RecordingAdapter first = Adapter({Mode(1024, 768, 60)});
  first.desktopMode = Mode(1600, 900, 75);
  D3D9RecordingAdapter second = Adapter({Mode(1024, 768, 60)});
  second.desktopMode = Mode(800, 600, 60);
  Machine machine({first, second});
  D3DDISPLAYMODE mode{};
  EXPECT_EQ(BootCfgDlg_GetAdapterDisplayMode(&mode, &RecordError, machine.d3d()), S_OK);
  EXPECT_EQ(mode.Width, 1600u);
  EXPECT_EQ(mode.Height, 900u);
  EXPECT_EQ(mode.RefreshRate, 75u);
  // AddRef returning 2 means that one reference, the machine's, was left after the call; the
  // Release below gives the extra one back.
  EXPECT_EQ(machine.d3d()->AddRef(), 2u);  // the caller's object is not released
  machine.d3d()->Release();

  // With no object given the library has to create one, and this variable must be set before that
  // call so that it gets a recording object.
  kptest::ScopedEnv backend("KP_D3D9_BACKEND", "recording");
  // Cleared so that the size left by the first call cannot satisfy the checks; 1920x1080 also
  // belongs to neither adapter above.
  mode = D3DDISPLAYMODE{};
  EXPECT_EQ(BootCfgDlg_GetAdapterDisplayMode(&mode, &RecordError, nullptr), S_OK);
  EXPECT_EQ(mode.Width, 1920u);
  EXPECT_EQ(mode.Height, 1080u);
}

TEST(BootCfgLibrary, UsesTheCallersDirect3DObjectAndKeepsIt) {
  Machine machine({Adapter({Mode(1024, 768, 60)})});
  Request request(machine.d3d());
  EXPECT_EQ(request.Run(), BOOTCFG_RESULT_START);
  EXPECT_EQ(request.mode.Width, 1024u);
  EXPECT_EQ(request.mode.Height, 768u);
  EXPECT_EQ(machine.d3d()->AddRef(), 2u);
  machine.d3d()->Release();
}

TEST(BootCfgLibrary, ChoosesWithAnObjectOfItsOwnWhenGivenNone) {
  kptest::ScopedEnv backend("KP_D3D9_BACKEND", "recording");
  Request request(nullptr);
  // The format goes in as D3DFMT_UNKNOWN, so the D3DFMT_X8R8G8B8 checked below must have been
  // written by the call.
  request.mode = Mode(1280, 720, 60, D3DFMT_UNKNOWN);
  EXPECT_EQ(request.Run(), BOOTCFG_RESULT_START);
  EXPECT_EQ(request.mode.Width, 1280u);
  EXPECT_EQ(request.mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(request.param.textureFormat, D3DFMT_A8R8G8B8);
}

TEST(BootCfgLibrary, ADialogThatCannotBeShownLeavesTheRecordAsItWas) {
  Machine machine({Adapter({Mode(1024, 768, 60)})});
  Request request(machine.d3d());
  // This assignment replaces all the flags and leaves BOOTCFG_FLAG_SILENT out, so the call has to
  // bring up the dialog; the "don't show again" bit alone does not spare it that.
  request.param.flags = BOOTCFG_OPTION_HW_TNL | BOOTCFG_FLAG_DONT_SHOW_AGAIN;
  request.param.title = "Sample";
  // The whole structures are compared byte for byte afterwards, so pointers such as the title must
  // still be the same pointers, not just equal text.
  const SBootCfgDlgParam before = request.param;
  const D3DDISPLAYMODE modeBefore = request.mode;
  // The reports are shared by the tests of this program, so they are emptied first; the count of
  // one below then belongs to this call alone.
  Reports().clear();
  EXPECT_LT(request.Run(), 0);
  EXPECT_EQ(std::memcmp(&before, &request.param, sizeof before), 0);
  EXPECT_EQ(std::memcmp(&modeBefore, &request.mode, sizeof modeBefore), 0);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].source, "TpxBootCfg");
  EXPECT_TRUE(FAILED(Reports()[0].hr));
  EXPECT_TRUE(Reports()[0].nullFormat);
}

// StoreRecord copies the working record into the caller's structure for results 1 and 2; for 3 and
// for negative results it must not touch a single field.
TEST(BootCfgLibrary, WritesTheChoiceBackOnlyForStartAndClose) {
  struct Case {
    INT result;
    bool written;
  } cases[] = {{1, true}, {2, true}, {3, false}, {-1, false}, {-5, false}};
  for (const Case& c : cases) {
    D3DDISPLAYMODE mode = Mode(1024, 576, 60);
    SBootCfgDlgParam param{};
    // The size, rate and display format have no field of their own in the caller's structure: they
    // go out through this pointer, so the mode has to stay alive until StoreRecord returns.
    param.displayMode = &mode;
    param.flags = BOOTCFG_FLAG_SILENT;
    param.deviceType = D3DDEVTYPE_HAL;
    param.windowed = TRUE;
    param.textureFormat = D3DFMT_A8R8G8B8;
    param.textureFilter = 2;
    tpxbootcfg::SBootCfgProcessParam record{};
    tpxbootcfg::LoadRecord(&record, param);
    // LoadRecord first gave the record the request's values; now each field checked below gets a
    // different one. A field that StoreRecord forgets, or writes when it should not, therefore
    // shows up.
    record.windowed = FALSE;
    record.adapter = 1;
    record.deviceType = D3DDEVTYPE_REF;
    record.displayFormat = D3DFMT_R5G6B5;
    record.textureFormat = D3DFMT_A4R4G4B4;
    record.textureFilter = 3;
    record.width = 1280;
    record.height = 720;
    record.refreshRate = 75;
    record.flags = BOOTCFG_FLAG_SILENT | BOOTCFG_FLAG_DONT_SHOW_AGAIN;
    tpxbootcfg::StoreRecord(record, c.result, &param);
    SCOPED_TRACE(c.result);
    if (c.written) {
      EXPECT_EQ(param.windowed, FALSE);
      EXPECT_EQ(param.adapter, 1u);
      EXPECT_EQ(param.deviceType, D3DDEVTYPE_REF);
      EXPECT_EQ(param.textureFormat, D3DFMT_A4R4G4B4);
      EXPECT_EQ(param.textureFilter, 3u);
      EXPECT_EQ(param.flags, BOOTCFG_FLAG_SILENT | BOOTCFG_FLAG_DONT_SHOW_AGAIN);
      EXPECT_EQ(mode.Width, 1280u);
      EXPECT_EQ(mode.Height, 720u);
      EXPECT_EQ(mode.RefreshRate, 75u);
      EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    } else {
      EXPECT_EQ(param.windowed, TRUE);
      EXPECT_EQ(param.adapter, 0u);
      EXPECT_EQ(param.deviceType, D3DDEVTYPE_HAL);
      EXPECT_EQ(param.textureFormat, D3DFMT_A8R8G8B8);
      EXPECT_EQ(param.textureFilter, 2u);
      EXPECT_EQ(param.flags, BOOTCFG_FLAG_SILENT);
      // A display mode is four 32-bit fields without padding, so comparing the bytes compares
      // exactly the fields.
      const D3DDISPLAYMODE unchanged = Mode(1024, 576, 60);
      EXPECT_EQ(std::memcmp(&mode, &unchanged, sizeof mode), 0);
    }
  }
}

// The string literals here take two bytes a character, so a cut at a fixed byte count can split
// one; the caption must then end one byte earlier.
TEST(BootCfgLibrary, FormatsTheCaptionAndCutsItOnACharacterBoundary) {
  tpxbootcfg::SBootCfgProcessParam record{};
  tpxbootcfg::FormatCaption(&record, "Sample");
  EXPECT_STREQ(record.caption, "起動設定／Sample");

  const std::string prefix = "起動設定／";  // 10 bytes
  struct Case {
    size_t asciiFill;  // bytes of 'a' before double-byte characters
    size_t expected;
  } cases[] = {
      // 1023 bytes fit: an even count of bytes after the prefix ends on a whole "あ"...
      {1, 1023},
      // ...an odd one would end on a lone lead byte, which is dropped.
      {0, 1022},
  };
  // Both titles are longer than the caption can hold. With one 'a' the caption is 10 + 1 + 506 * 2
  // = 1023 bytes and full; with none, 10 + 506 * 2 = 1022, and the one byte left over cannot hold
  // half a character.
  for (const Case& c : cases) {
    std::string title(c.asciiFill, 'a');
    while (title.size() < 2000) title += "あ";
    tpxbootcfg::FormatCaption(&record, title.c_str());
    const std::string caption = record.caption;
    EXPECT_EQ(caption.size(), c.expected) << c.asciiFill;
    EXPECT_EQ(caption.compare(0, prefix.size(), prefix), 0);
    // The size alone would not show a split character, so the last two bytes must form a whole
    // one.
    EXPECT_EQ(caption.compare(caption.size() - 2, 2, "あ"), 0) << c.asciiFill;
  }
}

// The output of a command, empty when it could not be run.
std::string CommandOutput(const std::string& command) {
  // Only the standard output is collected, and the exit status is dropped. A command that fails
  // therefore looks like one that printed nothing, which is why callers check that they found
  // something.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Whether this build runs under AddressSanitizer or ThreadSanitizer: their
// runtimes add type information of every polymorphic class and libraries of
// their own to each module, so what the library defines beside the platform
// layer is checked in the plain build only. (AddressSanitizer's exports, one
// "__odr_asan" marker a global, are left out where the exports are listed.)
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// Names of the defined symbols nm lists with the given options.
std::set<std::string> DefinedSymbols(const std::string& options, const std::string& file) {
  // A line of nm reads "address kind name"; lines with fewer than three fields, such as blank ones
  // or headings, are passed over. The options choose the table: "-D" lists the dynamic symbols,
  // none the full symbol table. The quotes keep a path with spaces in one piece.
  std::set<std::string> names;
  std::istringstream lines(CommandOutput("nm " + options + " --defined-only '" + file + "'"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    if (fields >> address >> kind >> name) names.insert(name);
  }
  return names;
}

TEST(BootCfgLibraryFile, ExportsItsThreeFunctionsAndItsResourceTableOnly) {
  const std::set<std::string> exported = DefinedSymbols("-D", KP_TPXBOOTCFG_FILE);
  ASSERT_FALSE(exported.empty()) << "nm found nothing in " << KP_TPXBOOTCFG_FILE;
  // The linker may add these names to a library by itself, so they do not count as exports of its
  // code.
  const std::set<std::string> linkerMarks = {"__bss_start", "_edata", "_end", "_init", "_fini"};
  std::set<std::string> own;
  for (const std::string& name : exported)
    if (!linkerMarks.count(name) && name.rfind("__odr_asan", 0) != 0) own.insert(name);
  // Comparing whole sets catches a missing export as well as an extra one.
  EXPECT_EQ(own, (std::set<std::string>{"BootCfgDlg", "BootCfgDlg_GetAdapterDisplayMode",
                                        "DllVersion", "KpResourceTable"}));
  // The table holds the start-up dialog and the icon (its own, not the program's).
  HMODULE module = LoadLibraryA("TpxBootCfgA.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(101), RT_DIALOG), nullptr);
  // A null module stands for the program itself. Not finding the dialog there shows that the
  // lookup above was answered from the library's own table.
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(101), RT_DIALOG), nullptr);
  HANDLE icon = LoadImageA(module, MAKEINTRESOURCEA(1), IMAGE_ICON, 16, 16, 0);
  ASSERT_NE(icon, nullptr);
  kp::platform::ImagePixels pixels{};
  ASSERT_TRUE(kp::platform::GetImagePixels(icon, &pixels));
  EXPECT_EQ(pixels.width, 16);
  // The icon came from the module, so it is destroyed before the module is freed.
  DestroyIcon(static_cast<HICON>(icon));
  FreeLibrary(module);
}

TEST(BootCfgLibraryFile, DefinesNoPlatformCode) {
  // With a static platform layer the library rightly holds copies of its code, so the comparison
  // below means something only when the layer is shared.
  if (!KP_PLATFORM_SHARED) {
    GTEST_SKIP() << "the platform layer is a static library in this build";
  }
  if (kSanitizedBuild) GTEST_SKIP() << "the sanitizer's runtime adds symbols and libraries";
  const std::set<std::string> platform = DefinedSymbols("-D", KP_PLATFORM_FILE);
  ASSERT_FALSE(platform.empty());
  // The full symbol table is read here, not just the exports, so that platform code linked in with
  // hidden or local symbols is found too. A stripped library would list nothing, hence the check
  // that follows.
  const std::set<std::string> library = DefinedSymbols("", KP_TPXBOOTCFG_FILE);
  ASSERT_FALSE(library.empty());
  // The names skipped here are made by the linker and the toolchain and may occur in any shared
  // library.
  for (const std::string& name : library) {
    if (name == "_init" || name == "_fini" || name == "_edata" || name == "_end" ||
        name.rfind("__", 0) == 0)
      continue;
    EXPECT_EQ(platform.count(name), 0u) << name << " is defined by the platform layer too";
  }
  // Its only library of ours is the platform layer.
  const std::string dynamic = CommandOutput(std::string("readelf -d '") + KP_TPXBOOTCFG_FILE + "'");
  // Keeps what follows the last slash: "/a/b.so" becomes "b.so". Without a slash rfind gives npos,
  // npos + 1 wraps to 0, and the whole string is kept.
  const std::string platformName =
      std::string(KP_PLATFORM_FILE).substr(std::string(KP_PLATFORM_FILE).rfind('/') + 1);
  // readelf prints each needed library's file name in square brackets, so the brackets make this a
  // match of the whole name.
  EXPECT_NE(dynamic.find("[" + platformName + "]"), std::string::npos) << dynamic;
  // These are parts of names without version or suffix, so any release of such a library among the
  // needed ones is caught.
  for (const char* other : {"SDL2", "libGL", "libEGL", "freetype", "fontconfig", "harfbuzz"})
    EXPECT_EQ(dynamic.find(other), std::string::npos) << other;
}

}  // namespace
