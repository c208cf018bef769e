/*
 * Turns elapsed time into two whole-pixel offsets by stepping a horizontal and a vertical phase
 * through a sine table. Init zeroes the phases; the run procedure adds up milliseconds and, when
 * the duration is reached, sets the decay procedure, which shrinks both amplitudes and stops the
 * task once they are 0. Both procedures move the work through AdvanceVibrateA, so the offsets
 * follow from phase and amplitude in one place.
 */
#include "Common/EffectControl/ScreenEffect/VibrateSine.h"

#include "Common/EffectControl/ScreenEffect/ScreenEffect.h"
#include "Lib/app/Guard.h"

// 65536 stands for 1.0: entry 64 is the peak, 128 is 0 and 192 is -65536.
const LONG SineTable256[256] = {
    0,      1144,   3430,   4572,   6850,   7987,   9121,   11380,  12505,  14742,  15855,  16962,
    19161,  20252,  22415,  23486,  25607,  26656,  27697,  29753,  30767,  32768,  33754,  34729,
    36647,  37590,  39441,  40348,  41243,  42995,  43852,  45525,  46341,  47143,  48703,  49461,
    50931,  51643,  52339,  53684,  54332,  55578,  56175,  56756,  57865,  58393,  59396,  59870,
    60764,  61183,  61584,  62328,  62672,  63303,  63589,  63856,  64332,  64540,  64898,  65048,
    65177,  65376,  65446,  65526,  65536,  65526,  65446,  65376,  65177,  65048,  64898,  64540,
    64332,  63856,  63589,  63303,  62672,  62328,  61584,  61183,  60326,  59870,  59396,  58393,
    57865,  56756,  56175,  55578,  54332,  53684,  52339,  51643,  50931,  49461,  48703,  47143,
    46341,  45525,  43852,  42995,  41243,  40348,  39441,  37590,  36647,  34729,  33754,  32768,
    30767,  29753,  27697,  26656,  24550,  23486,  22415,  20252,  19161,  16962,  15855,  14742,
    12505,  11380,  9121,   7987,   6850,   4572,   3430,   1144,   0,      -1144,  -3430,  -4572,
    -6850,  -7987,  -9121,  -11380, -12505, -14742, -15855, -16962, -19161, -20252, -22415, -23486,
    -25607, -26656, -27697, -29753, -30767, -32768, -33754, -34729, -36647, -37590, -39441, -40348,
    -41243, -42995, -43852, -45525, -46341, -47143, -48703, -49461, -50931, -51643, -52339, -53684,
    -54332, -55578, -56175, -56756, -57865, -58393, -59396, -59870, -60764, -61183, -61584, -62328,
    -62672, -63303, -63589, -63856, -64332, -64540, -64898, -65048, -65177, -65376, -65446, -65526,
    -65536, -65526, -65446, -65376, -65177, -65048, -64898, -64540, -64332, -63856, -63589, -63303,
    -62672, -62328, -61584, -61183, -60326, -59870, -59396, -58393, -57865, -56756, -56175, -55578,
    -54332, -53684, -52339, -51643, -50931, -49461, -48703, -47143, -46341, -45525, -43852, -42995,
    -41243, -40348, -39441, -37590, -36647, -34729, -33754, -32768, -30767, -29753, -27697, -26656,
    -24550, -23486, -22415, -20252, -19161, -16962, -15855, -14742, -12505, -11380, -9121,  -7987,
    -6850,  -4572,  -3430,  -1144,
};

bool DecreaseOrZero(DWORD* value, DWORD step) {
  // Comparing before subtracting keeps the unsigned value from wrapping: 10 less 30 gives 0. A
  // value already at 0 gives true again, so the axis that finishes first goes on reporting that it
  // is done.
  if (*value > step) {
    *value -= step;
    return false;
  }
  *value = 0;
  return true;
}

void CTaskWork_VibrateA::Init(const SVibrateAParams& params) {
  m_amplitudeX = params.amplitudeX;
  m_amplitudeY = params.amplitudeY;
  m_speedX = params.speedX;
  m_speedY = params.speedY;
  m_duration = params.duration;
  m_decayX = params.decayX;
  m_decayY = params.decayY;
  m_offsetX = m_offsetY = 0;
  m_phaseX = m_phaseY = 0;
  m_elapsed = 0;
}

namespace {

// (speed × dt) >> 16, held at half a period.
DWORD PhaseStep(DWORD speed, DWORD dt) {
  // A phase of 0x10000 is one period. Speed 0x20000 (2 periods per second) with dt 0x400 (1/64
  // second) gives 0x800, 1/32 of a period.
  const INT64 step = (static_cast<INT64>(speed) * static_cast<INT64>(static_cast<INT32>(dt))) >> 16;
  return step > 0x8000 ? 0x8000u : static_cast<DWORD>(step);
}

// Bits 8 to 15 of the phase pick the table entry and the higher bits drop out, so the phase may
// grow and wrap without a jump. Two 16.16 factors make a product with 32 fraction bits, and the
// shift leaves whole pixels, rounded down: an amplitude of 2.5 gives 2 at the peak and -3 at the
// trough.
LONG SineOffset(DWORD phase, DWORD amplitude) {
  return static_cast<LONG>(
      (static_cast<INT64>(SineTableLookup((phase >> 8) & 0xFF)) * static_cast<INT64>(amplitude)) >>
      32);
}

}  // namespace

void AdvanceVibrateA(CTaskWork_VibrateA* work, DWORD dt) {
  work->m_phaseX += PhaseStep(work->m_speedX, dt);
  work->m_phaseY += PhaseStep(work->m_speedY, dt);
  work->m_offsetX = SineOffset(work->m_phaseX, work->m_amplitudeX);
  work->m_offsetY = SineOffset(work->m_phaseY, work->m_amplitudeY);
}

TaskResult VibrateARun(CTaskInfo* task) {
  CTaskWork_VibrateA* work = GetTaskWorkOrReport<CTaskWork_VibrateA>(task);
  if (work == nullptr) return TaskResult::Error;
  const DWORD milliseconds = screeneffect::FrameStep();
  work->m_elapsed += milliseconds;
  // The test follows the addition, so a duration of 100 with 16 ms frames switches on the seventh
  // frame, at 112. That frame still moves at full amplitude.
  if (work->m_elapsed >= work->m_duration) SetTaskProcedure(task, &VibrateADecay, nullptr);
  AdvanceVibrateA(work, screeneffect::StepToFixedSeconds(milliseconds));
  return TaskResult::Continue;
}

TaskResult VibrateADecay(CTaskInfo* task) {
  CTaskWork_VibrateA* work = GetTaskWorkOrReport<CTaskWork_VibrateA>(task);
  if (work == nullptr) return TaskResult::Error;
  const DWORD dt = screeneffect::StepToFixedSeconds(screeneffect::FrameStep());
  // Each result is taken on its own line because joining the calls with && would leave Y undecayed
  // until X had reached 0. A decay of 0x80000 (8 pixels per second) with dt 0x400 takes off
  // 0x2000, 1/8 pixel.
  const bool doneX =
      DecreaseOrZero(&work->m_amplitudeX, static_cast<DWORD>((UINT64{work->m_decayX} * dt) >> 16));
  const bool doneY =
      DecreaseOrZero(&work->m_amplitudeY, static_cast<DWORD>((UINT64{work->m_decayY} * dt) >> 16));
  // The advance below still runs after the stop, and with both amplitudes at 0 it sets both
  // offsets to 0.
  if (doneX && doneY) task->Stop();
  AdvanceVibrateA(work, dt);
  return TaskResult::Continue;
}

TaskResult VibrateAIdle(CTaskInfo* task) {
  return GetTaskWorkOrReport<CTaskWork_VibrateA>(task) ? TaskResult::Continue : TaskResult::Error;
}

HRESULT CreateVibrateATask(CTaskInfo** slot, CTaskInfo* parent, const SVibrateAParams* params,
                           DWORD movePriority) {
  KP_FAIL_IF(!params, E_INVALIDARG);
  return screeneffect::CreateEffectTask<CTaskWork_VibrateA>(
      slot, parent, "CTaskWork_VibrateA", movePriority, 0,
      [&](CTaskInfo* task, CTaskWork_VibrateA* work) {
        work->Init(*params);
        SetTaskProcedure(task, &VibrateARun, nullptr);
        return S_OK;
      });
}
