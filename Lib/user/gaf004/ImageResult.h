// Image-result codes: the unsigned results of every operation of the picture
// library (PNG, JPEG and GAF4 loaders, PNG and JPEG writers), 0 for success,
// and their translation into the HRESULTs that the rest of the engine uses.
#pragma once

#include "win32/Win32Types.h"

typedef UINT ImageResult;

inline constexpr ImageResult IMAGE_OK = 0;
inline constexpr ImageResult IMAGE_E_UNSPECIFIED = 1;
// Memory ran out.
inline constexpr ImageResult IMAGE_E_OUTOFMEMORY = 2;
// Interface version outside the accepted range.
inline constexpr ImageResult IMAGE_E_VERSION = 3;
// A null or zero argument, a missing function.
inline constexpr ImageResult IMAGE_E_INVALIDARG = 4;
// Unusable destination record, position, pixel size, handle.
inline constexpr ImageResult IMAGE_E_INVALID_DATA = 5;
// A file could not be opened (other reason).
inline constexpr ImageResult IMAGE_E_OPEN_FAILED = 6;
// Damaged GAF4 file: magic, header CRC, chunk length.
inline constexpr ImageResult IMAGE_E_BROKEN_FILE = 7;
// A PNG of an unsupported kind (interlaced, colour type).
inline constexpr ImageResult IMAGE_E_UNSUPPORTED = 8;
// Damaged picture data.
inline constexpr ImageResult IMAGE_E_BROKEN_DATA = 9;
// A read failed or came back short.
inline constexpr ImageResult IMAGE_E_READ = 10;
// A write failed.
inline constexpr ImageResult IMAGE_E_WRITE = 11;
// The caller's buffer is too short.
inline constexpr ImageResult IMAGE_E_BUFFER_TOO_SHORT = 12;
// Libpng's read structure could not be created.
inline constexpr ImageResult IMAGE_E_PNG_READ_STRUCT = 13;
// Libpng's write structure could not be created.
inline constexpr ImageResult IMAGE_E_PNG_WRITE_STRUCT = 14;
// Libpng's info structure could not be created.
inline constexpr ImageResult IMAGE_E_PNG_INFO_STRUCT = 15;
// A loader or writer used before it was set up.
inline constexpr ImageResult IMAGE_E_NOT_SETUP = 16;
// An empty rectangle to write.
inline constexpr ImageResult IMAGE_E_EMPTY_RECT = 17;
// Any other libpng error.
inline constexpr ImageResult IMAGE_E_PNG = 18;
// An in-memory PNG picture without pixels.
inline constexpr ImageResult IMAGE_E_NO_PIXELS = 19;
// Cancelled by the progress function.
inline constexpr ImageResult IMAGE_E_CANCELLED = 20;
// A seek failed.
inline constexpr ImageResult IMAGE_E_SEEK = 21;
// A record whose size word is wrong.
inline constexpr ImageResult IMAGE_E_RECORD_SIZE = 22;
// The GAF4 loader is not open.
inline constexpr ImageResult IMAGE_E_NOT_OPEN = 23;
// A picture index or file tag number out of range.
inline constexpr ImageResult IMAGE_E_OUT_OF_RANGE = 24;
// An interface version with bits 8 to 15 set.
inline constexpr ImageResult IMAGE_E_VERSION_BITS = 25;
// A GAF4 format version other than 0x0300.
inline constexpr ImageResult IMAGE_E_FORMAT_VERSION = 26;
inline constexpr ImageResult IMAGE_E_CODE_27 = 27;
// No key.
inline constexpr ImageResult IMAGE_E_NO_KEY = 28;
inline constexpr ImageResult IMAGE_E_CODE_29 = 29;
inline constexpr ImageResult IMAGE_E_CODE_30 = 30;
// An unsupported GAF4 coding or JPEG colour space.
inline constexpr ImageResult IMAGE_E_UNSUPPORTED_CODING = 31;
// No converter for the destination and the layout.
inline constexpr ImageResult IMAGE_E_NO_CONVERTER = 32;
// A libjpeg error.
inline constexpr ImageResult IMAGE_E_JPEG = 33;
// A GAF4 chunk that is absent.
inline constexpr ImageResult IMAGE_E_NO_CHUNK = 34;
// Unsupported JPEG colour space for a pixel function.
inline constexpr ImageResult IMAGE_E_JPEG_COLOR_SPACE = 35;
inline constexpr ImageResult IMAGE_E_CODE_36 = 36;
inline constexpr ImageResult IMAGE_E_CODE_37 = 37;
// A destination kind that is not implemented.
inline constexpr ImageResult IMAGE_E_NOT_IMPLEMENTED = 38;
// A file could not be opened: access denied.
inline constexpr ImageResult IMAGE_E_ACCESS_DENIED = 39;
// A file could not be opened: sharing violation.
inline constexpr ImageResult IMAGE_E_SHARING_VIOLATION = 40;
// A file could not be opened: not found.
inline constexpr ImageResult IMAGE_E_FILE_NOT_FOUND = 41;
// A file could not be opened: path not found.
inline constexpr ImageResult IMAGE_E_PATH_NOT_FOUND = 42;

// The HRESULT for an image-result code: a fixed table for 0 to 42, E_FAIL for
// anything else (a negative value passed as a signed number included).
HRESULT ImageResultToHResult(ImageResult code);
