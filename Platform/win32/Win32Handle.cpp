#include "win32/Win32Handle.h"

#include <unordered_set>

#include "win32/Win32Error.h"
#include "win32/Win32Sync.h"

namespace kp::platform {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_set<KernelObject*> live;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives static destructors
  return *registry;
}

}  // namespace

KernelObject* KernelObject::duplicate() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

HANDLE RegisterHandle(KernelObject* object) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.live.insert(object);
  return object;
}

KernelObject* ObjectFromHandle(HANDLE handle) {
  auto* object = static_cast<KernelObject*>(handle);
  Registry& r = TheRegistry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.live.count(object)) return object;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

KernelObject* ObjectFromHandle(HANDLE handle, HandleKind kind) {
  KernelObject* object = ObjectFromHandle(handle);
  if (object && object->kind() == kind) return object;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

std::mutex& WaitMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::condition_variable& WaitCondition() {
  static std::condition_variable* condition = new std::condition_variable;
  return *condition;
}

void NotifyWaiters() { WaitCondition().notify_all(); }

}  // namespace kp::platform

using namespace kp::platform;

BOOL CloseHandle(HANDLE handle) {
  auto* object = static_cast<KernelObject*>(handle);
  Registry& r = TheRegistry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.live.erase(object)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  delete object;
  return TRUE;
}
