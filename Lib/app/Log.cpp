// The log facility: text lines to the hooks, binary records to the log file.
//
// Log file layout (integers little-endian, CRCs big-endian):
//   header  "LOG " | u32 0 | SYSTEMTIME (8 x u16) | CRC-16 of the 24 bytes before it
//   record  "DATA" | u32 level << 16 | SYSTEMTIME | u32 n | n path bytes ^ scramble |
//           u32 line | u32 thread id | u32 m | m message bytes ^ scramble |
//           CRC-16 of every record byte before it
// Texts are cut to their first 1024 bytes. A file that has reached 0xA00000
// bytes takes no further records.
#include "Lib/app/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Lib/app/Crc16.h"
#include "Lib/app/LogLineHook.h"
#include "dxerr/DxErr.h"
#include "win32/Win32.h"

namespace {

constexpr size_t kLineBufferSize = 2048;
constexpr size_t kMaxStoredText = 1024;
constexpr LONGLONG kLogFileLimit = 0xA00000;

int DefaultHook(DWORD, const char*, uintptr_t) { return 0; }

struct LogState {
  std::atomic<bool> ready{false};
  CRITICAL_SECTION lock{};
  char* path = nullptr;  // heap copy; null until LogFileCreate succeeds
  std::atomic<LogHookFunc> lineHook{&DefaultHook};
  std::atomic<LogHookFunc> messageHook{&DefaultHook};
};

LogState g_log;

// Set while this thread writes a record: a log call made from inside the
// record (a failed write reports itself) must not reach the file.
thread_local bool t_writingRecord = false;

void PutLE32(BYTE* out, DWORD v) {
  out[0] = static_cast<BYTE>(v);
  out[1] = static_cast<BYTE>(v >> 8);
  out[2] = static_cast<BYTE>(v >> 16);
  out[3] = static_cast<BYTE>(v >> 24);
}

void PutLE16(BYTE* out, WORD v) {
  out[0] = static_cast<BYTE>(v);
  out[1] = static_cast<BYTE>(v >> 8);
}

void PutSystemTime(BYTE* out, const SYSTEMTIME& t) {
  const WORD fields[8] = {t.wYear, t.wMonth,  t.wDayOfWeek, t.wDay,
                          t.wHour, t.wMinute, t.wSecond,    t.wMilliseconds};
  for (int i = 0; i < 8; ++i) PutLE16(out + 2 * i, fields[i]);
}

// Writes all bytes through the running CRC (none: untouched). A failed write
// reports itself through the log; that nested line reaches only the hook.
bool WriteFed(HANDLE file, const void* bytes, DWORD length, WORD* crc) {
  if (length == 0) return true;
  return WriteWithCrc(file, bytes, length, crc);
}

bool WriteCrcBigEndian(HANDLE file, WORD crc) {
  const BYTE bytes[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
  return WriteFed(file, bytes, 2, nullptr);
}

// A text as its length (cut to 1024) and its scrambled bytes.
bool WriteScrambledText(HANDLE file, const char* text, WORD* crc) {
  if (!text) text = "";
  size_t length = strlen(text);
  if (length > kMaxStoredText) length = kMaxStoredText;
  BYTE lengthBytes[4];
  PutLE32(lengthBytes, static_cast<DWORD>(length));
  if (!WriteFed(file, lengthBytes, 4, crc)) return false;
  BYTE scrambled[kMaxStoredText];
  for (size_t i = 0; i < length; ++i) scrambled[i] = static_cast<BYTE>(text[i]) ^ kLogTextScramble;
  return WriteFed(file, scrambled, static_cast<DWORD>(length), crc);
}

// Copies text into out doubling every '%', stepping over double-byte
// characters as units, so that out used as a format reproduces text.
void EscapePercent(const char* text, char* out, size_t outSize) {
  size_t o = 0;
  for (const char* p = text; *p && o + 1 < outSize;) {
    const BYTE c = static_cast<BYTE>(*p);
    if (IsDBCSLeadByte(c) && p[1]) {
      if (o + 2 >= outSize) break;
      out[o++] = p[0];
      out[o++] = p[1];
      p += 2;
    } else if (c == '%') {
      if (o + 2 >= outSize) break;
      out[o++] = '%';
      out[o++] = '%';
      ++p;
    } else {
      out[o++] = *p++;
    }
  }
  out[o] = '\0';
}

void AppendText(char* line, size_t size, const char* text) {
  const size_t used = strlen(line);
  if (used + 1 >= size) return;
  size_t n = strlen(text);
  if (n > size - 1 - used) n = size - 1 - used;
  memcpy(line + used, text, n);
  line[used + n] = '\0';
}

void LogFileWriteV(const char* sourcePath, unsigned line, DWORD level, const char* format,
                   va_list args) {
  if (!g_log.ready.load() || t_writingRecord) return;
  EnterCriticalSection(&g_log.lock);
  if (g_log.path) {
    HANDLE file = CreateFileA(g_log.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      t_writingRecord = true;
      LARGE_INTEGER zero;
      zero.QuadPart = 0;
      LARGE_INTEGER size;
      size.QuadPart = 0;
      if (SetFilePointerEx(file, zero, nullptr, FILE_END) && GetFileSizeEx(file, &size) &&
          size.QuadPart < kLogFileLimit) {
        WORD crc = 0;
        BYTE head[24];
        memcpy(head, "DATA", 4);
        PutLE32(head + 4, level << 16);
        SYSTEMTIME now;
        GetLocalTime(&now);
        PutSystemTime(head + 8, now);
        bool ok =
            WriteFed(file, head, sizeof head, &crc) && WriteScrambledText(file, sourcePath, &crc);
        if (ok) {
          BYTE ids[8];
          PutLE32(ids, line);
          PutLE32(ids + 4, GetCurrentThreadId());
          ok = WriteFed(file, ids, sizeof ids, &crc);
        }
        if (ok) {
          char message[kLineBufferSize];
          if (vsnprintf(message, sizeof message, format ? format : "", args) < 0) message[0] = '\0';
          ok = WriteScrambledText(file, message, &crc);
        }
        if (ok) WriteCrcBigEndian(file, crc);
      }
      CloseHandle(file);
      t_writingRecord = false;
    }
  }
  LeaveCriticalSection(&g_log.lock);
}

}  // namespace

void LogInit() {
  if (g_log.ready.load()) return;
  InitializeCriticalSection(&g_log.lock);
  g_log.ready.store(true);
}

bool LogFileCreate(const char* path) {
  if (!g_log.ready.load()) LogInit();
  EnterCriticalSection(&g_log.lock);
  free(g_log.path);
  g_log.path = path ? strdup(path) : nullptr;
  bool ok = false;
  if (g_log.path) {
    DeleteFileA(g_log.path);
    HANDLE file = CreateFileA(g_log.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      BYTE header[24];
      memcpy(header, "LOG ", 4);
      PutLE32(header + 4, 0);
      SYSTEMTIME now;
      GetLocalTime(&now);
      PutSystemTime(header + 8, now);
      WORD crc = 0;
      ok = WriteFed(file, header, sizeof header, &crc) && WriteCrcBigEndian(file, crc);
      CloseHandle(file);
    }
  }
  LeaveCriticalSection(&g_log.lock);
  return ok;
}

void LogShutdown() {
  if (!g_log.ready.load()) return;
  EnterCriticalSection(&g_log.lock);
  free(g_log.path);
  g_log.path = nullptr;
  g_log.ready.store(false);
  LeaveCriticalSection(&g_log.lock);
  DeleteCriticalSection(&g_log.lock);
}

HRESULT LogWriteV(HRESULT hr, const SourceLocation* location, DWORD level, const char* format,
                  va_list args) {
  const char* path = (location && location->path) ? location->path : "";
  const unsigned lineNumber = location ? location->line : 0;

  // Room for a full prefix, a message of at most 1024 bytes and the newline.
  char line[kLineBufferSize + 1024 + 2];
  if (hr != -1) {
    snprintf(line, kLineBufferSize, "%s(%u) : [0x%x] : hr=0x%08X : ", path, lineNumber,
             static_cast<unsigned>(GetCurrentThreadId()), static_cast<unsigned>(hr));
  } else {
    snprintf(line, kLineBufferSize, "%s(%u) : [0x%x] : ", path, lineNumber,
             static_cast<unsigned>(GetCurrentThreadId()));
  }

  char message[1024];
  message[0] = '\0';
  wvsprintfA(message, format ? format : "", args);
  AppendText(line, sizeof line, message);

  if (level != LOG_LEVEL_TRACE) {
    char escaped[kLineBufferSize];
    EscapePercent(message, escaped, sizeof escaped);
    LogFileWrite(path, lineNumber, level, escaped);
  }

  AppendText(line, sizeof line, "\n");
  g_log.lineHook.load()(level, line, 0);
  return hr;
}

void LogPrintf(const SourceLocation* location, DWORD level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogWriteV(-1, location, level, format, args);
  va_end(args);
}

HRESULT LogHResult(HRESULT hr, const SourceLocation* location, DWORD level, const char* format,
                   ...) {
  va_list args;
  va_start(args, format);
  LogWriteV(hr, location, level, format, args);
  va_end(args);
  return hr;
}

int LogReturn(int value, const SourceLocation* location, DWORD level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogWriteV(-1, location, level, format, args);
  va_end(args);
  return value;
}

void LogFileWrite(const char* sourcePath, unsigned line, DWORD level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogFileWriteV(sourcePath, line, level, format, args);
  va_end(args);
}

void LogPrintfDebug(const SourceLocation* location, const char* format, ...) {
  const char* path = (location && location->path) ? location->path : "";
  const unsigned lineNumber = location ? location->line : 0;

  char line[kLineBufferSize + 2];
  snprintf(line, kLineBufferSize, "%s(%u) : ", path, lineNumber);
  const size_t prefixLength = strlen(line);

  va_list args;
  va_start(args, format);
  if (vsnprintf(line + prefixLength, kLineBufferSize - prefixLength, format ? format : "", args) <
      0)
    line[prefixLength] = '\0';
  va_end(args);
  const char* message = line + prefixLength;

  char escaped[2 * kLineBufferSize];
  EscapePercent(message, escaped, sizeof escaped);
  LogFileWrite(path, lineNumber, LOG_LEVEL_ERROR, escaped);

  AppendText(line, sizeof line, "\n");
  OutputDebugStringA(line);
  g_log.messageHook.load()(LOG_LEVEL_ERROR, line + prefixLength, 0);
}

void SetLogLineHook(LogHookFunc hook) { g_log.lineHook.store(hook ? hook : &DefaultHook); }

LogHookFunc GetLogLineHook() { return g_log.lineHook.load(); }

void SetLogMessageHook(LogHookFunc hook) { g_log.messageHook.store(hook ? hook : &DefaultHook); }

HRESULT LogHResultError(const SourceLocation* location, HRESULT hr) {
  const char* name = DXGetErrorStringA(hr);
  LogPrintf(location, LOG_LEVEL_ERROR, "error : hr=0x%08x [%s]", static_cast<unsigned>(hr),
            name ? name : "");
  return hr;
}
