// Result codes of the graphics layer that the platform headers do not name.
#pragma once

#include "win32/Win32Types.h"

namespace kp::graphics {

// A size or format that does not fit (HRESULT of ERROR_INVALID_DATA).
constexpr HRESULT kErrInvalidData = MAKE_HRESULT_VALUE(0x8007000D);
// An adapter lists no mode in the asked format (ERROR_NO_MORE_ITEMS).
constexpr HRESULT kErrNoMoreItems = MAKE_HRESULT_VALUE(0x80070103);

}  // namespace kp::graphics
