/*
 * Creates and removes a test's own folder, reads and writes files in it, and runs the built tools
 * through the shell, collecting their output and exit status.
 */
#include "support/TempDir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kptest {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kptest-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl then holds the real name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  m_path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error code overload reports failure without throwing out of the destructor.
  std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::enginePath() const {
  std::string s = m_path.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s + "\\";
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path p = m_path / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream f(m_path / relative, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

int RunTool(const std::string& commandLine, std::string* out) {
  // The shell parses this line, so redirections work and paths with spaces need quotes.
  std::string cmd = std::string(KP_TOOLS_DIR) + "/" + commandLine;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  // An exit with 3 gives 3; an end by signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kptest
