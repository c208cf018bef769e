#include "Common/AdvObject/ModuleTypeTable.h"

namespace AdvObject {

// The module types Initialize registers, in this order; the row with a null
// factory ends the table.
const SModuleType ModuleTypeTable[] = {
    {0, nullptr, nullptr},
};

}  // namespace AdvObject
