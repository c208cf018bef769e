/*
 * Derives the keys, key streams and filler bytes of GAF4 data from short inputs and applies a key
 * by byte position. Each derivation hashes its input with a seed of its own and, where it needs a
 * run of bytes, feeds the hash to a counter-based stream, so equal inputs give equal bytes to
 * reader and writer. No state outlives a call. Changing a seed, the mixing or its order changes
 * the derived bytes, and files written before can no longer be read.
 */
#include "Lib/user/gaf004/Gaf004Keys.h"

#include <cstring>

#include "Lib/app/Log.h"
#include "win32/Win32Text.h"

namespace {

// Seeds that keep the derived values of one key apart from each other.
constexpr DWORD kSeedFiller = 0x3C6EF372u;
constexpr DWORD kSeedIndexKey = 0xA54FF53Au;
constexpr DWORD kSeedFillerBytes = 0x510E527Fu;
constexpr DWORD kSeedKeyLength = 0x9B05688Cu;
constexpr DWORD kSeedKeyBytes = 0x1F83D9ABu;
constexpr DWORD kGolden = 0x9E3779B9u;

// Fillers are 7 to 70 bytes long.
constexpr DWORD kFillerBase = 7;
constexpr DWORD kFillerSpread = 64;

// Each step can be undone (a shift and XOR, or a product with an odd number), so two different
// inputs never give the same result.
DWORD Avalanche(DWORD h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

DWORD HashBytes(const BYTE* bytes, DWORD length, DWORD seed) {
  DWORD h = seed ^ (length * kGolden);
  for (DWORD i = 0; i < length; ++i) {
    h = (h ^ bytes[i]) * 0x01000193u;
    h = (h << 7) | (h >> 25);
  }
  return Avalanche(h ^ length);
}

// A small counter-based generator: one avalanche per 32 bits.
class CKeyStream {
 public:
  explicit CKeyStream(DWORD seed) : m_state(seed), m_word(0), m_left(0) {}
  BYTE Next() {
    if (m_left == 0) {
      m_state += kGolden;
      m_word = Avalanche(m_state);
      m_left = 4;
    }
    BYTE b = static_cast<BYTE>(m_word);
    m_word >>= 8;
    --m_left;
    return b;
  }

 private:
  DWORD m_state;
  DWORD m_word;
  int m_left;
};

// A lead byte right before the terminator does not count, so the callers' steps of two bytes
// cannot jump over the end.
bool IsLead(const char* p) { return IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0'; }

}  // namespace

void Gaf4DeriveFillerLengths(const BYTE* openKey, DWORD openKeyLength, DWORD* filler1,
                             DWORD* filler2) {
  DWORD h = HashBytes(openKey, openKey ? openKeyLength : 0, kSeedFiller);
  if (filler1) *filler1 = kFillerBase + (h & (kFillerSpread - 1));
  // The two lengths use separate bits of the hash: h = 0x1800 gives 7 + 0 = 7 for the first and 7
  // + 3 = 10 for the second.
  if (filler2) *filler2 = kFillerBase + ((h >> 11) & (kFillerSpread - 1));
}

void Gaf4ExpandIndexKey(const BYTE* openKey, DWORD openKeyLength, BYTE* out, DWORD length) {
  if (!out) return;
  if (!openKey) openKeyLength = 0;
  CKeyStream stream(HashBytes(openKey, openKeyLength, kSeedIndexKey));
  for (DWORD i = 0; i < length; ++i) {
    BYTE b = stream.Next();
    if (openKeyLength) b ^= openKey[i % openKeyLength];
    out[i] = b;
  }
}

void Gaf4XorByPosition(BYTE* bytes, size_t count, ULONGLONG position, const BYTE* key,
                       DWORD keyLength) {
  if (!bytes || !key || keyLength < 2) return;
  const DWORD period = keyLength - 1;
  // With a 64-byte key the period is 63: position 130 starts at index 4, runs 59 bytes to the end
  // of the period and goes on at index 0.
  size_t index = static_cast<size_t>(position % period);
  // Runs up to the end of the key period, so that the inner loop vectorises.
  while (count != 0) {
    const size_t run = count < period - index ? count : period - index;
    const BYTE* k = key + index;
    for (size_t i = 0; i < run; ++i) bytes[i] ^= k[i];
    bytes += run;
    count -= run;
    index = 0;
  }
}

void Gaf4FillerBytes(const BYTE* openKey, DWORD openKeyLength, DWORD which, BYTE* out,
                     DWORD length) {
  if (!out) return;
  // The number is added to the seed, so one key gives a separate stream for each filler.
  CKeyStream stream(HashBytes(openKey, openKey ? openKeyLength : 0, kSeedFillerBytes + which));
  for (DWORD i = 0; i < length; ++i) out[i] = stream.Next();
}

DWORD Derive4agKey(const char* text, BYTE* out) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(text ? text : "");
  const DWORD n = static_cast<DWORD>(strlen(reinterpret_cast<const char*>(bytes)));
  const DWORD length = k4agKeyMinLength + HashBytes(bytes, n, kSeedKeyLength) %
                                              (k4agKeyMaxLength - k4agKeyMinLength + 1);
  if (!out) return length;
  CKeyStream stream(HashBytes(bytes, n, kSeedKeyBytes));
  for (DWORD i = 0; i + 1 < length; ++i) {
    BYTE b = stream.Next();
    // Two text bytes are mixed in: for n = 5 and i = 1 they are bytes[1] and bytes[10 % 5], that
    // is bytes[0], the latter shifted left. An empty text skips this, since n = 0 would divide by
    // zero.
    if (n) b = static_cast<BYTE>(b ^ bytes[i % n] ^ (bytes[(i * 7 + 3) % n] << 1));
    out[i] = b;
  }
  out[length - 1] = 0;
  return length;
}

DWORD Derive4agKeyFromPath(const char* path, BYTE* out) {
  const char* name = path ? path : "";
  // The file name: after the last backslash, or after the last slash when the
  // path has no backslash. Trail bytes of double-byte characters are skipped.
  const char* afterBackslash = nullptr;
  const char* afterSlash = nullptr;
  for (const char* p = name; *p;) {
    if (IsLead(p)) {
      p += 2;
      continue;
    }
    if (*p == '\\') afterBackslash = p + 1;
    if (*p == '/') afterSlash = p + 1;
    ++p;
  }
  // A backslash wins even when a slash follows it: "a\b/c" gives "b/c".
  if (afterBackslash) {
    name = afterBackslash;
  } else if (afterSlash) {
    name = afterSlash;
  }
  char lower[MAX_PATH];
  size_t i = 0;
  for (const char* p = name; *p && i + 1 < sizeof lower;) {
    if (IsLead(p)) {
      // A double-byte character is copied whole or not at all.
      if (i + 2 >= sizeof lower) break;
      lower[i++] = p[0];
      lower[i++] = p[1];
      p += 2;
      continue;
    }
    char c = *p++;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    lower[i++] = c;
  }
  lower[i] = '\0';
  return Derive4agKey(lower, out);
}

bool IsKnown4agContentId(const char* text) {
  if (text && (strcmp(text, k4agGenericContentId) == 0 || strcmp(text, k4agProductContentId) == 0))
    return true;
  LOG_ERROR_HERE();
  return false;
}
