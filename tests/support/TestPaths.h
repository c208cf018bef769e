// The folders the tests read from: the built programs and tools, and the
// source tree with the tests' stored data. Only TestPaths.cpp is compiled
// with their paths, so that the other test sources compile the same in any
// clone (and a compiler cache serves them from another clone's build).
#pragma once

namespace kptest {
const char* ToolsDir();
const char* TestSourceDir();
}  // namespace kptest

#define KP_TOOLS_DIR (::kptest::ToolsDir())
#define KP_TEST_SOURCE_DIR (::kptest::TestSourceDir())
