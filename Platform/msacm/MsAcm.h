// The audio compression manager's metrics: the sound start-up asks how many
// codecs there are. Sound here is decoded by the engine itself, so one codec
// is always there unless a test says otherwise.
#pragma once

#include "winmm/MMSystem.h"

struct HACMOBJ__;
typedef HACMOBJ__* HACMOBJ;

#define ACM_METRIC_COUNT_CODECS 2u

// ACM_METRIC_COUNT_CODECS with no object writes the count (a DWORD) to out.
// Another metric: MMSYSERR_NOTSUPPORTED; an object: MMSYSERR_INVALHANDLE; no
// out: MMSYSERR_INVALPARAM.
MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID out);

namespace kp::platform {
// Tests: the codec count answered from now on (negative: 1 again).
void SetAcmCodecCountOverride(int count);
}  // namespace kp::platform
