/*
 * Checks the mapping from image result codes to HRESULTs, with one pass over the 43 known codes
 * and a second test for values beyond them, which must end as E_FAIL.
 */
#include <gtest/gtest.h>

#include "Lib/user/gaf004/ImageResult.h"

namespace {

TEST(ImageResultTest, EveryCodeHasItsHResult) {
  const DWORD kBroken = 0x8007049C;
  const DWORD kFail = 0x80004005;
  // The position in this table is the result code, so a new code has to be added at its own index
  // and both bounds of 43 raised.
  const DWORD expected[43] = {
      0x00000000, kFail,   0x8007000E, kFail,      0x80070057, 0x8007000D, 0x8007006E,
      kBroken,    kBroken, kBroken,    0x8007001E, 0x8007001D, kFail,      kFail,
      kFail,      kFail,   0x80040203, kBroken,    kFail,      kBroken,    0x800704C7,
      0x80070019, kFail,   kFail,      kBroken,    kFail,      kBroken,    kFail,
      kFail,      kFail,   kBroken,    kBroken,    kBroken,    kFail,      kBroken,
      kBroken,    kBroken, kFail,      0x80004001, 0x80070005, 0x80070020, 0x80070002,
      0x80070003,
  };
  for (UINT code = 0; code < 43; ++code)
    EXPECT_EQ(static_cast<DWORD>(ImageResultToHResult(code)), expected[code]) << "code " << code;
}

TEST(ImageResultTest, CodesOutsideTheTableAreFailures) {
  EXPECT_EQ(ImageResultToHResult(43), E_FAIL);
  // Taken as signed, this value and 0x80000000 are negative and would slip under a plain
  // upper-bound check.
  EXPECT_EQ(ImageResultToHResult(static_cast<ImageResult>(-1)), E_FAIL);
  EXPECT_EQ(ImageResultToHResult(0x80000000u), E_FAIL);
  EXPECT_EQ(ImageResultToHResult(IMAGE_OK), S_OK);
  // A cancelled load surfaces as the cancellation HRESULT, not as an error.
  EXPECT_EQ(ImageResultToHResult(IMAGE_E_CANCELLED), KP_E_CANCELLED);
}

}  // namespace
