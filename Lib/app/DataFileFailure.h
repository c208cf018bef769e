// The last data file that could not be opened or read, with the failure and,
// for an archive, the member: the exit-error report names the file when it
// ends the program on that failure.
#pragma once

#include <string>

#include "win32/Win32Types.h"

// Notes a failure of the file at path (as the engine writes it), or of the
// member memberName of the archive at path.
void NoteDataFileFailure(const char* path, HRESULT hr, const char* memberName = nullptr);
// The same for archivePath relative to the data folder, as the openers of
// DataFile.h take it.
void NoteDataContentFailure(const char* archivePath, const char* memberName, HRESULT hr);
// The failure noted last goes on as hr (a caller that passes it on as a
// code of its own).
void CarryDataFileFailure(HRESULT hr);
// The path noted with hr (empty when the last failure noted was another).
std::string DataFileFailurePath(HRESULT hr);
// The member noted with hr (empty when there was none, or another failure).
std::string DataFileFailureMember(HRESULT hr);

// A path as this system writes it, for the player's eyes: the engine's path
// (backslashes) as the host path it stands for, in the engine's text
// encoding.
std::string DisplayPath(const char* enginePath);
