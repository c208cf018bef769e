/*
 * Loads the layout table and the two pictures the dialogs share, and sets up the query dialog's
 * button frames. Each Init function reads the table into a layout of its own, while g_loaded makes
 * the pictures load once, so the second caller reuses them. Layouts hold plain texture pointers,
 * so the pictures have to be loaded before a layout is given its texture. UploadDialogTextures can
 * follow only after a load has succeeded.
 */
#include "Common/WindowControl/DialogResources.h"

#include <cstring>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Common/WindowControl/LayoutValues.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"

// Message boxes keep a pointer to these metrics and take their frames and cells from here by
// default, so this has to be filled before a box opens.
SDialogLayout g_MessageDialogLayout;
SDialogLayout g_QueryDialogLayout;
SPolyWindowLayout g_QueryButtonLayouts[2];
POINT g_QueryButtonStatus[8];

namespace {

constexpr HRESULT kBrokenData = static_cast<HRESULT>(0x8007049Cu);
constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80040203u);
constexpr char kDialogTable[] = "Dialog.rcinfo.cd3";
constexpr char kDialogArchive[] = "wnd.arc";
constexpr char kDialogPicture[] = "dialog.4ag";

// g_pictures[i] is the source of g_textures[i]; the two are made and released as a pair.
CSTexture g_pictures[2];
CVTexture* g_textures[2] = {nullptr, nullptr};
bool g_loaded = false;

}  // namespace

HRESULT LoadDialogLayout(SDialogLayout* layout) {
  CCdReader3Factor table;
  KP_RETURN_IF_FAILED(LoadCd3FromArchive(&table, kDialogTable, kDialogArchive));
  CCdReader31 cursor;
  cursor.SetTable(&table);
  SDialogLayout read;
  KP_RETURN_IF_FAILED(ReadDialogLayout(&cursor, &read));
  *layout = read;
  return S_OK;
}

namespace {

void AttachPicture(SDialogLayout* layout) {
  for (SPolyWindowLayout& frame : layout->frames) frame.texture = g_textures[0];
}

// Button frame 0: nothing but a stretched picture cell; button frame 1: a
// 54-pixel cap on each side of a 12-pixel centre column, 39 pixels high.
void BuildQueryButtonLayouts() {
  // The offsets step over cells of 120 x 39 pixels, the size of a whole button: 54 + 12 + 54 wide
  // and 39 high. Entries 3 to 7 have no offset.
  static const POINT kStatus[8] = {{120, 0}, {0, 39}, {120, 39}, {0, 0},
                                   {0, 0},   {0, 0},  {0, 0},    {0, 0}};
  std::memcpy(g_QueryButtonStatus, kStatus, sizeof kStatus);
  for (SPolyWindowLayout& layout : g_QueryButtonLayouts) {
    std::memset(&layout, 0, sizeof layout);
    for (SRcInfoPartSource& part : layout.parts) part = {0, 0, 0x11};
    layout.statusOffsets = g_QueryButtonStatus;
    layout.statusOffsetCount = 8;
    layout.minWidth = -1;
    layout.minHeight = -1;
    layout.maxWidth = 1024;
    layout.maxHeight = 576;
    // The pointer is copied, so the textures must be loaded before this runs.
    layout.texture = g_textures[1];
  }
  SPolyWindowLayout& caps = g_QueryButtonLayouts[1];
  caps.left = 54;
  caps.right = 54;
  caps.top = 39;
  caps.bottom = 0;
  caps.centerWidth = 12;
  caps.centerHeight = 0;
  // The pieces lie side by side in the picture: the left cap at 0, the centre column at 54, the
  // right cap at 54 + 12 = 66.
  caps.parts[RCINFO_PART_TOP] = {54, 0, 0x11};
  caps.parts[RCINFO_PART_TOP_RIGHT] = {66, 0, 0x11};
}

}  // namespace

// The two dropped words are still read, because the cursor has to end at the first frame. Word 7
// goes to metrics[6] and word 10 to metrics[7], so the array has no gap; it needs room for 15
// values.
void ReadDialogMetrics(CCdReader31* cursor, LONG* metrics) {
  for (DWORD word = 1; word <= 17; ++word) {
    const LONG value = static_cast<LONG>(cursor->ReadParam());
    if (word <= 7) metrics[word - 1] = value;
    if (word >= 10) metrics[word - 3] = value;
  }
}

void ReadDialogCheckCells(CCdReader31* cursor, LONG* cells) {
  for (DWORD i = 0; i < kDialogCellWords; ++i) cells[i] = static_cast<LONG>(cursor->ReadParam());
}

// Fills a local layout and copies it out after both tests, so a refused table leaves the caller's
// layout unchanged.
HRESULT ReadDialogLayout(CCdReader31* cursor, SDialogLayout* layout) {
  KP_FAIL_IF(cursor == nullptr || layout == nullptr, E_INVALIDARG);
  SDialogLayout read;
  std::memset(&read, 0, sizeof read);
  const DWORD start = cursor->GetDataOffset();
  ReadDialogMetrics(cursor, read.metrics);
  CLayoutValues values(cursor);
  values.Frame(&read.frames[0]);
  values.Frame(&read.frames[1]);
  ReadDialogCheckCells(cursor, read.cells);
  // The cursor does not move past the end of the data, so a short table shows as a lower position.
  // With 41 values a frame this is start + 4 * (17 + 82 + 16), which is start + 460.
  const DWORD expected = start + 4 * (17 + 2 * kRcInfoWindowFrameValues + kDialogCellWords);
  KP_FAIL_IF_MSG(cursor->GetDataOffset() != expected, kBrokenData, "error : the table ends early");
  // Both fades divide by these.
  KP_FAIL_IF_MSG(read.metrics[kDialogFadeTime] < 1 || read.metrics[kDialogCloseDivisor] < 1,
                 kBrokenData, "error : fade %d, divisor %d", read.metrics[kDialogFadeTime],
                 read.metrics[kDialogCloseDivisor]);
  *layout = read;
  return S_OK;
}

void MessageDialogHook() {}
void QueryDialogHook() {}

// Each step runs only if the one before succeeded, and the loop ends at the first failure. The
// release after it then also frees the first picture when the second one fails.
HRESULT LoadDialogTextures() {
  if (g_loaded) return S_OK;
  // Pictures the reader refused (or that end early) name the member they came
  // from; a texture that could not be made names none.
  const HRESULT hr =
      LoadDataMember(kDialogArchive, kDialogPicture, [](CArchiveReader* reader, bool* fileFailed) {
        HRESULT loaded = S_OK;
        for (UINT i = 0; i < 2 && SUCCEEDED(loaded); ++i) {
          // Both pictures are found by index from the start of the same member, so the reader has
          // to go back before each load.
          loaded = reader->Seek(0, FILE_BEGIN);
          if (SUCCEEDED(loaded)) {
            loaded = Load4agTexture(&g_pictures[i], nullptr, reader->GetHandle(), i, true, 0, 0,
                                    D3DFMT_UNKNOWN, kDialogPicture, nullptr, 0, fileFailed);
          }
          if (SUCCEEDED(loaded)) {
            loaded = g_Graphics.CreateTexture(&g_textures[i], GsGetWidth(&g_pictures[i]), 1,
                                              D3DFMT_UNKNOWN, false, kDialogPicture);
          }
          if (SUCCEEDED(loaded)) loaded = g_textures[i]->SetSource(&g_pictures[i]);
        }
        return loaded;
      });
  if (FAILED(hr)) {
    LogHResultError(KP_HERE, hr);
    ReleaseDialogTextures();
    return hr;
  }
  g_loaded = true;
  return S_OK;
}

// The test keeps Update from being called through null pointers. A failure on one texture releases
// both and clears g_loaded, so a later load starts afresh.
HRESULT UploadDialogTextures() {
  KP_FAIL_IF(!g_loaded, kNotReady);
  for (CVTexture* texture : g_textures) {
    const HRESULT hr = texture->Update(false);
    if (FAILED(hr)) {
      LogHResultError(KP_HERE, hr);
      ReleaseDialogTextures();
      return hr;
    }
  }
  return S_OK;
}

// Each video texture goes before the system picture that is its source. Null entries are skipped,
// so this also clears up a load that stopped halfway.
void ReleaseDialogTextures() {
  for (UINT i = 0; i < 2; ++i) {
    if (g_textures[i] != nullptr) g_Graphics.DeleteTexture(g_textures[i]);
    g_textures[i] = nullptr;
    g_pictures[i].Release();
  }
  g_loaded = false;
}

bool AreDialogTexturesLoaded() { return g_loaded; }

// Hands out the array itself, so entries read through it follow later loads and releases; a copied
// entry does not.
CVTexture* const* GetDialogTextures() { return g_textures; }

namespace {

// Loads the dialog layout and the shared textures into *target (its pictures
// attached); on failure the textures are released and target is left as it was.
HRESULT LoadDialogInto(SDialogLayout* target) {
  SDialogLayout layout;
  HRESULT hr = LoadDialogLayout(&layout);
  if (SUCCEEDED(hr)) hr = LoadDialogTextures();
  if (FAILED(hr)) {
    ReleaseDialogTextures();
    return LOG_HR(hr);
  }
  *target = layout;
  // Has to follow the copy, which overwrites the texture pointers in the target's frames.
  AttachPicture(target);
  return S_OK;
}

}  // namespace

HRESULT InitMessageDialogs(const char*) {
  MessageDialogHook();
  return LoadDialogInto(&g_MessageDialogLayout);
}

HRESULT InitQueryDialogs(const char*) {
  QueryDialogHook();
  const HRESULT hr = LoadDialogInto(&g_QueryDialogLayout);
  if (FAILED(hr)) return hr;  // logged where it failed
  BuildQueryButtonLayouts();
  // This is a success code other than S_OK, so callers must test with FAILED or SUCCEEDED and not
  // compare with S_OK.
  return 1;
}
