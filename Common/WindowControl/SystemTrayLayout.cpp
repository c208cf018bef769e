/*
 * Turns the tray's table into a layout structure and loads the picture its buttons are cut from.
 * The layout path opens the table from its archive, walks it with a cursor in one fixed order and
 * checks the values that bound arrays as it goes. The picture path is separate: it reads the
 * image, creates a texture from its width and fills it, keeping both in file-level variables until
 * they are released. The getter therefore gives null before a successful load and after a release.
 */
#include "Common/WindowControl/SystemTrayLayout.h"

#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/GraphicsResults.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Common/WindowControl/LayoutValues.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"

STrayLayout g_SystemTrayLayout;

namespace {

constexpr HRESULT kBrokenData = static_cast<HRESULT>(0x8007049Cu);
constexpr char kTrayTable[] = "TrayWnd.rcinfo.cd3";
constexpr char kTrayTableArchive[] = "kp7340.bin";
constexpr char kTrayPicture[] = "SystemTray.4ag";
constexpr char kTrayPictureArchive[] = "Wnd.arc";

CSTexture g_trayPicture;
CVTexture* g_trayTexture = nullptr;

void ReadButton(CLayoutValues* values, STrayButtonDef* button) {
  button->x = values->Int();
  button->y = values->Int();
  button->width = values->Int();
  button->height = values->Int();
  button->pictureX = values->Int();
  button->pictureY = values->Int();
  button->pictureWidth = values->Int();
  button->pictureHeight = values->Int();
  values->Points(button->sources, 4);
  // The flag also decides where the next button starts, because the extra points are in the table
  // only when it is set. Either way entries 4 to 7 end up filled, so look 2 with the 0x4 bit finds
  // its point at entry 6.
  if (values->Int() != 0) {
    values->Points(button->sources + 4, 4);
  } else {
    std::memcpy(button->sources + 4, button->sources, 4 * sizeof(POINT));
  }
}

}  // namespace

HRESULT ReadSystemTrayLayout(CCdReader31* cursor, STrayLayout* layout) {
  KP_FAIL_IF(cursor == nullptr || layout == nullptr, E_INVALIDARG);
  // Everything is read into this local copy and handed over only after the last check, so a
  // rejected table leaves the caller's layout as it was.
  STrayLayout read;
  std::memset(&read, 0, sizeof read);
  CLayoutValues values(cursor);
  read.slotCount = values.U16();
  KP_FAIL_IF_MSG(read.slotCount > kTraySlots, kBrokenData, "error : slots=%u", read.slotCount);
  // At most eight pairs and the end: a list without its end would otherwise
  // run on through the zeroes past the data.
  DWORD pairs = 0;
  for (;;) {
    const LONG index = values.Int();
    if (index == -1) break;
    // Tested after the end marker, so eight pairs followed by -1 pass, and before the stores
    // below, so a ninth pair never writes past the arrays.
    KP_FAIL_IF_MSG(pairs == kTraySlots, kBrokenData, "error : no end after %u pairs", pairs);
    KP_FAIL_IF_MSG(index < 0 || index >= static_cast<LONG>(kTraySlots), kBrokenData,
                   "error : command index %d", index);
    read.commandIndex[pairs] = index;
    read.commandBit[pairs] = values.Int();
    ++pairs;
  }
  KP_FAIL_IF_MSG(pairs != read.slotCount, kBrokenData, "error : slots=%u, pairs=%u", read.slotCount,
                 pairs);
  read.x = values.Int();
  read.y = values.Int();
  read.insetX = values.Int();
  read.insetY = values.Int();
  values.Ints(read.zoneA, 4);
  values.Ints(read.zoneBDelta, 4);
  values.Frame(&read.outerFrame);
  values.Frame(&read.innerFrame);
  for (STrayButtonDef& button : read.buttons) ReadButton(&values, &button);
  // One check at the end covers all the reads above, which do not report running out of data
  // themselves.
  KP_FAIL_IF_MSG(!values.Whole(), kBrokenData, "error : the table ends early");
  *layout = read;
  return S_OK;
}

HRESULT LoadSystemTrayLayout() {
  CCdReader3Factor table;
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, kTrayTable, kTrayTableArchive));
  CCdReader31 cursor;
  cursor.SetTable(&table);
  KP_RETURN_IF_FAILED(ReadSystemTrayLayout(&cursor, &g_SystemTrayLayout));
  return S_OK;
}

HRESULT SystemTrayLoadResources() {
  if (g_trayTexture != nullptr) return S_OK;
  // A picture that could not be read names the member it came from; a
  // texture that could not be made names none.
  HRESULT hr = LoadDataMember(
      kTrayPictureArchive, kTrayPicture, [](CArchiveReader* reader, bool* fileFailed) {
        return Load4agTexture(&g_trayPicture, nullptr, reader->GetHandle(), 0, true, 0, 0,
                              D3DFMT_UNKNOWN, kTrayPicture, nullptr, 0, fileFailed);
      });
  if (SUCCEEDED(hr)) {
    hr = g_Graphics.CreateTexture(&g_trayTexture, GsGetWidth(&g_trayPicture), 1, D3DFMT_UNKNOWN,
                                  false, kTrayPicture);
  }
  if (SUCCEEDED(hr)) hr = g_trayTexture->SetSource(&g_trayPicture);
  if (SUCCEEDED(hr)) hr = g_trayTexture->Update(false);
  if (FAILED(hr)) {
    LogHResultError(KP_HERE, hr);
    // The texture pointer doubles as the "already loaded" mark. If it stayed set after a failed
    // fill, the next call would return success with an unfinished texture.
    SystemTrayReleaseResources();
  }
  return hr;
}

void SystemTrayReleaseResources() {
  // The texture goes first because it was given the picture as its source.
  if (g_trayTexture != nullptr) g_Graphics.DeleteTexture(g_trayTexture);
  g_trayTexture = nullptr;
  g_trayPicture.Release();
}

CVTexture* GetSystemTrayTexture() { return g_trayTexture; }
