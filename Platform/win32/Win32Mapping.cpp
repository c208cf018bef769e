/*
 * Provides file mappings on top of mmap. CreateFileMappingA settles the size, growing the file
 * when needed, and registers an object that MapViewOfFile later checks each requested range and
 * access against. Unmapping is given only a base address while munmap also needs a length, so a
 * process-wide table under a mutex remembers the length of each view. A view does not refer back
 * to its mapping object, so the two may be released in either order.
 */
#include "win32/Win32Mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

using namespace kp::platform;

namespace {

constexpr uint64_t kAllocationGranularity = 65536;

// A mapping owns a descriptor of the file of its own, so the file's handle
// may be closed before it; its views hold their pages themselves.
class MappingObject : public KernelObject {
 public:
  // Takes over fd: the destructor closes it when CloseHandle deletes the object.
  MappingObject(int fd, uint64_t size, bool writable)
      : KernelObject(HandleKind::Mapping), m_fd(fd), m_size(size), m_writable(writable) {}
  ~MappingObject() override { close(m_fd); }

  int fd() const { return m_fd; }
  uint64_t size() const { return m_size; }
  bool writable() const { return m_writable; }

 private:
  int m_fd;
  uint64_t m_size;
  bool m_writable;
};

// The views mapped and not yet unmapped: base address -> length.
struct Views {
  std::mutex mutex;
  std::map<const void*, size_t> lengths;
};

Views& TheViews() {
  static Views* views = new Views;  // outlives static destructors
  return *views;
}

uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// Sets the last error and returns in one statement. Callers returning a null pointer name T, since
// nullptr alone would deduce its own type.
template <class T>
T Fail(DWORD code, T result) {
  SetLastError(code);
  return result;
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
  if (protect != PAGE_READONLY && protect != PAGE_READWRITE)
    return Fail<HANDLE>(protect == 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED, nullptr);
  if ((name && *name) || file == INVALID_HANDLE_VALUE)
    return Fail<HANDLE>(ERROR_NOT_SUPPORTED, nullptr);
  const bool writable = protect == PAGE_READWRITE;
  const int fd = ReopenFileDescriptor(file, writable);
  if (fd < 0) return nullptr;
  struct stat st;
  DWORD code = ERROR_SUCCESS;
  uint64_t size = Join(maximumSizeHigh, maximumSizeLow);
  if (fstat(fd, &st) != 0) {
    code = Win32ErrorFromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    code = ERROR_NOT_SUPPORTED;
  } else if (size == 0) {
    // A maximum of zero means the file's current length. An empty file is refused, as there would
    // be nothing to map.
    size = static_cast<uint64_t>(st.st_size);
    if (size == 0) code = ERROR_FILE_INVALID;
  } else if (size > static_cast<uint64_t>(st.st_size)) {
    // Only a read-write mapping may grow its file to the size asked for.
    if (!writable || size > static_cast<uint64_t>(INT64_MAX))
      code = ERROR_NOT_ENOUGH_MEMORY;
    else if (ftruncate(fd, static_cast<off_t>(size)) != 0)
      code = Win32ErrorFromErrno(errno);
  }
  // Failures meet here so that the descriptor is closed once; code was taken from errno before
  // close could change it.
  if (code != ERROR_SUCCESS) {
    close(fd);
    return Fail<HANDLE>(code, nullptr);
  }
  // When the handle table is full, RegisterHandle deletes the object, which closes fd too, so a
  // null result needs no clean-up here.
  HANDLE mapping = RegisterHandle(new MappingObject(fd, size, writable));  // owns fd
  if (mapping) SetLastError(ERROR_SUCCESS);
  return mapping;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytes) {
  auto* m = HandleAs<MappingObject>(mapping, HandleKind::Mapping);
  if (!m) return nullptr;
  if (desiredAccess == 0) return Fail<LPVOID>(ERROR_INVALID_PARAMETER, nullptr);
  if (desiredAccess & ~(FILE_MAP_READ | FILE_MAP_WRITE))
    return Fail<LPVOID>(ERROR_NOT_SUPPORTED, nullptr);
  const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
  if (write && !m->writable()) return Fail<LPVOID>(ERROR_ACCESS_DENIED, nullptr);
  const uint64_t offset = Join(offsetHigh, offsetLow);
  if (offset % kAllocationGranularity != 0) return Fail<LPVOID>(ERROR_MAPPED_ALIGNMENT, nullptr);
  // The first test keeps the subtraction from wrapping, and comparing with the remainder avoids an
  // overflow in offset + bytes. For a size of 100000 and offset 65536, at most 34464 bytes can be
  // asked for.
  if (offset >= m->size() || bytes > m->size() - offset)
    return Fail<LPVOID>(ERROR_ACCESS_DENIED, nullptr);
  // Zero bytes asks for everything from the offset to the end of the mapping.
  const uint64_t length = bytes ? bytes : m->size() - offset;
  if (length > SIZE_MAX) return Fail<LPVOID>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  // A view is readable even when only FILE_MAP_WRITE is asked for. MAP_SHARED carries writes
  // through to the file and to other views of it.
  void* base = mmap(nullptr, static_cast<size_t>(length), PROT_READ | (write ? PROT_WRITE : 0),
                    MAP_SHARED, m->fd(), static_cast<off_t>(offset));
  if (base == MAP_FAILED) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  Views& views = TheViews();
  std::lock_guard<std::mutex> lock(views.mutex);
  views.lengths[base] = static_cast<size_t>(length);
  return base;
}

BOOL UnmapViewOfFile(LPCVOID base) {
  size_t length = 0;
  {
    Views& views = TheViews();
    std::lock_guard<std::mutex> lock(views.mutex);
    auto it = views.lengths.find(base);
    // The base must be exactly what MapViewOfFile returned; an address inside a view, or one
    // already unmapped, is refused.
    if (it == views.lengths.end()) return Fail<BOOL>(ERROR_INVALID_ADDRESS, FALSE);
    length = it->second;
    // The entry goes before the pages do. In the reverse order another thread could be given the
    // freed address, and this erase would then drop the entry of its new view.
    views.lengths.erase(it);
  }
  // The address stays taken until munmap, so no new view can be registered
  // at it in between.
  munmap(const_cast<void*>(base), length);
  return TRUE;
}
