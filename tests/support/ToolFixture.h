// The fixture of a data tool's tests: a temporary folder, and the tool run
// with arguments (its stderr dropped).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/TempDir.h"

namespace kptest {

class ToolFixture : public ::testing::Test {
 protected:
  explicit ToolFixture(std::string tool) : m_tool(std::move(tool)) {}

  // The host path of a file in the folder.
  std::string P(const std::string& relative) const { return (dir.path() / relative).string(); }
  // The tool's exit status; what it printed on stdout in *out.
  int Run(const std::string& args, std::string* out = nullptr) {
    return RunTool(m_tool + " " + args + " 2>/dev/null", out);
  }

  TempDir dir;

 private:
  std::string m_tool;
};

}  // namespace kptest
