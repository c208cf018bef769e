// The scenario names the jump dialog offers: the ".cd3" files of the
// install folder's "CDFiles" folder and the ".cd3" members of "CDFiles.arc".
#pragma once

#include <string>
#include <vector>

// The longest scenario or label name the jump record holds (bytes).
constexpr size_t kScenarioJumpMaxName = 128;

// Names without their extension, merged and sorted (byte order), each once.
// The archive's extensions are compared without case. A name longer than
// kScenarioJumpMaxName is skipped with a log line, never cut. False (with
// "error" logged) when the archive exists but cannot be read.
bool CollectScenarioJumpNames(const char* installFolder, std::vector<std::string>* names);

// The label names of the scenario "<scenario>.cd3" of "CDFiles.arc", in the
// table's order; a name longer than kScenarioJumpMaxName is skipped with a
// log line. A failing open or load is logged and gives false.
bool LoadScenarioJumpLabels(const char* scenario, std::vector<std::string>* labels);
