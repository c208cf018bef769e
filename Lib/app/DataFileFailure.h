// The data file whose failure is on its way to being reported: the path, the
// member for an archive, and the code. The exit-error report names the file
// when it reports that very failure.
//
// A note belongs to the thread that made it and lives until the failure it
// describes is reported (the report takes it) or let pass (the caller that
// goes on clears it, and so does the task controller after a procedure that
// went on and before each procedure it runs, so that a run that fails names
// only a note made during it). A fresher note replaces an older one. A worker
// job's note goes with the job's result to the thread that collects it.
#pragma once

#include <functional>
#include <string>

#include "win32/Win32Types.h"

class CArchiveReader;

// One noted failure, taken whole.
struct SDataFileFailure {
  std::string path;    // as the engine writes it; empty: nothing noted
  std::string member;  // the archive member, empty for a loose file
  HRESULT hr = S_OK;
};

// Notes a failure of the file at path (as the engine writes it), or of the
// member memberName of the archive at path, on this thread. A null path or a
// success code clears the note.
void NoteDataFileFailure(const char* path, HRESULT hr, const char* memberName = nullptr);
// The same for archivePath relative to the data folder, as the openers of
// DataFile.h take it.
void NoteDataContentFailure(const char* archivePath, const char* memberName, HRESULT hr);
// The same for what an opener of DataFile.h read for the member memberName
// of archivePath: the loose file read in its place when fromArchive is 0
// (the opener's outFromArchive), else the member of the archive.
void NoteDataMemberFailure(const char* archivePath, const char* memberName, DWORD fromArchive,
                           HRESULT hr);
// Whether a failure met while reading or decoding a data file is the file's
// own, so that the file is named with it: not when memory ran out (system or
// video memory) or the read was cancelled.
bool IsDataFileFault(HRESULT hr);
// Opens the member memberName of archivePath (relative to the data folder)
// as OpenArchiveContent does (the open names what it fails on), and runs load
// on the open reader. load sets *fileFailed when its failure is the member's
// own bytes' (they could not be read, or their reader refused them): the
// member is then noted with it (the loose file read in its place, when it was
// one), while a failure of anything else (a texture that could not be made)
// notes nothing. The open's failure, else load's result; the reader is closed
// before the return.
HRESULT LoadDataMember(
    const char* archivePath, const char* memberName,
    const std::function<HRESULT(CArchiveReader* reader, bool* fileFailed)>& load);
// This thread's noted failure goes on as hr (a caller that passes it on as a
// code of its own).
void CarryDataFileFailure(HRESULT hr);
// Lets this thread's noted failure pass: a caller that goes on after a
// failure it does not report calls this, so that no later, unrelated report
// names the file.
void LetDataFileFailurePass();
// Takes this thread's note and clears it: the note when it was made with hr
// (a failed code), else an empty one.
SDataFileFailure TakeDataFileFailure(HRESULT hr);
// Takes this thread's note whatever its code (a worker job hands it on with
// its result) and clears it.
SDataFileFailure TakeAnyDataFileFailure();
// Makes a taken note this thread's note again (nothing for an empty one).
void RestoreDataFileFailure(const SDataFileFailure& failure);
// The number of notes this thread has made: a caller that names a failure
// only when the step it called named none compares the count before and
// after the step.
unsigned DataFileFailureCount();
// The path this thread noted with hr (empty when its note is of another
// failure, or there is none); the note stays.
std::string DataFileFailurePath(HRESULT hr);
// The member this thread noted with hr (empty when there was none, or
// another failure); the note stays.
std::string DataFileFailureMember(HRESULT hr);

// A path as this system writes it, for the player's eyes: the engine's path
// (backslashes) as the host path it stands for, in the engine's text
// encoding.
std::string DisplayPath(const char* enginePath);
