/*
 * Answers the codec-count query from a process-wide atomic, which a test may set while other
 * threads ask.
 */
#include "msacm/MsAcm.h"

#include <atomic>

namespace {
std::atomic<int> g_codecCountOverride{-1};
}  // namespace

MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID out) {
  if (metric != ACM_METRIC_COUNT_CODECS) return MMSYSERR_NOTSUPPORTED;
  if (object) return MMSYSERR_INVALHANDLE;
  if (!out) return MMSYSERR_INVALPARAM;
  // Zero counts as forced too: an override of 0 answers no codecs, while -1 answers 1.
  const int forced = g_codecCountOverride.load();
  *static_cast<DWORD*>(out) = forced >= 0 ? static_cast<DWORD>(forced) : 1u;
  return MMSYSERR_NOERROR;
}

namespace kp::platform {
void SetAcmCodecCountOverride(int count) { g_codecCountOverride.store(count < 0 ? -1 : count); }
}  // namespace kp::platform
