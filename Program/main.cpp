// The game program kp7365.zidir: the process entry hands the command line
// to WinMain. The program's own resources are its resource table.
#include <string>

#include "Common/main/Startup.h"
#include "Program/ProgramResources.h"
#include "window/Window.h"

int main(int argc, char** argv) {
  // The command line as one text after the program name, words joined by
  // spaces (a word with a space is quoted).
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    const std::string word = argv[i];
    commandLine += word.find(' ') == std::string::npos ? word : "\"" + word + "\"";
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWNORMAL);
}
