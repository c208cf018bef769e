/*
 * Runs the script commands that show, replace, hide or clear character pictures, either at once or
 * under one cross-fade. The set command checks all its groups into a command work before it
 * touches an object, then prepares each picture; with a fade it goes on through steps that wait
 * for the loads, start the cross-fade, swap the pictures and wait for the fade to end. The clear
 * command follows a shorter chain of the same shape. A buffer number maps to one object id in the
 * global object manager, where each step looks its objects up again. The adventure has one
 * transition slot, so a command that finds it busy makes its change without a fade.
 */
#include "Game/AdvPart/AdvPictureCommands.h"

#include <new>
#include <string>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/EffectControl/Transition/TransCrossFade.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Game/AdvPart/AdvCommandSteps.h"
#include "Game/AdvPart/AdvStageSteps.h"
#include "Lib/app/Guard.h"
#include "Lib/app/ScriptFlags.h"

using AdvCommand::ClampScriptTime;
using AdvCommand::ReadInts;
using AdvCommand::RecordParamCount;
using AdvCommand::RecordValue;
using AdvCommand::SInts;
using AdvObject::CManager;
using AdvObject::CObject;
using AdvObject::g_AdvObjectManager;
using AdvPart::CKymWork_Bustup;
using AdvPart::SBustupEntry;

namespace {

constexpr DWORD kBufferCount = 100;
// A group is flags, buffer, picture, priority, x and y, in that order.
constexpr DWORD kGroupWords = 6;
constexpr DWORD kMaxGroups = AdvPart::kBustupEntries;
// One fade time comes before the groups, so ten groups make 1 + 6 * 10 = 61 parameters.
constexpr LONG kMaxParams = 1 + kGroupWords * kMaxGroups;
constexpr UINT kMaxPictureSide = 1024;
// In a group's flags: an object that already exists keeps its settings instead of getting the
// defaults.
constexpr DWORD kKeepFlag = 0x4;
constexpr DWORD kCreationFlags = 0x210;
constexpr DWORD kCrossFadePriority = 0x17002710u;
constexpr DWORD kOriginAnchors = 15;
constexpr DWORD kTrimBoth = AdvObject::OBJECT_TRIM_X | AdvObject::OBJECT_TRIM_Y;
constexpr HRESULT kBrokenData = static_cast<HRESULT>(0x8007049Cu);

DWORD BustupId(DWORD buffer) { return MakeBustupObjectId(buffer); }

// The origin record of the 0-based picture.
HRESULT ReadBustupOrigin(DWORD picture, POINT* origin) {
  char name[MAX_PATH];
  UINT index = 0;
  // A picture number turns into a container name and an index inside that container; the origin
  // record is read with both.
  KP_RETURN_IF_FAILED(MakeBustupFileName(name, sizeof name, &index, picture));
  LONG pair[2] = {};
  KP_RETURN_IF_FAILED(Read4agOrigin(pair, name, index, nullptr, 0));
  *origin = POINT{pair[0], pair[1]};
  return S_OK;
}

// When the origin cannot be read the object is left as it was, and the caller decides whether to
// drop it.
HRESULT ApplyBustupOrigin(CObject* object, DWORD picture) {
  POINT origin{};
  const HRESULT hr = ReadBustupOrigin(picture, &origin);
  if (FAILED(hr)) return hr;
  object->SetPairFromRecord(&origin);
  return S_OK;
}

// Wipes what an earlier use of the buffer may have left on the object. Callers skip it for an
// entry that keeps its settings, so a setting added to bust-ups needs its reset value here.
void ApplyBustupDefaults(CObject* object) {
  object->RemoveAllModules();
  object->SetBlendMode(0);
  object->SetOpacity(255);
  object->SetColour(0xFFFFFF);
  object->SetScale(100, 100);
  object->SetOffset(0, 0);
  object->SetModeBits(kOriginAnchors);
  object->SetTrimBits(kTrimBoth);
}

// Creates the object of the plan's buffer, or takes the existing one over
// with the plan's priority (and shows it).
HRESULT CreateBustupObject(const SBustupEntry& plan, CObject** out) {
  const std::string name = "bustup-" + std::to_string(plan.buffer);
  *out = g_AdvObjectManager.CreateObject(BustupId(plan.buffer), plan.priority, kCreationFlags,
                                         name.c_str());
  KP_FAIL_IF(*out == nullptr, E_FAIL);
  return S_OK;
}

// Places a picture whose image is loaded: priority, settings, origin,
// position, shown.
HRESULT ShowBustupNow(const SBustupEntry& plan, CObject** object) {
  // An object made by PrepareBustupEntry already has the plan's priority. One that existed before
  // goes through CreateObject again, which takes it over with the new priority.
  if (!plan.created) {
    const HRESULT hr = CreateBustupObject(plan, object);
    if (FAILED(hr)) return hr;
  }
  if (!plan.keep) ApplyBustupDefaults(*object);
  const HRESULT hr = ApplyBustupOrigin(*object, plan.picture);
  if (FAILED(hr)) return hr;
  (*object)->SetValuePair(plan.x, plan.y);
  (*object)->SetVisible(true);
  return S_OK;
}

// The same after a deferred load: the loaded image replaces the old one.
HRESULT ShowBustupDeferred(const SBustupEntry& plan, CObject** object) {
  HRESULT hr = S_OK;
  if (!plan.created) {
    hr = CreateBustupObject(plan, object);
    if (FAILED(hr)) return hr;
  }
  // Under a fade PrepareBustupEntry marks new objects as deferred too, so their first image also
  // arrives here.
  if (plan.deferred) {
    hr = (*object)->UpdateImageIfLoaded();
    if (FAILED(hr)) return LOG_HR(hr);
  }
  if (!plan.keep) ApplyBustupDefaults(*object);
  (*object)->SetValuePair(plan.x, plan.y);
  hr = ApplyBustupOrigin(*object, plan.picture);
  if (FAILED(hr)) return hr;
  // An object made for this command was hidden by PrepareBustupEntry and appears here for the
  // first time.
  if (!(*object)->IsShown()) (*object)->SetVisible(true);
  return S_OK;
}

// Readies one picture: a hide removes it (unless the command fades), a show
// makes or takes its object and starts its load; without deferral the
// picture is placed at once. 1 when done, a failure otherwise (the object
// of a failed load is deleted).
HRESULT PrepareBustupEntry(bool fading, SBustupEntry* plan) {
  KP_FAIL_IF_MSG(plan->buffer == 0 || plan->buffer > kBufferCount, E_INVALIDARG,
                 "不正なバストアップバッファ番号です。: bustup-id=%u", plan->buffer);
  CObject* object = g_AdvObjectManager.FindObject(BustupId(plan->buffer));
  if (!plan->Show()) {
    // Under a fade the object has to stay for now, so that the cross-fade starts from a screen
    // that still shows it; BustupApplyDeferred removes it.
    if (object != nullptr && !fading) g_AdvObjectManager.DetachAndDelete(object);
    return 1;
  }
  const bool keepAsked = (plan->flags & kKeepFlag) != 0;
  plan->created = object == nullptr ? 1 : 0;
  // Keeping settings needs an object to keep them from: flag 0x4 on an empty buffer gives created
  // = 1 and keep = 0, and the defaults apply.
  plan->keep = object != nullptr && keepAsked ? 1 : 0;
  if (plan->created) {
    KP_RETURN_IF_FAILED(CreateBustupObject(*plan, &object));
    ApplyBustupDefaults(object);
    // Stays hidden until its image is loaded and its origin and position are set.
    object->SetVisible(false);
  }
  plan->deferred = fading ? 1 : 0;
  // The image id is the bust-up category times the category unit plus the 0-based picture;
  // KymObjectBustupMode takes it apart again with / and %. The last argument holds the new image
  // back while a fade is planned.
  object->SetImage(
      static_cast<INT32>(AdvObject::IMAGE_CATEGORY_BUSTUP * AdvObject::kImageCategoryUnit +
                         plan->picture),
      fading);
  HRESULT hr = object->RequestImage();
  if (SUCCEEDED(hr) && !fading) {
    // Without a fade the load is settled here, before placement, so a failed image leads to the
    // deletion below and not to an empty picture on screen.
    hr = object->CheckImageLoad(true);
    if (SUCCEEDED(hr)) hr = ShowBustupNow(*plan, &object);
  }
  if (FAILED(hr)) {
    g_AdvObjectManager.DetachAndDelete(object);
    return LOG_HR(hr);
  }
  object->MarkDirty(nullptr);
  return 1;
}

// The size of bust-up picture number (from 1): the failure of its
// container, which is named, when it cannot be read.
HRESULT ReadBustupSize(DWORD picture, UINT* size) {
  char name[MAX_PATH];
  UINT index = 0;
  // The caller must have ruled out picture 0, which would wrap to 0xFFFFFFFF here.
  KP_RETURN_IF_FAILED(MakeBustupFileName(name, sizeof name, &index, picture - 1));
  KP_RETURN_IF_FAILED(Read4agImageSize(name, index, size));
  return S_OK;
}

// Checks the groups of the set command into the work; every fault is
// logged before the command fails: with a picture's own failure when one
// could not be read, else E_FAIL.
HRESULT PlanBustups(const SInts<kMaxParams>& p, DWORD groups, CMultiScreenTask* screens,
                    CKymWork_Bustup* work) {
  HRESULT failure = S_OK;
  // The first specific error wins over plain E_FAIL, whatever the order. A bad buffer, then an
  // unreadable picture, then an oversized one gives the unreadable picture's code.
  const auto fail = [&failure](HRESULT hr) {
    if (SUCCEEDED(failure) || failure == E_FAIL) failure = hr;
  };
  for (DWORD i = 0; i < groups; ++i) {
    // Skips the fade time: the second group (i = 1) starts at word 7.
    const LONG* g = &p.v[1 + kGroupWords * i];
    SBustupEntry& plan = work->entries[i];
    plan.flags = static_cast<DWORD>(g[0]);
    // As an unsigned value a negative number fails the upper limit: -1 becomes 4294967295, above
    // 100.
    plan.buffer = static_cast<DWORD>(g[1]);
    plan.picture = static_cast<DWORD>(g[2]);
    plan.priority = static_cast<DWORD>(g[3]);
    AddActiveScreenPriority(screens, &plan.priority);
    plan.x = g[4];
    plan.y = g[5];
    if (plan.buffer == 0 || plan.buffer > kBufferCount) {
      LOG_ERROR(
          "第 %u バストアップのバッファ番号の指定が間違っています。\nバッファ番号は 1 ～ %u "
          "の範囲で指定してください。",
          i + 1, kBufferCount);
      fail(E_FAIL);
    }
    // A hide needs no picture, so its number is neither checked nor changed.
    if (!plan.Show()) continue;
    UINT size[2] = {};
    HRESULT read = S_OK;
    if (plan.picture == 0) {
      LOG_ERROR(
          "第 %u バストアップの画像番号の指定が間違っています。\nバッファ番号は 1 "
          "以上の範囲で指定してください。",
          i + 1);
      fail(E_FAIL);
    } else if (FAILED(read = ReadBustupSize(plan.picture, size))) {
      LOG_ERROR("第 %u バストアップの画像番号 %u の画像が存在していないか、破損しています。\n",
                i + 1, plan.picture);
      fail(read);  // the picture's container is named where it failed
    } else if (size[0] > kMaxPictureSide || size[1] > kMaxPictureSide) {
      LOG_ERROR("第 %u バストアップの画像番号 %u の画像のサイズが %u を超えています。\nw=%u, h=%u",
                i + 1, plan.picture, kMaxPictureSide, size[0], size[1]);
      fail(E_FAIL);
    }
    // The script counts pictures from 1. From here on the entry holds the 0-based number that the
    // origin lookup and the image id use; a refused 0 must not wrap.
    if (plan.picture != 0) --plan.picture;
  }
  return failure;
}

// A fade time from the script: at most 30000 ms (a warning above).
DWORD FadeTime(LONG value) {
  bool clipped = false;
  const DWORD fade = ClampScriptTime(value, &clipped);
  // The warning prints the script's own number, so 45000 is logged as 45000 while 30000 is used.
  if (clipped) LOG_WARNING("warning : fade=%u", static_cast<DWORD>(value));
  return fade;
}

// A caller that gets true goes on with a fade of 0, so its pictures still change.
bool TransitionRuns(const AdvPart::SAdvFaces* adventure) {
  if (!IsTaskActive(adventure->stage.Slot(AdvPart::ADV_SLOT_TRANSITION))) return false;
  LOG_ERROR("既にトランジションが動作中の為、フェードを行いません。");
  return true;
}

// Callers start the fade before they touch the pictures and make the change one step later, so
// that the old screen is there to fade from.
HRESULT StartCrossFade(const AdvPart::SAdvFaces* adventure, DWORD fade) {
  KP_RETURN_IF_FAILED(CreateCrossFadeTask(&adventure->stage.Slot(AdvPart::ADV_SLOT_TRANSITION),
                                          adventure->stage.Parent(), fade, kCrossFadePriority));
  return S_OK;
}

// Goes through all 100 buffer numbers, so it also removes pictures that earlier commands put up.
void DeleteAllBustups() {
  for (DWORD buffer = 1; buffer <= kBufferCount; ++buffer)
    g_AdvObjectManager.DeleteObjectById(BustupId(buffer));
}

// Waits for the cross-fade; a skip input or the skip-wait flag stops it.
// True while it runs.
bool CrossFadeRuns(const AdvPart::SAdvFaces* adventure) {
  CTaskInfo* transition = adventure->stage.Slot(AdvPart::ADV_SLOT_TRANSITION);
  const bool skipInput = IsSkipInput();
  if (skipInput || GetSkipWaitFlag() != 0) StopTaskIfAny(transition);
  // A skip input is remembered in the flag, so later waits that test the flag are cut short as
  // well, not just this one.
  if (skipInput) SetSkipWaitFlag(1);
  return IsTaskActive(transition);
}

// The count stored by KymBustupSet gives EndCommand the same number here as the immediate end
// does. When BustupWaitLoads started no fade, there is nothing to wait for and the command ends on
// the first call.
HRESULT BustupWaitTransition(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  SAdvScriptContext context;
  CKymWork_Bustup* work = nullptr;
  HRESULT hr = AdvStage::ContextAndWork(task, &context, &work);
  if (FAILED(hr)) return hr;
  if (CrossFadeRuns(&context.faces)) return S_OK;
  return AdvStage::EndCommand(task, static_cast<LONG>(work->paramCount), nullptr);
}

HRESULT BustupApplyDeferred(CTaskInfo* task, CTWork_Scenario* scenario, BYTE*) {
  SAdvScriptContext context;
  CKymWork_Bustup* work = nullptr;
  HRESULT hr = AdvStage::ContextAndWork(task, &context, &work);
  if (FAILED(hr)) return hr;
  for (DWORD i = 0; i < work->used; ++i) {
    SBustupEntry& plan = work->entries[i];
    CObject* object = g_AdvObjectManager.FindObject(BustupId(plan.buffer));
    // A picture whose preparation failed has lost its object already, so a miss here is normal.
    if (object == nullptr) continue;
    if (plan.Show()) {
      hr = ShowBustupDeferred(plan, &object);
      if (SUCCEEDED(hr)) continue;
      LOG_HR(hr);
    }
    // Reached by the hides that KymBustupSet left for this step and by shows that just failed; the
    // other entries go on either way.
    g_AdvObjectManager.DetachAndDelete(object);
  }
  scenario->SetStep(&BustupWaitTransition, nullptr);
  return S_OK;
}

// Returning S_OK without setting a new step makes this one run again, so the loop starts over from
// the first entry each time.
HRESULT BustupWaitLoads(CTaskInfo* task, CTWork_Scenario* scenario, BYTE*) {
  SAdvScriptContext context;
  CKymWork_Bustup* work = nullptr;
  HRESULT hr = AdvStage::ContextAndWork(task, &context, &work);
  if (FAILED(hr)) return hr;
  // With the flag set the loads are not polled but finished at once, and no cross-fade is started.
  const bool skipWait = GetSkipWaitFlag() != 0;
  for (DWORD i = 0; i < work->used; ++i) {
    const SBustupEntry& plan = work->entries[i];
    CObject* object = g_AdvObjectManager.FindObject(BustupId(plan.buffer));
    if (!plan.Show() || object == nullptr) continue;
    const DWORD runtime = object->GetRuntimeFlags();
    // Passes over entries with nothing pending: the image is not held back, or it is loaded
    // already, perhaps in an earlier call.
    if ((runtime & AdvObject::OBJECT_RT_HOLD) == 0 || (runtime & AdvObject::OBJECT_RT_LOADED) != 0)
      continue;
    if (!skipWait && object->IsLoading()) return S_OK;
    hr = object->CheckImageLoad(true);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  // Comes after the loop, so the fade starts only when every pending image has been settled.
  if (!skipWait && AdvStage::ScreenEffectsOn()) {
    hr = StartCrossFade(&context.faces, work->fadeTime);
    if (FAILED(hr)) return hr;
  }
  scenario->SetStep(&BustupApplyDeferred, nullptr);
  return S_OK;
}

HRESULT BustupClearWaitTransition(CTaskInfo* task, CTWork_Scenario*, BYTE*) {
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  if (CrossFadeRuns(&context.faces)) return S_OK;
  return AdvStage::EndCommand(task, 0, nullptr);
}

HRESULT BustupClearStep(CTaskInfo*, CTWork_Scenario* scenario, BYTE*) {
  DeleteAllBustups();
  scenario->SetStep(&BustupClearWaitTransition, nullptr);
  return S_OK;
}

}  // namespace

// Takes any adventure object by type and local id; the category of its image decides whether it
// can be switched. A zero id, a missing object or another kind of image ends the command normally
// and the script goes on.
HRESULT KymObjectBustupMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<2> p;
  HRESULT hr = ReadInts(work, 2, &p);
  if (FAILED(hr)) return hr;
  const BYTE type = static_cast<BYTE>(p.v[0]);
  const DWORD localId = static_cast<DWORD>(p.v[1]);
  if (localId == 0) {
    LOG_ERROR("ID に 0 を指定することはできません。");
    return AdvStage::EndCommand(task, 0, flag);
  }
  CObject* object = g_AdvObjectManager.FindObject(MakeAdvObjectId(type, localId));
  if (object == nullptr) return AdvStage::EndCommand(task, 0, flag);
  const DWORD image = static_cast<DWORD>(object->GetImageId());
  if (image / AdvObject::kImageCategoryUnit == AdvObject::IMAGE_CATEGORY_BUSTUP) {
    object->SetModeBits(kOriginAnchors);
    const DWORD picture = image % AdvObject::kImageCategoryUnit;
    POINT origin{};
    hr = ReadBustupOrigin(picture, &origin);
    if (SUCCEEDED(hr)) {
      object->SetPairFromRecord(&origin);
      object->SetTrim(true, true);
    } else if (hr == kBrokenData) {
      LOG_ERROR("画像に原点情報が添付されていないようです。: index=%u", picture);
    }
  } else {
    LOG_ERROR("オブジェクト %u( %u, %u ) の画像はバストアップ用ではありません。", object->GetId(),
              static_cast<DWORD>(type), localId);
  }
  return AdvStage::EndCommand(task, 0, flag);
}

HRESULT KymBustupSet(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  const AdvPart::SAdvFaces* adventure = &context.faces;
  CKymWork_Bustup* set = new (std::nothrow) CKymWork_Bustup;
  KP_FAIL_IF(set == nullptr, E_OUTOFMEMORY);
  // Handed over before the first check: the early returns below do not delete it, and the later
  // steps fetch it again through ContextAndWork.
  work->SetCommandWork(set);
  const LONG n = RecordParamCount(work);
  const DWORD groups = RecordValue(work) & 0xFFFF;
  // Keeps the reads inside the fixed arrays: at most ten groups, and exactly 1 + 6 * groups words,
  // so two groups need 13.
  KP_FAIL_IF(groups > kMaxGroups || n != static_cast<LONG>(1 + kGroupWords * groups), E_FAIL);
  SInts<kMaxParams> p;
  HRESULT hr = ReadInts(work, n, &p);
  if (FAILED(hr)) return hr;
  DWORD fade = FadeTime(p.v[0]);
  // Every group is checked before the first object changes, so a faulty command leaves the screen
  // as it was.
  KP_RETURN_IF_FAILED(PlanBustups(p, groups, AdvStage::MultiScreen(adventure), set));
  set->paramCount = static_cast<DWORD>(n);
  set->used = groups;
  // A running transition, a running fade or skipping each turn the fade off; the command then
  // finishes in this call.
  if (fade != 0) {
    if (TransitionRuns(adventure)) {
      fade = 0;
    } else if (IsTaskActive(adventure->stage.Slot(AdvPart::ADV_SLOT_FADE))) {
      LOG_ERROR("既にフェードが動作中の為、フェードを行いません。");
      fade = 0;
    } else if (IsSkipping()) {
      fade = 0;
    }
  }
  set->fadeTime = fade;
  for (DWORD i = 0; i < groups; ++i) {
    SBustupEntry& plan = set->entries[i];
    if (!plan.Show() && fade != 0) continue;
    // From here on a failure costs just the one picture, whereas a fault found by PlanBustups
    // stopped the whole command.
    KP_LOG_IF_FAILED(PrepareBustupEntry(fade != 0, &plan));
  }
  if (fade == 0) return AdvStage::EndCommand(task, n, flag);
  work->SetStep(&BustupWaitLoads, nullptr);
  return S_OK;
}

HRESULT KymBustupClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  SAdvScriptContext context;
  KP_RETURN_IF_FAILED(GetAdvScriptContext(task, &context));
  SInts<1> p;
  HRESULT hr = ReadInts(work, 1, &p);
  if (FAILED(hr)) return hr;
  DWORD fade = FadeTime(p.v[0]);
  if (fade != 0 && TransitionRuns(&context.faces)) fade = 0;
  // Needs a fade time, no skip-wait flag and screen effects switched on; otherwise the pictures
  // are removed at once.
  if (fade != 0 && GetSkipWaitFlag() == 0 && AdvStage::ScreenEffectsOn()) {
    hr = StartCrossFade(&context.faces, fade);
    if (FAILED(hr)) return hr;
    work->SetStep(&BustupClearStep, nullptr);
    return S_OK;
  }
  DeleteAllBustups();
  return AdvStage::EndCommand(task, 0, flag);
}

// Joins the two alignment choices into one word of the scene state; no object on screen is touched
// here.
HRESULT KymBustupAlign(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SInts<2> p;
  const HRESULT hr = BeginCommand(work, &p);
  if (FAILED(hr)) return hr;
  g_LocalSceneParam.SetBustupFlags(GetHorizontalAlignBits(static_cast<BYTE>(p.v[0])) |
                                   GetVerticalAlignBits(static_cast<BYTE>(p.v[1])));
  return AdvStage::EndCommand(task, 0, flag);
}
