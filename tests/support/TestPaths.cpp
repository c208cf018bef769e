/*
 * Turns two path macros into functions other sources can call.
 */
#include "support/TestPaths.h"

namespace kptest {
const char* ToolsDir() { return KP_TEST_TOOLS_PATH; }
const char* TestSourceDir() { return KP_TEST_SOURCE_PATH; }
}  // namespace kptest
