/*
 * Reads the back-log layout values from a table in one forward pass and keeps them, with the
 * back-log picture, for the screen. LoadBackLogResources must have succeeded before the getters
 * give anything useful. The values are read again on each call, while the picture stays until
 * ReleaseBackLogResources.
 */
#include "Common/BackLogControl/BackLogLayout.h"

#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Game/CdReader/CdReader31.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"

namespace {
constexpr char kLayoutArchive[] = "wnd.arc";
constexpr char kLayoutContent[] = "BackLog.rcinfo.cd3";
constexpr char kPictureContent[] = "Log.4ag";

SBackLogLayout g_layout{};
bool g_pictureLoaded = false;
CSTexture& Picture() {
  // A local static is constructed at the first call, not during program start-up.
  static CSTexture picture;
  return picture;
}

LONG Value(CCdReader31& c) { return static_cast<LONG>(c.ReadParam()); }
}  // namespace

void ReadBackLogLayout(const CCdReader3Factor& table, SBackLogLayout* layout) {
  if (!layout) return;
  std::memset(layout, 0, sizeof *layout);
  CCdReader31 cursor;
  cursor.SetTable(&table);
  cursor.SetDataOffset(0);
  for (SBackLogIcon& icon : layout->icons) {
    // The pointer order is the order of the values in the data block; moving one would shift
    // values into the wrong fields.
    LONG* fields[] = {&icon.x,       &icon.y,     &icon.width, &icon.height, &icon.sourceX,
                      &icon.sourceY, &icon.stepX, &icon.stepY, &icon.frames, &icon.interval};
    for (LONG* f : fields) *f = Value(cursor);
  }
  // The cursor runs on from one read to the next, so these calls must keep the order of the data.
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

HRESULT LoadBackLogResources() {
  KP_RETURN_IF_FAILED(LoadBackLogLayout(&g_layout));
  // A kept picture also keeps the edge it was created with; a new edge value counts after a
  // release.
  if (g_pictureLoaded) return S_OK;
  const LONG edge = g_layout.Value(BACKLOG_PICTURE_EDGE);
  KP_FAIL_IF_MSG(edge < 1, E_INVALIDARG, "error : picture edge %d", static_cast<int>(edge));
  KP_RETURN_IF_FAILED(Picture().Create(&g_Graphics, static_cast<UINT>(edge), D3DFMT_UNKNOWN));
  // A picture that could not be read names the member it came from; a
  // texture that could not be made names none.
  const HRESULT hr =
      LoadDataMember(kLayoutArchive, kPictureContent, [](CArchiveReader* reader, bool* fileFailed) {
        return Load4agTexture(&Picture(), nullptr, reader->GetHandle(), 0, false, 0, 0,
                              D3DFMT_UNKNOWN, kPictureContent, nullptr, 0, fileFailed);
      });
  // Releasing the texture and leaving the mark false lets the next call create and load it from
  // scratch.
  if (FAILED(hr)) {
    Picture().Release();
    return LOG_HR(hr);
  }
  g_pictureLoaded = true;
  return S_OK;
}

void ReleaseBackLogResources() {
  Picture().Release();
  g_pictureLoaded = false;
}

const SBackLogLayout& GetBackLogLayout() { return g_layout; }
CSTexture* GetBackLogPicture() { return &Picture(); }
