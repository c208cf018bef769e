// What every data tool shares: its usage text and exit statuses, messages
// that begin with its name, and reading and writing whole files.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace kptool {

// Exit statuses: 0 success, 1 failure, 2 wrong arguments.
constexpr int kFailure = 1;
constexpr int kWrongArguments = 2;

// The flags that ask for the usage text.
inline bool IsHelpFlag(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Reads a whole file; false when it cannot be opened (*opened false, errno
// tells why) or read (a folder, for one).
inline bool ReadWholeFile(const std::string& path, std::string* bytes, bool* opened = nullptr) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (opened) *opened = in != nullptr;
  if (!in) return false;
  bytes->clear();
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes->append(chunk, got);
  const bool ok = !std::ferror(in);
  std::fclose(in);
  return ok;
}

// Writes a whole file; false, and no file left, when it cannot be created
// (*created false) or written whole.
inline bool WriteWholeFile(const std::string& path, const void* data, size_t size,
                           bool* created = nullptr) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (created) *created = out != nullptr;
  if (!out) return false;
  bool written = std::fwrite(data, 1, size, out) == size;
  written = (std::fclose(out) == 0) && written;
  if (!written) std::remove(path.c_str());
  return written;
}
inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

// A command of a tool with commands: its name, and what runs it with the
// arguments after the name.
struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
};

class Tool {
 public:
  constexpr Tool(const char* name, const char* usage) : m_name(name), m_usage(usage) {}

  const char* name() const { return m_name; }

  // The usage text on stdout, as asked for; status 0.
  int Help() const {
    std::fputs(m_usage, stdout);
    return 0;
  }
  // The usage text on stderr; the status of wrong arguments.
  int Usage() const {
    std::fputs(m_usage, stderr);
    return kWrongArguments;
  }
  // "<tool>: <message>" on stderr; the status of a failure.
  int Fail(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\n", m_name, message.c_str());
    return kFailure;
  }
  // Runs the command argv[1] names; the usage text on stdout for "--help",
  // "-h" or "help", on stderr for a missing or unknown command.
  int RunCommand(int argc, char** argv, std::initializer_list<Command> commands) const {
    if (argc < 2) return Usage();
    const std::string name = argv[1];
    if (IsHelpFlag(name) || name == "help") return Help();
    for (const Command& command : commands)
      if (name == command.name) return command.run(argc - 2, argv + 2);
    return Usage();
  }
  // Reads a whole file; on failure says why ("<tool>: PATH: <reason>" or
  // "<tool>: PATH: read failed").
  bool ReadFile(const std::string& path, std::string* bytes) const {
    bool opened = false;
    if (ReadWholeFile(path, bytes, &opened)) return true;
    if (opened)
      std::fprintf(stderr, "%s: %s: read failed\n", m_name, path.c_str());
    else
      std::fprintf(stderr, "%s: %s: %s\n", m_name, path.c_str(), std::strerror(errno));
    return false;
  }
  // Writes bytes to path; on failure says why ("<tool>: PATH: cannot create:
  // <reason>" or "<tool>: PATH: write failed") and leaves no file.
  bool WriteFile(const std::string& path, const void* data, size_t size) const {
    bool created = false;
    if (WriteWholeFile(path, data, size, &created)) return true;
    if (created)
      std::fprintf(stderr, "%s: %s: write failed\n", m_name, path.c_str());
    else
      std::fprintf(stderr, "%s: %s: cannot create: %s\n", m_name, path.c_str(),
                   std::strerror(errno));
    return false;
  }

 private:
  const char* m_name;
  const char* m_usage;
};

}  // namespace kptool
