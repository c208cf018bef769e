// Reads the engine's binary log file: checks the header's and every record's
// CRC-16 and unscrambles the texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "win32/Win32Types.h"

namespace kptest {

struct LogHeader {
  SYSTEMTIME time{};
  bool crcOk = false;
};

struct LogRecord {
  size_t offset = 0;     // of "DATA" in the file
  size_t size = 0;       // bytes, CRC included
  DWORD levelField = 0;  // as stored: level << 16
  SYSTEMTIME time{};
  std::string path;  // unscrambled
  DWORD line = 0;
  DWORD threadId = 0;
  std::string message;  // unscrambled
  bool crcOk = false;
};

struct LogContents {
  bool ok = false;    // header and every record well formed, every CRC matching
  std::string error;  // why not
  LogHeader header;
  std::vector<LogRecord> records;
};

// The CRC-16 of the log format (0x1021, initial 0, no final XOR), computed here
// on its own so that the reader checks the writer.
WORD LogCrc16(const void* bytes, size_t length, WORD crc = 0);

// Parses one record at offset; false when the bytes there are not a whole record.
bool ParseLogRecord(const std::string& bytes, size_t offset, LogRecord* out);
LogContents ParseLogFile(const std::string& bytes);
LogContents ReadLogFile(const std::filesystem::path& path);

}  // namespace kptest
