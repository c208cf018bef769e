/*
 * Turns table values into layout records and checks a frame layout before it is drawn. The readers
 * pull their values through the caller's cursor, so the order of the assignments is the table
 * format: swapping two of them raises no error but fills the wrong fields. Reading does no range
 * check. CheckRcInfoWindowFrame does that afterwards, once the caller has set the texture, and
 * takes the limits it compares from GetRcInfoFrameLimits.
 */
#include "Common/SystemOption/RcInfo.h"

#include <initializer_list>

#include "Game/CdReader/CdReader31.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr LONG kScreenWidth = 1024;
constexpr LONG kScreenHeight = 576;

// The cast keeps the bit pattern, so 0xFFFFFFFF in a table becomes -1, which as a size limit means
// "derive it".
LONG ReadValue(CCdReader31* cursor) { return static_cast<LONG>(cursor->ReadParam()); }

// The sum of three sizes, held inside the 32-bit range (sizes come from tables).
LONG SizeSum(LONG a, LONG b, LONG c) {
  // Widened before adding, so the sum itself cannot overflow: 0x7FFFFFFF + 1 + 0 is 0x80000000
  // here and is then held at 0x7FFFFFFF.
  const LONGLONG sum = static_cast<LONGLONG>(a) + b + c;
  if (sum > 0x7FFFFFFFll) return 0x7FFFFFFF;
  if (sum < -0x80000000ll) return static_cast<LONG>(0x80000000u);
  return static_cast<LONG>(sum);
}

}  // namespace

void ReadRcInfoWindowFrame(CCdReader31* cursor, SRcInfoWindowFrame* frame) {
  KP_FAIL_IF(cursor == nullptr || frame == nullptr);
  for (LONG* size : {&frame->left, &frame->right, &frame->top, &frame->bottom, &frame->centerWidth,
                     &frame->centerHeight})
    *size = ReadValue(cursor);
  for (SRcInfoPartSource& part : frame->parts) {
    part.x = ReadValue(cursor);
    part.y = ReadValue(cursor);
    part.flags = cursor->ReadParam();
  }
  // These eight complete the record: 6 sizes + 9 parts x 3 + 8 = 41, which must stay equal to
  // kRcInfoWindowFrameValues.
  for (LONG* value :
       {&frame->minWidth, &frame->minHeight, &frame->maxWidth, &frame->maxHeight,
        &frame->marginLeft, &frame->marginTop, &frame->marginRight, &frame->marginBottom})
    *value = ReadValue(cursor);
}

DWORD ReadRcInfoPoints(CCdReader31* cursor, POINT* points, DWORD count) {
  // Tested before the pointers, so an empty list may come with null ones.
  if (count == 0) return 0;
  KP_FAIL_IF(cursor == nullptr || points == nullptr, 0);
  for (DWORD i = 0; i < count; ++i) {
    points[i].x = ReadValue(cursor);
    points[i].y = ReadValue(cursor);
  }
  return count;
}

DWORD ReadRcInfoSprites(CCdReader31* cursor, SRcInfoSprite* pieces, DWORD count) {
  if (count == 0) return 0;
  KP_FAIL_IF(cursor == nullptr || pieces == nullptr, 0);
  for (DWORD i = 0; i < count; ++i) {
    SRcInfoSprite& piece = pieces[i];
    piece.x = ReadValue(cursor);
    piece.y = ReadValue(cursor);
    piece.sourceX = ReadValue(cursor);
    piece.sourceY = ReadValue(cursor);
    piece.width = ReadValue(cursor);
    piece.height = ReadValue(cursor);
    piece.runtime = nullptr;
  }
  return count;
}

void GetRcInfoFrameLimits(const SRcInfoWindowFrame& frame, LONG* minWidth, LONG* minHeight,
                          LONG* maxWidth, LONG* maxHeight) {
  const LONG minW =
      frame.minWidth >= 0 ? frame.minWidth : SizeSum(frame.left, frame.right, frame.centerWidth);
  const LONG minH =
      frame.minHeight >= 0 ? frame.minHeight : SizeSum(frame.top, frame.bottom, frame.centerHeight);
  // Uses the effective minimum from above. Columns of 16, 16 and 32 give a minimum of 64 and a
  // maximum of 1024; columns adding up to 1200 raise the maximum to 1200. Zero counts as a given
  // limit, not as a derived one.
  const LONG maxW =
      frame.maxWidth >= 0 ? frame.maxWidth : (minW > kScreenWidth ? minW : kScreenWidth);
  const LONG maxH =
      frame.maxHeight >= 0 ? frame.maxHeight : (minH > kScreenHeight ? minH : kScreenHeight);
  if (minWidth != nullptr) *minWidth = minW;
  if (minHeight != nullptr) *minHeight = minH;
  if (maxWidth != nullptr) *maxWidth = maxW;
  if (maxHeight != nullptr) *maxHeight = maxH;
}

HRESULT CheckRcInfoWindowFrame(const SRcInfoWindowFrame& frame) {
  KP_FAIL_IF_MSG(frame.texture == nullptr, E_INVALIDARG, "error : window frame without a picture");
  KP_FAIL_IF_MSG(frame.left < 0 || frame.right < 0 || frame.top < 0 || frame.bottom < 0 ||
                     frame.centerWidth < 0 || frame.centerHeight < 0,
                 E_INVALIDARG, "error : window frame with a negative size (%d, %d, %d, %d, %d, %d)",
                 frame.left, frame.right, frame.top, frame.bottom, frame.centerWidth,
                 frame.centerHeight);
  for (DWORD i = 0; i < RCINFO_PART_COUNT; ++i) {
    KP_FAIL_IF_MSG(frame.parts[i].x < 0 || frame.parts[i].y < 0, E_INVALIDARG,
                   "error : window frame part %u at a negative source position (%d, %d)", i,
                   frame.parts[i].x, frame.parts[i].y);
  }
  // The sizes are known to be non-negative here and a derived maximum is never below the minimum,
  // so only a maximum held in the record can fail, such as 0 against a minimum of 64.
  LONG minW = 0, minH = 0, maxW = 0, maxH = 0;
  GetRcInfoFrameLimits(frame, &minW, &minH, &maxW, &maxH);
  KP_FAIL_IF_MSG(maxW < minW || maxH < minH, E_INVALIDARG,
                 "error : window frame maximum %dx%d below its minimum %dx%d", maxW, maxH, minW,
                 minH);
  return S_OK;
}
