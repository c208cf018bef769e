#include "Game/AdvPart/AdvScreens.h"

#include "Lib/app/Log.h"

namespace AdvPart {

HRESULT OpenAdvBackLog(bool) { return LogHResult(E_NOTIMPL, KP_HERE, LOG_LEVEL_ERROR, "error"); }

HRESULT OpenAdvConfigMode(bool) {
  return LogHResult(E_NOTIMPL, KP_HERE, LOG_LEVEL_ERROR, "error");
}

}  // namespace AdvPart
