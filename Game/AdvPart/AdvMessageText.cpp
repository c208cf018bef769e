// The message text command: its record, the preparation that waits for
// fading voices, and the common body that lays the text out in the message
// window, records it in the back-log and plays its voice.
#include <cstring>
#include <new>

#include "Common/BackLogControl/TextRecord.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ReadTextFlags.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/VoiceFade.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/WindowControl/AdvWindow.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/SystemTray.h"
#include "Game/AdvPart/AdvScreens.h"
#include "Game/AdvPart/AdvTextShared.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"
#include "Lib/app/Scrambles.h"
#include "Lib/app/ScriptFlags.h"

using namespace AdvText;
using AdvPart::CKymWork_Text;

namespace {

// Returned for script data whose counts, lengths or references do not fit together.
constexpr HRESULT kBrokenData = static_cast<HRESULT>(0x8007049C);
// Four 16-bit fields (line, column, base, kind) and a 32-bit length: 4 * 2 + 4 bytes, with the
// text right behind.
constexpr DWORD kRubyHeaderBytes = 12;
constexpr DWORD kRubyTextMax = 1024;
constexpr DWORD kVoiceStopFade = 400;
constexpr DWORD kDialogDrawPriority = 0xF700C738u;
constexpr LONG kUnreadNoticeKind = 0;
constexpr DWORD kTrayAllButFirst = 3;
constexpr DWORD kTrayFirst = 1;

// The bytes [operand, operand + count) of the table's data block, or null
// when they do not lie inside it.
const BYTE* DataAt(const CCdReader3Factor* table, DWORD operand, DWORD count) {
  // Comparing with size - operand avoids a sum that could wrap. With size 100, operand 90 and
  // count 0xFFFFFFFF, the sum would wrap to 89 and pass, while the test against the remaining 10
  // refuses it.
  const DWORD size = table->GetDataSize();
  if (operand > size || count > size - operand) return nullptr;
  return table->GetData() + operand;
}

// The data reference of the record at the cursor: its data, count bytes of
// it. Another record code: "error", E_FAIL; data outside: 0x8007049C.
HRESULT ReferencedData(CParamAccess3* reader, DWORD count, const BYTE** out) {
  // The result points into the table's own data block, so it is valid only as long as that block,
  // and the caller must not free it.
  CCdReader31& cursor = reader->GetCursor();
  KP_FAIL_IF(cursor.GetCode() != kParamRecDataRef, E_FAIL);
  *out = DataAt(cursor.GetTable(), cursor.GetRecordDword(1), count);
  if (*out == nullptr) return LOG_HR(kBrokenData);
  return S_OK;
}

// Builds one stream record: the length as a little-endian 16-bit value, two zero bytes, then the
// text without its terminator. A length of 300 (0x012C) is stored as 2C 01.
HRESULT AppendLine(CKbtsStream* stream, const char* text, bool newLine) {
  const size_t length = std::strlen(text);
  // Protects the fixed buffer below, which has room for exactly kKbtsTextMax bytes after the
  // header.
  KP_FAIL_IF(length > kKbtsTextMax, kBrokenData);
  BYTE record[4 + kKbtsTextMax];
  record[0] = static_cast<BYTE>(length);
  record[1] = static_cast<BYTE>(length >> 8);
  record[2] = record[3] = 0;
  std::memcpy(record + 4, text, length);
  return stream->AppendRecord(record, newLine);
}

// One ruby entry at the cursor into the work's list.
HRESULT ReadRubyEntry(CParamAccess3* reader, CKymWork_Text* work) {
  // The entry is fetched twice: first only the header, to learn the length, then header and text
  // together, so the text is also checked against the end of the data block.
  const BYTE* entry = nullptr;
  HRESULT hr = ReferencedData(reader, kRubyHeaderBytes, &entry);
  if (FAILED(hr)) return hr;
  const WORD line = GetLe16(entry);
  const WORD column = GetLe16(entry + 2);
  const WORD base = GetLe16(entry + 4);
  WORD kind = GetLe16(entry + 6);
  // The length is stored scrambled and must be restored before the range check, which in turn
  // keeps the text inside the local buffer.
  const DWORD length = GetLe32(entry + 8) ^ kRubyLengthScramble;
  if (line == 0 || column == 0 || base == 0 || length == 0 || length > kRubyTextMax)
    return LOG_HR(kBrokenData);
  hr = ReferencedData(reader, kRubyHeaderBytes + length, &entry);
  if (FAILED(hr)) return hr;
  char text[kRubyTextMax + 1];
  for (DWORD i = 0; i < length; ++i)
    text[i] = static_cast<char>(entry[kRubyHeaderBytes + i] ^ kRubyTextScramble);
  text[length] = '\0';
  // Kinds 0 to 2 are kept, and any larger value is folded into 3.
  if (kind > 2) kind = 3;
  const STextRubyInfo info{
      0, static_cast<WORD>(line - 1), static_cast<WORD>(column - 1), base, kind, text};
  hr = work->ruby.Add(&info);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

}  // namespace

// Fills the work from one command: a record with the ids, then the text lines, then the ruby
// entries. The reader is left behind the last ruby entry on success; on failure the work may be
// partly filled and lacks kTextParsed.
HRESULT AdvText::ReadMessageText(CParamAccess3* reader, CKymWork_Text* work) {
  KP_FAIL_IF(reader == nullptr || work == nullptr, E_INVALIDARG);
  work->Reset();
  const LONG start = reader->GetPosition();
  const LONG count = reader->GetCommandWord(1);
  const DWORD lines = reader->GetCommandWord(2);
  const DWORD rubies = reader->GetCommandWord(3);
  work->paramCount = static_cast<DWORD>(count);
  // The parameters must cover the id record, the lines and the rubies: two lines and one ruby need
  // at least 4.
  if (static_cast<DWORD>(count) < 1 + lines + rubies) return LOG_HR(kBrokenData);
  CParamCtrl3 params(reader);
  KP_RETURN_IF_FAILED(params.Setup(count));
  // The parameters are passed twice: Setup decodes them so that strings can be fetched by index,
  // then the reader returns to the command and walks record by record for the raw references.
  reader->Seek(start);
  reader->Next();

  const BYTE* ids = nullptr;
  HRESULT hr = ReferencedData(reader, 8, &ids);
  if (FAILED(hr)) return hr;
  // This word belongs to the id record under the cursor, so it must be read before Next moves on.
  const bool name = reader->GetCommandWord(1) != 0;
  work->textId = GetLe32(ids);
  work->voiceId = GetLe32(ids + 4);
  reader->Next();

  for (DWORD i = 0; i < lines; ++i) {
    // Parameter 0 is the id record, so line i is parameter i + 1.
    const char* text = params.GetString(static_cast<LONG>(i + 1));
    if (text == nullptr) return LOG_HR(kBrokenData);
    // Only lines after the first ask for a new line.
    hr = AppendLine(&work->lines, text, i != 0);
    if (FAILED(hr)) return LOG_HR(hr);
    reader->Next();
  }
  for (DWORD i = 0; i < rubies; ++i) {
    hr = ReadRubyEntry(reader, work);
    if (FAILED(hr)) return hr;
    reader->Next();
  }
  // Set last, so the parsed mark appears only when the whole command was read.
  work->flags |= kTextParsed | (name ? kTextNameLine : 0);
  return S_OK;
}

namespace {

HRESULT KymTextCommon(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, const char* name,
                      CKymWork_Text* text);

// Broadcasts that the unread notice is up, then waits for the text as usual.
HRESULT NoticeStep(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
  AdvPart::SendScreenNotice(AdvPart::EScreenNotice::Closed);
  work->SetStep(&TypingWait, &ArmClickWait);
  return S_OK;
}

bool SoundFadeSkipped() { return IsSkipMode() || IsFastForwardHeld(); }

// Waits while a voice fades, the background voices are lowered or the music
// is being lowered; then lays the text out.
HRESULT PrepareText(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // Runs again as long as it returns S_OK without laying the text out, so each early S_OK here
  // means "wait one more step". The checks are made afresh each time.
  CKymWork_Text* text = nullptr;
  HRESULT hr = AdvPart::GetCommandWorkAs(work->GetCommandWork(), &text);
  if (FAILED(hr)) return hr;
  CheckTextSkipInput(false);
  // Only a text with a voice of its own waits for the one still playing; a skip request cuts that
  // voice off instead.
  if (text->voiceId != 0 && AdvSound::IsVoicePlaying()) {
    if (!GetSkipWaitFlag()) return S_OK;
    AdvSound::StopVoices();
  }
  const bool waitFades = g_GameSystemInf.IsTextWaitForSoundFades();
  AdvSound::CLowerVVTask* lowering = AdvSound::g_LowerVVTask;
  if (waitFades && g_GameSystemInf.IsBgvMuteOnVoice() && lowering != nullptr &&
      AdvSound::LowerVVIsBusy(lowering)) {
    if (!SoundFadeSkipped()) return S_OK;
    // When skipping, the lowering is reset rather than waited for.
    AdvSound::LowerVVReset(lowering);
  }
  // A moving music fade is merely not waited for when skipping; unlike the lowering above, it is
  // left to run on.
  if (waitFades && g_GameSystemInf.IsBgmDuckOnVoice() &&
      AdvSound::GetBgmDuckState() == AdvSound::VOICE_FADE_MOVING && !SoundFadeSkipped())
    return S_OK;
  return KymTextCommon(task, work, flag, "MessageText", text);
}

// The unread text reached in skip mode: the notice, and skip mode ends.
HRESULT StopSkipAtUnread(CTaskInfo* task, const AdvPart::SAdvFaces* adventure, bool* notice) {
  if (g_GameSystemInf.IsConfirmEnabled(kUnreadNoticeKind)) {
    // No slot: the notice is the task's child and ends by itself, after this
    // function's frame is long gone.
    const HRESULT hr =
        OpenMessageDialog(nullptr, task, 0, kDialogDrawPriority, nullptr,
                          "未読テキストをスキップすることはできません。", kUnreadNoticeKind, 0, 0);
    // Only S_OK counts as a notice shown; another success code leaves notice false, so no opening
    // or closing is broadcast.
    if (FAILED(hr)) return LOG_HR(hr);
    *notice = hr == S_OK;
  }
  // Skip mode ends here whether or not the notice is enabled.
  SetWindowFastForward(adventure, false);
  SetSkipMode(false);
  return S_OK;
}

// Where the text starts on the page.
struct SStart {
  // column counts characters and byte counts bytes on the same line, and the two differ once the
  // line holds multi-byte characters.
  WORD line;
  WORD column;
  DWORD byte;
};

SStart StartOf(const CAdvTextInfoPack* pack) {
  SStart start{pack->GetLastLineIndex(), pack->GetLastLineChars(), 0};
  if (pack->HasText()) {
    start.byte = pack->GetLastLineBytes();
    if (pack->HasNameLine() && start.line > 0) --start.line;
  }
  return start;
}

// Drops a name the page cannot show; the first line then is text.
bool CheckName(const CAdvTextInfoPack* pack, bool name) {
  // A name is kept only on an empty page whose mode allows names. Otherwise the refusal is logged
  // and false is returned, and the text itself still goes on.
  if (!name) return false;
  const char* file = g_LocalSceneParam.GetScenarioFileName();
  const unsigned line = g_LocalSceneParam.GetScenarioLine();
  if (!pack->IsNameAllowed()) {
    LOG_ERROR(
        "現在のテキストモードではネームの表示はできません。\nネームを強制解除します。\nfile=%s, "
        "line=%u",
        file, line);
    return false;
  }
  if (pack->HasText()) {
    LOG_ERROR(
        "テキストクリア直後でなければネームを表示することはできません。\nネームを強制解除します。"
        "\nfile=%s, line=%u",
        file, line);
    return false;
  }
  return true;
}

// The text on the page and in the window: lines, colours, ruby.
HRESULT ShowOnPage(CTaskInfo* window, CAdvTextInfoPack* pack, const CKymWork_Text* text,
                   const SStart& start, bool name, const CTextRubyInfoBuffer& ruby) {
  CAdvTextInfoPack::SPage& page = pack->Page();
  // Decided only by the first text on the page, and before the records are appended; later texts
  // keep the page's choice.
  if (!pack->HasText()) pack->SetNameLine(name);
  KP_RETURN_IF_FAILED(
      page.stream.AppendRecords(text->lines.GetLineCount(), text->lines.GetLines()));
  KP_FAIL_IF(window == nullptr, E_FAIL);
  // The window gets the whole page, not just the new lines; the start line and byte tell it where
  // the new text begins.
  const SAdvWindowText shown{pack->GetTextId(),
                             start.line,
                             start.byte,
                             pack->HasNameLine(),
                             page.stream.GetLineCount(),
                             page.stream.GetLines(),
                             &page.fonts,
                             &ruby,
                             &page.links,
                             &page.indents,
                             &page.colours,
                             pack->GetWaitMode()};
  KP_RETURN_IF_FAILED(AdvWindowSetText(window, &shown));
  pack->SyncLineInfo();
  return S_OK;
}

// Lays the text out in a fixed order: start position, colour and ruby on the page, back-log, skip
// rules, window, then waiting or finishing, and the voice last. The start must be taken before
// ShowOnPage appends the lines, or it would point behind the new text.
HRESULT KymTextCommon(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, const char* name,
                      CKymWork_Text* text) {
  KP_FAIL_IF(task == nullptr || work == nullptr || name == nullptr || text == nullptr,
             E_INVALIDARG);
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::SAdvFaces* adventure = &context.faces;
  KP_FAIL_IF(adventure->windows.CurrentIndex() < 0, E_FAIL);
  CAdvTextInfoPack* pack = GetActiveTextInfoPack();
  KP_FAIL_IF(pack == nullptr, E_FAIL);
  CTaskInfo* window = adventure->windows.Current();

  const SStart start = StartOf(pack);
  const bool hasName = CheckName(pack, (text->flags & kTextNameLine) != 0);
  // A colour id set on the page takes precedence; otherwise the speaker is the voice id divided by
  // the base, or -1 without a voice. If the base were 1000, voice 12034 would give speaker 12, and
  // a page colour of 5 would turn the recorded voice into 5034.
  LONG speaker = pack->GetCharColourId();
  if (speaker == -1)
    speaker = text->voiceId != 0 ? static_cast<LONG>(text->voiceId / kVoiceIdBase) : -1;
  const STextCharColourInfo colour{start.line, start.column, speaker};
  KP_RETURN_IF_FAILED(pack->Page().colours.Add(&colour));
  pack->SetVoiceId(speaker != -1 && text->voiceId != 0
                       ? text->voiceId % kVoiceIdBase + static_cast<DWORD>(speaker) * kVoiceIdBase
                       : text->voiceId);
  pack->SetSourcePosition(text->textId, work->GetFileName());
  pack->SetActive(true);

  // The text's ruby moved to where it is written, kept on the page, and with
  // the pending ruby edits what the window gets.
  CTextRubyInfoBuffer ruby;
  HRESULT hr = ruby.Assign(&text->ruby);
  if (SUCCEEDED(hr)) hr = ruby.Shift(start.line, start.column);
  // The page keeps only the text's own ruby at this point. The command ruby is merged into the
  // local copy afterwards, as it is already held in its own list on the page.
  if (SUCCEEDED(hr)) hr = pack->Page().textRuby.Merge(&ruby, 0, 0);
  if (SUCCEEDED(hr)) hr = ruby.Merge(&pack->Page().commandRuby, 0, 0);
  if (FAILED(hr)) return LOG_HR(hr);

  INT face = pack->GetFontFace();
  INT nameFace = -1;
  if (window != nullptr) {
    // -1 means the page sets no font face, so the window's own is recorded.
    if (face == -1) AdvWindowGetMessageFontFace(window, &face);
    AdvWindowGetNameFontFace(window, &nameFace);
  }
  // The back-log gets the text's full voice id, before the skip rules below may silence it for
  // this showing.
  hr = BackLogRecordText(text->lines.GetLines(), text->lines.GetLineCount(), text->voiceId,
                         static_cast<DWORD>(speaker), static_cast<DWORD>(face),
                         static_cast<DWORD>(nameFace), hasName, &ruby, start.line, start.column);
  if (FAILED(hr)) return LOG_HR(hr);
  SetCharacterVoiceHeard(text->voiceId / kVoiceIdBase);

  // Skip rules. (The command work goes when a manual-break text ends.)
  const DWORD ownVoice = text->voiceId;
  // Taken before the manual-break branch marks the text as read, which would otherwise make an
  // unread text look read when the tray's skip button is set.
  const bool read = CountsAsRead(text->textId);
  DWORD voice = text->voiceId;
  bool notice = false;
  if (IsSkipMode()) {
    // A click ends skip mode for what follows, but this text is still treated as reached by
    // skipping: if read, it stays silent.
    if (g_GameSystemInf.IsSkipCancelOnClick() && IsSkipInput()) SetSkipMode(false);
    if (read) {
      voice = 0;
    } else {
      // An unread text ends the skipping and keeps its voice, so it is shown and heard normally.
      hr = StopSkipAtUnread(task, adventure, &notice);
      if (FAILED(hr)) return hr;
    }
  } else if (IsFastForwardHeld() || GetSkipWaitFlag()) {
    voice = 0;
  }

  hr = ShowOnPage(window, pack, text, start, hasName, ruby);
  if (FAILED(hr)) return hr;
  hr = AdvWindowShow(window, true);
  if (FAILED(hr)) return LOG_HR(hr);
  adventure->windows.ShowTray();

  if (IsAutoLineBreak(pack)) {
    work->SetStep(&TypingWait, &ArmClickWait);
    // While skipping, the repeat flag is raised so that the typing wait does not hold the script
    // up.
    if (IsFastForwardHeld() || GetSkipWaitFlag() || IsSkipMode()) *flag = 1;
    if (notice) {
      if (*flag) LOG_ERROR("KymText_Common: 繰り返しが ON になる？\nプログラムの改善が必要です");
      AdvPart::SendScreenNotice(AdvPart::EScreenNotice::Opening);
      // Replaces the wait set above for one step; NoticeStep sends the closing broadcast and then
      // puts TypingWait back.
      work->SetStep(&NoticeStep, nullptr);
    }
  } else {
    const char* file = g_LocalSceneParam.GetScenarioFileName();
    // Without an automatic break there is no click wait, so the text is completed here: marked as
    // read, committed, and the script moved to the next command.
    hr = GetReadTextFlags()->Set(file, text->textId);
    if (SUCCEEDED(hr)) hr = pack->Commit();
    if (FAILED(hr)) return LOG_HR(hr);
    GetTextHistory().ResetCursor();
    // The command work may be gone after this call, so text must not be used below; read, voice
    // and ownVoice are local copies for that reason.
    KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, static_cast<LONG>(text->paramCount)));
    *flag = 1;
    if (notice) LOG_ERROR("KymText_Common: ここ通過することあるのか？\nプログラムの改善が必要です");
  }

  AdvPart::ShowWait(adventure, false, AdvPart::WAIT_MODE_TYPING);
  // The skip button is available only while the text on show has been read before.
  SystemTrayEnableSkip(adventure->windows.Tray(), read);

  // A silenced voice, or an id with no number below the base, is not played. Its fade entry, made
  // in KymMessageText, must then be removed, or it would stay registered for a voice that does not
  // start.
  if (voice % kVoiceIdBase == 0) {
    if (ownVoice != 0) AdvSound::VoiceFadeUnregister(ownVoice);
  } else {
    KP_RETURN_IF_FAILED(AdvSound::PlayCharacterVoice(voice));
    AdvSound::VoiceFadeSetState(voice, AdvSound::VPFVS_PLAYING);
  }
  return S_OK;
}

}  // namespace

// First step of the command: it parses the text and starts the fades that make room for its voice.
// Nothing is shown yet; PrepareText waits for the fades and then calls KymTextCommon.
HRESULT KymMessageText(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  UpdateSkipState();
  CKymWork_Text* text = new (std::nothrow) CKymWork_Text;
  KP_FAIL_IF(text == nullptr, E_OUTOFMEMORY);
  // Handed to the scenario work before parsing, so the error returns below need no delete of their
  // own.
  work->SetCommandWork(text);
  // Cleared so that a skip request made during the previous text does not carry over to this one.
  SetSkipWaitFlag(0);
  KP_FAIL_IF(GetActiveTextInfoPack() == nullptr, E_FAIL);
  KP_RETURN_IF_FAILED(ReadMessageText(context.reader, text));

  if (text->voiceId != 0) {
    // Starts the fade of voices still playing; PrepareText is what waits for them to fall silent.
    if (AdvSound::IsVoicePlaying()) AdvSound::StopOtherVoices(0, kVoiceStopFade);
    if (!GetSkipWaitFlag() && !IsSkipMode()) {
      // Registered only when not skipping; KymTextCommon later marks it as playing or takes it out
      // again.
      AdvSound::VoiceFadeRegister(text->voiceId);
      if (g_GameSystemInf.IsBgvEnabled() && g_GameSystemInf.IsBgvMuteOnVoice() &&
          AdvSound::g_LowerVVTask != nullptr)
        AdvSound::LowerVVStartFadeOut(AdvSound::g_LowerVVTask, AdvSound::GetVoiceFadeTime());
    }
  }
  // Set before the skip check below, so that a raised flag leads on to PrepareText and not back
  // into this function.
  work->SetStep(&PrepareText, nullptr);
  HRESULT hr =
      EnableTrayButtons(&context.faces, CountsAsRead(text->textId) ? kTrayAllButFirst : kTrayFirst);
  if (FAILED(hr)) return hr;
  if (GetSkipWaitFlag() || IsSkipMode() || IsFastForwardHeld()) {
    SetWindowFastForward(&context.faces, true);
    *flag = 1;
  } else {
    SetWindowFastForward(&context.faces, false);
  }
  return S_OK;
}
