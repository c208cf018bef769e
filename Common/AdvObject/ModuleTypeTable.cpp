#include "Common/AdvObject/ModuleTypeTable.h"

namespace AdvObject {

// No module type is registered yet: only the end row.
const SModuleType ModuleTypeTable[] = {
    {0, nullptr, nullptr},
};

}  // namespace AdvObject
