// MD5 digests (RFC 1321 suite), incremental input, and the hex conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Lib/app/MD5.h"

namespace {

// Needs 33 bytes: two digits for each of the 16 digest bytes and the terminator.
std::string Hex(const BYTE* digest) {
  char text[33];
  EXPECT_TRUE(Md5ToHexString(text, digest));
  return text;
}

struct Rfc1321Case {
  const char* input;
  const char* digest;
};

const Rfc1321Case kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

}  // namespace

TEST(Md5, Rfc1321SuiteWholeAndInPieces) {
  for (const auto& c : kRfc1321) {
    const DWORD length = static_cast<DWORD>(std::strlen(c.input));
    CMD5 whole;
    ASSERT_TRUE(whole.Init());
    ASSERT_TRUE(whole.Update(c.input, length));
    EXPECT_STREQ(whole.GetDigestString(), c.digest) << c.input;
  }
  // A longer input in pieces of 1, 63, 64 and 65 bytes.
  std::string input;
  // The pattern repeats every 53 bytes, which does not divide 64, so neighbouring blocks differ
  // and a block that is skipped or taken twice changes the digest.
  for (int i = 0; i < 1000; ++i) input += static_cast<char>('A' + (i * 7) % 53);
  CMD5 whole;
  whole.Init();
  whole.Update(input.data(), static_cast<DWORD>(input.size()));
  const std::string expected = whole.GetDigestString();
  // Single bytes fill the block buffer slowly, 64 always meets an empty buffer, and 63 and 65
  // cross the block boundary at shifting positions. The last piece is shorter, for example 40
  // bytes for 64.
  for (size_t piece : {1u, 63u, 64u, 65u}) {
    CMD5 md5;
    md5.Init();
    for (size_t at = 0; at < input.size(); at += piece) {
      const size_t n = std::min(piece, input.size() - at);
      ASSERT_TRUE(md5.Update(input.data() + at, static_cast<DWORD>(n)));
    }
    EXPECT_EQ(md5.GetDigestString(), expected) << "pieces of " << piece;
  }
}

TEST(Md5, GetDigestIsRepeatableAndInputContinues) {
  CMD5 md5;
  md5.Init();
  md5.Update("ab", 2);
  BYTE first[16], second[16];
  ASSERT_TRUE(md5.GetDigest(first));
  // Asking for the digest must not disturb the running state: a second call gives the same bytes,
  // and adding "c" afterwards gives the digest of "abc".
  ASSERT_TRUE(md5.GetDigest(second));
  EXPECT_EQ(std::memcmp(first, second, 16), 0);
  md5.Update("c", 1);
  EXPECT_STREQ(md5.GetDigestString(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(md5.GetDigest(nullptr));
  EXPECT_FALSE(md5.Update(nullptr, 1));
}

// Padding adds one marker byte and an 8-byte length. With 55 bytes that makes exactly 64, one
// block; 56 bytes spill into a second, and 64 bytes need a further block for padding alone.
TEST(Md5, PaddingAroundTheBlockBoundary) {
  // 55, 56 and 64 bytes take one or two final blocks.
  const std::pair<size_t, const char*> cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},
      {56, "3b0c8ac703f828b04c6c197006d17218"},
      {64, "014842d480b571495a4a0363793f7367"},
  };
  for (const auto& [n, digest] : cases) {
    const std::string input(n, 'a');
    CMD5 md5;
    md5.Init();
    md5.Update(input.data(), static_cast<DWORD>(n));
    EXPECT_STREQ(md5.GetDigestString(), digest) << n;
  }
}

TEST(Md5, UpdateWithLeftoverCount) {
  SMd5Context context;
  ASSERT_TRUE(Md5Init(&context));
  BYTE data[100];
  for (int i = 0; i < 100; ++i) data[i] = static_cast<BYTE>(i);
  // A value that cannot be the right answer, so the check shows that Md5Update overwrites it.
  DWORD leftover = 99;
  ASSERT_TRUE(Md5Update(&context, data, 100, &leftover));
  // With a leftover pointer only whole blocks are taken: of 100 bytes 64 are processed, and the
  // other 36 are neither counted nor buffered but left to the caller.
  EXPECT_EQ(leftover, 36u);
  EXPECT_EQ(context.total, 64u);
  EXPECT_EQ(context.buffered, 0u);
  // Passing the leftover again gives the digest of all 100 bytes.
  ASSERT_TRUE(Md5Update(&context, data + 64, 36, nullptr));
  SMd5Context whole;
  Md5Init(&whole);
  Md5Update(&whole, data, 100, nullptr);
  BYTE a[16], b[16];
  ASSERT_TRUE(Md5Final(a, &context));
  ASSERT_TRUE(Md5Final(b, &whole));
  EXPECT_EQ(Hex(a), Hex(b));
}

TEST(Md5, RefusalsTakeNothing) {
  SMd5Context context;
  EXPECT_FALSE(Md5Init(nullptr));
  Md5Init(&context);
  EXPECT_FALSE(Md5Update(nullptr, "a", 1, nullptr));
  EXPECT_FALSE(Md5Update(&context, nullptr, 1, nullptr));
  // Set directly to get near the limit of the 32-bit byte count without feeding 4 GB. Adding 16
  // would wrap it to 0 and is refused before anything is taken; adding 15 just fits.
  context.total = 0xFFFFFFF0u;
  EXPECT_FALSE(Md5Update(&context, "0123456789abcdef", 16, nullptr));
  EXPECT_EQ(context.total, 0xFFFFFFF0u);
  EXPECT_EQ(context.buffered, 0u);
  EXPECT_TRUE(Md5Update(&context, "0123456789abcde", 15, nullptr));  // up to 4294967295
  EXPECT_EQ(context.total, 0xFFFFFFFFu);
  BYTE digest[16];
  EXPECT_FALSE(Md5Final(nullptr, &context));
  EXPECT_FALSE(Md5Final(digest, nullptr));
  EXPECT_FALSE(Md5ToHexString(nullptr, digest));
}

TEST(Md5, HexStrings) {
  // The remaining bytes are zero. 0x0A shows that a leading zero digit is kept and that letters
  // come out in lower case.
  BYTE digest[16] = {0x0A, 0xFF};
  EXPECT_EQ(Hex(digest).substr(0, 4), "0aff");

  const char* lower = "900150983cd24fb0d6963f7d28e17f72";
  BYTE a[16], b[16], c[16];
  ASSERT_EQ(Md5FromHexString(a, lower), S_OK);
  ASSERT_EQ(Md5FromHexString(b, "900150983CD24FB0D6963F7D28E17F72"), S_OK);
  ASSERT_EQ(Md5FromHexString(c, "900150983Cd24fB0D6963f7d28E17F72zz"), S_OK);  // 33rd ignored
  EXPECT_EQ(Hex(a), lower);
  EXPECT_EQ(Hex(b), lower);
  EXPECT_EQ(Hex(c), lower);

  // One digit short: the last byte has only its first half.
  EXPECT_EQ(static_cast<uint32_t>(Md5FromHexString(a, "900150983cd24fb0d6963f7d28e17f7")),
            0x8007000Du);
  EXPECT_EQ(static_cast<uint32_t>(Md5FromHexString(a, "9001g0983cd24fb0d6963f7d28e17f72")),
            0x8007000Du);
  EXPECT_EQ(a[0], 0x90);  // filled up to the bad character
  EXPECT_EQ(a[1], 0x01);
  // The earlier conversions left 0x50 at this index, so the output is cleared and does not keep
  // old bytes behind the bad character.
  EXPECT_EQ(a[2], 0x00);
  EXPECT_EQ(Md5FromHexString(nullptr, lower), E_INVALIDARG);
  EXPECT_EQ(Md5FromHexString(a, nullptr), E_INVALIDARG);
}
