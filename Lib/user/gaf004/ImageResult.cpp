#include "Lib/user/gaf004/ImageResult.h"

namespace {

constexpr HRESULT kBroken = MAKE_HRESULT_VALUE(0x8007049C);

// Index = image-result code.
constexpr HRESULT kImageResultHResults[] = {
    S_OK,                                         // 0 success
    E_FAIL,                                       // 1
    E_OUTOFMEMORY,                                // 2 memory
    E_FAIL,                                       // 3 interface version
    E_INVALIDARG,                                 // 4 null or zero argument
    HRESULT_FROM_WIN32(ERROR_INVALID_DATA),       // 5 unusable record
    HRESULT_FROM_WIN32(ERROR_OPEN_FAILED),        // 6 open failed
    kBroken,                                      // 7 damaged GAF4 file
    kBroken,                                      // 8 unsupported PNG
    kBroken,                                      // 9 damaged data
    HRESULT_FROM_WIN32(ERROR_READ_FAULT),         // 10 read
    HRESULT_FROM_WIN32(ERROR_WRITE_FAULT),        // 11 write
    E_FAIL,                                       // 12 buffer too short
    E_FAIL,                                       // 13 libpng read structure
    E_FAIL,                                       // 14 libpng write structure
    E_FAIL,                                       // 15 libpng info structure
    KP_E_NO_WORK,                                 // 16 not set up
    kBroken,                                      // 17 empty rectangle
    E_FAIL,                                       // 18 other libpng error
    kBroken,                                      // 19 no pixels
    KP_E_CANCELLED,                               // 20 cancelled
    HRESULT_FROM_WIN32(ERROR_SEEK),               // 21 seek
    E_FAIL,                                       // 22 record size
    E_FAIL,                                       // 23 not open
    kBroken,                                      // 24 out of range
    E_FAIL,                                       // 25 version bits
    kBroken,                                      // 26 format version
    E_FAIL,                                       // 27
    E_FAIL,                                       // 28 no key
    E_FAIL,                                       // 29
    kBroken,                                      // 30
    kBroken,                                      // 31 unsupported coding
    kBroken,                                      // 32 no converter
    E_FAIL,                                       // 33 libjpeg error
    kBroken,                                      // 34 absent chunk
    kBroken,                                      // 35 JPEG colour space
    kBroken,                                      // 36
    E_FAIL,                                       // 37
    E_NOTIMPL,                                    // 38 not implemented
    HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),      // 39
    HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION),  // 40
    HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),     // 41
    HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),     // 42
};
static_assert(sizeof(kImageResultHResults) / sizeof(kImageResultHResults[0]) == 43);

}  // namespace

HRESULT ImageResultToHResult(ImageResult code) {
  if (code >= sizeof(kImageResultHResults) / sizeof(kImageResultHResults[0])) return E_FAIL;
  return kImageResultHResults[code];
}
