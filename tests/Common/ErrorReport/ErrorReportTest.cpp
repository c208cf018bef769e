#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Lib/app/DataFileFailure.h"
#include "window/MessageBox.h"

namespace {

constexpr SourceLocation kWhere{"Game\\Boot.cpp", 12};
const std::string kClosing = "\n\nアプリケーションを終了します。";

std::vector<std::string> g_lines;
int CaptureLine(DWORD, const char* text, uintptr_t) {
  g_lines.push_back(text);
  return 0;
}

class ExitErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShowExitErrorBox(nullptr);           // clears what an earlier test left
    NoteDataFileFailure(nullptr, S_OK);  // an archive an earlier test failed to open
    kp::platform::TakeRecordedMessageBoxes();
    g_lines.clear();
    SetLogLineHook(&CaptureLine);
  }
  void TearDown() override {
    SetLogLineHook(nullptr);
    ShowExitErrorBox(nullptr);
    kp::platform::TakeRecordedMessageBoxes();
  }
  // Shows the box and returns its one record.
  kp::platform::RecordedMessageBox ShowBox() {
    ShowExitErrorBox(reinterpret_cast<HWND>(0x1234));
    std::vector<kp::platform::RecordedMessageBox> boxes = kp::platform::TakeRecordedMessageBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    return boxes.empty() ? kp::platform::RecordedMessageBox{} : boxes[0];
  }
};

TEST_F(ExitErrorTest, FirstErrorWinsAndTheBoxShowsIt) {
  EXPECT_FALSE(HasExitError());
  ReportError(&kWhere, E_ACCESSDENIED);
  EXPECT_TRUE(HasExitError());
  EXPECT_TRUE(ExitErrorReprot(&kWhere, EXIT_ERROR_D3D_INIT, EXIT_ERROR_TYPE_GR, 5));
  ReportError(&kWhere, E_FAIL);

  const kp::platform::RecordedMessageBox box = ShowBox();
  EXPECT_EQ(box.text, "ファイル読み取り権がありませんでした。 [ hr80070005 ]" + kClosing);
  EXPECT_EQ(box.caption, "クオルン・フレームワーク");
  EXPECT_EQ(box.owner, reinterpret_cast<HWND>(0x1234));
  EXPECT_EQ(box.type & 0xF0u, MB_ICONERROR);

  // Shown once; the record is cleared and a new error can be recorded.
  EXPECT_FALSE(HasExitError());
  ShowExitErrorBox(nullptr);
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
  EXPECT_FALSE(ExitErrorReprot(&kWhere, EXIT_ERROR_GENERAL, EXIT_ERROR_TYPE_XR, 4));
  EXPECT_TRUE(HasExitError());
}

// The box names the data file (as this system writes its path) and the
// member whose failure it reports, and only for the failure noted with it.
TEST_F(ExitErrorTest, TheFailedDataFileAndMemberAreNamed) {
  const HRESULT broken = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  const struct {
    const char* member;
    HRESULT reported;
    std::string where;
  } cases[] = {
      {"SelectionWnd.rcinfo.cd3", broken,
       "\nfile=\"/tmp/kp-data/wnd.arc\"\nmember=\"SelectionWnd.rcinfo.cd3\""},
      {nullptr, broken, "\nfile=\"/tmp/kp-data/wnd.arc\""},
      {"SelectionWnd.rcinfo.cd3", E_FAIL, ""},
  };
  for (const auto& c : cases) {
    NoteDataFileFailure("\\tmp\\kp-data\\wnd.arc", broken, c.member);
    ReportError(&kWhere, c.reported);
    char code[32];
    snprintf(code, sizeof code, " [ hr%08x ]", static_cast<unsigned>(c.reported));
    EXPECT_EQ(ShowBox().text, ExitErrorClassText(ErrorClassFromHResult(c.reported, false)) +
                                  std::string(code) + c.where + kClosing)
        << (c.member ? c.member : "no member");
  }
}

// A file is named only by the report of the failure it caused: a note let
// pass, or taken by the report of another failure, is not named by a later
// one with the same code; a save read names the installed data file noted
// with its failure, in the installed data's box.
TEST_F(ExitErrorTest, OnlyTheFailuresOwnFileIsNamed) {
  const HRESULT broken = static_cast<HRESULT>(0x8007049Cu);
  const char* const bg = "\\tmp\\kp-data\\bg0000.4ag";
  const std::string save = "セーブデータが破損している可能性があります。 [ hr8007049c ]";
  const std::string installed =
      "インストールしたデータが破損している可能性があります。再インストールをしてください。 [ "
      "hr8007049c ]";

  NoteDataFileFailure(bg, broken);
  LetDataFileFailurePass();  // the background left out
  ReportSaveDataError(&kWhere, broken);
  EXPECT_EQ(ShowBox().text, save + kClosing);

  NoteDataFileFailure(bg, broken);
  ReportError(&kWhere, E_FAIL);  // another failure's report takes the note
  ShowBox();
  ReportSaveDataError(&kWhere, broken);
  EXPECT_EQ(ShowBox().text, save + kClosing);

  NoteDataFileFailure("\\tmp\\kp-data\\CDFiles\\main.cd3", broken);
  ReportSaveDataError(&kWhere, broken);
  EXPECT_EQ(ShowBox().text, installed + "\nfile=\"/tmp/kp-data/CDFiles/main.cd3\"" + kClosing);
}

TEST_F(ExitErrorTest, EveryReportIsLogged) {
  ReportError(&kWhere, E_ACCESSDENIED);
  ExitErrorReprot(&kWhere, 2, 1, 0xAB);
  ASSERT_EQ(g_lines.size(), 3u);  // the HRESULT with its name, then both reports
  EXPECT_NE(g_lines[0].find("error : hr=0x80070005 ["), std::string::npos);
  EXPECT_NE(g_lines[1].find("Game\\Boot.cpp(12) : "), std::string::npos);
  EXPECT_NE(g_lines[1].find(" : ExitErrorReprot entry : error=6, type=3, code=0x80070005\n"),
            std::string::npos);
  EXPECT_NE(g_lines[2].find("ExitErrorReprot entry : error=2, type=1, code=0x000000ab\n"),
            std::string::npos);
}

TEST_F(ExitErrorTest, ClassFromHResult) {
  struct Case {
    DWORD hr;
    DWORD reading;
    DWORD writing;
  } const cases[] = {
      {0x00000000, 0, 0}, {0x00000001, 0, 0},   {0x7FFFFFFF, 0, 0},   {0x80040205, 4, 4},
      {0x80040206, 9, 9}, {0x80040207, 10, 10}, {0x80040208, 6, 6},   {0x80040209, 7, 7},
      {0x80070002, 3, 3}, {0x80070003, 3, 3},   {0x80070026, 3, 3},   {0x8007049C, 3, 3},
      {0x80070005, 6, 7}, {0x80070020, 9, 10},  {0x8876017C, 14, 14}, {0x8876086A, 13, 13},
      {0x80004005, 1, 1}, {0x80040204, 1, 1},   {0xFFFFFFFF, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorClassFromHResult(static_cast<HRESULT>(c.hr), false), c.reading)
        << std::hex << c.hr;
    EXPECT_EQ(ErrorClassFromHResult(static_cast<HRESULT>(c.hr), true), c.writing)
        << std::hex << c.hr;
  }
}

TEST_F(ExitErrorTest, ReportVariantsChooseTheirTexts) {
  struct Case {
    void (*report)(const SourceLocation*, HRESULT);
    DWORD hr;
    std::string text;
  } const cases[] = {
      {&ReportError, 0x80070002,
       "インストールしたデータが破損している可能性があります。再インストールをしてください。"
       " [ hr80070002 ]"},
      {&ReportSaveDataError, 0x80070002,
       "セーブデータが破損している可能性があります。 [ hr80070002 ]"},
      {&ReportSaveDataError, 0x8007049C,
       "セーブデータが破損している可能性があります。 [ hr8007049c ]"},
      {&ReportSaveDataError, 0x80070005, "ファイル読み取り権がありませんでした。 [ hr80070005 ]"},
      {&ReportWriteError, 0x80070005, "ファイル書き込み権がありませんでした。 [ hr80070005 ]"},
      {&ReportWriteError, 0x80070020,
       "ファイルが他のアプリケーションによって使用されていたため書き込むことができませんでした。"
       " [ hr80070020 ]"},
      {&ReportError, 0x80070020,
       "ファイルが他のアプリケーションによって使用されていたため読み取ることができませんでした。"
       " [ hr80070020 ]"},
      {&ReportError, 0x8876017C,
       "Direct3D が処理を行うために必要なディスプレイメモリがありませんでした。 [ hr8876017c ]"},
      {&ReportError, 0xDEADBEEF, "エラーが発生しました。 [ hrdeadbeef ]"},
  };
  for (const Case& c : cases) {
    c.report(&kWhere, static_cast<HRESULT>(c.hr));
    EXPECT_EQ(ShowBox().text, c.text + kClosing) << std::hex << c.hr;
  }
}

TEST_F(ExitErrorTest, SuccessCodesRecordNothing) {
  ReportError(&kWhere, S_OK);
  ReportError(&kWhere, S_FALSE);
  EXPECT_FALSE(HasExitError());
  ShowExitErrorBox(nullptr);
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
}

TEST_F(ExitErrorTest, TypePrefixes) {
  struct Case {
    DWORD errorClass, type, code;
    std::string text;
  } const cases[] = {
      {1, 0, 0x1F, "エラーが発生しました。 [ 0000001f ]"},
      {1, 1, 0xABCDEF, "エラーが発生しました。 [ gr00abcdef ]"},
      {15, 2, 11, "エラーが発生しました。 [ xr0000000b ]"},
      {12, 3, 0x8876086A,
       "Direct3D のデバイスを初期化できませんでした。\n他のモードをお試しください。 [ hr8876086a ]"},
      // Type 4 and above: "<type>-" and no class text.
      {2, 4, 0x10, " [ 4-00000010 ]"},
      {1, 4294967295u, 0xFFFFFFFF, " [ 4294967295-ffffffff ]"},
      // A class outside the table shows no text.
      {99, 3, 1, " [ hr00000001 ]"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ExitErrorReprot(&kWhere, c.errorClass, c.type, c.code));
    EXPECT_EQ(ShowBox().text, c.text + kClosing) << c.type;
  }
}

TEST_F(ExitErrorTest, CaptionFollowsTheFrameworkName) {
  SetFrameworkName("Product Frame");
  ExitErrorReprot(&kWhere, 1, 3, 1);
  EXPECT_EQ(ShowBox().caption, "Product Frame");
  SetFrameworkName(nullptr);
  EXPECT_STREQ(GetFrameworkName(), "クオルン・フレームワーク");
}

}  // namespace
