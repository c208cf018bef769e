// The numbered save files of the current game mode: their names, the families
// of indexes, the working files of the current play and their per-slot
// copies, and the slot files written, checked and read by index.
//
// Indexes: 1..100 the player's slots, 101..103 the automatic saves, 700 a
// file a new play deletes, 2000/3000/4000 the working files of the current
// play, 2000 + s, 3000 + s and 4000 + s their copies kept with slot s.
// A file's name: the save folder, the base name, "-a-" in game mode 1 or
// "-q-" in game mode 2, the index in at least four digits, ".bin".
#pragma once

#include "Common/DirectGraphics/Surface.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "win32/Win32Types.h"

constexpr DWORD kSlotFileFirst = 1;
constexpr DWORD kSlotFileLastPlayer = 100;
constexpr DWORD kSlotFileLast = 103;  // the last automatic save
constexpr DWORD kNewPlayDeletedFile = 700;
constexpr DWORD kWorkingFile = 2000;       // the current play's companion file
constexpr DWORD kBackupFile = 3000;        // the restore point of the current play
constexpr DWORD kSecondBackupFile = 4000;  // the restore point of a play from file 2000

// Set at start-up: the slot base name from the product library (the save
// folder is set in SaveFolder.h). Texts of 260 bytes or more are cut.
void SetSlotFileBaseName(const char* baseName);

// Writes the path of save file `index` of the current game mode into out (at
// least 260 bytes). False for a null buffer (logged "error"), outside game
// modes 1 and 2, and when the path does not fit.
bool MakeSaveFilePath(char* out, DWORD index);

// Slot s (1..103) -> 2000 + s; otherwise "error", -1.
LONG SlotToCompanionIndex(DWORD slot);
// s (1..103) -> 3000 + s, 2000 + s -> 4000 + s, 2000 -> 4000; otherwise
// "error", -1.
LONG SlotToBackupIndex(DWORD index);

// The file's attributes; INVALID_FILE_ATTRIBUTES when it is absent.
DWORD GetSaveFileAttributes(DWORD index);
// Deletes the file; deleting the slot after the system record's last saved
// slot (last saved + 1) sets that to -1. Index 0: "error", false.
bool DeleteSlotFile(DWORD index);
// Deletes file 2000.
void DeleteWorkingFile();

// Copies source over destination through a temporary file renamed into place;
// an absent source deletes the destination (S_OK when both are absent). A
// sharing violation is tried again after 100 ms, 3 attempts in all. A
// read-only destination is refused with 0x80070005.
HRESULT CopySaveFile(DWORD source, DWORD destination);
// The working files from slot `index` into the current play: one attempt
// each, S_OK whatever the copy gave (a failed copy deletes the destination,
// logged, so that no file of an earlier play is left to resume from);
// E_INVALIDARG when the index has no such copy.
HRESULT RestoreBackupFromSlot(DWORD index);        // 3000 <- SlotToBackupIndex
HRESULT RestoreSecondBackupFromSlot(DWORD index);  // 4000 <- SlotToBackupIndex
HRESULT RestoreCompanionFromSlot(DWORD slot);      // 2000 <- SlotToCompanionIndex
// The working files of the current play kept with slot `index` after it was
// written; the copy's failure (logged) or E_INVALIDARG.
HRESULT CommitBackupToSlot(DWORD index);
HRESULT CommitSecondBackupToSlot(DWORD index);
HRESULT CommitCompanionToSlot(DWORD slot);
// What follows the slot file of a player's save that was written: the current
// play's restore points and companion file committed to the slot, then the
// system and the global files. Every step runs; each failure is logged and the
// first one returned.
HRESULT CommitPlayerSave(DWORD slot);

// What a player's save could not write besides its slot file.
enum : DWORD {
  PLAYER_SAVE_COPIES = 0x1,    // the copies of the play's working files kept with the slot
  PLAYER_SAVE_SETTINGS = 0x2,  // the system settings file
  PLAYER_SAVE_PROGRESS = 0x4,  // the global save file
  PLAYER_SAVE_FOLDER = 0x8,    // the save folder's sync: what was written may not be on the disk
};
struct SPlayerSaveOthers {
  HRESULT result = S_OK;  // the first failure, S_OK when all were saved
  DWORD unsaved = 0;      // PLAYER_SAVE_* of what failed
};

// A new play's local state: the scene state reset, the local scenario
// variables cleared, message window 0's text pack cleared with the skin
// "Normal", the slot header record zeroed with the label colour 0xFFFFFF.
void ResetLocalGameState();
// The scene state's save title into the slot header record.
void CopySaveTitleToHeader();

// Writes slot file `index` from the slot header record (its save time set to
// now, local time) and the running game. Index 0: "ローカルセーブはインデッ
// クスゼロに出力できません。", E_INVALIDARG. A failure leaves the previous file.
HRESULT WriteSlotFile(DWORD index, CSSurface* small, CSSurface* large);
// The same with the thumbnails already encoded.
HRESULT WriteSlotFile(DWORD index, const SSlotThumbnailImages& thumbnails);
// The player's save into slot 1..100 (others: E_INVALIDARG) once confirmed:
// the slot file (WriteSlotFile); after it, the settings record's last used
// and last saved slot set to slot - 1 and CommitPlayerSave. The files are
// written out together and renamed into place in that order, the folder
// synced once after them (CSaveFolderSync, which must be the thread's
// outermost): when the slot file cannot be written or flushed nothing is
// replaced and the last slots keep their values. Returns the slot file's
// result; *others (when given) gets the first failure of what is saved after
// it (the copies, the system settings and the global save file, which stay as
// they were, and the folder's sync) and which of them failed, S_OK and none
// when all of them were saved.
HRESULT SavePlayerSlot(DWORD slot, const SSlotThumbnailImages& thumbnails,
                       SPlayerSaveOthers* others = nullptr);
// The same with black thumbnails.
HRESULT WriteSlotFileNow(DWORD index);
// WriteSlotFileNow, asking the player (Yes retries, No gives up) after each
// failure with the reason and the save folder; the last attempt's HRESULT.
// *asked (when given) tells whether the player was asked.
HRESULT WriteSlotFileWithRetry(DWORD index, bool* asked = nullptr);
// The reason line of the retry prompt for a failure ("" for most codes).
const char* SlotWriteFailureReason(HRESULT hr);
// The line a retry prompt adds when writing again is bound to fail the same
// way until the player mends the folder (no right to write, a read-only
// medium or file); "" for other codes.
const char* SaveWriteLastingFailureNote(HRESULT hr);

HRESULT VerifySlotFile(DWORD index);
// The caller owns the handle written to *file.
HRESULT OpenSlotBody(DWORD index, HANDLE* file);
// The file's header into the slot header record. Index 0: "error",
// E_INVALIDARG.
HRESULT ReadSlotHeaderToRecord(DWORD index);
// Reads a slot file a game is resumed from: checked whole, then its header
// into the slot header record (the body is read by the part that resumes).
HRESULT LoadSlotFile(DWORD index);
// The working copies of a slot made before it is resumed: for a slot
// 1..103 its backup into 3000 and 4000 and its companion into 2000; for 2000
// only the backup into 3000. Failures are logged only.
void CopySlotWorkFiles(DWORD slot);

// Test seam: the sleep between attempts of a copy (null: Sleep).
using SlotFileSleepFunc = void (*)(DWORD milliseconds);
void SetSlotFileSleepHook(SlotFileSleepFunc sleep);
