/*
 * Implements scenario script commands on scene objects: each handler reads integer parameters,
 * turns kind and local id into an object id and changes what the global manager finds under it.
 * Many property handlers pass a check and an action to ActOnTargets, which reads, checks, walks
 * the targets and steps on. Motion handlers only fill the second of two keys; MotionCommand
 * validates the target and starts the motion. The two waits store a command work on the scenario
 * work and install a step that polls until loading or motion ends. BindAdvObjectCommands enters
 * the handlers into the interpreter's table.
 */
#include "Common/AdvObject/AdvObjectCommand.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Module/KeyFrameMotion.h"
#include "Common/AdvObject/Object.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/CdReader/ParamAccess3.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/ScriptFlags.h"

using namespace AdvObject;

namespace {

// ObjectCreate, with 12 parameters, fills the array completely. A command with more needs a larger
// value here, because ReadParams stores no more than this.
constexpr DWORD kMaxParams = 12;
constexpr DWORD kMaxBlend = 20;
// Must stay the highest code in kBindings: BindAdvObjectCommands checks the size of the target
// table against this value alone.
constexpr WORD kLastCode = 407;

CManager* Manager() { return &g_AdvObjectManager; }

// The command's parameters as integers (count of them; count 0 reads none).
struct SParams {
  // Zeroed so that a parameter beyond count reads as 0, which matters to ObjectRepeat when its
  // record holds fewer than three.
  LONG v[kMaxParams] = {};
  LONG count = 0;
  // The accessors narrow by truncation: 257 reads as 1 through U8. The motion commands therefore
  // take the kind with U32 and check it before narrowing.
  BYTE U8(LONG i) const { return static_cast<BYTE>(v[i]); }
  DWORD U32(LONG i) const { return static_cast<DWORD>(v[i]); }
  INT32 S32(LONG i) const { return static_cast<INT32>(v[i]); }
  SHORT S16(LONG i) const { return static_cast<SHORT>(v[i]); }
};

// The reader is set up for the full count even when that exceeds the array; the loop then stores
// at most kMaxParams values. A count of 0 or less succeeds and leaves the values untouched.
HRESULT ReadParams(CTWork_Scenario* work, LONG count, SParams* out) {
  out->count = count;
  if (count <= 0) return S_OK;
  CParamCtrl3 params(work->GetReader());
  KP_RETURN_IF_FAILED(params.Setup(count));
  for (LONG i = 0; i < count && i < static_cast<LONG>(kMaxParams); ++i)
    out->v[i] = params.GetInt(i);
  return S_OK;
}

// The parameter count stored in the command record.
LONG RecordParamCount(CTWork_Scenario* work) { return work->GetReader()->GetCommandWord(1); }

// Ends the command and goes on with the next one in the same frame.
HRESULT StepOn(CTaskInfo* task, BYTE* flag, LONG skipCount = 0) {
  // The flag is set only after ScenarioTaskNext succeeds, so on a failure it stays as it was.
  KP_RETURN_IF_FAILED(ScenarioTaskNext(task, nullptr, skipCount));
  *flag = 1;
  return S_OK;
}

void LogMissing(DWORD id, BYTE kind, DWORD localId) {
  LogErrorMessageWithFrameworkCaption(KP_HERE,
                                      "AdvObject %u ( type=%s, id=%u ) は存在していません。", id,
                                      GetAdvObjectTypeName(kind), localId);
}

// Acts on the object (local id non-zero; a missing one is logged when asked)
// or on every object of the kind's range (local id 0), walking the object
// list from the first object inside the range; the next object is taken
// before the current one is acted on.
template <class Act>
HRESULT ForEachTarget(BYTE kind, DWORD localId, bool reportMissing, Act act) {
  CManager* manager = Manager();
  if (localId != 0) {
    const DWORD id = MakeAdvObjectId(kind, localId);
    CObject* object = manager->FindObject(id);
    // A missing object is no failure: the result is S_OK with or without the log, so the script
    // goes on.
    if (object == nullptr) {
      if (reportMissing) LogMissing(id, kind, localId);
      return S_OK;
    }
    return act(object);
  }
  DWORD first = 0;
  DWORD end = 0;
  // Kinds from 5 up have no range, so a command on a whole kind fails for them.
  if (!GetAdvObjectIdRange(kind, &first, &end)) return E_FAIL;
  auto inside = [&](CObjectListNode* node) {
    const DWORD id = ObjectOf(node)->GetId();
    return first <= id && id < end;
  };
  CObjectListNode* head = GetFourthFieldAddress(manager);
  // The list is a ring closed by the manager's head node, which is never passed to ObjectOf.
  // Reaching the head again ends both loops, and a ring with only the head runs neither.
  CObjectListNode* node = head->GetNext();
  while (node != head && !inside(node)) node = node->GetNext();
  while (node != head) {
    CObjectListNode* next = node->GetNext();
    // Tested again for each node, since objects of other kinds may lie between matching ones; the
    // walk does not rely on the list being sorted by id.
    if (inside(node)) {
      const HRESULT hr = act(ObjectOf(node));
      // The first failure ends the walk. Objects already handled keep their change.
      if (FAILED(hr)) return hr;
    }
    node = next;
  }
  return S_OK;
}

// How a command acts on its targets.
enum : DWORD {
  ACT_REPORT_MISSING = 0x1,  // a missing object is logged
  ACT_GEOMETRY = 0x2,        // every object acted on is marked changed
};

// The common frame of the commands on one object or a kind: count
// parameters, a check of them (a failure fails the command, S_FALSE goes on
// with the next command without acting), the action on the object(s), the
// next command in the same frame.
template <class Check, class Act>
HRESULT ActOnTargets(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, LONG count, DWORD how,
                     Check check, Act act) {
  SParams p;
  HRESULT hr = ReadParams(work, count, &p);
  if (FAILED(hr)) return hr;
  // Runs once per command, before the first object is touched, so refused parameters leave all
  // targets unchanged. ObjectOpacity and ObjectImage also use it to compute the value that their
  // action then applies to each target.
  hr = check(p);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) {
    hr = ForEachTarget(p.U8(0), p.U32(1), (how & ACT_REPORT_MISSING) != 0, [&](CObject* object) {
      const HRESULT result = act(object, p);
      // Touches the object after the action, so an action that deletes its object must not be
      // combined with ACT_GEOMETRY. ObjectDelete passes 0 for how.
      if (how & ACT_GEOMETRY) object->MarkGeometryChanged();
      return result;
    });
    if (FAILED(hr)) return LOG_HR(hr);
  }
  return StepOn(task, flag);
}

HRESULT NoCheck(const SParams&) { return S_OK; }

// A property command: every object found is changed and marked.
template <class Act>
HRESULT PropertyCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, LONG count, Act act) {
  return ActOnTargets(task, work, flag, count, ACT_REPORT_MISSING | ACT_GEOMETRY, &NoCheck, act);
}

// Position, offset and scale: kind, local id, rel, x, y.
template <class Get, class Set>
HRESULT PairCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, Get get, Set set) {
  return PropertyCommand(task, work, flag, 5, [&](CObject* object, const SParams& p) {
    POINT pair{p.S32(3), p.S32(4)};
    // With rel set, the pair is added to each target's own current value: x=10 takes objects at
    // 100 and 250 to 110 and 260. Scale is added in the same way, not multiplied.
    if (p.U8(2) != 0) {
      POINT current{0, 0};
      (object->*get)(&current);
      pair.x += current.x;
      pair.y += current.y;
    }
    (object->*set)(&pair);
    return S_OK;
  });
}

// --- motions -------------------------------------------------------------------------------

// The target of a motion command: logged when it is not valid.
bool CheckMotionTarget(DWORD kind, DWORD localId, DWORD motionId) {
  // The first failing test gives the message. The kind is tested before MakeAdvObjectId, which
  // takes a BYTE: 257 would otherwise pass as kind 1. Motion id 0 is refused because
  // AddKeyFrameMotion takes it as a call to remove all motions.
  const char* problem = nullptr;
  if (localId == 0)
    problem = "ID の指定が不正です。";
  else if (kind > 4)
    problem = "Type の指定が不正です。";
  else if (motionId == 0 || motionId > kMaxMotionId)
    problem = "MotionID の指定が不正です。";
  else if (MakeAdvObjectId(static_cast<BYTE>(kind), localId) == kNoObjectId)
    problem = "Type と ID の組み合わせが不正です。";
  if (problem == nullptr) return true;
  LogErrorMessageWithFrameworkCaption(KP_HERE, "%s", problem);
  LOG_ERROR_HERE();
  return false;
}

// The motion commands: kind, local id, motion id, duration, rel, then the
// values that fill key 1 (fill), with the option of their groups.
template <class Fill>
HRESULT MotionCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag, LONG count, DWORD option,
                      Fill fill) {
  UpdateSkipState();
  SParams p;
  HRESULT hr = ReadParams(work, count, &p);
  if (FAILED(hr)) return hr;
  const DWORD kind = p.U32(0);
  const DWORD localId = p.U32(1);
  const DWORD motionId = p.U32(2);
  INT32 duration = p.S32(3);
  // A duration of 0 becomes 1, so that the end key always has a non-zero time.
  if (duration == 0) duration = 1;
  // An invalid target or, further down, a missing object is logged and the script goes on. A
  // failure of AddKeyFrameMotion, by contrast, fails the command.
  if (!CheckMotionTarget(kind, localId, motionId)) return StepOn(task, flag);
  const DWORD id = MakeAdvObjectId(static_cast<BYTE>(kind), localId);
  CObject* object = Manager()->FindObject(id);
  if (object == nullptr) {
    LogErrorMessageWithFrameworkCaption(
        KP_HERE,
        "id=%u (type=%u, local-id=%u) の AdvObject は存在していません。\nスクリプトを無視します。\n",
        id, kind, localId);
    return StepOn(task, flag);
  }
  // Key 0 keeps its defaults; only key 1 gets a time and target values. ObjectMove with duration
  // 30, x 200 and y 80 makes a key 1 with time 30 and position (200, 80).
  SKeyFrameMotionKey keys[2];
  keys[1].time = duration;
  fill(keys[1], p);
  // One rel parameter covers all groups in option, so ObjectTransform cannot mix a relative scale
  // with an absolute rotation.
  if (p.U32(4) != 0) option |= KFMOTION_RELATIVE;
  hr = AddKeyFrameMotion(Manager(), object, motionId, option, 2, keys);
  if (FAILED(hr)) {
    LogErrorMessageWithFrameworkCaption(
        KP_HERE, "モーション追加/停止失敗。: id=%u (type=%u, local-id=%u)\n", id, kind, localId);
    return hr;
  }
  return StepOn(task, flag);
}

// --- waits -----------------------------------------------------------------------------------

// Makes the wait's command work and hands it to the scenario work.
template <class Work, class... Args>
HRESULT HandOver(CTWork_Scenario* work, Args... args) {
  // The nothrow form gives null instead of an exception, so running out of memory is returned as
  // an HRESULT like the other failures.
  Work* own = new (std::nothrow) Work(args...);
  KP_FAIL_IF(own == nullptr, E_OUTOFMEMORY);
  work->SetCommandWork(own);
  return S_OK;
}

template <class Work>
Work* CommandWorkOf(CTWork_Scenario* work) {
  // The cast gives null both when no work is set and when the work has another type; the step
  // functions turn either into E_POINTER.
  Work* own = dynamic_cast<Work*>(work->GetCommandWork());
  if (own == nullptr) LOG_ERROR_HERE();
  return own;
}

// Polled step of ObjectImageLoadWait: each run checks the targets and ends the wait once none
// reports that it is loading. An object deleted in the meantime no longer counts, and a kind
// without objects ends the wait at once.
HRESULT ImageLoadWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  CKymWork_ObjectImageLoadWait* wait = CommandWorkOf<CKymWork_ObjectImageLoadWait>(work);
  if (wait == nullptr) return E_POINTER;
  // The command's wait parameter or a pending skip request selects the forced check, the same
  // argument ObjectShow uses before it changes visibility.
  const bool forced = wait->wait != 0 || GetSkipWaitFlag() != 0;
  bool pending = false;
  // Missing objects are not reported here: ObjectImageLoadWait has already logged one, and this
  // step may run many times.
  const HRESULT hr = ForEachTarget(wait->kind, wait->localId, false, [&](CObject* object) {
    KP_RETURN_IF_FAILED(object->CheckImageLoad(forced));
    if (object->IsLoading()) pending = true;
    return S_OK;
  });
  if (FAILED(hr)) return LOG_HR(hr);
  // Returning without StepOn leaves this step installed, so the wait goes on.
  if (pending) return S_OK;
  return StepOn(task, flag);
}

bool ScreenEffectsOff() { return (g_GameSystemInf.GetScreenEffectFlags() & 1u) == 0; }

HRESULT MoveWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  CKymWork_ObjectMoveWait* wait = CommandWorkOf<CKymWork_ObjectMoveWait>(work);
  if (wait == nullptr) return E_POINTER;
  // Object and module are looked up by id and slot on each run instead of being kept as pointers,
  // because either may be deleted while the wait lasts. A missing one ends the wait.
  CObject* object = Manager()->FindObject(wait->objectId);
  CModule* module = object ? object->FindModule(wait->slot) : nullptr;
  // A skip request and switched-off screen effects end every move wait. Skip input and skip mode
  // count only when the command's skippable parameter is non-zero.
  bool skip = GetSkipWaitFlag() != 0 || ScreenEffectsOff();
  if (wait->skippable != 0 && (IsSkipInput() || IsSkipping())) skip = true;
  if (module != nullptr && module->IsRunning() && !skip) return S_OK;
  // Reached after a normal end as well as after a skip, so the motion is finished before the next
  // command runs.
  if (module != nullptr) module->Finish();
  // Cleared on leaving, so that one skip request does not also cut short a later move wait.
  SetSkipWaitFlag(0);
  return StepOn(task, flag);
}

}  // namespace

// --- property commands --------------------------------------------------------------------------

HRESULT ObjectCreate(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // Parameters in order: kind, local id, layer, priority, the two numbers for SetValuePair, width,
  // height, blend mode, opacity, colour, visible.
  SParams p;
  HRESULT hr = ReadParams(work, 12, &p);
  if (FAILED(hr)) return hr;
  const BYTE kind = p.U8(0);
  const DWORD localId = p.U32(1);
  // Local id 0 addresses a whole kind in the commands built on ForEachTarget, so no object may be
  // created under it.
  if (localId == 0) {
    LogErrorMessageWithFrameworkCaption(
        KP_HERE, "id=0 を指定してオブジェクトを作成することはできません。\n");
    return E_FAIL;
  }
  char name[64];
  std::snprintf(name, sizeof name, "%s-%u", GetAdvObjectTypeName(kind), localId);
  // Layer 0 falls back to layer 2 and gives the bits 0x10; layer 3 gives 0x20.
  CObject* object = Manager()->CreateObject(MakeAdvObjectId(kind, localId), p.U32(3),
                                            GetAdvObjectLayerBits(p.U8(2), 2) | OBJECT_REUSE, name);
  KP_FAIL_IF(object == nullptr, E_FAIL);
  // If the manager hands back an object that already existed, its modules and image must not carry
  // over, so both are cleared before the parameters are applied.
  object->RemoveAllModules();
  object->SetImage(kNoImage, false);
  object->SetSize(static_cast<WORD>(p.v[6]), static_cast<WORD>(p.v[7]));
  object->SetValuePair(p.S16(4), p.S16(5));
  object->SetBlendMode(p.U8(8));  // a mode above 20 is refused and the old one kept
  object->SetOpacity(p.S16(9));
  object->SetColour(p.U32(10));
  object->SetVisible(p.U8(11) != 0);
  KP_RETURN_IF_FAILED(object->RequestImage());
  return StepOn(task, flag);
}

HRESULT ObjectDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // A missing object is not reported, since there is nothing left to delete.
  return ActOnTargets(task, work, flag, 2, 0, &NoCheck, [](CObject* object, const SParams& p) {
    const DWORD id = object->GetId();
    // A failed deletion is logged but still returns S_OK, so with local id 0 the walk goes on to
    // the remaining objects.
    if (!Manager()->DeleteObjectById(id)) {
      LOG_ERROR_HERE();
      LogErrorMessage(KP_HERE, nullptr, 0, "script ObjectDelete",
                      "オブジェクト %u( %u, %u ) の削除に失敗しました。", id, p.U8(0), p.U32(1));
    }
    return S_OK;
  });
}

HRESULT ObjectShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return ActOnTargets(task, work, flag, 3, ACT_REPORT_MISSING, &NoCheck,
                      [](CObject* object, const SParams& p) {
                        // The forced load check comes before showing and hiding alike. If it
                        // fails, the visibility stays as it was and the command fails.
                        KP_RETURN_IF_FAILED(object->CheckImageLoad(true));
                        object->SetVisible(p.U8(2) != 0);
                        return S_OK;
                      });
}

HRESULT ObjectAlign(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return ActOnTargets(
      task, work, flag, 4, ACT_REPORT_MISSING | ACT_GEOMETRY,
      [](const SParams& p) {
        // Both values must be 0 to 2. A bad one fails the command, whereas the checks of
        // ObjectOpacity and ObjectImage return S_FALSE and let the script go on.
        if (p.U8(2) < 3 && p.U8(3) < 3) return S_OK;
        LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : align=(%u, %u)", p.U8(2), p.U8(3));
        return E_FAIL;
      },
      [](CObject* object, const SParams& p) {
        // The two values use separate bits: horizontal 2 and vertical 1 give 2 | 4 = 6.
        object->SetModeBits(GetHorizontalAlignBits(p.U8(2)) | GetVerticalAlignBits(p.U8(3)));
        return S_OK;
      });
}

HRESULT ObjectOffset(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return PairCommand(task, work, flag, &CObject::GetOffset, &CObject::SetOffsetPair);
}

HRESULT ObjectPosition(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return PairCommand(task, work, flag, &CObject::GetPosition, &CObject::SetPosition);
}

HRESULT ObjectScale(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return PairCommand(task, work, flag, &CObject::GetScale, &CObject::SetScalePair);
}

HRESULT ObjectRotate(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return PropertyCommand(task, work, flag, 4, [](CObject* object, const SParams& p) {
    // Summed in 64 bits so that a large parameter cannot overflow before the remainder is taken.
    // The remainder keeps its sign and fits a SHORT: 3500 + 200 gives 100, and -100 stays -100.
    const INT64 angle = INT64{p.S32(3)} + (p.U8(2) != 0 ? object->GetRotation() : 0);
    object->SetRotation(static_cast<SHORT>(angle % 3600));
    return S_OK;
  });
}

HRESULT ObjectOpacity(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // Written by the check and read by the action; both capture it by reference and run before this
  // function returns.
  SHORT value = 0;
  auto check = [&](const SParams& p) {
    const BYTE mode = p.U8(2);
    if (mode > 1) {
      LogErrorMessage(KP_HERE, nullptr, 0, "script ObjectOpacity", "値の指定方法が不正です。");
      return S_FALSE;
    }
    value = p.S16(3);
    // Mode 0 sets and mode 1 adds, so a negative value is an error only in mode 0. A value out of
    // range is logged and clamped, not refused: in mode 0, -5 acts as 0 and 300 as 256.
    if ((mode == 0 && value < 0) || value > 256) {
      LogErrorMessage(KP_HERE, nullptr, 0, "script ObjectOpacity", "不透明度の指定が不正です。");
      value = value < 0 ? 0 : 256;
    }
    return S_OK;
  };
  return ActOnTargets(task, work, flag, 4, ACT_REPORT_MISSING | ACT_GEOMETRY, check,
                      [&](CObject* object, const SParams& p) {
                        SHORT opacity = value;
                        if (p.U8(2) == 1) {
                          // The sum is formed in 32 bits and then clamped: opacity 200 plus 100
                          // gives 255, and 40 minus 60 gives 0.
                          const INT32 sum = INT32{object->GetOpacity()} + value;
                          opacity = static_cast<SHORT>(std::clamp(sum, 0, 255));
                        }
                        object->SetOpacity(opacity);
                        return S_OK;
                      });
}

HRESULT ObjectColor(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return PropertyCommand(task, work, flag, 3, [](CObject* object, const SParams& p) {
    object->SetColour(p.U32(2));
    return S_OK;
  });
}

HRESULT ObjectBlend(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return ActOnTargets(
      task, work, flag, 3, ACT_REPORT_MISSING | ACT_GEOMETRY,
      [](const SParams& p) {
        // ObjectCreate leaves a bad mode to SetBlendMode, which keeps the old one; here it fails
        // the command before an object is touched.
        if (p.U8(2) <= kMaxBlend) return S_OK;
        LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : blend=%u", p.U8(2));
        return E_FAIL;
      },
      [](CObject* object, const SParams& p) {
        object->SetBlendMode(p.U8(2));
        return S_OK;
      });
}

HRESULT ObjectImage(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  INT32 image = kNoImage;
  auto check = [&](const SParams& p) {
    const BYTE bank = p.U8(2);
    DWORD index = p.U32(3);
    // Banks 1 and 2 count from 1 in the script but from 0 in the image number: bank 1 with index 5
    // becomes kImageCategoryUnit + 4. Other banks use the index as it is.
    if (bank == 1 || bank == 2) {
      if (index == 0) {
        LogErrorMessage(
            KP_HERE, nullptr, 0, "script ObjectImage",
            "画像バンク「bg」と「bustup」は画像インデックスに 0 を指定することはできません。");
        return S_FALSE;
      }
      --index;
    }
    image = static_cast<INT32>(bank * kImageCategoryUnit + index);
    return S_OK;
  };
  return ActOnTargets(task, work, flag, 5, ACT_REPORT_MISSING | ACT_GEOMETRY, check,
                      [&](CObject* object, const SParams& p) {
                        // A load still under way would be for the old image, so it is cancelled
                        // before the image changes. The new request has to follow SetImage to
                        // concern the new image.
                        object->CancelImageLoad();
                        object->SetImage(image, false);
                        object->SetCell(p.U8(4));
                        KP_RETURN_IF_FAILED(object->RequestImage());
                        return S_OK;
                      });
}

HRESULT ObjectCell(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return PropertyCommand(task, work, flag, 3, [](CObject* object, const SParams& p) {
    object->SetCell(p.U8(2));
    return S_OK;
  });
}

HRESULT ObjectRepeat(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  SParams p;
  // The count comes from the command record and may vary; a mode that is not supplied reads as 0.
  HRESULT hr = ReadParams(work, RecordParamCount(work), &p);
  if (FAILED(hr)) return hr;
  static const DWORD kModes[3] = {0, OBJECT_REPEAT_X, OBJECT_REPEAT_Y};
  const DWORD mode = p.U32(2) <= 2 ? kModes[p.U32(2)] : 0;
  // Looks up a single object without ForEachTarget, so local id 0 does not address the whole kind
  // here and a missing object is passed over without a log.
  CObject* object = Manager()->FindObject(MakeAdvObjectId(p.U8(0), p.U32(1)));
  if (object != nullptr) {
    object->SetRepeatMode(mode);
    object->MarkGeometryChanged();
  }
  return StepOn(task, flag);
}

HRESULT ObjectClearArea(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // The command runs only in the adventure's scenario.
  CTWork_Scenario* scenario = nullptr;
  // Only the success of this call matters: the work it returns is not used, and the parameters are
  // read from the handler's own work.
  KP_RETURN_IF_FAILED(GetAdventureScenarioWork(task, &scenario));
  const LONG count = RecordParamCount(work);
  SParams p;
  HRESULT hr = ReadParams(work, count, &p);
  if (FAILED(hr)) return hr;
  CObject* object = Manager()->FindObject(MakeAdvObjectId(p.U8(0), p.U32(1)));
  if (object != nullptr) object->ClearDrawnAreas();
  return StepOn(task, flag, count);
}

// --- waits ----------------------------------------------------------------------------------------

HRESULT ObjectImageLoadWait(CTaskInfo*, CTWork_Scenario* work, BYTE* flag) {
  SParams p;
  HRESULT hr = ReadParams(work, 3, &p);
  if (FAILED(hr)) return hr;
  const BYTE kind = p.U8(0);
  const DWORD localId = p.U32(1);
  // A missing object is only logged. The wait is still set up and ends on its first step, because
  // nothing is pending.
  if (localId != 0) {
    const DWORD id = MakeAdvObjectId(kind, localId);
    if (Manager()->FindObject(id) == nullptr) LogMissing(id, kind, localId);
  }
  hr = HandOver<CKymWork_ObjectImageLoadWait>(work, kind, localId, p.U8(2));
  if (FAILED(hr)) return hr;
  // The command work has to be in place before this step runs, since the step reads its targets
  // from it. Flag 1 lets the first check happen in the same frame.
  work->SetStep(&ImageLoadWaitStep, nullptr);
  *flag = 1;
  return S_OK;
}

HRESULT ObjectMoveWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  UpdateSkipState();
  SParams p;
  HRESULT hr = ReadParams(work, 4, &p);
  if (FAILED(hr)) return hr;
  const DWORD kind = p.U32(0);
  const DWORD localId = p.U32(1);
  const DWORD motionId = p.U32(2);
  // An invalid target does not return at once: object and module stay null, and the command steps
  // on at the module test below.
  const bool valid = CheckMotionTarget(kind, localId, motionId);
  const DWORD id = kind <= 4 ? MakeAdvObjectId(static_cast<BYTE>(kind), localId) : kNoObjectId;
  // The same slot that AddKeyFrameMotion uses, so the wait finds the motion started under this
  // motion id.
  const DWORD slot = motionId + kMotionSlotBase;
  CObject* object = valid ? Manager()->FindObject(id) : nullptr;
  CModule* module = object ? object->FindModule(slot) : nullptr;
  hr = HandOver<CKymWork_ObjectMoveWait>(work, id, slot, p.U8(3));
  if (FAILED(hr)) return hr;
  if (module == nullptr) return StepOn(task, flag);
  // While skipping, or with screen effects off, flag 1 runs the step in the same frame; otherwise
  // flag 0 leaves it for later.
  work->SetStep(&MoveWaitStep, nullptr);
  *flag = (IsSkipping() || ScreenEffectsOff()) ? 1 : 0;
  return S_OK;
}

// --- motions ----------------------------------------------------------------------------------------

HRESULT ObjectMove(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // The option bit has to name the same group that the fill writes: position here, opacity in
  // ObjectFade.
  return MotionCommand(task, work, flag, 7, KFMOTION_POSITION,
                       [](SKeyFrameMotionKey& key, const SParams& p) {
                         key.positionX = p.S32(5);
                         key.positionY = p.S32(6);
                         key.positionKind = KEYFRAME_KIND_LINEAR;
                       });
}

HRESULT ObjectFade(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  return MotionCommand(task, work, flag, 6, KFMOTION_OPACITY,
                       [](SKeyFrameMotionKey& key, const SParams& p) {
                         key.opacity = p.S16(5);
                         key.opacityKind = KEYFRAME_KIND_LINEAR;
                       });
}

HRESULT ObjectTransform(CTaskInfo* task, CTWork_Scenario* work, BYTE* flag) {
  // Scale, rotation and opacity share one key and one duration. A position motion meant to run
  // beside them needs another motion id, since the same id would replace this one.
  return MotionCommand(task, work, flag, 9, KFMOTION_SCALE | KFMOTION_ROTATION | KFMOTION_OPACITY,
                       [](SKeyFrameMotionKey& key, const SParams& p) {
                         key.scaleX = p.S32(5);
                         key.scaleY = p.S32(6);
                         key.rotation = p.S32(7);
                         key.opacity = p.S16(8);
                         key.scaleKind = KEYFRAME_KIND_LINEAR;
                         key.rotationKind = KEYFRAME_KIND_LINEAR;
                         key.opacityKind = KEYFRAME_KIND_LINEAR;
                       });
}

// --- binding ------------------------------------------------------------------------------------------

bool BindAdvObjectCommands(ScenarioStepFunc* table, DWORD count) {
  // The table is indexed by code, so 408 slots are the minimum; a count of 407 is refused before
  // an entry is written.
  KP_FAIL_IF_MSG(table == nullptr || count <= kLastCode, false, "error : count=%u", count);
  static const struct {
    WORD code;
    ScenarioStepFunc handler;
  } kBindings[] = {
      {132, &ObjectCreate},    {133, &ObjectDelete},        {134, &ObjectShow},
      {135, &ObjectAlign},     {136, &ObjectOffset},        {137, &ObjectPosition},
      {138, &ObjectScale},     {139, &ObjectRotate},        {140, &ObjectOpacity},
      {141, &ObjectColor},     {142, &ObjectBlend},         {143, &ObjectImage},
      {144, &ObjectCell},      {145, &ObjectImageLoadWait}, {148, &ObjectMove},
      {149, &ObjectFade},      {150, &ObjectMoveWait},      {380, &ObjectRepeat},
      {381, &ObjectTransform}, {407, &ObjectClearArea},
  };
  // Codes not listed, such as 146 and 147, keep what the table already held.
  for (const auto& binding : kBindings) table[binding.code] = binding.handler;
  return true;
}
