// Guard clauses: one line that checks, logs at the spot (with the source
// location of the guard) and returns. Callers log again on their own line, so
// a failure leaves one line per level it passes through.
//
//   KP_FAIL_IF(!bits || !pitch, E_INVALIDARG);   // logs "error", returns E_INVALIDARG
//   KP_FAIL_IF(index >= count);                  // the same in a function returning void
//   KP_FAIL_IF_MSG(size > kMax, KP_E_BROKEN_DATA, "error : size %u", size);
//   KP_RETURN_IF_FAILED(Load(name));             // logs the HRESULT's name, returns it unchanged
//   KP_FAIL_IF_FAILED(hr, false);                // logs the HRESULT's name, returns false
//   KP_LOG_IF_FAILED(Flush());                   // logs the HRESULT's name and goes on
#pragma once

#include "Lib/app/Log.h"

// If cond holds: logs "error" and returns the optional value.
#define KP_FAIL_IF(cond, ...) \
  do {                        \
    if (cond) {               \
      LOG_ERROR_HERE();       \
      return __VA_ARGS__;     \
    }                         \
  } while (0)

// If cond holds: logs the printf-style text and returns value (which may be
// left empty in a function returning void).
#define KP_FAIL_IF_MSG(cond, value, ...) \
  do {                                   \
    if (cond) {                          \
      LOG_ERROR(__VA_ARGS__);            \
      return value;                      \
    }                                    \
  } while (0)

// Evaluates expr once; if it failed, logs "error : hr=..." and returns it.
#define KP_RETURN_IF_FAILED(expr)                    \
  do {                                               \
    const HRESULT kpGuardHr = (expr);                \
    if (FAILED(kpGuardHr)) return LOG_HR(kpGuardHr); \
  } while (0)

// Evaluates expr once; if it failed, logs "error : hr=..." and returns the
// optional value.
#define KP_FAIL_IF_FAILED(expr, ...)  \
  do {                                \
    const HRESULT kpGuardHr = (expr); \
    if (FAILED(kpGuardHr)) {          \
      LOG_HR(kpGuardHr);              \
      return __VA_ARGS__;             \
    }                                 \
  } while (0)

// Evaluates expr once; if it failed, logs "error : hr=..." and goes on (for
// steps whose failure the caller may survive).
#define KP_LOG_IF_FAILED(expr)                \
  do {                                        \
    const HRESULT kpGuardHr = (expr);         \
    if (FAILED(kpGuardHr)) LOG_HR(kpGuardHr); \
  } while (0)
