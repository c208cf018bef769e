#include "Lib/app/Crc16.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "Lib/app/Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

namespace {

// kTables[k][b]: the CRC contribution of byte b followed by k zero bytes,
// starting from 0. Eight tables let the loop take eight bytes per step.
using CrcTables = std::array<std::array<WORD, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned crc = b << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
      crc &= 0xFFFFu;
    }
    tables[0][b] = static_cast<WORD>(crc);
  }
  for (unsigned k = 1; k < 8; ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      const unsigned prev = tables[k - 1][b];
      tables[k][b] = static_cast<WORD>(((prev << 8) & 0xFFFFu) ^ tables[0][prev >> 8]);
    }
  }
  return tables;
}

constexpr CrcTables kTables = MakeTables();

static_assert(kTables[0][1] == 0x1021, "CRC-16 table");

inline unsigned StepByte(unsigned crc, BYTE b) {
  return ((crc << 8) & 0xFFFFu) ^ kTables[0][(crc >> 8) ^ b];
}

#if defined(__x86_64__) || defined(__i386__)

// x^n mod P, with P = x^16 + x^12 + x^5 + 1: the constants of the folding.
constexpr uint64_t PowerMod(unsigned n) {
  unsigned r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000u) r ^= 0x11021u;
  }
  return r;
}

// The folding forms. The data is taken 16 bytes at a time as 128-bit
// polynomials, first byte in the highest bits. A running value A followed by
// a block B that lies d bits further on is A * x^d + B; with A = H * x^64 + L
// that is, modulo P, H * (x^(d+64) mod P) + L * (x^d mod P) + B: two carry-less
// products of a 64-bit half by a 16-bit constant. Several accumulators fold
// blocks that lie far apart side by side; they are then folded into one, and
// the last 16-byte value (congruent to all the data so far) and the remaining
// bytes go through the table form, which gives the CRC of exactly those bytes.
// The wide form folds four blocks per instruction in 512-bit registers.
constexpr size_t kLanes = 8;      // accumulators of the 128-bit form
constexpr size_t kWideLanes = 4;  // 512-bit accumulators of the wide form
constexpr size_t kCarrylessMinimum = 256;
constexpr size_t kWideMinimum = 1024;

#define KP_CLMUL __attribute__((target("pclmul,ssse3")))
#define KP_WIDE_CLMUL __attribute__((target("pclmul,ssse3,avx512f,avx512bw,vpclmulqdq")))

KP_CLMUL inline __m128i Fold(__m128i a, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// 16 bytes, first byte in the highest bits.
KP_CLMUL inline __m128i LoadReversed(const BYTE* at) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

// (high half, low half) folding constants for a distance of D bits.
template <unsigned D>
KP_CLMUL inline __m128i FoldConstants() {
  constexpr uint64_t high = PowerMod(D + 64), low = PowerMod(D);
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// The start value enters as the first two bytes of the data.
KP_CLMUL inline __m128i StartValue(WORD crc) {
  return _mm_set_epi64x(static_cast<long long>(uint64_t{crc} << 48), 0);
}

// Folds the blocks that follow x, then the rest through the table.
KP_CLMUL WORD FinishFolding(__m128i x, const BYTE* p, size_t length) {
  const __m128i kFold1 = FoldConstants<128>();
  for (; length >= 16; p += 16, length -= 16) x = _mm_xor_si128(Fold(x, kFold1), LoadReversed(p));
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  BYTE folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(x, reverse));
  return crc16::UpdateByTable(crc16::UpdateByTable(0, folded, sizeof folded), p, length);
}

KP_CLMUL WORD CarrylessUpdate(WORD crc, const BYTE* p, size_t length) {
  const __m128i kFoldLanes = FoldConstants<128 * kLanes>();
  const __m128i kFold1 = FoldConstants<128>();
  __m128i acc[kLanes];
  for (size_t i = 0; i < kLanes; ++i) acc[i] = LoadReversed(p + 16 * i);
  acc[0] = _mm_xor_si128(acc[0], StartValue(crc));
  p += 16 * kLanes;
  length -= 16 * kLanes;
  for (; length >= 16 * kLanes; p += 16 * kLanes, length -= 16 * kLanes)
    for (size_t i = 0; i < kLanes; ++i)
      acc[i] = _mm_xor_si128(Fold(acc[i], kFoldLanes), LoadReversed(p + 16 * i));
  __m128i x = acc[0];
  for (size_t i = 1; i < kLanes; ++i) x = _mm_xor_si128(Fold(x, kFold1), acc[i]);
  return FinishFolding(x, p, length);
}

// 64 bytes: four blocks, each with its first byte in its highest bits.
KP_WIDE_CLMUL inline __m512i LoadReversed4(const BYTE* at) {
  // Bytes 15..0 of every 128-bit lane.
  const __m512i reverse = _mm512_set4_epi32(0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F);
  return _mm512_shuffle_epi8(_mm512_loadu_si512(at), reverse);
}

// a folded by k, plus b.
KP_WIDE_CLMUL inline __m512i Fold4(__m512i a, __m512i k, __m512i b) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x11),
                                   _mm512_clmulepi64_epi128(a, k, 0x00), b, 0x96);
}

KP_WIDE_CLMUL WORD WideCarrylessUpdate(WORD crc, const BYTE* p, size_t length) {
  constexpr size_t kStep = 64 * kWideLanes;
  constexpr uint64_t kHigh = PowerMod(8 * kStep + 64), kLow = PowerMod(8 * kStep);
  const __m512i kFoldLanes = _mm512_set_epi64(kHigh, kLow, kHigh, kLow, kHigh, kLow, kHigh, kLow);
  const __m128i kFold1 = FoldConstants<128>();
  __m512i acc[kWideLanes];
  for (size_t i = 0; i < kWideLanes; ++i) acc[i] = LoadReversed4(p + 64 * i);
  acc[0] = _mm512_xor_si512(acc[0], _mm512_zextsi128_si512(StartValue(crc)));
  p += kStep;
  length -= kStep;
  for (; length >= kStep; p += kStep, length -= kStep)
    for (size_t i = 0; i < kWideLanes; ++i)
      acc[i] = Fold4(acc[i], kFoldLanes, LoadReversed4(p + 64 * i));
  // The blocks in data order: the lowest quarter of each register comes first.
  __m128i x = _mm512_maskz_extracti32x4_epi32(0xF, acc[0], 0);
  for (size_t i = 0; i < kWideLanes; ++i) {
    if (i != 0) x = _mm_xor_si128(Fold(x, kFold1), _mm512_maskz_extracti32x4_epi32(0xF, acc[i], 0));
    x = _mm_xor_si128(Fold(x, kFold1), _mm512_maskz_extracti32x4_epi32(0xF, acc[i], 1));
    x = _mm_xor_si128(Fold(x, kFold1), _mm512_maskz_extracti32x4_epi32(0xF, acc[i], 2));
    x = _mm_xor_si128(Fold(x, kFold1), _mm512_maskz_extracti32x4_epi32(0xF, acc[i], 3));
  }
  return FinishFolding(x, p, length);
}

bool Detect(crc16::Form form) {
  __builtin_cpu_init();
  const bool carryless = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  switch (form) {
    case crc16::Form::Table: return true;
    case crc16::Form::Carryless: return carryless;
    case crc16::Form::WideCarryless:
      return carryless && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("vpclmulqdq");
  }
  return false;
}

#else

bool Detect(crc16::Form form) { return form == crc16::Form::Table; }

#endif

crc16::Form BestForm() {
  if (Detect(crc16::Form::WideCarryless)) return crc16::Form::WideCarryless;
  if (Detect(crc16::Form::Carryless)) return crc16::Form::Carryless;
  return crc16::Form::Table;
}

const crc16::Form kBestForm = BestForm();

}  // namespace

namespace crc16 {

WORD UpdateByTable(WORD crc, const BYTE* p, size_t length) {
  unsigned value = crc;
  while (length >= 8) {
    const unsigned b0 = p[0] ^ (value >> 8);
    const unsigned b1 = p[1] ^ (value & 0xFFu);
    value = kTables[7][b0] ^ kTables[6][b1] ^ kTables[5][p[2]] ^ kTables[4][p[3]] ^
            kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
    p += 8;
    length -= 8;
  }
  while (length-- != 0) value = StepByte(value, *p++);
  return static_cast<WORD>(value);
}

bool HasForm(Form form) {
  static const bool available[3] = {Detect(Form::Table), Detect(Form::Carryless),
                                    Detect(Form::WideCarryless)};
  return available[static_cast<int>(form)];
}

WORD UpdateWith(Form form, WORD crc, const BYTE* bytes, size_t length) {
#if defined(__x86_64__) || defined(__i386__)
  if (form == Form::WideCarryless && length >= kWideMinimum)
    return WideCarrylessUpdate(crc, bytes, length);
  if (form != Form::Table && length >= kCarrylessMinimum)
    return CarrylessUpdate(crc, bytes, length);
#else
  (void)form;
#endif
  return UpdateByTable(crc, bytes, length);
}

}  // namespace crc16

WORD Crc16Update(const void* bytes, size_t length, WORD* crc) {
#ifdef KP_FUZZ_ANY_CRC
  // Only in the fuzz build's second engine (fuzz/CMakeLists.txt): every CRC
  // comes out 0, so every stored CRC matches and mutated data reaches the
  // checks behind the checksums.
  (void)bytes;
  (void)length;
  if (crc) *crc = 0;
  return 0;
#endif
  WORD value = crc ? *crc : 0;
  const BYTE* p = static_cast<const BYTE*>(bytes);
  if (p != nullptr && length != 0) {
    value = crc16::UpdateWith(kBestForm, value, p, length);
  }
  if (crc) *crc = value;
  return value;
}

namespace {

// The outcome of reading or writing `want` bytes: a system failure is logged
// and stays the last error; fewer bytes set `shortError`.
bool TransferComplete(BOOL ok, DWORD done, DWORD want, DWORD shortError) {
  if (!ok) {
    const DWORD error = GetLastError();
    LogHResultError(KP_HERE, HRESULT_FROM_WIN32(error));
    SetLastError(error);
    return false;
  }
  if (done != want) {
    LOG_ERROR_HERE();
    SetLastError(shortError);
    return false;
  }
  return true;
}

}  // namespace

bool ReadWithCrc(HANDLE file, void* buffer, DWORD length, WORD* crc) {
  // Long runs are read and checked in pieces, so that each piece is summed
  // while it is still in the cache; the CRC is stored only once all is read.
  constexpr DWORD kPiece = 256u << 10;
  BYTE* p = static_cast<BYTE*>(buffer);
  WORD running = crc ? *crc : 0;
  DWORD left = length;
  do {
    const DWORD want = crc && left > kPiece ? kPiece : left;
    DWORD done = 0;
    const BOOL ok = ReadFile(file, p, want, &done, nullptr);
    if (!TransferComplete(ok, done, want, ERROR_HANDLE_EOF)) return false;
    if (crc) Crc16Update(p, done, &running);
    p += done;
    left -= done;
  } while (left != 0);
  if (crc) *crc = running;
  return true;
}

bool ReadClosedSection(HANDLE file, BYTE* bytes, DWORD size, bool* intact) {
  WORD crc = 0;
  BYTE stored[2];
  if (!ReadWithCrc(file, bytes, size, &crc) || !ReadWithCrc(file, stored, 2, &crc)) {
    *intact = true;
    return false;
  }
  *intact = crc == 0;
  return *intact;
}

bool WriteWithCrc(HANDLE file, const void* bytes, DWORD length, WORD* crc) {
  DWORD done = 0;
  const BOOL ok = WriteFile(file, bytes, length, &done, nullptr);
  if (!TransferComplete(ok, done, length, ERROR_WRITE_FAULT)) return false;
  if (crc) Crc16Update(bytes, length, crc);
  return true;
}
