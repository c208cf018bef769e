// Message texts: every record of a loaded scenario table is read as a
// message text command (lines, the text and voice ids, the ruby entries with
// their scrambled lengths and texts), and each text parameter also goes
// through the dialog commands' unescaping and formatting. What is read must
// stay inside the table and keep its counts.
#include <cstring>
#include <string>

#include "Game/AdvPart/AdvTextShared.h"
#include "Game/AdvPart/KymWorks.h"
#include "Game/CdReader/ParamAccess3.h"
#include "support/Cd3Input.h"
#include "support/FuzzSupport.h"

namespace {

constexpr int kMostSteps = 256;
constexpr size_t kTextSize = 1024;

void CheckText(CParamAccess3* access) {
  const LONG count = access->GetCommandWord(1);
  const DWORD lines = access->GetCommandWord(2);
  const DWORD rubies = access->GetCommandWord(3);
  AdvPart::CKymWork_Text work;
  if (FAILED(AdvText::ReadMessageText(access, &work))) return;
  if (work.paramCount != static_cast<DWORD>(count)) kpfuzz::Fail("the parameter count changed");
  if (work.lines.GetLineCount() != lines) kpfuzz::Fail("a text read another number of lines");
  if (work.ruby.GetCount() != rubies) kpfuzz::Fail("a text read another number of ruby entries");
  work.ruby.ForEachEntry([](const STextRubyEntry& e) {
    if (e.textLength == 0 || e.textLength > kTextSize || e.baseLength == 0)
      kpfuzz::Fail("a ruby entry outside its limits was taken");
  });
  if ((work.flags & AdvText::kTextParsed) == 0) kpfuzz::Fail("a read text is not marked parsed");
}

void CheckDialogTexts(CParamAccess3* access, DWORD mask) {
  const LONG count = access->GetCommandWord(1);
  CParamCtrl3 params(access);
  if (FAILED(params.Setup(count))) return;
  SFormatValue values[32] = {};
  const DWORD taken = count > 32 ? 32 : static_cast<DWORD>(count);
  for (DWORD i = 0; i < taken; ++i) {
    values[i].number = params.GetInt(static_cast<LONG>(i));
    values[i].text = params.GetString(static_cast<LONG>(i));
  }
  for (DWORD i = 0; i < taken; ++i) {
    const char* text = values[i].text;
    if (text == nullptr) continue;
    char unescaped[kTextSize];
    UnescapeDialogText(text, unescaped, sizeof unescaped);
    if (std::strlen(unescaped) >= sizeof unescaped) kpfuzz::Fail("an unescaped text overran");
    char formatted[kTextSize];
    FormatDialogText(unescaped, values, taken, mask, formatted, sizeof formatted);
    if (std::strlen(formatted) >= sizeof formatted) kpfuzz::Fail("a formatted text overran");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::SCd3Script script;
  if (!script.Load(data, size, false)) return 0;
  CParamAccess3& access = script.access;
  for (int step = 0; step < kMostSteps; ++step) {
    const LONG position = access.GetPosition();
    CheckText(&access);
    access.Seek(position);
    CheckDialogTexts(&access, data[0]);
    access.Seek(position);
    if (access.Next()) break;
  }
  return 0;
}
