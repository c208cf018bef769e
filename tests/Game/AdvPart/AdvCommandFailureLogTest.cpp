// A failing command's log lines name the statement that failed in the
// command's own source file, not a shared helper.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "tests/Game/AdvPart/AdvCommandTestSupport.h"

namespace {

// Line n (1-based) of a source file of the tree.
std::string SourceLine(const std::string& path, unsigned n) {
  std::ifstream in(std::string(KP_TEST_SOURCE_DIR) + "/" + path);
  std::string line;
  for (unsigned i = 0; i < n && std::getline(in, line);) ++i;
  return line;
}

struct SFailure {
  const char* script;
  const char* file;
  const char* statement;  // a part of the failing line's text
};

class AdvCommandFailureLog : public advtest::AdvCommandFixture,
                             public ::testing::WithParamInterface<SFailure> {};

TEST_P(AdvCommandFailureLog, NamesTheFailingStatementOfTheCommandFile) {
  const SFailure& c = GetParam();
  advtest::LabelledScenario s;
  s.Add("failing", c.script);
  StartAdventure(s.str());
  ClearLog();
  bool ran = Run("failing");
  for (int i = 0; i < 3 && ran; ++i) ran = Frame();
  EXPECT_FALSE(ran);  // the failure ends the run
  const std::regex place(R"(^(\S+)\((\d+)\) : )");
  bool named = false;
  for (const std::string& line : graphics_test::Lines()) {
    std::smatch m;
    if (!std::regex_search(line, m, place)) continue;
    const std::string path = m[1];  // as the compiler was given it
    if (path.size() < std::strlen(c.file) ||
        path.compare(path.size() - std::strlen(c.file), std::string::npos, c.file) != 0)
      continue;
    const std::string text = SourceLine(c.file, static_cast<unsigned>(std::stoul(m[2])));
    named = named || text.find(c.statement) != std::string::npos;
  }
  EXPECT_TRUE(named) << c.file;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AdvCommandFailureLog,
    ::testing::Values(SFailure{"cmd 375 ()\n", "Game/AdvPart/AdvGameMiscCommands.cpp",
                               "LOG_HR(E_NOTIMPL)"},
                      // A sprite definition that is not there.
                      SFailure{"cmd 408 (int 1, int 2, int 0, int 0, int 8, int 8)\n",
                               "Game/AdvPart/AdvGameMiscCommands.cpp", "return LOG_HR(hr)"},
                      SFailure{"cmd 376 (int 5, int 100)\n", "Game/AdvPart/AdvTstseCommands.cpp",
                               "LocalIndex(params->GetIntPtr(0), &index)) return LOG_HR"},
                      SFailure{"cmd 376 (int 5, int 100)\n", "Game/AdvPart/GameCommandRunner.cpp",
                               "return LOG_HR(hr)"},
                      SFailure{"cmd 386 (int 1, int 2, int 3)\n",
                               "Game/AdvPart/AdvSpriteCommands.cpp", "return LOG_HR(hr)"}));

}  // namespace
