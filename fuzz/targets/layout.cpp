// Screen layouts from ".rcinfo.cd3" tables, loaded as the screens load them
// (the loose table of "ui.arc"): each record's values read as a window frame
// (checked and measured), as points and as sprite pieces, the counts taken
// from the record's short operand as a screen's code would give them.
#include <cstring>

#include "Common/SystemOption/RcInfo.h"
#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFile.h"
#include "support/FuzzSupport.h"

namespace {

constexpr int kMostRecords = 64;
constexpr DWORD kMostItems = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kpfuzz::Begin();
  kpfuzz::WriteFile("ui\\Screen.rcinfo.cd3", data, size);
  SetDataFolder(kpfuzz::Folder().c_str());
  CCdReader3Factor table;
  const HRESULT loaded = LoadCd3FromArchive(&table, "Screen.rcinfo.cd3", "ui.arc");
  SetDataFolder("");
  if (FAILED(loaded)) return 0;

  CCdReader31 cursor;
  cursor.SetTable(&table);
  POINT offsets[1] = {{2, 3}};
  for (int record = 0; record < kMostRecords; ++record) {
    const DWORD count = cursor.GetRecordWord(1) % (kMostItems + 1);
    SRcInfoWindowFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.statusOffsets = offsets;
    frame.statusOffsetCount = 1;
    cursor.BeginParams();
    ReadRcInfoWindowFrame(&cursor, &frame);
    LONG limits[4];
    GetRcInfoFrameLimits(frame, &limits[0], &limits[1], &limits[2], &limits[3]);
    CheckRcInfoWindowFrame(frame);

    POINT points[kMostItems];
    cursor.BeginParams();
    if (ReadRcInfoPoints(&cursor, points, count) != count) kpfuzz::Fail("points went missing");
    SRcInfoSprite pieces[kMostItems];
    cursor.BeginParams();
    if (ReadRcInfoSprites(&cursor, pieces, count) != count) kpfuzz::Fail("pieces went missing");
    if (cursor.Next()) break;
  }
  return 0;
}
