/*
 * Turns the bytes of a log file into a header and a list of records. ReadLogFile loads the whole
 * file and hands it to ParseLogFile, which checks the header and then steps from record to record
 * by the size ParseLogRecord reports. The small Get functions share one cursor, so they must be
 * called in the order the fields are stored. Parsing stops at the first fault, with the reason in
 * error and the records read so far kept.
 */
#include "LogReader.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "Lib/app/Scrambles.h"

namespace kptest {

namespace {

bool GetU32(const std::string& b, size_t* at, DWORD* out) {
  // The cursor moves only when all four bytes are there.
  if (*at + 4 > b.size()) return false;
  const auto* p = reinterpret_cast<const BYTE*>(b.data() + *at);
  *out = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
  *at += 4;
  return true;
}

bool GetTime(const std::string& b, size_t* at, SYSTEMTIME* out) {
  if (*at + 16 > b.size()) return false;
  const auto* p = reinterpret_cast<const BYTE*>(b.data() + *at);
  WORD f[8];
  for (int i = 0; i < 8; ++i) f[i] = WORD(p[2 * i] | p[2 * i + 1] << 8);
  *out = SYSTEMTIME{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
  *at += 16;
  return true;
}

bool GetText(const std::string& b, size_t* at, std::string* out) {
  DWORD length = 0;
  // Checked before assign, so a damaged length cannot claim more than 1024 bytes or run past the
  // end.
  if (!GetU32(b, at, &length) || length > 1024 || *at + length > b.size()) return false;
  out->assign(b, *at, length);
  for (char& c : *out) c = static_cast<char>(static_cast<BYTE>(c) ^ kLogTextScramble);
  *at += length;
  return true;
}

// High byte first, unlike the other numbers: 0x12 0x34 gives 0x1234. The caller makes sure both
// bytes exist.
WORD GetCrcBigEndian(const std::string& b, size_t at) {
  return WORD(static_cast<BYTE>(b[at]) << 8 | static_cast<BYTE>(b[at + 1]));
}

}  // namespace

WORD LogCrc16(const void* bytes, size_t length, WORD crc) {
  unsigned value = crc;
  const auto* p = static_cast<const BYTE*>(bytes);
  for (size_t i = 0; i < length; ++i) {
    // Bits go in from the top. A single byte 0x01 from crc 0 starts as 0x0100, reaches 0x8000
    // after seven shifts, and the eighth gives 0x1021.
    value ^= unsigned(p[i]) << 8;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 0x8000u) ? ((value << 1) ^ 0x1021u) & 0xFFFFu : (value << 1) & 0xFFFFu;
  }
  return static_cast<WORD>(value);
}

bool ParseLogRecord(const std::string& bytes, size_t offset, LogRecord* out) {
  LogRecord r;
  r.offset = offset;
  size_t at = offset;
  if (at + 4 > bytes.size() || bytes.compare(at, 4, "DATA") != 0) return false;
  at += 4;
  if (!GetU32(bytes, &at, &r.levelField) || !GetTime(bytes, &at, &r.time) ||
      !GetText(bytes, &at, &r.path) || !GetU32(bytes, &at, &r.line) ||
      !GetU32(bytes, &at, &r.threadId) || !GetText(bytes, &at, &r.message))
    return false;
  if (at + 2 > bytes.size()) return false;
  // Covers everything from "DATA" up to the CRC itself. A mismatch still returns true, so callers
  // must look at crcOk.
  r.crcOk = LogCrc16(bytes.data() + offset, at - offset) == GetCrcBigEndian(bytes, at);
  at += 2;
  r.size = at - offset;
  *out = std::move(r);
  return true;
}

LogContents ParseLogFile(const std::string& bytes) {
  LogContents c;
  // 26 is tag 4, reserved word 4, time 16 and CRC 2; with that many bytes the two reads below
  // cannot fail.
  if (bytes.size() < 26 || bytes.compare(0, 4, "LOG ") != 0) {
    c.error = "no header";
    return c;
  }
  size_t at = 4;
  DWORD reserved = 0;
  GetU32(bytes, &at, &reserved);
  GetTime(bytes, &at, &c.header.time);
  c.header.crcOk = reserved == 0 && LogCrc16(bytes.data(), 24) == GetCrcBigEndian(bytes, 24);
  if (!c.header.crcOk) {
    c.error = "header CRC or reserved word wrong";
    return c;
  }
  at = 26;
  while (at < bytes.size()) {
    LogRecord r;
    if (!ParseLogRecord(bytes, at, &r)) {
      c.error = "malformed record at offset " + std::to_string(at);
      return c;
    }
    at += r.size;
    // Copied out before the move; a record with a wrong CRC is still kept, as the last one.
    const bool crcOk = r.crcOk;
    c.records.push_back(std::move(r));
    if (!crcOk) {
      c.error = "CRC mismatch in record " + std::to_string(c.records.size() - 1);
      return c;
    }
  }
  c.ok = true;
  return c;
}

LogContents ReadLogFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    LogContents c;
    c.error = "cannot open " + path.string();
    return c;
  }
  std::ostringstream s;
  s << f.rdbuf();
  return ParseLogFile(s.str());
}

}  // namespace kptest
