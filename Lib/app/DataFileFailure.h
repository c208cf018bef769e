// The last archive that could not be opened or read, with the failure: the
// exit-error report names the file when it ends the program on that failure.
#pragma once

#include <string>

#include "win32/Win32Types.h"

void NoteDataFileFailure(const char* path, HRESULT hr);
// The path noted with hr (empty when the last failure noted was another).
std::string DataFileFailurePath(HRESULT hr);
