// Whether the installed faces the game's Japanese faces stand for are there.
#pragma once

#include <string>

namespace kp::platform {
// The installed faces that the Japanese system faces need and that are not
// installed ("IPAGothic", "IPAPGothic"; the Mincho faces fall back to them),
// separated by ", " (empty when all are there). Read from the font
// configuration as it is now (FONTCONFIG_FILE included).
std::string MissingJapaneseFontFaces();
// Loads the font library and the font configuration now rather than when the
// first font is made (start-up does it while it waits for the display).
void PrepareFontSystem();
}  // namespace kp::platform
