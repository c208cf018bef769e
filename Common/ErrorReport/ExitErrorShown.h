// Whether the run ended on an error, for the program's exit status.
#pragma once

// True when an exit error was shown (or is still recorded) since the last
// call: the program then ends with a failure status. Clears the mark.
bool TakeExitErrorShown();
