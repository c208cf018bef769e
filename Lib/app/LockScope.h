// Holds an object's lock for a scope: EnterLock on construction, LeaveLock
// when the scope ends, however it ends.
//
//   CLockScope<CWave2Values> lock(*this);
#pragma once

template <class Lockable>
class CLockScope {
 public:
  explicit CLockScope(Lockable& object) : m_object(object) { m_object.EnterLock(); }
  ~CLockScope() { m_object.LeaveLock(); }
  CLockScope(const CLockScope&) = delete;
  CLockScope& operator=(const CLockScope&) = delete;

 private:
  Lockable& m_object;
};
