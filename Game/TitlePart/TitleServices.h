// The screens and sounds the title reaches outside its own area, each through
// one small function: the load screen, the configuration screen and the
// title music. A procedure set here replaces the built-in one (start-up or a
// test registers it); null restores the built-in one.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "win32/Win32Types.h"

// Opens the load screen; *result becomes -1 at once and later the chosen
// slot (0 for a new game). Built in: not available, E_NOTIMPL.
typedef HRESULT (*TitleLoadScreenStarter)(CTaskInfo** slot, LONG* result, bool pointerMode);
// Opens the configuration screen. Built in: not available, E_NOTIMPL.
typedef HRESULT (*TitleConfigScreenStarter)(BYTE* pointerMode);
// The BGM request (operation, number, loop, fade, volume). Built in: the
// sound request of the adventure sound functions.
typedef HRESULT (*TitleBgmRequest)(INT32 operation, INT32 number, bool loop, INT32 fadeTime,
                                   INT32 volume);

void SetTitleLoadScreenStarter(TitleLoadScreenStarter starter);
void SetTitleConfigScreenStarter(TitleConfigScreenStarter starter);
void SetTitleBgmRequest(TitleBgmRequest request);

HRESULT TitleStartLoadScreen(CTaskInfo** slot, LONG* result, bool pointerMode);
HRESULT TitleStartConfigScreen(BYTE* pointerMode);
HRESULT TitleRequestBgm(INT32 operation, INT32 number, bool loop, INT32 fadeTime, INT32 volume);
