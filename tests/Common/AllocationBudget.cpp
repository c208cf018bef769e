// This test program's allocator: see AllocationBudget.h.
#include "tests/Common/AllocationBudget.h"

#include <cstdlib>
#include <new>

namespace kptest {

namespace {
thread_local int t_allocationBudget = -1;
}  // namespace

AllocationBudget::AllocationBudget(int n) { t_allocationBudget = n; }
AllocationBudget::~AllocationBudget() { t_allocationBudget = -1; }
bool AllocationBudget::Spent() { return t_allocationBudget < 0; }

}  // namespace kptest

// Kept out of line, so that the compiler pairs each release with this
// program's operator delete rather than with the free inside it.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (kptest::t_allocationBudget == 0) {
    kptest::t_allocationBudget = -1;
    throw std::bad_alloc();
  }
  if (kptest::t_allocationBudget > 0) --kptest::t_allocationBudget;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// GCC sees the malloc inside operator new and the free here as a mismatched
// pair; they are this program's own allocator and match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
// The other forms go through the one above, as the standard library's own do;
// a sanitizer's runtime would otherwise answer them from its allocator and
// pair them with the free above.
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
