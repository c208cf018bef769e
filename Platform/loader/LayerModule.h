// A module of the platform layer's own, beside libplatform.so, that the layer
// loads the first time it is needed: code with heavy libraries behind it
// (GTK for the dialogs, FFmpeg for movies, Assimp for X files) costs a
// program's start nothing until then. A module exports one function, which
// hands back its table of function pointers; a table starts with its size.
//
// Loading is tried once (from any thread); when it fails, one line with the
// loader's reason is logged and every later call gets null at once. A module
// whose user knows that nothing of it is left may be unloaded and is then
// loaded again on its next use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kp::loader {

// Under the address sanitizer a module, once loaded, stays mapped with the
// libraries it brought to the end of the process, though Unload still drops
// it from use and the next Load takes it up again: the leak check at exit
// names a library's frames only while it is mapped, and what a library
// unloaded earlier keeps (the movie module's, unloaded once no movie is
// open) would be reported unnamed, out of the suppressions' reach.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kModulesStayMapped = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kModulesStayMapped = true;
#else
inline constexpr bool kModulesStayMapped = false;
#endif
#else
inline constexpr bool kModulesStayMapped = false;
#endif

class LayerModule {
 public:
  // The module's table from its entry function (the address dlsym gives),
  // or null when the table is of another build.
  using TableOf = const void* (*)(void* entry);

  // fileName in the folder of libplatform.so; its entry function entryName;
  // unavailable starts the line logged when it cannot be loaded.
  constexpr LayerModule(const char* fileName, const char* entryName, const char* unavailable,
                        TableOf tableOf)
      : m_entryName(entryName),
        m_unavailable(unavailable),
        m_tableOf(tableOf),
        m_real(fileName),
        m_current(&m_real) {}
  LayerModule(const LayerModule&) = delete;
  LayerModule& operator=(const LayerModule&) = delete;

  // The table, loading the module on the first call; null when it cannot be
  // loaded.
  const void* Load();
  // The table when the module is loaded, without loading it.
  const void* Loaded() const { return m_current.load()->Loaded(); }
  // Unloads the module (its libraries with it, those the system lets go;
  // see kModulesStayMapped) so that the next Load loads it again. The caller
  // makes sure that nothing made by the module is left and that no other
  // thread loads or uses it meanwhile. False when it was not loaded.
  bool Unload() { return m_current.load()->Unload(); }

  // For tests: the module is looked for under a file name that does not
  // exist (<name>.missing.so), as if it were missing, until UseRealFile; the
  // real module, when loaded, stays loaded but unused.
  void UseMissingFile();
  void UseRealFile();

 private:
  // One attempt at loading one file.
  class Attempt {
   public:
    constexpr explicit Attempt(const char* fileName) : m_fileName(fileName) {}
    explicit Attempt(const std::string& fileName);
    const void* Loaded() const { return m_table.load(std::memory_order_acquire); }
    const void* Load(const LayerModule& module);
    bool Unload();
    const char* FileName() const { return m_fileName; }

   private:
    const void* Open(const LayerModule& module, std::string* error, void** handle) const;

    std::unique_ptr<char[]> m_ownName;  // a file name made up at run time
    const char* m_fileName;
    std::mutex m_mutex;
    bool m_tried = false;
    void* m_handle = nullptr;
    std::atomic<const void*> m_table{nullptr};
  };

  const char* m_entryName;
  const char* m_unavailable;
  TableOf m_tableOf;
  Attempt m_real;
  std::atomic<Attempt*> m_current;
};

// The TableOf of a module whose entry is `const Table* entry()` and whose
// table starts with `uint32_t size` (sizeof(Table) of the module's build).
template <class Table>
const void* TableOf(void* entry) {
  const Table* table = reinterpret_cast<const Table* (*)()>(entry)();
  return table && table->size == sizeof(Table) ? table : nullptr;
}

}  // namespace kp::loader
