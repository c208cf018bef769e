/*
 * Turns a save index into a path for the current game mode and copies, deletes, writes and reads
 * files by it. In a player's save the slot file is written first, then the working files are
 * committed to the slot's copies and the settings and global files follow, all inside one folder
 * batch that decides the outcome when it finishes. Resuming goes the other way, from the slot's
 * copies to the working files. The shared slot header record must be filled before a write and is
 * overwritten by a load. The base name must be set before a path is built.
 */
#include "Common/SaveControl/SlotFiles.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/MainWindow/MainWindow.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"
#include "win32/Win32FileTime.h"
#include "window/MessageBox.h"

namespace {

constexpr size_t kPathSize = 260;
constexpr DWORD kCopyAttempts = 3;
constexpr DWORD kCopyRetrySleep = 100;
constexpr DWORD kCopyBlock = 64 * 1024;

char g_slotBaseName[kPathSize] = "";
SlotFileSleepFunc g_sleep = nullptr;

void CopyCut(char* out, const char* text) {
  std::snprintf(out, kPathSize, "%s", text != nullptr ? text : "");
}

void SleepBetweenAttempts() {
  if (g_sleep != nullptr) {
    g_sleep(kCopyRetrySleep);
  } else {
    Sleep(kCopyRetrySleep);
  }
}

// Keeps a failure a failure: should the last error be unset, its HRESULT would read as success, so
// E_FAIL stands in. Call it before anything else can change the thread's last error.
HRESULT LastError() {
  const HRESULT hr = HResultFromLastError();
  return FAILED(hr) ? hr : E_FAIL;
}

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Copies the open source into the file being written.
HRESULT CopyContents(HANDLE from, HANDLE to) {
  std::vector<BYTE> block(kCopyBlock);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, block.data(), kCopyBlock, &got, nullptr)) return LOG_HR(LastError());
    if (got == 0) return S_OK;
    const HRESULT hr = WriteSaveBytes(to, block.data(), got);
    if (FAILED(hr)) return hr;
  }
}

// One attempt: the source copied to a temporary file renamed over the
// destination.
HRESULT CopyOnce(const char* from, const char* to) {
  // Shared for reading only: a program that has the source open for writing makes this fail with a
  // sharing violation, which WithRetries tries again.
  HANDLE source = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) return LastError();
  const HRESULT hr = WriteFileSafely(to, [&](HANDLE file) { return CopyContents(source, file); });
  CloseHandle(source);
  return hr;
}

HRESULT DeleteOnce(const char* path) {
  if (IsReadOnlySaveFile(path)) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  return DeleteFileA(path) ? S_OK : LastError();
}

// Runs an attempt up to `attempts` times while it meets a sharing violation.
template <class Attempt>
HRESULT WithRetries(DWORD attempts, Attempt attempt) {
  // The first attempt runs whatever the count, so 0 and 1 both mean one try. With 3 the order is
  // try, sleep, try, sleep, try; a result other than a sharing violation ends it at once.
  HRESULT hr = attempt();
  for (DWORD done = 1; hr == kSaveErrorSharing && done < attempts; ++done) {
    SleepBetweenAttempts();
    hr = attempt();
  }
  return hr;
}

// The copy or delete of CopySaveFile with a number of attempts; *logged
// tells whether the failure has been logged already.
HRESULT CopyOrDelete(DWORD source, DWORD destination, DWORD attempts, bool logCopyFailure) {
  char from[kPathSize], to[kPathSize];
  KP_FAIL_IF(!MakeSaveFilePath(from, source) || !MakeSaveFilePath(to, destination), E_INVALIDARG);
  // The source decides between copy and delete. If the play has no file 3000, committing it to
  // slot 5 removes 3005, so the slot does not keep a restore point from an earlier save.
  if (FileExists(from)) {
    const HRESULT hr = WithRetries(attempts, [&] { return CopyOnce(from, to); });
    // In a save of several files the copy's rename comes at the save's end:
    // it keeps the copy's retries.
    if (CSaveFolderSync* batch = CSaveFolderSync::Current(); batch != nullptr && SUCCEEDED(hr))
      batch->RetryRename(to, [attempts](const std::function<HRESULT()>& rename) {
        // Captures the count by value because the rename runs after this call has returned.
        return WithRetries(attempts, rename);
      });
    if (FAILED(hr) && logCopyFailure) {
      LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : copy \"%s\" -> \"%s\"",
                 DisplayPath(from).c_str(), DisplayPath(to).c_str());
    }
    return hr;
  }
  if (!FileExists(to)) return S_OK;
  if (CSaveFolderSync* batch = CSaveFolderSync::Current()) {
    // In a save of several files the delete takes its turn with the renames.
    const std::string path = to;
    // The callback owns a string copy of the path, since the local buffer is gone when it runs.
    // S_OK below therefore means only that the delete is queued; its own result comes when the
    // batch ends, which is why it logs for itself.
    batch->Defer(
        [path, attempts] {
          const HRESULT hr = WithRetries(attempts, [&] { return DeleteOnce(path.c_str()); });
          if (FAILED(hr))
            LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : delete \"%s\"",
                       DisplayPath(path.c_str()).c_str());
          return hr;
        },
        to);
    return S_OK;
  }
  return WithRetries(attempts, [&] { return DeleteOnce(to); });
}

// A restore: one attempt; a failed copy leaves no destination behind.
HRESULT Restore(LONG source, DWORD destination) {
  KP_FAIL_IF(source < 0, E_INVALIDARG);
  // A single attempt, so a restore does not sleep between tries. An absent source is no failure
  // here: it removes the destination.
  const HRESULT hr = CopyOrDelete(static_cast<DWORD>(source), destination, 1, true);
  if (FAILED(hr)) {
    char to[kPathSize] = "";
    if (MakeSaveFilePath(to, destination) && FileExists(to) && !DeleteFileA(to))
      LogHResult(LastError(), KP_HERE, LOG_LEVEL_ERROR, "error : delete \"%s\"",
                 DisplayPath(to).c_str());
    LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : restore %d -> %u failed, \"%s\" removed",
               static_cast<int>(source), destination, DisplayPath(to).c_str());
  }
  return S_OK;
}

// Unlike Restore, hands the failure back, so a save can report the copy that was not made. A
// negative destination is the -1 of the index functions, stopped before the cast would make it a
// huge index.
HRESULT Commit(DWORD source, LONG destination) {
  KP_FAIL_IF(destination < 0, E_INVALIDARG);
  KP_RETURN_IF_FAILED(CopySaveFile(source, static_cast<DWORD>(destination)));
  return S_OK;
}

HRESULT RefuseIndexZero() {
  LOG_ERROR("ローカルセーブはインデックスゼロに出力できません。");
  return E_INVALIDARG;
}

}  // namespace

void SetSlotFileBaseName(const char* baseName) { CopyCut(g_slotBaseName, baseName); }
const char* GetSlotFileBaseName() { return g_slotBaseName; }

void SetSlotFileSleepHook(SlotFileSleepFunc sleep) { g_sleep = sleep; }

// With base name "game" in game mode 1, index 7 gives "game-a-0007.bin" and 2007 gives
// "game-a-2007.bin" after the folder. Nothing is put between folder and name, so the folder path
// has to end in its separator. After a refusal other than for a null buffer, out holds an empty
// string.
bool MakeSaveFilePath(char* out, DWORD index) {
  KP_FAIL_IF(out == nullptr, false);
  const char* kind = nullptr;
  switch (GetGameMode()) {
    case GAME_MODE_MAIN: kind = "a"; break;
    case GAME_MODE_QUIZ: kind = "q"; break;
    default:
      LOG_TRACE("no slot files outside game modes 1 and 2");
      out[0] = '\0';
      return false;
  }
  // The base name is text, never a format.
  const int length = std::snprintf(out, kPathSize, "%s%s-%s-%04u.bin", GetSaveFolderPath(),
                                   g_slotBaseName, kind, static_cast<unsigned>(index));
  if (length < 0 || static_cast<size_t>(length) >= kPathSize) {
    LOG_ERROR_HERE();
    out[0] = '\0';
    return false;
  }
  return true;
}

LONG SlotToCompanionIndex(DWORD slot) {
  if (slot >= kSlotFileFirst && slot <= kSlotFileLast)
    return static_cast<LONG>(kWorkingFile + slot);
  LOG_ERROR_HERE();
  return -1;
}

LONG SlotToBackupIndex(DWORD index) {
  // Slot 5 gives 3005, companion 2005 gives 4005 and the working file 2000 gives 4000, the second
  // backup itself. The ranges 1..103 and 2000..2103 do not meet, so the index alone tells which
  // family it is.
  if (index >= kSlotFileFirst && index <= kSlotFileLast)
    return static_cast<LONG>(kBackupFile + index);
  if (index >= kWorkingFile && index <= kWorkingFile + kSlotFileLast)
    return static_cast<LONG>(index - kWorkingFile + kSecondBackupFile);
  LOG_ERROR_HERE();
  return -1;
}

DWORD GetSaveFileAttributes(DWORD index) {
  char path[kPathSize];
  if (!MakeSaveFilePath(path, index)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesA(path);
}

bool DeleteSlotFile(DWORD index) {
  KP_FAIL_IF(index == 0, false);
  char path[kPathSize];
  if (!MakeSaveFilePath(path, index)) return false;
  const bool deleted = DeleteFileA(path) != FALSE;
  // The record counts slots from zero: slot 5 is kept as 4. The unset value -1 would match index
  // 0, which was refused above. The reset does not depend on the delete's result.
  if (static_cast<LONG>(index) == g_GameSystemInf.GetLastSavedSlot() + 1)
    g_GameSystemInf.SetLastSavedSlot(-1);
  return deleted;
}

void DeleteWorkingFile() {
  char path[kPathSize];
  if (MakeSaveFilePath(path, kWorkingFile)) DeleteFileA(path);
}

HRESULT CopySaveFile(DWORD source, DWORD destination) {
  return CopyOrDelete(source, destination, kCopyAttempts, true);
}

HRESULT RestoreBackupFromSlot(DWORD index) {
  return Restore(SlotToBackupIndex(index), kBackupFile);
}
HRESULT RestoreSecondBackupFromSlot(DWORD index) {
  return Restore(SlotToBackupIndex(index), kSecondBackupFile);
}
HRESULT RestoreCompanionFromSlot(DWORD slot) {
  return Restore(SlotToCompanionIndex(slot), kWorkingFile);
}
HRESULT CommitBackupToSlot(DWORD index) { return Commit(kBackupFile, SlotToBackupIndex(index)); }
HRESULT CommitSecondBackupToSlot(DWORD index) {
  return Commit(kSecondBackupFile, SlotToBackupIndex(index));
}
HRESULT CommitCompanionToSlot(DWORD slot) {
  return Commit(kWorkingFile, SlotToCompanionIndex(slot));
}

namespace {

// CommitPlayerSave, noting in *unsaved what failed.
HRESULT CommitPlayerSaveParts(DWORD slot, DWORD* unsaved) {
  // The steps have all run before the loop looks at a result: the second backup first, then the
  // initializers from left to right. For slot 5 that is 4000 to 4005, 3000 to 3005, 2000 to 2005,
  // then the settings and the global file. The failure returned follows the order of the array, so
  // the first backup's comes ahead of the second's.
  HRESULT first = S_OK;
  // The second backup goes to the companion's backup file (4000 + slot), as
  // the automatic save commits it; given the slot itself it would overwrite
  // the first backup just committed (3000 + slot).
  const LONG companion = SlotToCompanionIndex(slot);
  const HRESULT second = companion < 0 ? LOG_HR(E_INVALIDARG)
                                       : CommitSecondBackupToSlot(static_cast<DWORD>(companion));
  const struct {
    HRESULT hr;
    DWORD part;
  } steps[] = {
      {CommitBackupToSlot(slot), PLAYER_SAVE_COPIES},    {second, PLAYER_SAVE_COPIES},
      {CommitCompanionToSlot(slot), PLAYER_SAVE_COPIES}, {SaveSystemFile(), PLAYER_SAVE_SETTINGS},
      {SaveGlobalFile(), PLAYER_SAVE_PROGRESS},
  };
  for (const auto& step : steps) {
    if (FAILED(step.hr)) {
      *unsaved |= step.part;
      if (SUCCEEDED(first)) first = LOG_HR(step.hr);
    }
  }
  return first;
}

// Which part of a player's save the file at path is.
DWORD PlayerSavePartOf(const std::string& path) {
  char file[kPathSize];
  if (MakeSaveFolderFilePath(file, sizeof file, GetSystemFileName()) && path == file)
    return PLAYER_SAVE_SETTINGS;
  if (MakeSaveFolderFilePath(file, sizeof file, GetGlobalSaveFileName()) && path == file)
    return PLAYER_SAVE_PROGRESS;
  return PLAYER_SAVE_COPIES;
}

}  // namespace

HRESULT CommitPlayerSave(DWORD slot) {
  DWORD unsaved = 0;
  return CommitPlayerSaveParts(slot, &unsaved);
}

void ResetLocalGameState() {
  g_LocalSceneParam.Reset();
  if (CScenarioVariable* locals = GetLocalScenarioVariables()) locals->ClearValues();
  g_AdvTextInfoPacks[0].Clear();
  g_AdvTextInfoPacks[0].SetSkinName("Normal");
  SSlotHeader* header = GetSlotHeader();
  std::memset(header, 0, sizeof *header);
  header->labelColor = kSlotLabelColorDefault;
}

// Must run before the slot is written to have an effect on the file. WriteSlotFileNow calls it;
// SavePlayerSlot and WriteSlotFile do not and write the title the header already holds.
void CopySaveTitleToHeader() {
  char title[kSaveTitleSize];
  g_LocalSceneParam.GetSaveTitle(title);
  static_assert(kSaveTitleSize == kSlotTitleSize, "one title size");
  std::memcpy(GetSlotHeader()->saveTitle, title, kSlotTitleSize);
  GetSlotHeader()->saveTitle[kSlotTitleSize - 1] = '\0';
}

namespace {

// WriteSlotFile with the slot's writer at the path.
template <class Write>
HRESULT WriteSlotFileWith(DWORD index, Write write) {
  if (index == 0) return RefuseIndexZero();
  char path[kPathSize];
  if (!MakeSaveFilePath(path, index)) return LOG_HR(E_INVALIDARG);
  SYSTEMTIME now;
  // The time is stored as local time packed in a FILETIME; converting it from UTC when showing it
  // would shift it a second time. The stamp goes into the shared record, so it stays there even if
  // the write fails.
  GetLocalTime(&now);
  SSlotHeader* header = GetSlotHeader();
  if (!SystemTimeToFileTime(&now, &header->saveTime)) return LOG_HR(LastError());
  const HRESULT hr = write(path, header);
  if (FAILED(hr)) {
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : slot %u not written, file=\"%s\"",
                      index, DisplayPath(path).c_str());
  }
  return S_OK;
}

}  // namespace

HRESULT WriteSlotFile(DWORD index, CSSurface* small, CSSurface* large) {
  return WriteSlotFileWith(index, [&](const char* path, const SSlotHeader* header) {
    return WriteSlotFileAt(path, header, small, large);
  });
}

HRESULT WriteSlotFile(DWORD index, const SSlotThumbnailImages& thumbnails) {
  return WriteSlotFileWith(index, [&](const char* path, const SSlotHeader* header) {
    return WriteSlotFileAt(path, header, thumbnails);
  });
}

HRESULT SavePlayerSlot(DWORD slot, const SSlotThumbnailImages& thumbnails,
                       SPlayerSaveOthers* othersResult) {
  if (othersResult != nullptr) *othersResult = SPlayerSaveOthers{};
  KP_FAIL_IF(slot < kSlotFileFirst || slot > kSlotFileLastPlayer, E_INVALIDARG);
  // Kept for the way back: the record takes the new slot before the batch's outcome is known.
  const LONG selected = g_GameSystemInf.GetLastSelectedSlot();
  const LONG saved = g_GameSystemInf.GetLastSavedSlot();
  // The slot file leads the save's files: they are written out together and
  // replaced only when it is.
  CSaveFolderSync durable;
  // Success here is not yet the slot's result, as the rename waits for Finish.
  HRESULT hr = WriteSlotFile(slot, thumbnails);
  SPlayerSaveOthers others;
  if (SUCCEEDED(hr)) {
    // The settings file written with the save names its slot.
    g_GameSystemInf.SetLastSelectedSlot(static_cast<LONG>(slot) - 1);
    g_GameSystemInf.SetLastSavedSlot(static_cast<LONG>(slot) - 1);
    others.result = CommitPlayerSaveParts(slot, &others.unsaved);
    if (FAILED(others.result)) LOG_HR(others.result);
  }
  HRESULT slotResult = S_OK;
  CSaveFolderSync::SFailures failures;
  const HRESULT finished = durable.Finish(&slotResult, &failures);
  if (FAILED(finished)) LOG_HR(finished);
  if (SUCCEEDED(hr)) hr = slotResult;
  if (FAILED(hr)) {
    // The settings file was not replaced, so the record in memory goes back to agree with it.
    g_GameSystemInf.SetLastSelectedSlot(selected);
    g_GameSystemInf.SetLastSavedSlot(saved);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : slot %u not saved", slot);
  }
  // The slot is saved; a copy, the settings or the global progress that
  // could not be written stays as it was, and the caller tells the player
  // which.
  for (const std::string& path : failures.files) others.unsaved |= PlayerSavePartOf(path);
  if (FAILED(failures.folderSync)) others.unsaved |= PLAYER_SAVE_FOLDER;
  // An earlier failure among the commits wins over the batch's. S_OK is returned below either way,
  // since the slot itself is saved.
  if (SUCCEEDED(others.result)) others.result = finished;
  if (FAILED(others.result)) {
    LogHResult(others.result, KP_HERE, LOG_LEVEL_ERROR,
               "error : slot %u saved, the files saved with it not all (0x%x)", slot,
               static_cast<unsigned>(others.unsaved));
    if (othersResult != nullptr) *othersResult = others;
  }
  return S_OK;
}

// Touches neither the working files' copies nor the last slots, unlike SavePlayerSlot. Each step
// runs only while hr is a success, so the first failure is the one returned.
HRESULT WriteSlotFileNow(DWORD index) {
  if (index == 0) return RefuseIndexZero();
  CSSurface small, large;
  HRESULT hr =
      small.Create(&g_Graphics, kSmallThumbnailWidth, kSmallThumbnailHeight, D3DFMT_UNKNOWN);
  if (SUCCEEDED(hr)) hr = small.FillColor(0, 0);
  if (SUCCEEDED(hr))
    hr = large.Create(&g_Graphics, kLargeThumbnailWidth, kLargeThumbnailHeight, D3DFMT_UNKNOWN);
  if (SUCCEEDED(hr)) hr = large.FillColor(0, 0);
  if (FAILED(hr)) return LOG_HR(hr);
  CopySaveTitleToHeader();
  KP_RETURN_IF_FAILED(WriteSlotFile(index, &small, &large));
  return S_OK;
}

// The cast lets the negative HRESULT match the unsigned labels. The texts bring their own line
// breaks, so an unlisted code leaves no gap in the prompt.
const char* SlotWriteFailureReason(HRESULT hr) {
  switch (static_cast<DWORD>(hr)) {
    case 0x80070070u: return "\n保存先ディスクの容量が足りませんでした。\n";
    case 0x80070005u: return "\n保存先ファイルのアクセス権がありませんでした。\n";
    case 0x80070020u:
      return "\nファイルが他のアプリケーションによって使用されている為に書き込めませんでした。\n";
    case 0x80071779u: return "\n保存先ファイルは読み取り専用になっていました。\n";
    default: return "";
  }
}

// A full disk and a sharing violation get no note, since they can pass without a change of rights.
const char* SaveWriteLastingFailureNote(HRESULT hr) {
  switch (static_cast<DWORD>(hr)) {
    case 0x80070005u:  // no right to write, or a read-only medium
    case 0x80071779u:  // a read-only file
      return "保存先に書き込めるようにするまで、再度書き込んでも同じく失敗します。\n";
    default: return "";
  }
}

HRESULT WriteSlotFileWithRetry(DWORD index, bool* asked) {
  if (asked != nullptr) *asked = false;
  // There is no limit on rounds: only a success or an answer other than Yes leaves the loop.
  // *asked stays true when a later round succeeds.
  for (;;) {
    const HRESULT hr = WriteSlotFileNow(index);
    if (SUCCEEDED(hr)) return hr;
    LOG_HR(hr);
    // Why it failed, and where: the folder the player can mend.
    const std::string folder = DisplayPath(GetSaveFolderPath());
    if (asked != nullptr) *asked = true;
    const int answer = ShowMessageBox(
        GetMainWindow(), MB_YESNO | MB_ICONEXCLAMATION, nullptr,
        "セーブデータの保存に失敗しました。\nhr=0x%08x, "
        "ix=%u\n%s%s保存先フォルダ: %s\n\n［はい］で再度、書き込み。［いいえ］で保存しません。",
        static_cast<unsigned>(hr), static_cast<unsigned>(index), SlotWriteFailureReason(hr),
        SaveWriteLastingFailureNote(hr), folder.c_str());
    if (answer != IDYES) return hr;
  }
}

HRESULT VerifySlotFile(DWORD index) {
  char path[kPathSize];
  if (!MakeSaveFilePath(path, index)) return LOG_HR(E_INVALIDARG);
  return VerifySlotFileAt(path);
}

HRESULT OpenSlotBody(DWORD index, HANDLE* file) {
  char path[kPathSize];
  if (!MakeSaveFilePath(path, index)) return LOG_HR(E_INVALIDARG);
  return OpenSlotBodyAt(path, file);
}

HRESULT ReadSlotHeaderToRecord(DWORD index) {
  KP_FAIL_IF(index == 0, E_INVALIDARG);
  char path[kPathSize];
  if (!MakeSaveFilePath(path, index)) return LOG_HR(E_INVALIDARG);
  return ReadSlotHeaderAt(path, GetSlotHeader(), nullptr, nullptr);
}

HRESULT LoadSlotFile(DWORD index) {
  // Checked before the header is read, so a slot file that fails the check leaves the shared
  // header record as it was.
  KP_RETURN_IF_FAILED(VerifySlotFile(index));
  KP_RETURN_IF_FAILED(ReadSlotHeaderToRecord(index));
  return S_OK;
}

// For slot 5 the copies are 3005 to 3000, 3005 to 4000 and 2005 to 2000. For 2000 only 4000 goes
// to 3000: file 2000 is the one being resumed and stays as it is. A step that fails is logged and
// the next still runs.
void CopySlotWorkFiles(DWORD slot) {
  const bool player = slot >= kSlotFileFirst && slot <= kSlotFileLast;
  if (!player && slot != kWorkingFile) return;
  KP_LOG_IF_FAILED(RestoreBackupFromSlot(slot));
  if (!player) return;
  KP_LOG_IF_FAILED(RestoreSecondBackupFromSlot(slot));
  KP_LOG_IF_FAILED(RestoreCompanionFromSlot(slot));
}
