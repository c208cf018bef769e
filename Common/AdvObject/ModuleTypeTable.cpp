#include "Common/AdvObject/ModuleTypeTable.h"

#include "Common/AdvObject/Module/FilterColor.h"
#include "Common/AdvObject/Module/FilterNegative.h"
#include "Common/AdvObject/Module/KeyFrameMotion.h"
#include "Common/AdvObject/Module/ModuleFactory.h"
#include "Common/AdvObject/Module/ModuleNull.h"
#include "Common/AdvObject/Module/ModulePreset.h"
#include "Common/AdvObject/Module/TempMotionShake.h"
#include "Common/AdvObject/Module/TempMotionVibrate.h"

namespace AdvObject {

// The module types Initialize registers, in this order; the row with a null
// factory ends the table. "Filter-Brightness" (101) is a class without a row.
const SModuleType ModuleTypeTable[] = {
    {CModule_Null::kType, "null", &ModuleFactory<CModule_Null>},
    {CModule_Preset::kType, "PresetModule", &ModuleFactory<CModule_Preset>},
    {CModule_Filter_Negative::kType, "Filter-Negative", &ModuleFactory<CModule_Filter_Negative>},
    {CModule_Filter_Color::kType, "Filter-Color", &ModuleFactory<CModule_Filter_Color>},
    {CModule_Animation_KeyFrameMotion::kType, "Animation-KeyFrameMotion",
     &ModuleFactory<CModule_Animation_KeyFrameMotion>},
    {CModule_TempMotion_Vibrate::kType, "TempMotion-Vibrate",
     &ModuleFactory<CModule_TempMotion_Vibrate>},
    {CModule_TempMotion_Shake::kType, "TempMotion-Shake", &ModuleFactory<CModule_TempMotion_Shake>},
    {0, nullptr, nullptr},
};

}  // namespace AdvObject
