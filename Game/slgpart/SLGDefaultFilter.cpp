/*
 * Brings g_Graphics back to its default viewport and state block, sets the sampler filters and
 * then hands the device to the scene, so it has to run before the scene draws.
 */
#include "Game/slgpart/SLGDefaultFilter.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Game/ovantaUtility/RenderScene.h"
#include "Lib/app/Log.h"

HRESULT SLGSetDefaultFilter(CRenderScene* scene) {
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  // A failure at stage 0 returns before stage 1 and the scene are touched.
  for (DWORD stage = 0; stage < 2; ++stage) {
    const HRESULT hr = g_Graphics.SetMipFilter(stage, true);
    if (FAILED(hr)) {
      LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "g_Graphics.SetMipmapEnable() の実行に失敗。");
      LOG_HR(hr);
      ReportError(KP_HERE, hr);
      LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "SLGSetDefaultFilter() の実行に失敗。");
      LOG_HR(hr);
      ReportError(KP_HERE, hr);
      return hr;
    }
    g_Graphics.SetSamplerFilter(stage);
  }
  if (!scene) return S_OK;
  scene->SetHardwareVertex(g_Graphics.IsHardwareVertexProcessing() &&
                           g_GameSystemInf.GetBootSettings()->deviceType != 0);
  // Whatever code SetupDevice fails with, the caller gets E_FAIL.
  return FAILED(scene->SetupDevice(&g_Graphics.GetCaps(), g_Graphics.GetDevice())) ? E_FAIL : S_OK;
}
