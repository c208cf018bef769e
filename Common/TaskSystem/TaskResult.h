// The answer of a task procedure.
#pragma once

#include "win32/Win32Types.h"

class CTaskInfo;

// A value object holding one 32-bit signed integer, compared by value.
class TaskResult {
 public:
  constexpr TaskResult() : m_value(0) {}
  constexpr explicit TaskResult(INT32 value) : m_value(value) {}

  constexpr INT32 GetValue() const { return m_value; }
  constexpr bool operator==(const TaskResult& other) const { return m_value == other.m_value; }
  constexpr bool operator!=(const TaskResult& other) const { return m_value != other.m_value; }

  static const TaskResult Continue;  // 0: done for this frame
  static const TaskResult Exit;      // 1: end the frame with failure; the application ends
  static const TaskResult Repeat;    // 2: run this procedure again within the same frame
  static const TaskResult Error;     // -1: fatal

 private:
  INT32 m_value;
};

inline constexpr TaskResult TaskResult::Continue{0};
inline constexpr TaskResult TaskResult::Exit{1};
inline constexpr TaskResult TaskResult::Repeat{2};
inline constexpr TaskResult TaskResult::Error{-1};

// A move, draw or release procedure: receives its task, answers a TaskResult.
typedef TaskResult (*TaskProcedure)(CTaskInfo* task);
