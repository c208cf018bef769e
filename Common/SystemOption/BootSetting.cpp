#include "Common/SystemOption/BootSetting.h"

#include "Lib/app/Log.h"

bool CheckDeviceCaps(const D3DCAPS9& caps) {
  bool usable = true;
  if (!(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP)) {
    LOG_WARNING("no support : D3DPMISCCAPS_BLENDOP");
    usable = false;
  }
  if (caps.MaxTextureWidth < 1024) {
    LOG_WARNING("no support : MaxTextureWidth 1024");
    usable = false;
  }
  if (caps.MaxTextureHeight < 1024) {
    LOG_WARNING("no support : MaxTextureHeight 1024");
    usable = false;
  }
  if (caps.MaxTextureBlendStages < 2) LOG_WARNING("no support : MaxTextureBlendStages 2");
  if (caps.MaxStreams == 0) {
    LOG_WARNING("no support : MaxStreams 1");
    LOG_ERROR("ディスプレイアダプタのドライバが DirectX9 に対応していない可能性があります。");
    usable = false;
  }
  if (caps.MaxStreamStride < 128) LOG_WARNING("no support : MaxStreamStride 128");
  if (caps.NumSimultaneousRTs == 0) {
    LOG_WARNING("no support : NumSimultaneousRTs 1");
    usable = false;
  }
  if (!(caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES))
    LOG_ERROR("no support : D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES");
  return usable;
}
