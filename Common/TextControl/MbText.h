// Helpers for multibyte (code page 932) message text: counting characters,
// finding a substring, replacing tokens into a bounded buffer and putting the
// player's names in place of their tokens.
#pragma once

#include "win32/Win32Types.h"

// The characters in the first length bytes (a double-byte character counts
// once); 0 for a null string or a negative length.
INT32 CountMbChars(const char* text, INT32 length);
// The first occurrence of sub in text that starts on a character boundary, or
// null.
const char* FindMbString(const char* text, const char* sub);

struct STokenPair {
  const char* token;
  const char* replacement;
};
inline void CopyTokenPair(STokenPair* to, const STokenPair& from) { *to = from; }

// Writes source into dest (size bytes, zero-terminated) with every token
// replaced; text that does not fit is cut at a character boundary. Nothing is
// written when size is below 2.
void ReplaceTokens(char* dest, DWORD size, const char* source, const STokenPair* pairs,
                   DWORD count);

constexpr DWORD kExpandedTextSize = 1025;
// dest (1025 bytes) receives the source (length bytes, 0..1024) with the two
// player-name tokens replaced by the player's names; null pointers or a
// length out of range log "error" and leave dest untouched.
void ExpandPlayerNames(char* dest, const char* source, INT32 length);
