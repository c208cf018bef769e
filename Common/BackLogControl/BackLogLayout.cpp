#include "Common/BackLogControl/BackLogLayout.h"

#include <cstring>

#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/Guard.h"

namespace {
constexpr char kLayoutArchive[] = "wnd.arc";
constexpr char kLayoutContent[] = "BackLog.rcinfo.cd3";

LONG Value(CCdReader31& c) { return static_cast<LONG>(c.ReadParam()); }
}  // namespace

void ReadBackLogLayout(const CCdReader3Factor& table, SBackLogLayout* layout) {
  if (!layout) return;
  std::memset(layout, 0, sizeof *layout);
  CCdReader31 cursor;
  cursor.SetTable(&table);
  cursor.SetDataOffset(0);
  for (SBackLogIcon& icon : layout->icons) {
    LONG* fields[] = {&icon.x,      &icon.y,       &icon.width, &icon.height,
                      &icon.sourceX, &icon.sourceY, &icon.stepX, &icon.stepY,
                      &icon.frames,  &icon.interval};
    for (LONG* f : fields) *f = Value(cursor);
  }
  ReadRcInfoWindowFrame(&cursor, &layout->frontFrame);
  ReadRcInfoWindowFrame(&cursor, &layout->backFrame);
  ReadRcInfoSprites(&cursor, layout->upArrow, kBackLogButtonStates);
  ReadRcInfoSprites(&cursor, layout->downArrow, kBackLogButtonStates);
  ReadRcInfoWindowFrame(&cursor, &layout->thumbFrame);
  ReadRcInfoPoints(&cursor, layout->thumbPoints, kBackLogThumbPoints);
  ReadRcInfoSprites(&cursor, layout->closeButton, kBackLogButtonStates);
  for (DWORD& colour : layout->highlightColours) colour = cursor.ReadParam();
  for (LONG& v : layout->values) v = Value(cursor);
}

HRESULT LoadBackLogLayout(SBackLogLayout* layout) {
  KP_FAIL_IF(!layout, E_INVALIDARG);
  CCdReader3Factor table;
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, kLayoutContent, kLayoutArchive));
  ReadBackLogLayout(table, layout);
  return S_OK;
}
