// scene3d: builds 3D scene files (".wed") from a text form and dumps them back.
//
//   scene3d build SOURCE OUT.wed
//   scene3d dump FILE.wed
#include <cstdio>
#include <string>

#include "tools/common/Tool.h"
#include "tools/scene3d/SceneText.h"

namespace {

// Both commands take the same path: check the argument count, read the whole input file into
// memory, convert it there, and only then write or print the result. A conversion error therefore
// returns before the output file is touched.
const char kUsage[] =
    "usage: scene3d build SOURCE OUT.wed\n"
    "       scene3d dump FILE.wed\n"
    "\n"
    "build writes the scene file of a text description (see tools/README.md);\n"
    "dump prints the text form of a scene file.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

constexpr kptool::Tool kTool("scene3d", kUsage);

int Build(int argc, char** argv) {
  if (argc != 2) return kTool.Usage();
  std::string text, bytes, error;
  if (!kTool.ReadFile(argv[0], &text)) return kptool::kFailure;
  // The error text brings its own line number, so only the source path is put in front of it.
  if (!scene3d::BuildScene(text, &bytes, &error))
    return kTool.Fail(std::string(argv[0]) + ": " + error);
  return kTool.WriteFile(argv[1], bytes.data(), bytes.size()) ? 0 : kptool::kFailure;
}

int Dump(int argc, char** argv) {
  if (argc != 1) return kTool.Usage();
  std::string bytes, text, error;
  if (!kTool.ReadFile(argv[0], &bytes)) return kptool::kFailure;
  if (!scene3d::DumpScene(bytes, &text, &error))
    return kTool.Fail(std::string(argv[0]) + ": " + error);
  // fputs stops at the first NUL and adds no newline, so the text must hold no NUL and end its own
  // last line.
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return kTool.RunCommand(argc, argv, {{"build", Build}, {"dump", Dump}});
}
