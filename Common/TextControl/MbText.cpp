/*
 * Works on zero-terminated text of single-byte and double-byte characters and steps through it by
 * whole characters, so that a trail byte is not taken for the start of a match and a cut does not
 * split a pair. ExpandPlayerNames makes a bounded local copy of a message and passes it to
 * ReplaceTokens, which finds tokens with FindMbString and cuts to the space left with WholeChars.
 * All of them rest on CharSize for the step.
 */
#include "Common/TextControl/MbText.h"

#include <cstring>

#include "Common/SaveControl/GlobalSave.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Text.h"

namespace {

// The bytes of the character at p (2 for a lead byte followed by a trail).
size_t CharSize(const char* p) {
  // A lead byte right before the terminator counts as one byte, so that stepping by this size
  // cannot jump over the zero.
  return IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0' ? 2 : 1;
}

// The longest prefix of n bytes of text that ends on a character boundary.
size_t WholeChars(const char* text, size_t n) {
  // With n = 3 and two double-byte characters, the first step reaches 2 and the second would reach
  // 4, so the answer is 2.
  size_t at = 0;
  while (at < n) {
    const size_t step = CharSize(text + at);
    if (at + step > n) break;
    at += step;
  }
  return at;
}

}  // namespace

INT32 CountMbChars(const char* text, INT32 length) {
  if (!text || length < 0) return 0;
  INT32 count = 0;
  // A double-byte character whose lead byte is the last one inside length still counts once.
  for (INT32 at = 0; at < length && text[at] != '\0'; ++count)
    at += static_cast<INT32>(CharSize(text + at));
  return count;
}

const char* FindMbString(const char* text, const char* sub) {
  if (!text || !sub) return nullptr;
  const size_t n = std::strlen(sub);
  for (const char* p = text; *p; p += CharSize(p))
    if (std::strncmp(p, sub, n) == 0) return p;
  // Reached with an empty sub only when text is empty too; otherwise the loop has already matched
  // at the first character.
  return n == 0 ? text : nullptr;
}

void ReplaceTokens(char* dest, DWORD size, const char* source, const STokenPair* pairs,
                   DWORD count) {
  // The space for the terminator is set aside here, so capacity counts text bytes alone from now
  // on.
  if (!dest || !source || size < 2) return;
  size_t capacity = size - 1;
  char* out = dest;
  const char* rest = source;
  for (;;) {
    const char* found = nullptr;
    const STokenPair* which = nullptr;
    // Finds the earliest token in the rest of the source. The comparison is strict, so of two
    // tokens at the same place the earlier pair wins; empty tokens are skipped because they would
    // match everywhere without moving rest forward.
    for (DWORD i = 0; i < count; ++i) {
      if (!pairs[i].token || !*pairs[i].token) continue;
      const char* at = FindMbString(rest, pairs[i].token);
      if (at && (!found || at < found)) {
        found = at;
        which = &pairs[i];
      }
    }
    const size_t before = found ? static_cast<size_t>(found - rest) : std::strlen(rest);
    const size_t copied = WholeChars(rest, before < capacity ? before : capacity);
    std::memcpy(out, rest, copied);
    out += copied;
    *out = '\0';
    // Ends either when no token is left or when the text before the token was cut; going on after
    // a cut would put a replacement behind a gap.
    if (!found || copied < before) return;
    capacity -= copied;
    const char* name = which->replacement ? which->replacement : "";
    const size_t length = std::strlen(name);
    if (length > capacity) {
      const size_t part = WholeChars(name, capacity);
      std::memcpy(out, name, part);
      out[part] = '\0';
      return;
    }
    std::memcpy(out, name, length);
    out += length;
    *out = '\0';
    capacity -= length;
    // The scan goes on behind the token in the source, so a token inside a replacement is not
    // expanded again.
    rest = found + std::strlen(which->token);
  }
}

void ExpandPlayerNames(char* dest, const char* source, INT32 length) {
  KP_FAIL_IF(!dest || !source || length < 0 || length > 1024);
  if (length == 0) {
    dest[0] = '\0';
    return;
  }
  // The copy supplies the terminator that source need not have, and lets dest and source be the
  // same buffer. The largest length, 1024, puts the zero in the last element.
  char work[kExpandedTextSize];
  std::memcpy(work, source, static_cast<size_t>(length));
  work[length] = '\0';
  // Room for three double-byte characters and a zero, the same length as a token.
  char first[7] = {}, second[7] = {};
  GetPlayerName1(first, sizeof first);
  GetPlayerName2(second, sizeof second);
  // "●●●" and "■■■" in code page 932.
  static const char kFirstToken[] = "\x81\x9C\x81\x9C\x81\x9C";
  static const char kSecondToken[] = "\x81\xA1\x81\xA1\x81\xA1";
  const STokenPair pairs[] = {{kFirstToken, first}, {kSecondToken, second}};
  ReplaceTokens(dest, kExpandedTextSize, work, pairs, 2);
}
