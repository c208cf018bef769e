// The scenario variable definition file (magic "VAR"): the names and slots of
// the global and local scenario variables, read at start-up from a member of
// "CDFiles.arc". Little-endian:
//   0   "VAR" and a zero byte
//   4   u32 version 0x10000
//   8   8 bytes, not interpreted (written 0)
//   16  u32 number N of entries, at most 320
//   20  12 bytes, not interpreted (written 0)
//   32  N entries: u32 id (at most 0xFFFF: bits 0..14 the slot, bit 15 set for
//       a local variable), u32 name length L (at most 64), L name bytes
//   end CRC-16 of every byte before it (entries taken descrambled), big-endian
// The entry bytes are stored scrambled (ScrambleVariableDefinitionByte).
#pragma once

#include <string>
#include <vector>

#include "win32/Win32Types.h"

constexpr WORD kScenarioVariableLocalBit = 0x8000;
constexpr DWORD kScenarioVariableNameMax = 64;
constexpr DWORD kScenarioVariableDefinitionMax = 320;
constexpr DWORD kScenarioVariableDefinitionVersion = 0x10000;

// Entry bytes: each byte XOR a constant, then rotated left by 3 bits.
constexpr BYTE kVariableDefinitionScramble = 0xC6;
constexpr BYTE ScrambleVariableDefinitionByte(BYTE plain) {
  const BYTE x = static_cast<BYTE>(plain ^ kVariableDefinitionScramble);
  return static_cast<BYTE>((x << 3) | (x >> 5));
}
constexpr BYTE DescrambleVariableDefinitionByte(BYTE stored) {
  const BYTE x = static_cast<BYTE>((stored >> 3) | (stored << 5));
  return static_cast<BYTE>(x ^ kVariableDefinitionScramble);
}

// One definition as the writer takes it: the slot, whether it is local, and
// the name (CP932).
struct SVariableDefinition {
  DWORD index;
  bool local;
  std::string name;
};

// The limits of a definition set that start-up accepts: at most 320 entries,
// at most 20 global slots (index below 20) and 300 local slots (index below
// 300), names of 1 to 64 bytes with no zero byte, each name once. On failure
// a message (UTF-8 is not assumed: the names are quoted as given) goes to
// outMessage and the result is E_INVALIDARG.
HRESULT CheckVariableDefinitions(const std::vector<SVariableDefinition>& definitions,
                                 std::string* outMessage);
// Encodes the entries in the order given, without checking them (ids are
// index | 0x8000 for locals; names longer than 64 bytes are written as they
// are, so that refusals can be shown).
std::vector<BYTE> EncodeVariableDefinitions(const std::vector<SVariableDefinition>& definitions);
