#include "win32/Win32Instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <pthread.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "window/Window.h"
#include "window/WindowInternal.h"

namespace kp::platform {
namespace {

constexpr char kRequestMagic[4] = {'K', 'P', 'I', 'A'};
constexpr uint8_t kRequestVersion = 1;
constexpr uint8_t kHasClassName = 0x1;
constexpr uint8_t kHasWindowName = 0x2;
constexpr size_t kRequestHeaderSize = 10;
constexpr size_t kRequestLimit = kRequestHeaderSize + 2 * kInstanceRequestTextLimit;
// How long either side waits for the other's bytes.
constexpr int kExchangeTimeoutMs = 1000;

// FNV-1a, 64 bits: names the files of a mutex name.
uint64_t NameDigest(const char* name) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    hash ^= *p;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string InstanceFileBase(const char* name) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  char base[64];
  std::string folder;
  if (runtime && *runtime) {
    folder = runtime;
    snprintf(base, sizeof base, "/kp-instance-%016llx",
             static_cast<unsigned long long>(NameDigest(name)));
  } else {
    folder = "/tmp";
    snprintf(base, sizeof base, "/kp-instance-%u-%016llx", static_cast<unsigned>(getuid()),
             static_cast<unsigned long long>(NameDigest(name)));
  }
  return folder + base;
}

std::string SocketPath(const char* name) { return InstanceFileBase(name) + ".sock"; }

bool FillSocketAddress(const std::string& path, sockaddr_un* address) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Waits until fd is ready for the events; false on time-out or error.
bool WaitReady(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & events);
  }
}

bool SendAll(int fd, const void* data, size_t size, int timeoutMs = kExchangeTimeoutMs) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (!WaitReady(fd, POLLOUT, timeoutMs)) return false;
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly size bytes; false on end, error or time-out.
bool ReceiveAll(int fd, void* data, size_t size, int timeoutMs = kExchangeTimeoutMs) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    if (!WaitReady(fd, POLLIN, timeoutMs)) return false;
    ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The bytes of one request from a connection: the header, then what it
// announces; false when malformed or incomplete.
bool ReceiveRequest(int fd, InstanceActivationRequest* request) {
  uint8_t buffer[kRequestLimit];
  if (!ReceiveAll(fd, buffer, kRequestHeaderSize)) return false;
  const size_t classLength = ReadU16(buffer + 6);
  const size_t windowLength = ReadU16(buffer + 8);
  if (classLength > kInstanceRequestTextLimit || windowLength > kInstanceRequestTextLimit)
    return false;
  const size_t total = kRequestHeaderSize + classLength + windowLength;
  if (!ReceiveAll(fd, buffer + kRequestHeaderSize, total - kRequestHeaderSize)) return false;
  return ReadInstanceActivationRequest(buffer, total, request);
}

// Answers one connection: a peer of another user is dropped unanswered.
void ServeConnection(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) return;
  InstanceActivationRequest request;
  if (!ReceiveRequest(fd, &request)) return;
  HWND window = FindWindowA(request.hasClassName ? request.className.c_str() : nullptr,
                            request.hasWindowName ? request.windowName.c_str() : nullptr);
  // The window is brought forward on its own thread.
  const uint8_t answer =
      window && PostMessageA(window, kp::window::WM_KP_BRING_FORWARD, 0, 0) ? 1 : 0;
  SendAll(fd, &answer, 1);
}

// The descriptors of every claim this process holds. A forked child (a
// helper that runs without exec) closes its copies at once: the lock is the
// parent's alone, so that a child left behind by a killed program never keeps
// a new start out, and its copy of the listening socket answers nobody.
struct ClaimDescriptors {
  std::mutex mutex;
  std::set<int> fds;
};

ClaimDescriptors& Claims() {
  static ClaimDescriptors* claims = new ClaimDescriptors;  // survives exit-time forks
  return *claims;
}

void BeforeFork() { Claims().mutex.lock(); }
void AfterForkInParent() { Claims().mutex.unlock(); }
void AfterForkInChild() {
  ClaimDescriptors& claims = Claims();
  // Closing (never unlocking): the flock belongs to the open file, which the
  // parent still holds.
  for (int fd : claims.fds) close(fd);
  claims.fds.clear();
  claims.mutex.unlock();
}

void KeepFromChildren(int fd) {
  static std::once_flag registered;
  std::call_once(registered,
                 [] { pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); });
  std::lock_guard<std::mutex> lock(Claims().mutex);
  Claims().fds.insert(fd);
}

// Closes a descriptor that KeepFromChildren registered.
void CloseClaimDescriptor(int fd) {
  {
    std::lock_guard<std::mutex> lock(Claims().mutex);
    Claims().fds.erase(fd);
  }
  close(fd);
}

// The claim of a named mutex: the lock file, and while this handle holds
// the lock, the socket on which other processes ask for activation.
class NamedMutex : public KernelObject {
 public:
  NamedMutex() : KernelObject(HandleKind::Mutex) {}
  ~NamedMutex() override {
    if (m_listener >= 0) {
      const uint8_t stop = 1;
      if (write(m_wake[1], &stop, 1) < 0) {
        // The thread also ends when the pipe closes below.
      }
      if (m_thread.joinable()) m_thread.join();
      CloseClaimDescriptor(m_listener);
      unlink(m_socketPath.c_str());
    }
    if (m_wake[0] >= 0) close(m_wake[0]);
    if (m_wake[1] >= 0) close(m_wake[1]);
    if (m_lock >= 0) CloseClaimDescriptor(m_lock);  // releases the flock
  }

  // Opens and tries to lock the file; sets *held. False with the last error
  // set when the file cannot be opened.
  bool Claim(const char* name, bool* held) {
    const std::string lockPath = InstanceFileBase(name) + ".lock";
    m_lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock < 0) {
      SetLastErrorFromErrno();
      return false;
    }
    KeepFromChildren(m_lock);
    *held = flock(m_lock, LOCK_EX | LOCK_NB) == 0;
    if (*held) Listen(SocketPath(name));
    return true;
  }

 private:
  // Without a socket the instance still runs; it only cannot be raised.
  void Listen(const std::string& path) {
    sockaddr_un address;
    if (!FillSocketAddress(path, &address)) return;
    if (pipe2(m_wake, O_CLOEXEC) != 0) return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // A socket left by a holder that ended without closing: the lock is ours.
    unlink(path.c_str());
    const mode_t previous = umask(0077);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(previous);
    if (!bound || listen(fd, 4) != 0) {
      close(fd);
      return;
    }
    m_listener = fd;
    KeepFromChildren(fd);
    m_socketPath = path;
    m_thread = std::thread([this] { Serve(); });
  }

  void Serve() {
    for (;;) {
      pollfd p[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      int n = poll(p, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      if (!(p[0].revents & POLLIN)) continue;
      int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      ServeConnection(connection);
      close(connection);
    }
  }

  int m_lock = -1;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  std::string m_socketPath;
  std::thread m_thread;
};

}  // namespace

std::string InstanceLockPath(const char* mutexName) {
  return InstanceFileBase(mutexName) + ".lock";
}

std::vector<uint8_t> WriteInstanceActivationRequest(const InstanceActivationRequest& request) {
  std::vector<uint8_t> out(kRequestMagic, kRequestMagic + 4);
  const std::string className =
      request.hasClassName ? request.className.substr(0, kInstanceRequestTextLimit) : "";
  const std::string windowName =
      request.hasWindowName ? request.windowName.substr(0, kInstanceRequestTextLimit) : "";
  out.push_back(kRequestVersion);
  out.push_back(static_cast<uint8_t>((request.hasClassName ? kHasClassName : 0) |
                                     (request.hasWindowName ? kHasWindowName : 0)));
  for (size_t length : {className.size(), windowName.size()}) {
    out.push_back(static_cast<uint8_t>(length & 0xFF));
    out.push_back(static_cast<uint8_t>(length >> 8));
  }
  out.insert(out.end(), className.begin(), className.end());
  out.insert(out.end(), windowName.begin(), windowName.end());
  return out;
}

bool ReadInstanceActivationRequest(const void* data, size_t size, InstanceActivationRequest* out) {
  if (!data || !out || size < kRequestHeaderSize) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (memcmp(p, kRequestMagic, 4) != 0 || p[4] != kRequestVersion) return false;
  const uint8_t flags = p[5];
  if (flags & ~(kHasClassName | kHasWindowName)) return false;
  const size_t classLength = ReadU16(p + 6);
  const size_t windowLength = ReadU16(p + 8);
  if (classLength > kInstanceRequestTextLimit || windowLength > kInstanceRequestTextLimit)
    return false;
  // An absent text has no bytes.
  if ((!(flags & kHasClassName) && classLength) || (!(flags & kHasWindowName) && windowLength))
    return false;
  if (size != kRequestHeaderSize + classLength + windowLength) return false;
  const char* text = reinterpret_cast<const char*>(p + kRequestHeaderSize);
  if (memchr(text, 0, classLength + windowLength)) return false;
  InstanceActivationRequest request;
  request.hasClassName = (flags & kHasClassName) != 0;
  request.className.assign(text, classLength);
  request.hasWindowName = (flags & kHasWindowName) != 0;
  request.windowName.assign(text + classLength, windowLength);
  *out = std::move(request);
  return true;
}

bool ActivateInstanceWindow(const char* mutexName, const char* className, const char* windowName,
                            int timeoutMs) {
  if (!mutexName) return false;
  if (timeoutMs < 1) timeoutMs = 1;
  sockaddr_un address;
  if (!FillSocketAddress(SocketPath(mutexName), &address)) return false;
  InstanceActivationRequest request;
  request.hasClassName = className != nullptr;
  if (className) request.className = className;
  request.hasWindowName = windowName != nullptr;
  if (windowName) request.windowName = windowName;
  const std::vector<uint8_t> bytes = WriteInstanceActivationRequest(request);

  // Not blocking: a holder whose queue is full (one that no longer accepts)
  // refuses at once instead of holding the asker up.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  uint8_t answer = 0;
  const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                        SendAll(fd, bytes.data(), bytes.size(), timeoutMs) &&
                        ReceiveAll(fd, &answer, 1, timeoutMs);
  close(fd);
  return answered && answer == 1;
}

}  // namespace kp::platform

HANDLE CreateMutexA(void* /*security*/, BOOL /*initialOwner*/, LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto mutex = std::make_unique<kp::platform::NamedMutex>();
  bool held = false;
  if (!mutex->Claim(name, &held)) return nullptr;
  HANDLE handle = kp::platform::RegisterHandle(mutex.release());
  SetLastError(held ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}
