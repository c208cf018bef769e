/*
 * Runs scenario commands 97, 98 and 99, which replace, place or delete numbered background objects
 * in g_AdvObjectManager. Each handler reads its integers through BeginCommand, passes priorities
 * through ActivePriority, changes the objects and ends in StepOn. A refused parameter or a missing
 * checked picture is logged and skipped, so the scenario still moves on; a failure while creating
 * or loading is returned and StepOn is not reached. Script picture numbers start at 1 with 0 for
 * none, and the helpers subtract 1 before they name a container, create an object or mark a CG.
 */
#include "Game/AdvPart/AdvBackgroundCommands.h"
#include "Game/AdvPart/AdvCommandTable.h"

#include <string>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Game/AdvPart/AdvCommandSteps.h"
#include "Game/AdvPart/AdvScriptContext.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/Log.h"

using AdvCommand::ReadInts;
using AdvCommand::SInts;
using AdvCommand::StepOn;
using AdvObject::CObject;
using AdvObject::g_AdvObjectManager;

namespace {

// Counted as the script counts: picture 86 marks CG index 85, while picture 87 is shown without a
// mark.
constexpr DWORD kLastCgPicture = 86;
// Small enough that the later cast of the layer to BYTE loses nothing.
constexpr DWORD kMaxLayer = 254;
constexpr DWORD kMaxPriority = 0xFFFFFE;
constexpr BYTE kDefaultLayer = 1;

// S_OK when the picture's container holds it; else the failure (logged,
// the container noted) with the container's path in path.
HRESULT FindPicture(DWORD picture, std::string* path) {
  // Picture 0 must stop here, because picture - 1 is unsigned and would wrap to 0xFFFFFFFF.
  KP_FAIL_IF(picture == 0, E_INVALIDARG);
  char name[MAX_PATH];
  UINT index = 0;
  KP_RETURN_IF_FAILED(MakeBgFileName(name, sizeof name, &index, picture - 1));
  *path = std::string(GetHdDataFolder()) + name;
  // The size itself is not used; reading it proves that the container opens and holds this index.
  // The path is filled in beforehand so that a caller can still name the container when the read
  // fails.
  UINT size[2] = {};
  KP_RETURN_IF_FAILED(Read4agImageSize(name, index, size));
  return S_OK;
}

bool PictureExists(DWORD picture) {
  std::string path;
  return SUCCEEDED(FindPicture(picture, &path));
}

// The priority on the screen layer new things go to.
HRESULT ActivePriority(CTaskInfo* task, DWORD* priority) {
  // The priority is both input and output: the caller sets the wanted value first and gets it back
  // adjusted for the active screen.
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  AddActiveScreenPriority(dynamic_cast<CMultiScreenTask*>(context.faces.stage.MultiScreen()),
                          priority);
  return S_OK;
}

// Background number 0 deletes every background; a picture shows it (and
// marks a CG when asked), picture 0 deletes that background.
HRESULT ShowBackground(DWORD number, BYTE layer, DWORD priority, DWORD picture, bool cg) {
  if (number <= 1) ClearMissingBackground();  // the first background is set anew
  if (number == 0) {
    DeleteBgObjects(&g_AdvObjectManager);
    return S_OK;
  }
  if (picture == 0) {
    DeleteBgObject(&g_AdvObjectManager, number);
    return S_OK;
  }
  // The 0 before the last argument selects a picture, whose index follows; the colour command
  // passes 1 there and a colour instead.
  KP_RETURN_IF_FAILED(CreateBgObject(&g_AdvObjectManager, number, layer, priority, 0, picture - 1));
  if (cg && picture <= kLastCgPicture) SetCgViewed(picture - 1);
  return S_OK;
}

// Waits for background number's picture when the object exists.
HRESULT WaitForPicture(DWORD number) {
  CObject* object = g_AdvObjectManager.FindObject(number);
  // Picture 0 has just deleted the object, so finding nothing to wait for counts as success.
  if (object == nullptr) return S_OK;
  return object->CheckImageLoad(true);
}

// Creates or deletes one background on the default layer and, if asked, waits for its image.
// Either failure is logged with the picture number as the script gave it, then returned.
HRESULT ShowAndLoad(DWORD number, DWORD picture, DWORD priority, bool cg, bool wait) {
  HRESULT hr = ShowBackground(number, kDefaultLayer, priority, picture, cg);
  if (SUCCEEDED(hr) && wait) hr = WaitForPicture(number);
  KP_FAIL_IF_MSG(FAILED(hr), hr, "error : param=0x%08X, (0n%d)", picture,
                 static_cast<LONG>(picture));
  return S_OK;
}

}  // namespace

HRESULT ShowBackgroundOneAndLoad(DWORD picture) { return ShowAndLoad(1, picture, 0, true, true); }

namespace {

// The parameter checks of codes 98 and 99; each error is logged.
bool CheckPlacement(LONG number, bool numberZeroAllowed, LONG layer, LONG priority) {
  // The checks do not stop at the first error, so one call can log up to three. The unsigned casts
  // let the upper bound catch negatives too: layer -1 becomes 4294967295, which is above 254.
  bool ok = true;
  const DWORD n = static_cast<DWORD>(number);
  if ((n == 0 && !numberZeroAllowed) || n > AdvObject::kMaxBackgroundNumber) {
    LOG_ERROR(" bg 番号が不正です。 ");
    ok = false;
  }
  if (static_cast<DWORD>(layer) > kMaxLayer) {
    LOG_ERROR("レイヤー番号が不正です。 ");
    ok = false;
  }
  if (static_cast<DWORD>(priority) > kMaxPriority) {
    LOG_ERROR("描画優先度が不正です。 ");
    ok = false;
  }
  return ok;
}

}  // namespace

// Replaces the whole background set: the old objects go first, then the main picture becomes
// background 1 and the overlay background 2. With main 0 or a missing main picture nothing new is
// created, so the overlay is skipped as well.
HRESULT KymBackgroundSet(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<3> p;
  HRESULT hr = BeginCommand(work, &p);
  if (FAILED(hr)) return hr;
  const DWORD overlay = static_cast<DWORD>(p.v[0]);
  DWORD main = static_cast<DWORD>(p.v[1]);
  DeleteBgObjects(&g_AdvObjectManager);
  // Must come before the lookup below, which may record a new missing background that this call
  // would otherwise wipe.
  ClearMissingBackground();
  std::string path;
  if (main != 0) {
    const HRESULT found = FindPicture(main, &path);
    if (FAILED(found)) {
      // The page goes on without it; an effect that needs it names it, and
      // no later failure of this frame does.
      LOG_ERROR("指定された画像 %u は存在していません。", main);
      LogHResult(found, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\"",
                 DisplayPath(path.c_str()).c_str());
      SetMissingBackground(path.c_str(), found);
      LetDataFileFailurePass();
      // Treated from here like a script that asked for no main picture, which leads straight to
      // StepOn.
      main = 0;
    }
  }
  if (main != 0) {
    DWORD mainPriority = 0;
    hr = ActivePriority(task, &mainPriority);
    if (FAILED(hr)) return hr;
    // Main starts from 0 and overlay from 1, and both go through the same adjustment for the
    // active screen.
    DWORD overlayPriority = 1;
    hr = ActivePriority(task, &overlayPriority);
    if (FAILED(hr)) return hr;
    hr = ShowAndLoad(1, main, mainPriority, true, true);
    if (FAILED(hr)) return hr;
    // Overlay 0 is valid here: it deletes background 2 and the wait then finds no object.
    hr = ShowAndLoad(2, overlay, overlayPriority, false, true);
    if (FAILED(hr)) return hr;
  }
  return StepOn(task, flag);
}

// Parameters in order: number, layer, priority, picture, CG mark, and a last one that skips the
// wait for loading when it is not zero. Number 0 is refused, and picture 0 deletes the numbered
// background without a container lookup.
HRESULT KymBackgroundPicture(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<6> p;
  HRESULT hr = BeginCommand(work, &p);
  if (FAILED(hr)) return hr;
  const DWORD number = static_cast<DWORD>(p.v[0]);
  const DWORD picture = static_cast<DWORD>(p.v[3]);
  // The priority is checked as the script wrote it, before the screen adjustment.
  bool ok = CheckPlacement(p.v[0], false, p.v[1], p.v[2]);
  if (picture != 0 && !PictureExists(picture)) {
    // Refused alone: the page goes on, and no later failure names the
    // container.
    LOG_ERROR("指定された画像 %u が存在しません。", picture);
    LetDataFileFailurePass();
    ok = false;
  }
  if (ok) {
    DWORD priority = static_cast<DWORD>(p.v[2]);
    hr = ActivePriority(task, &priority);
    if (FAILED(hr)) return hr;
    hr = ShowBackground(number, static_cast<BYTE>(p.v[1]), priority, picture, p.v[4] != 0);
    if (FAILED(hr)) return hr;
    if (p.v[5] == 0) {
      KP_RETURN_IF_FAILED(WaitForPicture(number));
    }
  }
  return StepOn(task, flag);
}

// Parameters in order: number, layer, priority, colour. Number 0 deletes every background, but
// only when layer and priority pass their checks too.
HRESULT KymBackgroundColour(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<4> p;
  HRESULT hr = BeginCommand(work, &p);
  if (FAILED(hr)) return hr;
  if (CheckPlacement(p.v[0], true, p.v[1], p.v[2])) {
    const DWORD number = static_cast<DWORD>(p.v[0]);
    if (number == 0) {
      DeleteBgObjects(&g_AdvObjectManager);
    } else {
      DWORD priority = static_cast<DWORD>(p.v[2]);
      hr = ActivePriority(task, &priority);
      if (FAILED(hr)) return hr;
      // Only the low 24 bits of the colour are kept, so 0xFF102030 becomes 0x102030.
      KP_RETURN_IF_FAILED(CreateBgObject(&g_AdvObjectManager, number, static_cast<BYTE>(p.v[1]),
                                         priority, 1, static_cast<DWORD>(p.v[3]) & 0xFFFFFF));
    }
  }
  return StepOn(task, flag);
}

namespace {
constexpr SAdvCommandBinding kRows[] = {
    {97, &KymBackgroundSet, "bg"},
    {98, &KymBackgroundPicture, "BackgroundPicture"},
    {99, &KymBackgroundColour, "BackgroundColour"},
};
}  // namespace

AdvCommandRows AdvBackgroundCommandRows() { return kRows; }
