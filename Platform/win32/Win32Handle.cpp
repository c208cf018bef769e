#include "win32/Win32Handle.h"

#include <vector>

#include "win32/Win32Error.h"
#include "win32/Win32Sync.h"

namespace kp::platform {
namespace {

// The handle table: slots in chunks that are allocated on demand and never
// freed, so that a look-up can index them without a lock. A handle is
// (generation << 32) | ((index + 1) << 4): never null, never one of the
// pseudo handles (-1, -2), and the generation of the slot changes whenever
// the slot is freed, so a closed handle stays refused after its slot is
// reused.
constexpr uint32_t kChunkBits = 10;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kMaxChunks = 4096;
constexpr uint32_t kIndexShift = 4;
constexpr uint32_t kMaxGeneration = 0x7FFFFFFFu;

struct Slot {
  std::atomic<KernelObject*> object{nullptr};
  std::atomic<uint32_t> generation{1};
};

struct Table {
  std::atomic<Slot*> chunks[kMaxChunks] = {};
  std::mutex mutex;  // allocation and closing; look-ups take no lock
  std::vector<uint32_t> freeSlots;
  uint32_t used = 0;  // slots handed out so far (free or not)
};

Table& TheTable() {
  static Table* table = new Table;  // outlives static destructors
  return *table;
}

Slot* SlotAt(Table& t, uint32_t index) {
  if (index >= kChunkSize * kMaxChunks) return nullptr;
  Slot* chunk = t.chunks[index >> kChunkBits].load(std::memory_order_acquire);
  return chunk ? &chunk[index & (kChunkSize - 1)] : nullptr;
}

// The slot a handle names and its generation; null for values that are no handle.
Slot* Decode(HANDLE handle, uint32_t* generation) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  const uint32_t low = static_cast<uint32_t>(value);
  if ((low & ((1u << kIndexShift) - 1)) != 0 || low == 0) return nullptr;
  *generation = static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32);
  return SlotAt(TheTable(), (low >> kIndexShift) - 1);
}

HANDLE Encode(uint32_t index, uint32_t generation) {
  const uint64_t value =
      (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(index + 1) << kIndexShift);
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

}  // namespace

KernelObject* KernelObject::duplicate() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

HANDLE RegisterHandle(KernelObject* object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  uint32_t index;
  if (!t.freeSlots.empty()) {
    index = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    index = t.used;
    if ((index >> kChunkBits) >= kMaxChunks) {
      delete object;
      SetLastError(ERROR_TOO_MANY_OPEN_FILES);
      return nullptr;
    }
    if (!t.chunks[index >> kChunkBits].load(std::memory_order_relaxed))
      t.chunks[index >> kChunkBits].store(new Slot[kChunkSize], std::memory_order_release);
    ++t.used;
  }
  Slot* slot = SlotAt(t, index);
  const uint32_t generation = slot->generation.load(std::memory_order_relaxed);
  slot->object.store(object, std::memory_order_release);
  return Encode(index, generation);
}

KernelObject* ObjectFromHandle(HANDLE handle) {
  uint32_t generation = 0;
  if (Slot* slot = Decode(handle, &generation)) {
    KernelObject* object = slot->object.load(std::memory_order_acquire);
    if (object && slot->generation.load(std::memory_order_acquire) == generation) return object;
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

}  // namespace kp::platform

using namespace kp::platform;

BOOL CloseHandle(HANDLE handle) {
  uint32_t generation = 0;
  Slot* slot = Decode(handle, &generation);
  KernelObject* object = nullptr;
  if (slot) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (slot->generation.load(std::memory_order_relaxed) == generation)
      object = slot->object.exchange(nullptr, std::memory_order_acq_rel);
    if (object) {
      uint32_t next = generation + 1;
      if (next > kMaxGeneration) next = 1;
      slot->generation.store(next, std::memory_order_release);
      const uintptr_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
      t.freeSlots.push_back(static_cast<uint32_t>(low >> kIndexShift) - 1);
    }
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete object;
  return TRUE;
}
