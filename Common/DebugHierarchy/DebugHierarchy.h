// Common virtual base of tasks, works, textures, surfaces and other engine
// objects. The naming hooks keep nothing.
#pragma once

class CDebugHierarchy {
 public:
  virtual ~CDebugHierarchy() {}
  bool SetName(const char* /*name*/) { return true; }
  bool SetParent(CDebugHierarchy* /*parent*/) { return true; }
  bool SetOwner(CDebugHierarchy* /*owner*/) { return false; }
};

// The root of the debug tree; start-up passes it as parent of a few globals.
extern CDebugHierarchy g_DebugHierarchyRoot;

template <class T>
bool SetDebugName(T* object, const char* name) {
  if (!object) return false;
  return static_cast<CDebugHierarchy*>(object)->SetName(name);
}

template <class T>
bool InvokeOnVirtualBase(T* object, CDebugHierarchy* owner) {
  if (!object) return false;
  return static_cast<CDebugHierarchy*>(object)->SetOwner(owner);
}
