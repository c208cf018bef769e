/*
 * Computes MD5 digests of data given in pieces and converts digests to and from hex text. Md5Init
 * sets the starting state, Md5Update runs each complete 64-byte block through Transform and keeps
 * or hands back the rest, and Md5Final pads a copy to produce the digest. CMD5 wraps these
 * functions around a context of its own, with a text buffer for the hex form.
 */
#include "Lib/app/MD5.h"

#include <cstdio>
#include <cstring>

#include "Lib/app/LittleEndian.h"

namespace {

constexpr DWORD kInitState[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

constexpr DWORD kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must lie in 1..31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline DWORD Rotl(DWORD x, int n) { return (x << n) | (x >> (32 - n)); }

// k picks the message word, s the rotation and i the sine entry. This expands to two statements,
// so it must not be the body of an unbraced if. Calls rotate the four variables, so each step
// updates the one that has waited longest.
#define MD5_STEP(f, a, b, c, d, k, s, i) \
  a += f(b, c, d) + x[k] + kSine[i];     \
  a = b + Rotl(a, s)

// Bitwise choice without a branch: y where x has a 1 bit, z where it has a 0.
inline DWORD F(DWORD x, DWORD y, DWORD z) { return z ^ (x & (y ^ z)); }
// The same choice steered by z: x where z has a 1 bit, y where it has a 0.
inline DWORD G(DWORD x, DWORD y, DWORD z) { return y ^ (z & (x ^ y)); }
inline DWORD H(DWORD x, DWORD y, DWORD z) { return x ^ y ^ z; }
inline DWORD I(DWORD x, DWORD y, DWORD z) { return y ^ (x | ~z); }

// The RFC 1321 compression function over one 64-byte block.
void Transform(DWORD state[4], const BYTE* block) {
  DWORD x[16];
  // Reading byte by byte lets the block sit at any alignment, which matters because Md5Update
  // passes pointers into the caller's data.
  for (int i = 0; i < 16; ++i) x[i] = GetLe32(block + 4 * i);
  DWORD a = state[0], b = state[1], c = state[2], d = state[3];

  MD5_STEP(F, a, b, c, d, 0, 7, 0);
  MD5_STEP(F, d, a, b, c, 1, 12, 1);
  MD5_STEP(F, c, d, a, b, 2, 17, 2);
  MD5_STEP(F, b, c, d, a, 3, 22, 3);
  MD5_STEP(F, a, b, c, d, 4, 7, 4);
  MD5_STEP(F, d, a, b, c, 5, 12, 5);
  MD5_STEP(F, c, d, a, b, 6, 17, 6);
  MD5_STEP(F, b, c, d, a, 7, 22, 7);
  MD5_STEP(F, a, b, c, d, 8, 7, 8);
  MD5_STEP(F, d, a, b, c, 9, 12, 9);
  MD5_STEP(F, c, d, a, b, 10, 17, 10);
  MD5_STEP(F, b, c, d, a, 11, 22, 11);
  MD5_STEP(F, a, b, c, d, 12, 7, 12);
  MD5_STEP(F, d, a, b, c, 13, 12, 13);
  MD5_STEP(F, c, d, a, b, 14, 17, 14);
  MD5_STEP(F, b, c, d, a, 15, 22, 15);

  // Each round uses all 16 words once in its own order. Here the index starts at 1 and advances by
  // 5 modulo 16: 1, 6, 11, 0.
  MD5_STEP(G, a, b, c, d, 1, 5, 16);
  MD5_STEP(G, d, a, b, c, 6, 9, 17);
  MD5_STEP(G, c, d, a, b, 11, 14, 18);
  MD5_STEP(G, b, c, d, a, 0, 20, 19);
  MD5_STEP(G, a, b, c, d, 5, 5, 20);
  MD5_STEP(G, d, a, b, c, 10, 9, 21);
  MD5_STEP(G, c, d, a, b, 15, 14, 22);
  MD5_STEP(G, b, c, d, a, 4, 20, 23);
  MD5_STEP(G, a, b, c, d, 9, 5, 24);
  MD5_STEP(G, d, a, b, c, 14, 9, 25);
  MD5_STEP(G, c, d, a, b, 3, 14, 26);
  MD5_STEP(G, b, c, d, a, 8, 20, 27);
  MD5_STEP(G, a, b, c, d, 13, 5, 28);
  MD5_STEP(G, d, a, b, c, 2, 9, 29);
  MD5_STEP(G, c, d, a, b, 7, 14, 30);
  MD5_STEP(G, b, c, d, a, 12, 20, 31);

  // The index starts at 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
  MD5_STEP(H, a, b, c, d, 5, 4, 32);
  MD5_STEP(H, d, a, b, c, 8, 11, 33);
  MD5_STEP(H, c, d, a, b, 11, 16, 34);
  MD5_STEP(H, b, c, d, a, 14, 23, 35);
  MD5_STEP(H, a, b, c, d, 1, 4, 36);
  MD5_STEP(H, d, a, b, c, 4, 11, 37);
  MD5_STEP(H, c, d, a, b, 7, 16, 38);
  MD5_STEP(H, b, c, d, a, 10, 23, 39);
  MD5_STEP(H, a, b, c, d, 13, 4, 40);
  MD5_STEP(H, d, a, b, c, 0, 11, 41);
  MD5_STEP(H, c, d, a, b, 3, 16, 42);
  MD5_STEP(H, b, c, d, a, 6, 23, 43);
  MD5_STEP(H, a, b, c, d, 9, 4, 44);
  MD5_STEP(H, d, a, b, c, 12, 11, 45);
  MD5_STEP(H, c, d, a, b, 15, 16, 46);
  MD5_STEP(H, b, c, d, a, 2, 23, 47);

  // The index starts at 0 and advances by 7 modulo 16: 0, 7, 14, 5.
  MD5_STEP(I, a, b, c, d, 0, 6, 48);
  MD5_STEP(I, d, a, b, c, 7, 10, 49);
  MD5_STEP(I, c, d, a, b, 14, 15, 50);
  MD5_STEP(I, b, c, d, a, 5, 21, 51);
  MD5_STEP(I, a, b, c, d, 12, 6, 52);
  MD5_STEP(I, d, a, b, c, 3, 10, 53);
  MD5_STEP(I, c, d, a, b, 10, 15, 54);
  MD5_STEP(I, b, c, d, a, 1, 21, 55);
  MD5_STEP(I, a, b, c, d, 8, 6, 56);
  MD5_STEP(I, d, a, b, c, 15, 10, 57);
  MD5_STEP(I, c, d, a, b, 6, 15, 58);
  MD5_STEP(I, b, c, d, a, 13, 21, 59);
  MD5_STEP(I, a, b, c, d, 4, 6, 60);
  MD5_STEP(I, d, a, b, c, 11, 10, 61);
  MD5_STEP(I, c, d, a, b, 2, 15, 62);
  MD5_STEP(I, b, c, d, a, 9, 21, 63);

  // Adding to the old state, modulo 2^32, chains this block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef MD5_STEP

// The terminating null also gives -1, which stops Md5FromHexString at the end of a short string.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool Md5Init(SMd5Context* context) {
  if (context == nullptr) return false;
  std::memset(context, 0, sizeof *context);
  std::memcpy(context->state, kInitState, sizeof kInitState);
  return true;
}

// Between calls, buffered stays in 0..63. With leftover given, an incomplete tail is not absorbed:
// its length is reported and the caller must supply those bytes again. From an empty buffer, 150
// bytes hash as two blocks and report 22 left over; without leftover, those 22 are buffered.
bool Md5Update(SMd5Context* context, const void* bytes, DWORD length, DWORD* leftover) {
  if (context == nullptr || bytes == nullptr) return false;
  // Tested by subtraction because total + length could wrap; a refused call leaves the context
  // unchanged.
  if (length > 0xFFFFFFFFu - context->total) return false;
  if (leftover) *leftover = 0;
  context->total += length;

  const BYTE* p = static_cast<const BYTE*>(bytes);
  if (context->buffered != 0) {
    DWORD take = 64 - context->buffered;
    if (take > length) take = length;
    std::memcpy(context->block + context->buffered, p, take);
    context->buffered += take;
    p += take;
    length -= take;
    // The block is still incomplete, so the input is fully buffered and leftover stays 0.
    if (context->buffered < 64) return true;
    Transform(context->state, context->block);
    context->buffered = 0;
  }
  while (length >= 64) {
    Transform(context->state, p);
    p += 64;
    length -= 64;
  }
  if (length != 0) {
    if (leftover) {
      *leftover = length;
      // Bytes handed back must not count, or the length in the padding would be wrong once they
      // are supplied again.
      context->total -= length;
    } else {
      std::memcpy(context->block, p, length);
      context->buffered = length;
    }
  }
  return true;
}

// Works on a copy of the state and leaves the context alone, so a digest can be taken midway and
// updates can continue.
bool Md5Final(BYTE* digest16, const SMd5Context* context) {
  if (digest16 == nullptr || context == nullptr) return false;
  DWORD state[4];
  std::memcpy(state, context->state, sizeof state);

  BYTE tail[128] = {};
  const DWORD buffered = context->buffered & 63u;
  std::memcpy(tail, context->block, buffered);
  tail[buffered] = 0x80;
  // The 0x80 byte and the 8-byte length need 9 bytes: 55 buffered bytes just fit in one block, 56
  // need a second.
  const DWORD tailLength = buffered < 56 ? 64 : 128;
  // The length is stored in bits as a 64-bit value. For 0x20000000 bytes the low word is 0 and the
  // high word 1.
  PutLe32(tail + tailLength - 8, context->total << 3);
  PutLe32(tail + tailLength - 4, context->total >> 29);
  Transform(state, tail);
  if (tailLength == 128) Transform(state, tail + 64);

  for (int i = 0; i < 4; ++i) PutLe32(digest16 + 4 * i, state[i]);
  return true;
}

// out33 must have room for 32 digits and the terminator.
bool Md5ToHexString(char* out33, const BYTE* digest16) {
  if (out33 == nullptr || digest16 == nullptr) return false;
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    out33[2 * i] = kDigits[digest16[i] >> 4];
    out33[2 * i + 1] = kDigits[digest16[i] & 0x0F];
  }
  out33[32] = '\0';
  return true;
}

HRESULT Md5FromHexString(BYTE* digest16, const char* text) {
  if (digest16 == nullptr || text == nullptr) return E_INVALIDARG;
  // The digits are ORed in below, so the bytes must start at zero.
  std::memset(digest16, 0, 16);
  for (int i = 0; i < 32; ++i) {
    const int value = HexDigitValue(text[i]);
    if (value < 0) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    // The even digit is the high half: "4f" gives 0x40, then 0x4F. Text after the 32nd digit is
    // not looked at.
    digest16[i / 2] = static_cast<BYTE>(digest16[i / 2] | (i % 2 == 0 ? value << 4 : value));
  }
  return S_OK;
}

// Does not call Md5Init, so Init has to come before the first Update.
CMD5::CMD5() : m_context{}, m_text{} {}

CMD5::~CMD5() {}

bool CMD5::Init() { return Md5Init(&m_context); }

bool CMD5::Update(const void* bytes, DWORD length) {
  // With no leftover pointer the tail is buffered, so callers may split the data anywhere.
  return Md5Update(&m_context, bytes, length, nullptr);
}

bool CMD5::GetDigest(BYTE* digest16) const { return Md5Final(digest16, &m_context); }

// The result points into this object: the next call overwrites it, and it is gone once the object
// is destroyed.
const char* CMD5::GetDigestString() {
  BYTE digest[16];
  Md5Final(digest, &m_context);
  Md5ToHexString(m_text, digest);
  return m_text;
}
