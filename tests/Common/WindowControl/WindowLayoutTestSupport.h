// Layout tables of the tray, the choice window and the dialogs, written with
// our table writer in the value orders the loaders read; the tests load them
// from a temporary data folder as loose archive members.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Game/CdReader/Cd3Writer.h"
#include "win32/Win32Types.h"

namespace windowtest {

struct Values {
  std::vector<BYTE> bytes;
  Values& I(LONG v) {
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<BYTE>(static_cast<DWORD>(v) >> (8 * i)));
    return *this;
  }
  Values& U16(WORD v) {
    bytes.push_back(static_cast<BYTE>(v));
    bytes.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
  // A frame of 8-pixel edges, 4-pixel centre pieces and stretched parts at
  // (x0, 0); natural limits; no margins.
  Values& Frame(LONG x0 = 0, LONG edge = 8) {
    for (LONG v : std::initializer_list<LONG>{edge, edge, 8, 8, 4, 4}) I(v);
    for (int part = 0; part < 9; ++part) I(x0).I(0).I(0x11);
    for (LONG v : {-1, -1, -1, -1, 0, 0, 0, 0}) I(v);
    return *this;
  }
};

// A table with one record pointing at the start of the data.
inline std::vector<BYTE> TableBytes(const Values& values) {
  kp::cd3::Table table;
  table.code.push_back({1, 0, 0});
  table.data = values.bytes;
  std::vector<BYTE> bytes;
  std::string error;
  EXPECT_TRUE(kp::cd3::WriteTable(table, &bytes, &error)) << error;
  return bytes;
}

// The sample tray: slots i -> command index i with the bits 1, 2, 4, 8, 0x10,
// 0x80, 0x100 and -1 (the pin); tray at (700, 500), zone A (0, 0, 300, 60),
// zone B 20 pixels around it; buttons 32 x 32 in a row from (10, 14),
// pictures 32 x 32, the auto and skip buttons with "on" looks.
inline Values TrayValues(DWORD count = 8, bool end = true) {
  static const LONG kBits[8] = {1, 2, 4, 8, 0x10, 0x80, 0x100, -1};
  Values v;
  v.U16(static_cast<WORD>(count));
  for (DWORD i = 0; i < 8 && i < count; ++i) v.I(static_cast<LONG>(i)).I(kBits[i]);
  if (end) v.I(-1);
  v.I(700).I(500).I(4).I(4);
  v.I(0).I(0).I(300).I(60);
  v.I(-20).I(-20).I(20).I(20);
  v.Frame(0).Frame(16);
  for (LONG i = 0; i < 8; ++i) {
    v.I(10 + 36 * i).I(14).I(32).I(32).I(0).I(0).I(32).I(32);
    for (LONG look = 0; look < 4; ++look) v.I(32 * look).I(64 + 32 * i);
    const bool on = i < 2;
    v.I(on ? 1 : 0);
    if (on)
      for (LONG look = 0; look < 4; ++look) v.I(128 + 32 * look).I(64 + 32 * i);
  }
  return v;
}

// The sample choice window: buttons 600 x 40 with a gap of 10, text at
// (30, 8); both frames with look offsets (0, 0), (0, 48), (0, 96), (0, 144).
inline Values ChoiceValues(LONG width = 600, LONG height = 40) {
  Values v;
  v.I(width).I(height).I(0).I(10).I(0).I(30).I(8);
  for (int frame = 0; frame < 2; ++frame) {
    for (LONG look = 0; look < 4; ++look) v.I(0).I(48 * look);
    v.Frame(frame * 32);
  }
  return v;
}

// The sample dialog table: metrics 20, 18, 1, 12, 16, 22 (size), 0x00000002
// (face), two skipped words, shadow 2 and 2, fade 200 ms, divisor 200, four
// unused words; frames A and B; cells (0, 16 * i).
inline Values DialogValues(LONG fade = 200, LONG divisor = 200, LONG face = 2, LONG size = 22,
                           LONG edge = 8) {
  Values v;
  for (LONG m : std::initializer_list<LONG>{20, 18, 1, 12, 16, size, face}) v.I(m);
  v.I(0x5555).I(0x6666);  // skipped
  v.I(2).I(2).I(fade).I(divisor).I(0).I(0).I(0).I(0);
  v.Frame(0, edge).Frame(32, edge);
  for (LONG i = 0; i < 8; ++i) v.I(0).I(16 * i);
  return v;
}

// The seeds of the layout fuzz target; the tests load each.
inline std::string SeedPath(const char* name) {
  return std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/window_layouts/" + name;
}
inline std::vector<BYTE> ReadSeed(const char* name) {
  std::ifstream in(SeedPath(name), std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The seed must hold the table; with KP_WRITE_SEEDS set in the environment
// the table is written there first (to renew the corpus).
inline void ExpectSeed(const char* name, const std::vector<BYTE>& table) {
  if (std::getenv("KP_WRITE_SEEDS") != nullptr) {
    std::ofstream out(SeedPath(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(table.data()),
              static_cast<std::streamsize>(table.size()));
  }
  EXPECT_EQ(ReadSeed(name), table) << name;
}

}  // namespace windowtest
