// The start-up dialog's template and control identifiers.
#pragma once

namespace tpxbootcfg {

constexpr int kStartupDialogId = 101;
constexpr int kIconId = 1;

constexpr int kIdStart = 1;           // "start the game"
constexpr int kIdQuit = 2;            // "quit" (also Escape and the close box)
constexpr int kIdClose = 1001;        // ends the dialog with result 2
constexpr int kIdSettings = 1002;     // the caller's settings callback
constexpr int kIdWindowModes = 1003;  // full screen or window
constexpr int kIdAdapterLabel = 1073;
constexpr int kIdSizes = 1187;    // full-screen sizes (owner-drawn)
constexpr int kIdOptions = 1192;  // option check list (owner-drawn)
constexpr int kIdAdapters = 1286;
constexpr int kIdColorFormats = 1288;
constexpr int kIdDontShowAgain = 1292;
constexpr int kIdDeviceTypes = 1294;
constexpr int kIdFilters = 1295;
constexpr int kIdPicture = 1307;

}  // namespace tpxbootcfg
