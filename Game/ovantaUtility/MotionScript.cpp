/*
 * Runs lists of timed commands that move, turn and scale scene objects, scroll texture coordinates
 * and steer a camera. Bind looks up a command's start function in the target's table; for a timed
 * command that function starts the total timer, replaces the slot's handler with a step function
 * and runs the first step itself. Later calls to Run go to the step function until the total timer
 * ends. Step then binds the next command and gives it the time left over in `carried`. The bodies
 * share the slot's timer, axes and `applied` values, so StartTimer has to come before StartAxes.
 */
#include "Game/ovantaUtility/MotionScript.h"

#include <cmath>
#include <cstring>

#include "Game/ovantaUtility/RenderObjectScene.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kCameraLookAhead = 100.0f;

float Param(const SMotionCommand& c, int i) {
  const float values[4] = {c.p2, c.p3, c.p4, c.p5};
  return values[i];
}

// A step that finishes at once without using time (recover, default).
INT FinishWithoutTime(SMotionScriptSlot* slot, float seconds) {
  // Step passes `carried` to the next command, so a command that takes no time hands over the
  // whole step.
  slot->carried = seconds;
  return 3;
}

// "skip" passes on the time it was given.
INT StartSkip(SMotionScriptSlot* slot, float seconds) { return FinishWithoutTime(slot, seconds); }

INT StepWait(SMotionScriptSlot* slot, float seconds) { return slot->AdvanceTimer(seconds); }

INT StartWait(SMotionScriptSlot* slot, float seconds) {
  slot->StartTimer();
  slot->handler = StepWait;
  return StepWait(slot, seconds);
}

// Starts the axes of a motion command from 0 (or the given starts) to the
// command's values, in its speed mode.
void StartAxes(SMotionScriptSlot* slot, int axes, const float* from) {
  const SMotionCommand& c = slot->Current();
  // The axes take their length from the total timer, so StartTimer must already have run for this
  // command.
  const float seconds = slot->timer.duration > 0.0f ? slot->timer.duration : 0.0f;
  const INT mode = MotionSpeedMode(c.p0);
  for (int i = 0; i < axes; ++i) {
    const float start = from ? from[i] : 0.0f;
    slot->axis[i].Start(seconds, start, start + Param(c, i), mode);
    // Setting `applied` to the start value makes the first TakeDelta return the change since the
    // start, not the start itself. From 30 with p2 = 90 the axis runs from 30 to 120 and `applied`
    // begins at 30.
    slot->applied[i] = start;
  }
}

void AdvanceAxes(SMotionScriptSlot* slot, int axes, float seconds) {
  for (int i = 0; i < axes; ++i) slot->axis[i].Advance(seconds);
}

// The step timer of the *Step commands runs on axis 0: true when it ended in
// this step (it then starts again; time beyond the interval is dropped).
void StartStepTimer(SMotionScriptSlot* slot) {
  const float interval = static_cast<float>(slot->Current().p0) / 1000.0f;
  slot->axis[0].Start(interval > 0.0f ? interval : 0.0f, 0.0f, 1.0f, 0);
}
bool StepTimerFired(SMotionScriptSlot* slot, float seconds) {
  if (slot->axis[0].Advance(seconds)) return false;
  StartStepTimer(slot);
  return true;
}

// Objects.
SRenderObject* Object(SMotionScriptSlot* slot) { return static_cast<SRenderObject*>(slot->target); }

// Adds the change since the last step instead of writing the axis value, so several slots of one
// object can move the same field together. For a constant move of 10 over 1 s, a step of 0.25 s
// adds 2.5.
template <float (SRenderObject::*Field)[3]>
INT StepAddMotion(SMotionScriptSlot* slot, float seconds) {
  AdvanceAxes(slot, 3, seconds);
  float* values = Object(slot)->*Field;
  for (int i = 0; i < 3; ++i) values[i] += slot->TakeDelta(i);
  return slot->AdvanceTimer(seconds);
}
template <float (SRenderObject::*Field)[3]>
INT StartAddMotion(SMotionScriptSlot* slot, float seconds) {
  slot->StartTimer();
  StartAxes(slot, 3, nullptr);
  slot->handler = StepAddMotion<Field>;
  return slot->handler(slot, seconds);
}

// Applies the whole p2 to p4 amount when the interval timer ends; the total timer decides when the
// command itself finishes. At most one step is added per call, however long the frame was.
template <float (SRenderObject::*Field)[3]>
INT StepAddSteps(SMotionScriptSlot* slot, float seconds) {
  if (StepTimerFired(slot, seconds)) {
    float* values = Object(slot)->*Field;
    for (int i = 0; i < 3; ++i) values[i] += Param(slot->Current(), i);
  }
  return slot->AdvanceTimer(seconds);
}
template <float (SRenderObject::*Field)[3]>
INT StartAddSteps(SMotionScriptSlot* slot, float seconds) {
  slot->StartTimer();
  StartStepTimer(slot);
  slot->handler = StepAddSteps<Field>;
  return slot->handler(slot, seconds);
}

// Writes the angle itself rather than a delta, so of two slots rotating one object the one stepped
// last wins.
INT StepRotate(SMotionScriptSlot* slot, float seconds) {
  AdvanceAxes(slot, 3, seconds);
  for (int i = 0; i < 3; ++i) Object(slot)->rotationOffset[i] = slot->axis[i].GetValue();
  return slot->AdvanceTimer(seconds);
}
INT StartRotate(SMotionScriptSlot* slot, float seconds) {
  slot->StartTimer();
  // The turn begins at the offset already reached, so repeated passes of the list go on turning
  // instead of jumping back.
  StartAxes(slot, 3, Object(slot)->rotationOffset);
  slot->handler = StepRotate;
  return StepRotate(slot, seconds);
}

// Clears the animated offset and puts the base back to the value read from the file, which also
// undoes a base changed after loading. A StepAddMotion running in another slot keeps adding its
// deltas afterwards.
template <float (SRenderObject::*Offset)[3], float (SRenderObject::*Base)[3],
          float (SRenderObject::*File)[3]>
INT StartRecover(SMotionScriptSlot* slot, float seconds) {
  SRenderObject* object = Object(slot);
  for (int i = 0; i < 3; ++i) {
    (object->*Offset)[i] = 0.0f;
    (object->*Base)[i] = (object->*File)[i];
  }
  return FinishWithoutTime(slot, seconds);
}

// Textures.
CRenderElementEx* Element(SMotionScriptSlot* slot) {
  return static_cast<CRenderElementEx*>(slot->target);
}

// ScrollCoordinates takes its subset and coordinate set from the element, so this has to run
// inside CRenderElementEx::StepScripts, which sets both before stepping a slot.
INT StepTexMove(SMotionScriptSlot* slot, float seconds) {
  AdvanceAxes(slot, 2, seconds);
  const float du = slot->TakeDelta(0);
  const float dv = slot->TakeDelta(1);
  Element(slot)->ScrollCoordinates(du, dv);
  return slot->AdvanceTimer(seconds);
}
INT StartTexMove(SMotionScriptSlot* slot, float seconds) {
  slot->StartTimer();
  StartAxes(slot, 2, nullptr);
  slot->handler = StepTexMove;
  return StepTexMove(slot, seconds);
}

// The axes hold speeds here, not distances: the current value times the step's seconds is the
// scroll. At 0.5 per second a step of 0.02 s adds 0.01.
INT StepTexMove2(SMotionScriptSlot* slot, float seconds) {
  AdvanceAxes(slot, 2, seconds);
  Element(slot)->ScrollCoordinates(slot->axis[0].GetValue() * seconds,
                                   slot->axis[1].GetValue() * seconds);
  return slot->AdvanceTimer(seconds);
}
INT StartTexMove2(SMotionScriptSlot* slot, float seconds) {
  slot->StartTimer();
  const SMotionCommand& c = slot->Current();
  const float d = slot->timer.duration > 0.0f ? slot->timer.duration : 0.0f;
  // u runs from p2 to p3 and v from p4 to p5, unlike StartAxes, where p2 and p3 are the two
  // amounts. The speed mode is fixed at 0 and p0 is not read.
  slot->axis[0].Start(d, c.p2, c.p3, 0);
  slot->axis[1].Start(d, c.p4, c.p5, 0);
  slot->handler = StepTexMove2;
  return StepTexMove2(slot, seconds);
}

INT StepTexStep(SMotionScriptSlot* slot, float seconds) {
  if (StepTimerFired(slot, seconds))
    Element(slot)->ScrollCoordinates(slot->Current().p2, slot->Current().p3);
  return slot->AdvanceTimer(seconds);
}
INT StartTexStep(SMotionScriptSlot* slot, float seconds) {
  slot->StartTimer();
  StartStepTimer(slot);
  slot->handler = StepTexStep;
  return StepTexStep(slot, seconds);
}

// Camera.
SCameraScriptTarget* Camera(SMotionScriptSlot* slot) {
  return static_cast<SCameraScriptTarget*>(slot->target);
}
void PlaceLookAt(SCameraScriptTarget* camera) {
  // The angles are in degrees. With both at 0 the point lies 100 units along +z from the eye; yaw
  // 90 puts it along +x and pitch 90 along +y.
  const float yaw = camera->yaw * kDegreesToRadians;
  const float pitch = camera->pitch * kDegreesToRadians;
  camera->lookAt[0] = camera->eye[0] + kCameraLookAhead * std::cos(pitch) * std::sin(yaw);
  camera->lookAt[1] = camera->eye[1] + kCameraLookAhead * std::sin(pitch);
  camera->lookAt[2] = camera->eye[2] + kCameraLookAhead * std::cos(pitch) * std::cos(yaw);
}
INT StepCameraMove(SMotionScriptSlot* slot, float seconds) {
  AdvanceAxes(slot, 3, seconds);
  for (int i = 0; i < 3; ++i) Camera(slot)->eye[i] += slot->TakeDelta(i);
  // Moving the eye alone would change the viewing direction, so the look-at point is placed again
  // from the unchanged angles.
  PlaceLookAt(Camera(slot));
  return slot->AdvanceTimer(seconds);
}
INT StartCameraMove(SMotionScriptSlot* slot, float seconds) {
  slot->StartTimer();
  StartAxes(slot, 3, nullptr);
  slot->handler = StepCameraMove;
  return StepCameraMove(slot, seconds);
}
INT StepCameraRotate(SMotionScriptSlot* slot, float seconds) {
  AdvanceAxes(slot, 2, seconds);
  Camera(slot)->pitch = slot->axis[0].GetValue();
  Camera(slot)->yaw = slot->axis[1].GetValue();
  PlaceLookAt(Camera(slot));
  return slot->AdvanceTimer(seconds);
}
INT StartCameraRotate(SMotionScriptSlot* slot, float seconds) {
  slot->StartTimer();
  // The first axis is pitch and the second yaw, so p2 changes pitch and p3 yaw, and both go on
  // from the camera's present angles.
  const float from[2] = {Camera(slot)->pitch, Camera(slot)->yaw};
  StartAxes(slot, 2, from);
  slot->handler = StepCameraRotate;
  return StepCameraRotate(slot, seconds);
}
INT StartCameraDefault(SMotionScriptSlot* slot, float seconds) {
  // The eye stays where it is; the looking direction returns to +z.
  Camera(slot)->yaw = 0.0f;
  Camera(slot)->pitch = 0.0f;
  PlaceLookAt(Camera(slot));
  return FinishWithoutTime(slot, seconds);
}

#define KP_SPEED_HELP "0 : 等速　1 : 加速 0→指定速度　2 : 減速 指定速度→0"
#define KP_WAIT_HELP "指定した時間だけ、スクリプトの実行を停止します。"
#define KP_TEX_NOTE                                                                                                       \
  "u はテクスチャの横方向（x 方向）、v はテクスチャの縦方向（y 方向）を表します。\r\n" \
  "入力する値はピクセルではなく、左上を (0.0f, 0.0f)、右下を (1.0f, 1.0f)とした\r\n"             \
  "割合で入力する必要があります。"

// A row's position is the command number stored in the scene file, because Bind uses that number
// as the index. New commands belong at the end of a table; moving a row would change what existing
// files run.
const SMotionCommandRow kTextureRows[] = {
    {"wait",
     StartWait,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, KP_WAIT_HELP}},
    {"texMove",
     StartTexMove,
     {KP_SPEED_HELP, nullptr, "テクスチャの移動量 u。", "テクスチャの移動量 v。", nullptr, nullptr,
      nullptr, nullptr,
      "指定した時間で、指定した量 u, v を徐々に加算します。\r\nu、v 値は正数・負数どちらも利用することができます。\r\n\r\n" KP_TEX_NOTE}},
    {"texMove2",
     StartTexMove2,
     {nullptr, nullptr, "u 側「開始」移動量 u1。（秒速）", "u 側「終了」移動量 u2。（秒速）",
      "v 側「開始」移動量 v1。（秒速）", "v 側「終了」移動量 v2。（秒速）", nullptr, nullptr,
      "指定した時間内で u1→u2、v1→v2 と秒速を変化させて u、v に加算します。\r\nu、v 値は正数・負数どちらも利用することができます。\r\n"
      "また、正→負もしくは負→正への値の変化も指定することができます。\r\n\r\n" KP_TEX_NOTE}},
    {"texStep",
     StartTexStep,
     {"ステップタイミング。（ミリ秒）", nullptr, "１ステップの移動量 u。", "１ステップの移動量 v。",
      nullptr, nullptr, nullptr, nullptr,
      "指定した時間をステップタイミングで区切り u、v に加算します。\r\nステップタイミングで指定した時間が経過して、u、v に変化が起きます。\r\n"
      "u、v 値は正数・負数どちらも利用することができます。\r\n\r\n" KP_TEX_NOTE}},
};

const SMotionCommandRow kObjectRows[] = {
    {"wait",
     StartWait,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, KP_WAIT_HELP}},
    {"move",
     StartAddMotion<&SRenderObject::positionOffset>,
     {KP_SPEED_HELP, nullptr, "指定した時間での移動量 x。", "指定した時間での移動量 y。",
      "指定した時間での移動量 z。", nullptr, nullptr, nullptr,
      "指定した時間で指定した移動量を、オブジェクト位置へ加算します。\r\n"}},
    {"moveStep",
     StartAddSteps<&SRenderObject::positionOffset>,
     {"ステップタイミング。（ミリ秒）", nullptr, "１ステップの移動量 X。", "１ステップの移動量 Y。",
      "１ステップの移動量 Z。", nullptr, nullptr, nullptr,
      "指定した時間をステップタイミングで区切りオブジェクトの位置に加算します。\r\nステップタイミングで指定した時間が経過して、位置に変化が起きます。\r\n"}},
    {"rotate",
     StartRotate,
     {KP_SPEED_HELP, nullptr, "指定した時間での回転量 x（ 360 度で一周）。",
      "指定した時間での回転量 y（ 360 度で一周）。", "指定した時間での回転量 z（ 360 度で一周）。",
      nullptr, nullptr, nullptr, "指定した時間で指定した角度を、オブジェクトの角度に加算します。"}},
    {"rotateStep",
     StartAddSteps<&SRenderObject::rotationOffset>,
     {"ステップタイミング。（ミリ秒）", nullptr, "１ステップの回転量 X。", "１ステップの回転量 Y。",
      "１ステップの回転量 Z。", nullptr, nullptr, nullptr,
      "指定した時間をステップタイミングで区切りオブジェクトの角度に加算します。\r\nステップタイミングで指定した時間が経過して、角度に変化が起きます。\r\n"}},
    {"scale",
     StartAddMotion<&SRenderObject::scaleOffset>,
     {KP_SPEED_HELP, nullptr, "指定した時間での拡大量 x。", "指定した時間での拡大量 y。",
      "指定した時間での拡大量 z。", nullptr, nullptr, nullptr,
      "指定した時間で指定した拡大率を、オブジェクトの拡大率に加算します。"}},
    {"scaleStep",
     StartAddSteps<&SRenderObject::scaleOffset>,
     {"ステップタイミング。（ミリ秒）", nullptr, "１ステップの拡大量 X。", "１ステップの拡大量 Y。",
      "１ステップの拡大量 Z。", nullptr, nullptr, nullptr,
      "指定した時間をステップタイミングで区切りオブジェクトの拡大率に加算します。\r\nステップタイミングで指定した時間が経過して、拡大率に変化が起きます。\r\n"}},
    {"recoverPos",
     StartRecover<&SRenderObject::positionOffset, &SRenderObject::basePosition,
                  &SRenderObject::filePosition>,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      "オブジェクトの位置を初期位置へ戻します。\r\n処理時間は無視され必ず 0 で処理が行われます。"}},
    {"recoverRot",
     StartRecover<&SRenderObject::rotationOffset, &SRenderObject::baseRotation,
                  &SRenderObject::fileRotation>,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      "オブジェクトの角度を初期角度へ戻します。\r\n処理時間は無視され必ず 0 で処理が行われます。"}},
    {"recoverScale",
     StartRecover<&SRenderObject::scaleOffset, &SRenderObject::baseScale,
                  &SRenderObject::fileScale>,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      "オブジェクトの拡大率を初期拡大率へ戻します。\r\n処理時間は無視され必ず 0 で処理が行われます。"}},
    {"skip",
     StartSkip,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      "何もせずに次の処理へ移行します。"}},
};

const SMotionCommandRow kCameraRows[] = {
    {"wait",
     StartWait,
     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, KP_WAIT_HELP}},
    {"move",
     StartCameraMove,
     {KP_SPEED_HELP, nullptr, "指定した時間での移動量 x。", "指定した時間での移動量 y。",
      "指定した時間での移動量 z。", nullptr, nullptr, nullptr,
      "指定した時間で指定した移動量を、オブジェクト位置へ加算します。\r\n"}},
    {"rotate",
     StartCameraRotate,
     {KP_SPEED_HELP, nullptr, "指定した時間での回転量 x（ 360 度で一周）。",
      "指定した時間での回転量 y（ 360 度で一周）。", nullptr, nullptr, nullptr, nullptr,
      "指定した時間で指定した角度を、オブジェクトの角度に加算します。"}},
    {"default", StartCameraDefault, {}},
};

// Rows beyond a table run as this.
const SMotionCommandRow kSkipRow = {"skip", StartSkip, {}};

}  // namespace

const SMotionCommandTable TextureCommandTable = {kTextureRows,
                                                 sizeof(kTextureRows) / sizeof(kTextureRows[0])};
const SMotionCommandTable ObjectCommandTable = {kObjectRows,
                                                sizeof(kObjectRows) / sizeof(kObjectRows[0])};
const SMotionCommandTable CameraCommandTable = {kCameraRows,
                                                sizeof(kCameraRows) / sizeof(kCameraRows[0])};

INT FindMotionCommand(const SMotionCommandTable& table, const char* name) {
  for (DWORD i = 0; i < table.count; ++i)
    if (std::strcmp(table.rows[i].name, name) == 0) return static_cast<INT>(i);
  return -1;
}

// The result is the mode argument of SMotionValue::Start, where deceleration is -1 rather than the
// file's 2.
INT MotionSpeedMode(INT32 p0) {
  if (p0 == 1) return 1;
  if (p0 == 2) return -1;
  return 0;
}

void SMotionScriptSlot::Set(DWORD commandCount, const SMotionCommand* list) {
  // The commands are copied, so the caller's list may go away. Target and table are dropped too,
  // so Bind must follow before the slot can run.
  commands.clear();
  if (commandCount && list) commands.assign(list, list + commandCount);
  count = static_cast<DWORD>(commands.size());
  index = 0;
  carried = 0.0f;
  handler = nullptr;
  target = nullptr;
  table = nullptr;
}

void SMotionScriptSlot::Bind(const SMotionCommandTable* commandTable, void* commandTarget) {
  table = commandTable;
  target = commandTarget;
  if (commands.empty() || !table) {
    handler = nullptr;
    return;
  }
  const DWORD row = Current().command;
  // Chooses the start function without calling it; it runs with the next Run, which also gives it
  // its first time.
  handler = row < table->count ? table->rows[row].start : kSkipRow.start;
}

INT SMotionScriptSlot::Run(float seconds) {
  if (!handler) return 1;
  const INT result = handler(this, seconds);
  // Cleared after the call because a start function installs its step function and may still
  // finish at once, as a 0 ms command does; the leftover step must not run again.
  if (result == 1 || result == 3) handler = nullptr;
  return result;
}

bool SMotionScriptSlot::Next() {
  if (commands.empty()) return false;
  bool wrapped = false;
  if (++index >= count) {
    index = 0;
    wrapped = true;
  }
  // A wrapped list binds its first command again, so a list of one restarts the same command.
  Bind(table, target);
  return wrapped;
}

// Runs the current command and, when it finishes, lets the following ones use up the rest. Take a
// wait of 100 ms followed by a longer move, stepped by 0.15 s: the wait leaves 0.05 s in
// `carried`, Next binds the move, and Run(0.05) returns 0, which ends the loop.
void SMotionScriptSlot::Step(float seconds) {
  if (commands.empty()) return;
  const INT first = Run(seconds);
  if (first == 1 || first == 3) Next();
  if (first != 1 && first != 2 && first != 3) return;
  // Commands that take no time would repeat without end: one pass at most.
  for (DWORD n = 0; n < count; ++n) {
    const INT again = Run(carried);
    if (again == 0 || again == 2) break;
    Next();
    // A 3 comes with a fresh `carried`; after a 1 there is no known rest to hand on.
    if (again != 3) break;
  }
}

void SMotionScriptSlot::StartTimer() {
  float seconds = Current().duration / 1000.0f;
  if (!(seconds > 0.0f)) seconds = 0.0f;  // negative or not a number
  timer.Start(seconds, 0.0f, 1.0f, 0);
  for (float& value : applied) value = 0.0f;
}

INT SMotionScriptSlot::AdvanceTimer(float seconds) {
  if (timer.Advance(seconds)) return 0;
  const float over = timer.elapsed - timer.duration;
  carried = over > 0.0f ? over : 0.0f;
  return 3;
}
