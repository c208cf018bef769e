/*
 * Turns printf-style messages into message boxes, log entries and debugger output. The two box
 * functions format into a stack buffer, log the result and then show it, with the framework name
 * as caption when none is given; error boxes go through the installed sender, or straight to
 * MessageBoxA without one. The log-only functions share one body and show nothing. DebugTrace uses
 * a formatter written here, which splits the format string and hands snprintf one conversion at a
 * time, while the others rely on Windows formatters with their own rules. The framework name and
 * the sender are the state kept between calls.
 */
#include "Common/ErrorReport/ErrorHelpers.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "win32/Win32.h"
#include "window/MessageBox.h"

namespace {

constexpr const char* kDefaultFrameworkName = "クオルン・フレームワーク";

std::mutex g_frameworkNameLock;
std::string g_frameworkName = kDefaultFrameworkName;

std::atomic<ErrorBoxSender> g_errorBoxSender{nullptr};

// ShowMessageBox takes no source location, so its log entries carry this fixed tag instead of a
// path and line.
constexpr SourceLocation kMessageBoxLocation{"MsgBox", 0};

// Appends n bytes to out[0..size) at *used, keeping room for the terminator.
// False when something was cut.
bool Append(char* out, size_t size, size_t* used, const char* text, size_t n) {
  // Needs size >= 1 and *used <= size - 1, or the unsigned subtraction wraps. With size 8 and
  // *used 5 the room is 2: "abc" is cut to "ab", *used becomes 7, the terminator lands in out[7]
  // and the result is false.
  const size_t room = size - 1 - *used;
  const bool fits = n <= room;
  if (!fits) n = room;
  memcpy(out + *used, text, n);
  *used += n;
  out[*used] = '\0';
  return fits;
}

// Formats one conversion with snprintf behind out[*used]; false when cut.
template <class T>
bool AppendOne(char* out, size_t size, size_t* used, const char* conv, T value) {
  // Unlike in Append, room counts the terminator, as snprintf expects.
  const size_t room = size - *used;
  const int n = snprintf(out + *used, room, conv, value);
  // An encoding error drops this conversion's output but is not reported as a cut, so the caller
  // goes on with the rest of the format.
  if (n < 0) {
    out[*used] = '\0';
    return true;
  }
  // snprintf returns the length the full text would have had. With size 8 and *used 5, room is 3:
  // the value 1234 gives n = 4, only "12" is stored and *used becomes 7. n == 3 is a cut too,
  // because the terminator takes the third byte.
  if (static_cast<size_t>(n) >= room) {
    *used = size - 1;
    return false;
  }
  *used += static_cast<size_t>(n);
  return true;
}

struct SystemErrorText {
  DWORD code;
  const char* text;
};

// LogSystemErrorText searches this table from the top, so its order does not matter as long as
// each code appears once.
constexpr SystemErrorText kSystemErrorTexts[] = {
    {ERROR_SUCCESS, "The operation succeeded."},
    {ERROR_INVALID_FUNCTION, "The function is not valid."},
    {ERROR_FILE_NOT_FOUND, "The file was not found."},
    {ERROR_PATH_NOT_FOUND, "The path was not found."},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open."},
    {ERROR_ACCESS_DENIED, "Access was denied."},
    {ERROR_INVALID_HANDLE, "The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory."},
    {ERROR_INVALID_DATA, "The data is not valid."},
    {ERROR_OUTOFMEMORY, "There is not enough memory."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_SEEK, "The position could not be set."},
    {ERROR_WRITE_FAULT, "The device could not be written."},
    {ERROR_READ_FAULT, "The device could not be read."},
    {ERROR_GEN_FAILURE, "The device failed."},
    {ERROR_SHARING_VIOLATION, "The file is in use by another program."},
    {ERROR_LOCK_VIOLATION, "A part of the file is locked by another program."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_HANDLE_EOF, "The end of the file was reached."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file already exists."},
    {ERROR_CANNOT_MAKE, "The file or folder could not be created."},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid."},
    {ERROR_OPEN_FAILED, "The file could not be opened."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small."},
    {ERROR_INVALID_NAME, "The file name is not valid."},
    {ERROR_NEGATIVE_SEEK, "The position lies before the start of the file."},
    {ERROR_DIR_NOT_EMPTY, "The folder is not empty."},
    {ERROR_BAD_PATHNAME, "The path is not valid."},
    {ERROR_ALREADY_EXISTS, "The file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The file name is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_DIRECTORY, "The name is not a folder."},
    {ERROR_FILE_INVALID, "The file is no longer valid."},
    {ERROR_KP_BROKEN_DATA, "The data is broken."},
    {ERROR_NOT_FOUND, "The element was not found."},
    {ERROR_CANCELLED, "The operation was cancelled."},
    {ERROR_TIMEOUT, "The operation timed out."},
};

}  // namespace

const char* GetFrameworkName() {
  std::lock_guard<std::mutex> guard(g_frameworkNameLock);
  return g_frameworkName.c_str();
}

void SetFrameworkName(const char* name) {
  std::lock_guard<std::mutex> guard(g_frameworkNameLock);
  g_frameworkName = name ? name : kDefaultFrameworkName;
}

void SetErrorBoxSender(ErrorBoxSender sender) { g_errorBoxSender.store(sender); }

// Copies plain runs as they are and rebuilds each conversion as a small format string of its own,
// so that a null string can be replaced before snprintf sees it. Arguments are taken from args
// strictly in format order; taking one with the wrong type would shift all that follow. The first
// cut ends the loop, and out stays terminated after each step.
bool FormatTextNullSafeV(char* out, size_t size, const char* format, va_list args) {
  // A size of 0 has to be refused here, since the helpers compute size - 1.
  if (out == nullptr || size == 0) return false;
  size_t used = 0;
  out[0] = '\0';
  bool fits = true;
  const char* p = format ? format : "";
  while (*p && fits) {
    if (*p != '%') {
      const char* run = p;
      while (*p && *p != '%') ++p;
      fits = Append(out, size, &used, run, static_cast<size_t>(p - run));
      continue;
    }
    // Keeps the position of the percent sign, so that an incomplete or unknown conversion can be
    // written out unchanged.
    const char* start = p++;
    if (*p == '%') {
      fits = Append(out, size, &used, "%", 1);
      ++p;
      continue;
    }
    // Rebuild the conversion with '*' widths resolved and a standard length.
    std::string conv = "%";
    while (*p && strchr("-+ #0", *p)) conv += *p++;
    // A '*' takes its int before the value itself. "%*d" with 6 and 42 becomes "%6d"; a width of
    // -5 becomes "%-5d", which aligns left just as printf does.
    if (*p == '*') {
      conv += std::to_string(va_arg(args, int));
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') conv += *p++;
    }
    if (*p == '.') {
      conv += *p++;
      if (*p == '*') {
        conv += std::to_string(va_arg(args, int));
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') conv += *p++;
      }
    }
    // The length as snprintf spells it; Windows' I64, I32 and I are mapped.
    enum { kInt, kLong, kLongLong, kSize, kIntMax, kPtrDiff, kLongDouble } length = kInt;
    // "%I64u" ends up as "%llu", and "%I32d" as plain "%d", because int has 32 bits on Windows.
    std::string lengthText;
    if (p[0] == 'h') {
      lengthText = (p[1] == 'h') ? "hh" : "h";  // the argument is promoted to int
      p += lengthText.size();
    } else if (p[0] == 'l' && p[1] == 'l') {
      length = kLongLong, lengthText = "ll", p += 2;
    } else if (p[0] == 'l') {
      length = kLong, lengthText = "l", ++p;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      length = kLongLong, lengthText = "ll", p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    } else if (p[0] == 'z' || p[0] == 'I') {
      // The plain 'I' has to be tested after I64 and I32; otherwise "%I64d" would be taken as a
      // size with '6' as its conversion letter.
      length = kSize, lengthText = "z", ++p;
    } else if (p[0] == 'j') {
      length = kIntMax, lengthText = "j", ++p;
    } else if (p[0] == 't') {
      length = kPtrDiff, lengthText = "t", ++p;
    } else if (p[0] == 'L') {
      length = kLongDouble, lengthText = "L", ++p;
    }
    const char conversion = *p;
    // The format ended inside a conversion. "50%" prints as "50%", and leaving the loop here keeps
    // p from stepping past the terminator.
    if (conversion == '\0') {
      fits = Append(out, size, &used, start, strlen(start));
      break;
    }
    ++p;
    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        const std::string f = conv + lengthText + conversion;
        const bool isSigned = conversion == 'd' || conversion == 'i';
        // The length picks the type read from args, and it has to match what the caller passed. In
        // each pair only the chosen branch is evaluated, so exactly one argument is consumed.
        switch (length) {
          case kLong:
            fits = isSigned ? AppendOne(out, size, &used, f.c_str(), va_arg(args, long))
                            : AppendOne(out, size, &used, f.c_str(), va_arg(args, unsigned long));
            break;
          case kLongLong:
            fits = isSigned
                       ? AppendOne(out, size, &used, f.c_str(), va_arg(args, long long))
                       : AppendOne(out, size, &used, f.c_str(), va_arg(args, unsigned long long));
            break;
          case kSize:
          case kPtrDiff:
            fits = isSigned ? AppendOne(out, size, &used, f.c_str(), va_arg(args, ptrdiff_t))
                            : AppendOne(out, size, &used, f.c_str(), va_arg(args, size_t));
            break;
          case kIntMax:
            fits = isSigned ? AppendOne(out, size, &used, f.c_str(), va_arg(args, intmax_t))
                            : AppendOne(out, size, &used, f.c_str(), va_arg(args, uintmax_t));
            break;
          // Also serves h and hh, whose arguments arrive as int; the length text in f still makes
          // snprintf narrow the value.
          default:
            fits = isSigned ? AppendOne(out, size, &used, f.c_str(), va_arg(args, int))
                            : AppendOne(out, size, &used, f.c_str(), va_arg(args, unsigned));
            break;
        }
        break;
      }
      case 'c': fits = AppendOne(out, size, &used, (conv + "c").c_str(), va_arg(args, int)); break;
      case 's': {
        // Passing null for %s to snprintf is undefined, so an empty string takes its place. Width
        // still applies: "%5s" with null prints five spaces.
        const char* text = va_arg(args, const char*);
        fits = AppendOne(out, size, &used, (conv + "s").c_str(), text ? text : "");
        break;
      }
      case 'p':
        fits = AppendOne(out, size, &used, (conv + "p").c_str(), va_arg(args, void*));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const std::string f = conv + lengthText + conversion;
        // A float argument is promoted to double in a variadic call, so only the L length needs
        // another type.
        if (length == kLongDouble)
          fits = AppendOne(out, size, &used, f.c_str(), va_arg(args, long double));
        else
          fits = AppendOne(out, size, &used, f.c_str(), va_arg(args, double));
        break;
      }
      case 'n':
        // Writing through an argument is never done; the pointer is consumed.
        (void)va_arg(args, void*);
        break;
      default:
        // Not a conversion: the text stands as written.
        fits = Append(out, size, &used, start, static_cast<size_t>(p - start));
        break;
    }
  }
  return fits;
}

int ShowMessageBox(HWND window, UINT type, const char* caption, const char* format, ...) {
  std::string name;
  if (caption == nullptr) {
    // Held in a local string because caption must stay valid until MessageBoxA returns, which is
    // when the user closes the box.
    name = GetFrameworkName();
    caption = name.c_str();
  }
  char text[2048];
  va_list args;
  va_start(args, format);
  // When the text is too long, this call fails but leaves a shortened, terminated text in the
  // buffer. The failure is therefore only logged, and the box is still shown.
  const HRESULT hr = StringCchVPrintfA(text, sizeof text, format ? format : "", args);
  va_end(args);
  if (FAILED(hr)) LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error");
  // The finished text goes in as an argument, not as the format, so percent signs in it are not
  // interpreted again.
  LogPrintf(&kMessageBoxLocation, LOG_LEVEL_INFO, "%s", text);
  return MessageBoxA(window, text, caption, type | MB_SETFOREGROUND);
}

namespace {

int LogErrorMessageV(const SourceLocation* location, const char* format, va_list args) {
  // wvsprintfA is given no buffer size and writes up to 1024 bytes including the terminator, so
  // this buffer must not be made smaller. It also knows no floating-point conversions.
  char text[1024];
  text[0] = '\0';
  wvsprintfA(text, format ? format : "", args);
  LogPrintf(location, LOG_LEVEL_ERROR, "%s", text);
  return 1;
}

}  // namespace

// Window, type and caption are accepted but ignored; only the location and the formatted text
// reach the log.
int LogErrorMessage(const SourceLocation* location, HWND /*window*/, UINT /*type*/,
                    const char* /*caption*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = LogErrorMessageV(location, format, args);
  va_end(args);
  return result;
}

// These two would hand the main window, the framework name and their box type
// to LogErrorMessage, which shows no box; only the text matters.
int LogErrorMessageWithFrameworkCaption(const SourceLocation* location, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = LogErrorMessageV(location, format, args);
  va_end(args);
  return result;
}

int LogErrorMessageOnMainWindow(const SourceLocation* location, UINT /*type*/, const char* format,
                                ...) {
  va_list args;
  va_start(args, format);
  const int result = LogErrorMessageV(location, format, args);
  va_end(args);
  return result;
}

void ReportErrorBox(const SourceLocation* location, HWND window, UINT type, const char* caption,
                    const char* format, ...) {
  // wvsprintfA stops at 1024 bytes with the terminator, so a longer message is cut there although
  // the buffer has 2048.
  char text[2048];
  text[0] = '\0';
  va_list args;
  va_start(args, format);
  wvsprintfA(text, format ? format : "", args);
  va_end(args);
  LogPrintf(location, LOG_LEVEL_ERROR, "%s", text);

  std::string name;
  if (caption == nullptr) {
    name = GetFrameworkName();
    caption = name.c_str();
  }
  // The record only points at text, name and the caller's strings, which live on this call's stack
  // or belong to the caller. A sender must be done with it before it returns; one that merely
  // queued the address would leave the receiver reading dead memory.
  SErrorBoxRecord record{};
  record.path = (location && location->path) ? location->path : "";
  record.line = location ? location->line : 0;
  record.type = type;
  record.caption = caption;
  record.text = text;
  // Loaded once, so the test and the call use the same pointer even if SetErrorBoxSender runs in
  // between.
  if (ErrorBoxSender sender = g_errorBoxSender.load()) {
    sender(window, &record);
  } else {
    MessageBoxA(window, record.text, record.caption, record.type);
  }
}

void DebugTrace(const SourceLocation* location, const char* format, ...) {
  char text[2048];
  snprintf(text, sizeof text,
           "%s(%u) : [0x%x] : ", (location && location->path) ? location->path : "",
           location ? location->line : 0, static_cast<unsigned>(GetCurrentThreadId()));
  // Measured with strlen because snprintf's result may exceed the buffer when a long path is cut.
  // The prefix is at most 2047 bytes, which leaves the formatter at least one byte for the
  // terminator.
  const size_t prefix = strlen(text);
  va_list args;
  va_start(args, format);
  FormatTextNullSafeV(text + prefix, sizeof text - prefix, format, args);
  va_end(args);
  OutputDebugStringA(text);
}

// A code from the table prints its fixed English text, so the output does not depend on the system
// language. Other codes print in decimal and hexadecimal: 1234 gives "Unknown error 1234
// (0x000004d2)."
void LogSystemErrorText(DWORD code) {
  char text[1024];
  const char* known = nullptr;
  for (const SystemErrorText& entry : kSystemErrorTexts) {
    if (entry.code == code) {
      known = entry.text;
      break;
    }
  }
  if (known)
    snprintf(text, sizeof text, "%s\n", known);
  else
    snprintf(text, sizeof text, "Unknown error %u (0x%08x).\n", static_cast<unsigned>(code),
             static_cast<unsigned>(code));
  OutputDebugStringA(text);
}

// The code itself is lost, as each nonzero value gives the same E_FAIL; a caller that needs the
// cause has to log it before converting.
HRESULT ErrorCodeToHResult(DWORD code) { return code == 0 ? S_OK : E_FAIL; }

const char* YesNoText(bool flag) { return flag ? "yes" : "no"; }

const char* EnableDisableText(bool flag) { return flag ? "enable" : "disable"; }
