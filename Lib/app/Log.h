// The log facility: one text line per call to the line hook, and one binary
// record per call appended to the log file beside the program.
#pragma once

#include <cstdarg>

#include "Lib/app/Scrambles.h"
#include "win32/Win32Types.h"

// The place of a logging statement. Built at the call site, passed by address.
struct SourceLocation {
  const char* path;
  unsigned line;
};

// A pointer to a static SourceLocation for the current line.
#define KP_HERE                                                      \
  ([]() -> const ::SourceLocation* {                                 \
    static constexpr ::SourceLocation kLocation{__FILE__, __LINE__}; \
    return &kLocation;                                               \
  }())

enum : DWORD {
  LOG_LEVEL_ERROR = 0,
  LOG_LEVEL_INFO = 1,
  LOG_LEVEL_WARNING = 2,
  LOG_LEVEL_TRACE = 0x10000,  // never written to the file
};

// Hook receiving (level, text, context word); the context word is always 0.
typedef int (*LogHookFunc)(DWORD level, const char* text, uintptr_t context);

void LogInit();
bool LogFileCreate(const char* path);
void LogShutdown();

void LogPrintf(const SourceLocation* location, DWORD level, const char* format, ...);
HRESULT LogHResult(HRESULT hr, const SourceLocation* location, DWORD level, const char* format,
                   ...);
int LogReturn(int value, const SourceLocation* location, DWORD level, const char* format, ...);
// hr == -1: no HRESULT in the line. Returns hr.
HRESULT LogWriteV(HRESULT hr, const SourceLocation* location, DWORD level, const char* format,
                  va_list args);
void LogFileWrite(const char* sourcePath, unsigned line, DWORD level, const char* format, ...);
void LogPrintfDebug(const SourceLocation* location, const char* format, ...);

void SetLogLineHook(LogHookFunc hook);
void SetLogMessageHook(LogHookFunc hook);

// Logs "error : hr=0x%08x [%s]" with the DirectX-style name of hr; returns hr.
HRESULT LogHResultError(const SourceLocation* location, HRESULT hr);

// Shorthands used throughout the engine.
#define LOG_ERROR(...) ::LogPrintf(KP_HERE, LOG_LEVEL_ERROR, __VA_ARGS__)
#define LOG_WARNING(...) ::LogPrintf(KP_HERE, LOG_LEVEL_WARNING, __VA_ARGS__)
#define LOG_INFO(...) ::LogPrintf(KP_HERE, LOG_LEVEL_INFO, __VA_ARGS__)
#define LOG_TRACE(...) ::LogPrintf(KP_HERE, LOG_LEVEL_TRACE, __VA_ARGS__)
// Logs "error" at the current line.
#define LOG_ERROR_HERE() ::LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error")
// Logs a failed HRESULT with its name and evaluates to it.
#define LOG_HR(hr) ::LogHResultError(KP_HERE, (hr))

// The disabled report: formats and logs nothing; returns hr.
inline HRESULT QuietReport(HRESULT hr, const SourceLocation*, const char*, ...) { return hr; }
