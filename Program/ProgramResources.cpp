/*
 * Gathers the program's pointer image and dialog templates into one exported table, where each row
 * is found by its type and number. The pointer is drawn during compilation, while the dialogs come
 * from the included headers. The table carries no count, so the all-zero last row marks its end.
 */
#include "Program/ProgramResources.h"

#include <array>
#include <cstdint>

#include "Common/DebugControl/ScenarioJumpDialog.h"
#include "Common/SaveControl/SaveMode/CommentDialogTemplate.h"
#include "Common/SystemOption/BootSetting.h"
#include "Common/SystemOption/SettingDialogTemplates.h"
#include "Game/Test/InputFloatTemplate.h"

namespace {

// Writes the lowest byte first whatever the host's byte order, as BMP fields require.
constexpr void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The game's pointer, 32 x 32 with 32-bit pixels (rows bottom up): a white
// arrow with a black outline, hot spot at its tip (0, 0).
constexpr int kSize = 32;
// The right border moves out to x = 14 in row 14, then back to x = 11 in row 19. Negative x also
// counts as inside.
constexpr bool InArrow(int x, int y) {
  return y < 20 && x <= y / 2 + (y < 14 ? y / 2 : 7 - (y - 14));
}
constexpr auto kCursor = [] {
  constexpr size_t kPixels = static_cast<size_t>(kSize) * kSize * 4;
  // Four bytes of hot spot come before the 54 header bytes. Zero initialisation already sets the
  // hot spot.
  std::array<unsigned char, 4 + 54 + kPixels> c{};
  // Hot spot (0, 0).
  unsigned char* b = c.data() + 4;
  b[0] = 'B';
  b[1] = 'M';
  Put32(b + 2, static_cast<uint32_t>(54 + kPixels));
  Put32(b + 10, 54);
  Put32(b + 14, 40);
  Put32(b + 18, kSize);
  Put32(b + 22, kSize);
  b[26] = 1;
  b[28] = 32;
  Put32(b + 34, static_cast<uint32_t>(kPixels));
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      uint32_t pixel = 0;  // transparent
      if (InArrow(x, y)) {
        // The left neighbour of column 0 counts as inside, so that column needs its own test to
        // get an outline.
        const bool edge = !InArrow(x - 1, y) || !InArrow(x + 1, y) || !InArrow(x, y - 1) ||
                          !InArrow(x, y + 1) || x == 0;
        pixel = edge ? 0xFF000000u : 0xFFFFFFFFu;
      }
      Put32(b + 54 + (static_cast<size_t>(kSize - 1 - y) * kSize + x) * 4, pixel);
    }
  }
  return c;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) const KP_RESOURCE_ENTRY KpResourceTable[] = {
    {12, 221, kCursor.data(), static_cast<DWORD>(kCursor.size())},  // RT_GROUP_CURSOR
    KP_DIALOG_RESOURCE(163, kCommentDialog),
    KP_DIALOG_RESOURCE(170, kSettingFrameDialog),
    KP_DIALOG_RESOURCE(171, kSettingEmptyPageDialog),
    KP_DIALOG_RESOURCE(138, kSoundPageDialog),
    KP_DIALOG_RESOURCE(197, kCharacterPageDialog),
    KP_DIALOG_RESOURCE(141, kTextPageDialog),
    KP_DIALOG_RESOURCE(165, kKeyPageDialog),
    KP_DIALOG_RESOURCE(174, kMousePageDialog),
    KP_DIALOG_RESOURCE(206, kScreenPageDialog),
    KP_DIALOG_RESOURCE(172, kConfirmPageDialog),
    KP_DIALOG_RESOURCE(151, kOtherPageDialog),
    KP_DIALOG_RESOURCE(205, kBootSettingDialog),
    KP_DIALOG_RESOURCE(217, kBootSettingListDialog),
    KP_DIALOG_RESOURCE(kScenarioJumpDialogId, kScenarioJumpDialog),
    KP_DIALOG_RESOURCE(216, kInputFloatDialog),
    {0, 0, nullptr, 0},
};
