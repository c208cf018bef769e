// dtfa: compiles text definition files (".def") into the compiled "DTFA" form
// (".bin") that the engine reads, and lists the statements of a compiled file.
//
//   dtfa compile IN.def OUT.bin
//   dtfa dump IN.bin
#include <cstdio>
#include <string>
#include <vector>

#include "Lib/app/Log.h"
#include "Lib/user/DefCompiler.h"
#include "Lib/user/DefFile.h"
#include "tools/common/EngineTool.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Text.h"

namespace {

const char kUsage[] =
    "usage: dtfa compile IN.def OUT.bin\n"
    "       dtfa dump IN.bin\n"
    "\n"
    "compile  reads a text definition file (CP932) and writes its compiled\n"
    "         \"DTFA\" form; errors are printed with their line numbers and\n"
    "         no output is written.\n"
    "dump     checks a compiled definition file and prints its statements in\n"
    "         the text form (UTF-8), blocks indented, each statement followed\n"
    "         by a comment with the source line the compiler stored.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 wrong arguments.\n";

constexpr kptool::EngineTool kTool("dtfa", kUsage);

// Links the two error paths: OnError gets it through its user pointer, PrintFailure through g_run.
// The input path must be set before Compile or Dump runs, because both messages print it.
struct SRun {
  const char* input = nullptr;
  bool reported = false;  // an error text reached the callback
};

SRun g_run;

std::string ToUtf8(const char* cp932) { return kp::text::Cp932ToUtf8(cp932); }

// Gets its SRun back from the user pointer handed to the compiler or reader. Setting reported
// keeps PrintFailure from adding the log lines to an error already shown.
void OnError(const SourceLocation*, const char* message, void* user) {
  SRun* run = static_cast<SRun*>(user);
  run->reported = true;
  fprintf(stderr, "dtfa: %s: %s\n", run->input, ToUtf8(message).c_str());
}

// Without a message through the callback, the log lines tell what went wrong.
void PrintFailure(HRESULT hr) {
  if (!g_run.reported) kTool.PrintLog();
  kTool.Fail(std::string(g_run.input) + ": failed (" + kptool::HrText(hr) + ")");
}

// On success the caller owns the handle and must close it; *size is written just in that case. A
// failure gives INVALID_HANDLE_VALUE, with nothing left open.
HANDLE OpenInput(const char* hostPath, DWORD* size) {
  std::string enginePath;
  if (!kTool.EnginePath(hostPath, &enginePath)) return INVALID_HANDLE_VALUE;
  HANDLE file = CreateFileA(enginePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "dtfa: %s: cannot open (error %u)\n", hostPath,
            static_cast<unsigned>(GetLastError()));
    return INVALID_HANDLE_VALUE;
  }
  LARGE_INTEGER length;
  // The size travels on as a DWORD, so 0xFFFFFFFF bytes is the largest input taken; the cast below
  // would cut a longer one short.
  if (!GetFileSizeEx(file, &length) || length.QuadPart > 0xFFFFFFFFll) {
    fprintf(stderr, "dtfa: %s: cannot read its size or larger than 4 GB\n", hostPath);
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  *size = static_cast<DWORD>(length.QuadPart);
  return file;
}

// Builds the whole result in memory and writes it after the compiler has succeeded, so a failed
// compile leaves an existing output file as it was.
int Compile(const char* inPath, const char* outPath) {
  DWORD size = 0;
  HANDLE in = OpenInput(inPath, &size);
  if (in == INVALID_HANDLE_VALUE) return 1;
  std::vector<BYTE> bytes;
  HRESULT hr = CompileDefFile(in, size, &bytes, OnError, &g_run);
  CloseHandle(in);
  if (FAILED(hr)) {
    PrintFailure(hr);
    return 1;
  }
  return kTool.WriteFile(outPath, bytes.data(), bytes.size()) ? 0 : kptool::kFailure;
}

// Puts back the quotes around a string token, so that it can be told from a bare word with the
// same text.
std::string TokenText(const SDefToken& token) {
  std::string text = ToUtf8(token.text);
  return token.type == DEF_TOKEN_STRING ? "\"" + text + "\"" : text;
}

// Prints statements as they are read. When a later one fails, the earlier lines are already on
// stdout and the exit status is still 1.
int Dump(const char* inPath) {
  DWORD size = 0;
  HANDLE in = OpenInput(inPath, &size);
  if (in == INVALID_HANDLE_VALUE) return 1;
  HRESULT hr = S_OK;
  {
    // The inner scope destroys the reader before CloseHandle below, so it does not outlive the
    // handle it reads from.
    CDefStatementReader reader(in, size, true, OnError, &g_run);
    hr = reader.ReadHeader();
    if (SUCCEEDED(hr)) printf("# DTFA version 0x%08X\n", static_cast<unsigned>(kDefVersion));
    DefTokenList tokens;
    int depth = 0;
    while (SUCCEEDED(hr)) {
      INT kind = DEF_END_OF_FILE;
      hr = reader.ReadStatement(&tokens, &kind);
      if (FAILED(hr)) break;
      // Fetched before the test for the end, because the end record's line is printed too.
      unsigned line = reader.GetRecordTag();
      if (kind == DEF_END_OF_FILE) {
        printf("# end, line %u\n", line);
        break;
      }
      // A block end steps out before its indent is made, so it lines up with the line that opened
      // the block: opener at depth 1 has 2 spaces, contents 4, end 2. The depth test stops an
      // unmatched end from going negative, which the cast to size_t would turn into a huge indent.
      if (kind == DEF_BLOCK_END && depth > 0) --depth;
      std::string text(static_cast<size_t>(depth) * 2, ' ');
      for (size_t i = 0; i < tokens.size(); ++i) {
        if (i) text += ' ';
        text += TokenText(tokens[i]);
      }
      switch (kind) {
        case DEF_STATEMENT: text += ";"; break;
        case DEF_BLOCK_START:
          text += tokens.empty() ? "{" : " {";
          ++depth;
          break;
        case DEF_BLOCK_END: text += tokens.empty() ? "}" : " }"; break;
        // An unknown kind becomes a comment line and leaves the depth alone, so the dump goes on
        // with the next statement.
        default: text = "# statement of unknown kind " + std::to_string(kind) + ":" + text; break;
      }
      printf("%s  # line %u\n", text.c_str(), line);
    }
  }
  CloseHandle(in);
  if (FAILED(hr)) {
    PrintFailure(hr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc >= 2 ? argv[1] : "";
  if (kptool::IsHelpFlag(command)) return kTool.Help();
  // Lives until main returns, so the session is still open when a failed command prints the log.
  const kptool::LogSession log;
  if (argc == 4 && command == "compile") {
    g_run.input = argv[2];
    return Compile(argv[2], argv[3]);
  }
  if (argc == 3 && command == "dump") {
    g_run.input = argv[2];
    return Dump(argv[2]);
  }
  return kTool.Usage();
}
