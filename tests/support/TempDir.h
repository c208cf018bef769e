// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace kptest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Host path (UTF-8, slashes).
  const std::filesystem::path& path() const { return m_path; }
  // The same folder as an engine path (backslashes), ending in a backslash.
  std::string enginePath() const;
  // Writes bytes to a file below the folder (parents created); returns its host path.
  std::filesystem::path write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;

 private:
  std::filesystem::path m_path;
};

// Runs a program from the build's bin folder with arguments; returns its exit
// status and, when out is given, what it printed on stdout.
int RunTool(const std::string& commandLine, std::string* out = nullptr);

// A path in single quotes, as one word of RunTool's command line.
inline std::string QuotePath(const std::filesystem::path& p) {
  std::string quoted(1, '\'');
  quoted.append(p.string());
  quoted.push_back('\'');
  return quoted;
}

}  // namespace kptest
