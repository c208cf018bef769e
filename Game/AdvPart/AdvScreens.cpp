#include "Game/AdvPart/AdvScreens.h"

#include "Common/BackLogControl/RecordInter.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"

namespace AdvPart {

HRESULT OpenAdvBackLog(bool shortcut) { return OpenBackLog(shortcut); }

HRESULT OpenAdvConfigMode(BYTE* shortcut) { return StartConfigMode(shortcut); }

}  // namespace AdvPart
