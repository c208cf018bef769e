/*
 * Loads a shared-library module from this library's own folder and hands out the table its entry
 * point yields. Load goes to the current Attempt, which opens the file at most once and remembers
 * the result, failure included. UseMissingFile and UseRealFile swap that Attempt atomically, and
 * Unload lets an opened one be tried again.
 */
#include "loader/LayerModule.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstring>

namespace kp::loader {

namespace {

// An address in this library, whose folder holds the modules.
const char g_inThisLibrary = 0;

}  // namespace

const void* LayerModule::Load() { return m_current.load()->Load(*this); }

void LayerModule::UseMissingFile() {
  std::string name = m_real.FileName();
  // "libx.so" becomes "libx.missing.so"; a name that is only ".so" is left whole.
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.resize(name.size() - 3);
  Attempt* previous = m_current.exchange(new Attempt(name + ".missing.so"));
  // m_real is a member, not a heap object, so it must never be deleted.
  if (previous != &m_real) delete previous;
}

LayerModule::Attempt::Attempt(const std::string& fileName)
    : m_ownName(new char[fileName.size() + 1]), m_fileName(m_ownName.get()) {
  std::memcpy(m_ownName.get(), fileName.c_str(), fileName.size() + 1);
}

void LayerModule::UseRealFile() {
  Attempt* previous = m_current.exchange(&m_real);
  if (previous != &m_real) delete previous;
}

const void* LayerModule::Attempt::Load(const LayerModule& module) {
  if (const void* table = Loaded()) return table;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_tried) {
    // Set before opening, so a failure is logged once and later calls do not retry it.
    m_tried = true;
    std::string error;
    const void* table = Open(module, &error, &m_handle);
    if (table)
      m_table.store(table, std::memory_order_release);
    else
      SDL_Log("%s: %s", module.m_unavailable, error.c_str());
  }
  return Loaded();
}

bool LayerModule::Attempt::Unload() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A failed attempt has no handle, so it stays marked as tried.
  if (!m_handle) return false;
  dlclose(m_handle);
  m_handle = nullptr;
  m_table.store(nullptr, std::memory_order_release);
  m_tried = false;
  return true;
}

const void* LayerModule::Attempt::Open(const LayerModule& module, std::string* error,
                                       void** handle) const {
  // The folder of this library (libplatform.so).
  Dl_info self{};
  if (!dladdr(&g_inThisLibrary, &self) || !self.dli_fname || !std::strchr(self.dli_fname, '/')) {
    *error = "the folder of the platform layer is unknown";
    return nullptr;
  }
  std::string path = self.dli_fname;
  // Keeps the slash: "/a/libplatform.so" becomes "/a/".
  path.resize(path.rfind('/') + 1);
  path += m_fileName;
  void* opened =
      dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (kModulesStayMapped ? RTLD_NODELETE : 0));
  if (!opened) {
    *error = dlerror();
    return nullptr;
  }
  void* entry = dlsym(opened, module.m_entryName);
  const void* table = entry ? module.m_tableOf(entry) : nullptr;
  // The error text is taken before dlclose, which may replace what dlerror reports.
  if (!table) {
    *error = entry ? path + ": the module is of another build" : std::string(dlerror());
    dlclose(opened);
    return nullptr;
  }
  *handle = opened;
  return table;  // the module stays loaded until Unload
}

}  // namespace kp::loader
