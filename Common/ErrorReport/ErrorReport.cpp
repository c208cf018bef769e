#include "Common/ErrorReport/ErrorReport.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ExitErrorShown.h"
#include "Lib/app/DataFileFailure.h"
#include "window/MessageBox.h"

namespace {

struct ExitErrorRecord {
  DWORD errorClass = EXIT_ERROR_NONE;
  DWORD type = 0;
  DWORD code = 0;
  std::string file;    // the data file whose failure it is, when known
  std::string member;  // the archive member read, when it was one
};

std::mutex g_exitErrorLock;
ExitErrorRecord g_exitError;
bool g_exitErrorShown = false;

const char* const kClassTexts[EXIT_ERROR_CLASS_COUNT] = {
    "",
    "エラーが発生しました。",
    "正しくインストールが完了していない可能性があります。再インストールをしてください。",
    "インストールしたデータが破損している可能性があります。再インストールをしてください。",
    "セーブデータが破損している可能性があります。",
    "ファイルアクセス権がありませんでした。",
    "ファイル読み取り権がありませんでした。",
    "ファイル書き込み権がありませんでした。",
    "ファイルが他のアプリケーションによって使用されていたためアクセスできませんでした。",
    "ファイルが他のアプリケーションによって使用されていたため読み取ることができませんでした。",
    "ファイルが他のアプリケーションによって使用されていたため書き込むことができませんでした。",
    "Direct3D を初期化できませんでした。",
    "Direct3D のデバイスを初期化できませんでした。\n他のモードをお試しください。",
    "3D デバイスは指定されたモードをサポートしていませんでした。\n他のモードをお試しください。",
    "Direct3D が処理を行うために必要なディスプレイメモリがありませんでした。",
    "エラーが発生しました。",
};

const char* const kTypePrefixes[4] = {"", "gr", "xr", "hr"};

// Records the failure with its class and, when this thread noted the data
// file whose failure it is (taken from the note with the same code), the file
// and member; the note is taken by the report whether or not it is its own.
void ReportWithClass(const SourceLocation* location, HRESULT hr, DWORD errorClass,
                     const SDataFileFailure& failure) {
  LogHResultError(location, hr);
  if (!ExitErrorReprot(location, errorClass, EXIT_ERROR_TYPE_HR, static_cast<DWORD>(hr))) {
    std::lock_guard<std::mutex> guard(g_exitErrorLock);
    g_exitError.file = failure.path;
    g_exitError.member = failure.member;
  }
}

}  // namespace

bool ExitErrorReprot(const SourceLocation* location, DWORD errorClass, DWORD type, DWORD code) {
  LogPrintf(location, LOG_LEVEL_ERROR, "ExitErrorReprot entry : error=%u, type=%u, code=0x%08x",
            static_cast<unsigned>(errorClass), static_cast<unsigned>(type),
            static_cast<unsigned>(code));
  std::lock_guard<std::mutex> guard(g_exitErrorLock);
  if (g_exitError.errorClass != EXIT_ERROR_NONE) return true;
  g_exitError.errorClass = errorClass;
  g_exitError.type = type;
  g_exitError.code = code;
  return false;
}

DWORD ErrorClassFromHResult(HRESULT hr, bool writing) {
  if (hr >= 0) return EXIT_ERROR_NONE;
  switch (static_cast<DWORD>(hr)) {
    case 0x80040205u: return EXIT_ERROR_SAVE_DAMAGED;
    case 0x80040206u: return EXIT_ERROR_IN_USE_READ;
    case 0x80040207u: return EXIT_ERROR_IN_USE_WRITE;
    case 0x80040208u: return EXIT_ERROR_NO_READ_ACCESS;
    case 0x80040209u: return EXIT_ERROR_NO_WRITE_ACCESS;
    case 0x80070002u:  // file not found
    case 0x80070003u:  // path not found
    case 0x8007001Eu:  // read fault: a file cut short
    case 0x80070026u:  // end of file
    case 0x8007049Cu:  // broken data
      return EXIT_ERROR_INSTALL_DAMAGED;
    case 0x80070005u:  // access denied
      return writing ? EXIT_ERROR_NO_WRITE_ACCESS : EXIT_ERROR_NO_READ_ACCESS;
    case 0x80070020u:  // sharing violation
      return writing ? EXIT_ERROR_IN_USE_WRITE : EXIT_ERROR_IN_USE_READ;
    case 0x8876017Cu:  // out of video memory
      return EXIT_ERROR_D3D_VIDEO_MEMORY;
    case 0x8876086Au:  // not available
      return EXIT_ERROR_D3D_MODE;
    default: return EXIT_ERROR_GENERAL;
  }
}

const char* ExitErrorClassText(DWORD errorClass) {
  return errorClass < EXIT_ERROR_CLASS_COUNT ? kClassTexts[errorClass] : "";
}

void ReportError(const SourceLocation* location, HRESULT hr) {
  const SDataFileFailure failure = TakeDataFileFailure(hr);
  ReportWithClass(location, hr, ErrorClassFromHResult(hr, false), failure);
}

void ReportWriteError(const SourceLocation* location, HRESULT hr) {
  const SDataFileFailure failure = TakeDataFileFailure(hr);
  ReportWithClass(location, hr, ErrorClassFromHResult(hr, true), failure);
}

void ReportSaveDataError(const SourceLocation* location, HRESULT hr) {
  const SDataFileFailure failure = TakeDataFileFailure(hr);
  DWORD errorClass = ErrorClassFromHResult(hr, false);
  // A failure noted by an installed data file read on the way (a scenario
  // file the restored game needs) is that file's, not the save's.
  if (errorClass == EXIT_ERROR_INSTALL_DAMAGED && failure.path.empty())
    errorClass = EXIT_ERROR_SAVE_DAMAGED;
  ReportWithClass(location, hr, errorClass, failure);
}

void ReportUnreportedFailure(const SourceLocation* location, DWORD errorClass) {
  const SDataFileFailure failure = TakeAnyDataFileFailure();
  const HRESULT hr = FAILED(failure.hr) ? failure.hr : E_FAIL;
  if (!ExitErrorReprot(location, errorClass, EXIT_ERROR_TYPE_HR, static_cast<DWORD>(hr))) {
    std::lock_guard<std::mutex> guard(g_exitErrorLock);
    g_exitError.file = failure.path;
    g_exitError.member = failure.member;
  }
}

bool HasExitError() {
  std::lock_guard<std::mutex> guard(g_exitErrorLock);
  return g_exitError.errorClass != EXIT_ERROR_NONE;
}

void ShowExitErrorBox(HWND owner) {
  ExitErrorRecord shown;
  {
    std::lock_guard<std::mutex> guard(g_exitErrorLock);
    shown = g_exitError;
  }
  if (shown.errorClass == EXIT_ERROR_NONE) return;

  char prefix[20];
  const char* classText = ExitErrorClassText(shown.errorClass);
  if (shown.type < 4) {
    snprintf(prefix, sizeof prefix, "%s", kTypePrefixes[shown.type]);
  } else {
    snprintf(prefix, sizeof prefix, "%u-", static_cast<unsigned>(shown.type));
    classText = "";
  }
  // The data file (and its member) the failure came from, as this system
  // names it.
  std::string where;
  if (!shown.file.empty()) where = "\nfile=\"" + DisplayPath(shown.file.c_str()) + "\"";
  if (!shown.member.empty()) where += "\nmember=\"" + shown.member + "\"";
  char text[1024];
  snprintf(text, sizeof text, "%s [ %s%08x ]%s\n\nアプリケーションを終了します。", classText,
           prefix, static_cast<unsigned>(shown.code), where.c_str());
  const std::string caption = GetFrameworkName();
  MessageBoxA(owner, text, caption.c_str(), MB_ICONERROR);

  std::lock_guard<std::mutex> guard(g_exitErrorLock);
  g_exitError = ExitErrorRecord{};
  g_exitErrorShown = true;
}

bool TakeExitErrorShown() {
  std::lock_guard<std::mutex> guard(g_exitErrorLock);
  const bool shown = g_exitErrorShown || g_exitError.errorClass != EXIT_ERROR_NONE;
  g_exitErrorShown = false;
  return shown;
}
