// The product-library binding: loading, the nine entry points by ordinal, the
// failure box, the names the library may replace, folders and resources.
#include <gtest/gtest.h>

#include <string>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/main/Datapath.h"
#include "gdi/Gdi.h"
#include "productlib/TestProduct.h"
#include "window/MessageBox.h"

namespace {

constexpr char kProduct[] = "kp7365_test_product.dll";
// Loads as a library but lacks one of the nine entries, which gives the tests a half-bound state
// to look at.
constexpr char kProductWithoutNinth[] = "kp7365_test_product8.dll";
constexpr char kDefaultFramework[] = "クオルン・フレームワーク";

// Sets what the loaded test library answers.
void Configure(HMODULE module, const TestProductConfig* config) {
  // The cast goes through void (*)() because compilers accept that type as a neutral step, where a
  // direct cast between unlike function types can draw a warning.
  auto configure = reinterpret_cast<TestProductConfigureFunc>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, TEST_PRODUCT_CONFIGURE)));
  // ASSERT needs a function returning void, and it leaves this helper only: the calling test goes
  // on after a failure here.
  ASSERT_NE(configure, nullptr);
  configure(config);
}

// Returns a snapshot of what the library has recorded so far, so a test must call it again after
// further queries. If the export is not found the result stays all zero, and the expected counts
// then fail in the test.
TestProductCalls Calls(const CDatapath& binding) {
  auto calls = reinterpret_cast<TestProductCallsFunc>(
      reinterpret_cast<void (*)()>(GetProcAddress(binding.GetModule(), TEST_PRODUCT_CALLS)));
  TestProductCalls result{};
  if (calls) calls(&result);
  return result;
}

// g_Datapath and the three names are process-wide, so what a test binds or replaces is undone
// here. Bindings local to a test free their library in their own destructor.
class DatapathTest : public ::testing::Test {
 protected:
  // Boxes are scripted in every test (tests/support/TestMain.cpp).
  void TearDown() override {
    g_Datapath.Unload();
    SetFrameworkName(nullptr);
    SetSystemFileName(nullptr);
    SetGlobalSaveFileName(nullptr);
  }
};

TEST_F(DatapathTest, LoadsTheLibraryAndItsNineEntries) {
  CDatapath binding;
  EXPECT_FALSE(binding.IsLoaded());
  // Starts at a value that is neither 1 nor 2, the indexes a failure gives, so a write on success
  // would be noticed.
  int errorIndex = -1;
  DWORD systemError = 0xDEAD;
  ASSERT_TRUE(binding.Load(&errorIndex, &systemError, kProduct));
  EXPECT_TRUE(binding.IsLoaded());
  EXPECT_EQ(errorIndex, -1);  // untouched on success
  // GetModuleHandleA adds no reference. The check does not keep the library loaded, and the null
  // after Unload shows that the binding held the last one.
  EXPECT_EQ(GetModuleHandleA(kProduct), binding.GetModule());
  binding.Unload();
  EXPECT_EQ(GetModuleHandleA(kProduct), nullptr);
}

TEST_F(DatapathTest, AMissingLibraryIsErrorIndexOne) {
  CDatapath binding;
  int errorIndex = 0;
  DWORD systemError = 0;
  EXPECT_FALSE(binding.Load(&errorIndex, &systemError, "kp7365_no_product.dll"));
  EXPECT_EQ(errorIndex, 1);
  EXPECT_EQ(systemError, ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(binding.GetModule(), nullptr);
}

TEST_F(DatapathTest, AMissingEntryIsErrorIndexTwoAndTheLibraryStaysLoaded) {
  {
    // The inner scope makes the destructor run before the last check, which looks for the library
    // being gone.
    CDatapath binding;
    int errorIndex = 0;
    DWORD systemError = 0;
    EXPECT_FALSE(binding.Load(&errorIndex, &systemError, kProductWithoutNinth));
    EXPECT_EQ(errorIndex, 2);
    EXPECT_EQ(systemError, ERROR_PROC_NOT_FOUND);
    // IsLoaded means that all entries are bound, while GetModule tells whether a module is held.
    // After this failure the two differ, so a module handle alone does not mean the entries can be
    // called.
    EXPECT_FALSE(binding.IsLoaded());
    EXPECT_NE(binding.GetModule(), nullptr);
    EXPECT_EQ(GetModuleHandleA(kProductWithoutNinth), binding.GetModule());
    // Nothing can be called on a half-bound library.
    EXPECT_EQ(binding.QueryVariableDefinitionMember(), nullptr);
  }
  // Destruction frees it.
  EXPECT_EQ(GetModuleHandleA(kProductWithoutNinth), nullptr);
}

TEST_F(DatapathTest, BindingFailuresShowTheirBox) {
  // The box shows the index and system error that Load reports, the error in decimal and in eight
  // hex digits: 126 is 0x7E and 127 is 0x7F. The library names in the text are fixed and do not
  // follow the name passed in.
  struct Case {
    const char* library;
    const char* text;
  } cases[] = {
      {"kp7365_no_product.dll",
       "kp7240.dll / kp7240d.dll が見つかりません。\nErrorIndex(1), Error(126 : 0x0000007E)"},
      {kProductWithoutNinth,
       "kp7240.dll / kp7240d.dll が見つかりません。\nErrorIndex(2), Error(127 : 0x0000007F)"},
  };
  for (const Case& c : cases) {
    SetFrameworkName("置き換え");  // the box keeps the default caption
    SProductNames names{};
    EXPECT_FALSE(BindProductLibrary(&names, c.library));
    auto boxes = kp::platform::TakeRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c.library;
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, kDefaultFramework);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
    // In the second case the failed bind still holds the module, so it is dropped before the
    // binding is used again.
    g_Datapath.Unload();
  }
}

TEST_F(DatapathTest, TheLibraryMayReplaceTheNames) {
  // Left alone, the names are the program's defaults.
  SProductNames names{};
  ASSERT_TRUE(BindProductLibrary(&names, kProduct));
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
  EXPECT_EQ(Calls(g_Datapath).namesCalls, 1);
  // The structure was zeroed before the call, so these strings were filled in by the bind. The
  // getters below are checked too, since the rest of the program reads the names through them.
  EXPECT_STREQ(names.frameworkName, kDefaultFramework);
  EXPECT_STREQ(names.instanceName, "QornCorp|kp7365-trial|{5C1E7A93-2B84-4F0D-9E36-71A8D4C2B0F5}");
  EXPECT_STREQ(names.saveSubFolder, "Savedata\\");
  EXPECT_STREQ(names.systemFileName, "kp7365-trial-Sys.bin");
  EXPECT_STREQ(names.globalSaveFileName, "kp7365-trial-0000.bin");
  EXPECT_STREQ(GetFrameworkName(), kDefaultFramework);
  EXPECT_STREQ(GetSystemFileName(), "kp7365-trial-Sys.bin");

  // Replaced names reach their users; a name left alone keeps its default.
  // (A reference of the test's own keeps the library and its settings loaded
  // while the binding loads it again.)
  HMODULE held = LoadLibraryA(kProduct);
  // Entries not set here stay null, which tells the library to leave that name alone;
  // saveSubFolder below therefore keeps its default.
  TestProductConfig config{};
  config.names[0] = "見本フレームワーク";
  config.names[1] = "Sample|instance";
  config.names[4] = "sample-Sys.bin";
  config.names[5] = "sample-0000.bin";
  // Must come before the bind, because the library is asked for its names during it.
  Configure(held, &config);
  ASSERT_TRUE(BindProductLibrary(&names, kProduct));
  EXPECT_STREQ(names.frameworkName, "見本フレームワーク");
  EXPECT_STREQ(names.instanceName, "Sample|instance");
  EXPECT_STREQ(names.saveSubFolder, "Savedata\\");
  EXPECT_STREQ(GetFrameworkName(), "見本フレームワーク");
  EXPECT_STREQ(GetSystemFileName(), "sample-Sys.bin");
  EXPECT_STREQ(GetGlobalSaveFileName(), "sample-0000.bin");
  // Takes the local configuration away before the test's own reference is dropped. g_Datapath
  // keeps its reference until TearDown.
  Configure(held, nullptr);
  FreeLibrary(held);
}

TEST_F(DatapathTest, FoldersNamesAndResourcesComeFromTheLibrary) {
  CDatapath binding;
  int errorIndex = 0;
  DWORD systemError = 0;
  ASSERT_TRUE(binding.Load(&errorIndex, &systemError, kProduct));

  TestProductConfig config{};
  // cdDataFolder is left null, so the library answers with its own folder, which is compared
  // further down.
  config.installFolder = "\\games\\sample\\";
  config.hdDataFolder = "\\games\\sample\\data\\";
  Configure(binding.GetModule(), &config);
  SProductFolders folders{};
  binding.QueryFolders(&folders);
  EXPECT_STREQ(folders.installFolder, "\\games\\sample\\");
  EXPECT_STREQ(folders.hdDataFolder, "\\games\\sample\\data\\");
  // The library's own folder, as the test library answers by default.
  char modulePath[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(binding.GetModule(), modulePath, sizeof modulePath), 0u);
  std::string ownFolder(modulePath);
  // Cuts after the last backslash and keeps it: for "C:\a\b.dll" rfind gives 4 and the size
  // becomes 5, leaving "C:\a\".
  ownFolder.resize(ownFolder.rfind('\\') + 1);
  EXPECT_EQ(folders.cdDataFolder, ownFolder);
  TestProductCalls calls = Calls(binding);
  EXPECT_EQ(calls.foldersCalls, 1);
  // The test never asks for the screen entry itself; it is called once by the binding, with a null
  // reserved pointer and the size 1024 by 576.
  EXPECT_EQ(calls.screenCalls, 1);
  EXPECT_EQ(calls.screenReserved, nullptr);
  EXPECT_EQ(calls.screenWidth, 1024u);
  EXPECT_EQ(calls.screenHeight, 576u);

  EXPECT_STREQ(binding.QuerySlotBaseName(), TEST_PRODUCT_SLOT_BASE_NAME);
  EXPECT_STREQ(binding.QueryDocumentsSubFolder(), TEST_PRODUCT_DOCUMENTS_FOLDER);
  EXPECT_STREQ(binding.QueryVariableDefinitionMember(), TEST_PRODUCT_VARIABLE_MEMBER);
  // The earlier snapshot was taken before these three queries, so the counts are fetched again.
  calls = Calls(binding);
  EXPECT_EQ(calls.documentsArgument, 0u);
  EXPECT_EQ(calls.variableArguments[0], 0u);
  EXPECT_EQ(calls.variableArguments[1], 0u);

  HICON icon = binding.LoadIcon();
  kp::platform::ImagePixels pixels{};
  ASSERT_TRUE(kp::platform::GetImagePixels(icon, &pixels));
  EXPECT_EQ(pixels.width, 32);
  EXPECT_EQ(pixels.height, 32);
  // The test destroys the icon, and the bitmap below, itself; the binding does not do it on
  // Unload.
  DestroyIcon(icon);
  HBITMAP bitmap = binding.LoadBootBitmap();
  ASSERT_TRUE(kp::platform::GetImagePixels(bitmap, &pixels));
  EXPECT_EQ(pixels.width, 3);
  EXPECT_TRUE(DeleteObject(bitmap));

  // Without a library there is nothing to load or call.
  binding.Unload();
  // After Unload the calls answer null instead of reaching into a library that is gone.
  EXPECT_EQ(binding.LoadIcon(), nullptr);
  EXPECT_EQ(binding.LoadBootBitmap(), nullptr);
  EXPECT_EQ(binding.QuerySlotBaseName(), nullptr);
}

}  // namespace
