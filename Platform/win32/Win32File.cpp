#include "win32/Win32File.h"
#include "win32/Win32FileFlush.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "autoplay/ReadRecord.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Module.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Text.h"

using namespace kp::platform;

// --- Paths ----------------------------------------------------------------------

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0;
}

// The entry of folder whose name equals name without regard to ASCII case;
// the smallest such name when several match, empty when none does. The
// folder's entries are read in large blocks straight from its descriptor,
// opened here unless the caller opened it already (opened, closed here).
int OpenFolder(const std::string& folder) {
  return open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string FindNoCase(const std::string& folder, const std::string& name, int opened = -1) {
  const int fd = opened >= 0 ? opened : OpenFolder(folder);
  if (fd < 0) return {};
  alignas(8) char block[16384];
  std::string best;
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, block, sizeof block);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      at += entry->d_reclen;
      if (kp::text::CompareNoCaseAscii(entry->d_name, name.c_str()) != 0) continue;
      if (best.empty() || strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
    }
  }
  close(fd);
  return best;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// What resolving a path learnt of it on the way, so that the call that
// resolved it need not ask the file system again.
struct PathFacts {
  bool statted = false;  // st holds the lstat of the resolved path
  struct stat st {};
  bool missing = false;        // the resolved path does not exist (ENOENT)
  bool folderMissing = false;  // with missing: nor does its folder
};

// Replaces every component that does not exist as written by the entry of
// its folder that matches without regard to ASCII case. The leading
// components that exist as written stay as they are: the walk starts after
// the deepest of them, found from the end (a path exists only when each of
// its folders does). facts, when given, gets what was learnt of the result.
std::string ResolveCase(const std::string& path, PathFacts* facts = nullptr) {
  if (path.empty()) return path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (facts != nullptr) {
      facts->statted = true;
      facts->st = st;
    }
    return path;
  }
  // Written with a slash at its end, the path may fail where its last
  // component alone does not (a file): that component is asked about again.
  int failure = path.back() == '/' ? 0 : errno;
  std::vector<std::string> components;
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  const std::string root = path[0] == '/' ? "/" : "";
  auto prefix = [&](size_t count) {
    std::string joined = root;
    for (size_t i = 0; i < count; ++i) joined = Join(joined, components[i]);
    return joined;
  };
  // The number of leading components that exist as written; failure holds
  // the error of the one after them (0: not asked yet). The folder of the
  // last component, the one to search most often, is asked by opening it
  // for the search (a file there is told apart from a missing one by lstat).
  size_t known = components.empty() ? 0 : components.size() - 1;
  int folder = -1;
  if (known > 0) {
    folder = OpenFolder(prefix(known));
    if (folder < 0 && errno != ENOTDIR && errno != ENOENT) folder = -2;  // unreadable: exists?
  }
  if (known > 0 && folder < 0) {
    const bool exists =
        (folder == -2 || errno == ENOTDIR) && lstat(prefix(known).c_str(), &st) == 0;
    folder = -1;
    if (!exists) {
      failure = errno;
      --known;
      while (known > 0) {
        if (lstat(prefix(known).c_str(), &st) == 0) break;
        failure = errno;
        --known;
      }
    }
  }
  std::string done = prefix(known);
  bool missing = false;
  for (size_t i = known; i < components.size(); ++i) {
    const std::string& component = components[i];
    const bool last = i + 1 == components.size();
    std::string candidate = Join(done, component);
    if (!missing && component != "." && component != "..") {
      int error = 0;
      if (i != known || failure == 0) {
        error = lstat(candidate.c_str(), &st) == 0 ? 0 : errno;
      } else {
        error = failure;
      }
      if (error == 0) {
        if (last && facts != nullptr) {
          facts->statted = true;
          facts->st = st;
        }
      } else {
        // The folder opened above is the one of the first component walked.
        std::string found =
            FindNoCase(done, component, i == known ? std::exchange(folder, -1) : -1);
        if (found.empty()) {
          missing = true;
          if (last && facts != nullptr) facts->missing = error == ENOENT;
        } else {
          candidate = Join(done, found);
        }
      }
    } else if (last && missing && facts != nullptr && component != "." && component != "..") {
      facts->missing = true;
      facts->folderMissing = true;
    }
    done = candidate;
  }
  if (folder >= 0) close(folder);  // not searched after all
  if (path.back() == '/') {
    if (facts != nullptr) *facts = PathFacts();  // learnt without the slash
    if (!done.empty() && done.back() != '/') done += '/';
  }
  return done;
}

// Engine path -> host path as written (UTF-8, slashes); false with the last
// error set.
bool ToHostPathAsWritten(const char* enginePath, std::string& host) {
  if (!enginePath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (((enginePath[0] | 0x20) >= 'a' && (enginePath[0] | 0x20) <= 'z') && enginePath[1] == ':') {
    SetLastError(ERROR_INVALID_NAME);  // drive letters have no meaning here
    return false;
  }
  if (!kp::text::ConvertCp932ToUtf8(enginePath, host, true)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // After conversion a backslash can only be a separator, never a trail byte.
  std::replace(host.begin(), host.end(), '\\', '/');
  return true;
}

// Engine path -> resolved host path; false with the last error set. facts,
// when given, gets what the resolution learnt of the path.
bool ToHostPath(const char* enginePath, std::string& host, PathFacts* facts = nullptr) {
  std::string written;
  if (!ToHostPathAsWritten(enginePath, written)) return false;
  host = ResolveCase(written, facts);
  return true;
}

// Host path -> engine path; false when the name has no CP932 form.
bool ToEnginePath(const std::string& host, std::string& engine) {
  if (!kp::text::ConvertUtf8ToCp932(host, engine, true)) return false;
  for (char* p = engine.data(); *p; p = CharNextA(p))
    if (*p == '/') *p = '\\';
  return true;
}

bool CopyOut(const std::string& text, char* out, size_t outSize) {
  if (!out || text.size() >= outSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

std::string ParentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Sets the last error for a failed call on hostPath: a missing file whose
// folder is missing too is "path not found", as the engine expects.
void SetPathError(int err, const std::string& hostPath) {
  DWORD code = Win32ErrorFromErrno(err);
  if (err == ENOENT && !Exists(ParentOf(hostPath))) code = ERROR_PATH_NOT_FOUND;
  SetLastError(code);
}

// A file replaced by a move keeps its storage until its last reference goes;
// giving that storage back (and, where the file system is mounted to discard,
// telling the disk) is most of what the replacing rename costs. The mover
// holds the old file across the rename and hands it here: a thread of its own
// drops it, so the caller's move (a save waiting to be durable) does not wait
// for the freeing. The object and its thread live to the end of the process;
// what is still held at exit the system lets go.
class ReplacedFileRelease {
 public:
  // Made, with its thread, by the first move that hands a file over.
  static ReplacedFileRelease& Get() {
    static auto* release = new ReplacedFileRelease;
    return *release;
  }

  // Takes the descriptor; closed at once when no thread could be had.
  void Hand(int fd) {
    if (!running_) {
      close(fd);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_.push_back(fd);
    }
    wake_.notify_one();
  }

 private:
  ReplacedFileRelease() {
    try {
      std::thread(&ReplacedFileRelease::Run, this).detach();
      running_ = true;
    } catch (const std::system_error&) {
    }
  }

  void Run() {
    std::vector<int> closing;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !held_.empty(); });
      closing.swap(held_);
      lock.unlock();
      for (int fd : closing) close(fd);
      closing.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> held_;
  bool running_ = false;  // set once, before any Hand
};

// A reference to the regular file a rename is about to replace, when the
// rename would free its storage (its only name, some data); -1 otherwise.
int HoldReplacedFile(const std::string& target, const PathFacts& facts) {
  struct stat st;
  if (facts.statted)
    st = facts.st;
  else if (lstat(target.c_str(), &st) != 0)
    return -1;
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_blocks == 0) return -1;
  return open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

namespace kp::platform {

bool HostPathFromEnginePath(const char* enginePath, char* out, size_t outSize) {
  std::string host;
  if (!ToHostPath(enginePath, host) || !CopyOut(host, out, outSize)) return false;
  // The sound streams and the movies open their files by the host path: an
  // existing file's path handed out is counted as read.
  struct stat st;
  if (kp::autoplay::ReadRecordActive() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    kp::autoplay::RecordRead(host, nullptr);
  return true;
}

bool EnginePathFromHostPath(const char* hostPath, char* out, size_t outSize) {
  std::string engine;
  if (!hostPath || !ToEnginePath(hostPath, engine)) {
    SetLastError(hostPath ? ERROR_NO_UNICODE_TRANSLATION : ERROR_INVALID_PARAMETER);
    return false;
  }
  return CopyOut(engine, out, outSize);
}

}  // namespace kp::platform

// --- Sharing --------------------------------------------------------------------

namespace {

// One CreateFileA call: the descriptor, the access it was granted and the
// sharing it allows. Duplicated handles share it, and with it the file
// position (kept here, so that reads and writes are positional calls); the
// last handle to close ends it.
struct OpenFile {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  DWORD access = 0;
  DWORD share = 0;
  // Regular files are read and written at the position kept here; other
  // files (pipes, devices) use the descriptor's own position.
  bool positional = false;
  // The size, while nothing may change it: no handle of this open writes,
  // none may be opened for writing (no write sharing) and the lock keeps
  // other processes to that. -1 when the size must be asked for.
  int64_t fixedSize = -1;
  std::mutex positionLock;
  int64_t position = 0;
  bool registered = false;  // listed in the share table
  ~OpenFile();
};

// Every open of one file in this process, and the advisory lock that stands for
// them towards other processes (held on the descriptor of one of the opens).
struct ShareEntry {
  std::vector<OpenFile*> opens;
  OpenFile* lockHolder = nullptr;
  int lockMode = 0;  // 0, LOCK_SH or LOCK_EX
};

struct ShareTable {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, ShareEntry> entries;
};

// Never destroyed: handles may still be closed while the program ends.
ShareTable& Shares() {
  static ShareTable* table = new ShareTable;
  return *table;
}

int LockModeFor(DWORD access, DWORD share);
int LockRank(int mode) { return mode == LOCK_EX ? 2 : mode == LOCK_SH ? 1 : 0; }

OpenFile::~OpenFile() {
  if (registered) {
    ShareTable& shares = Shares();
    std::lock_guard<std::mutex> lock(shares.mutex);
    auto it = shares.entries.find({dev, ino});
    if (it != shares.entries.end()) {
      ShareEntry& entry = it->second;
      entry.opens.erase(std::remove(entry.opens.begin(), entry.opens.end(), this),
                        entry.opens.end());
      if (entry.opens.empty()) {
        shares.entries.erase(it);  // the lock ends with the descriptor
      } else if (entry.lockHolder == this) {
        // The lock moves to another open, at the level the others still need.
        flock(fd, LOCK_UN);
        int mode = 0;
        for (const OpenFile* other : entry.opens)
          if (LockRank(LockModeFor(other->access, other->share)) > LockRank(mode))
            mode = LockModeFor(other->access, other->share);
        entry.lockHolder = nullptr;
        entry.lockMode = 0;
        if (mode != 0 && flock(entry.opens.front()->fd, mode | LOCK_NB) == 0) {
          entry.lockHolder = entry.opens.front();
          entry.lockMode = mode;
        }
      }
    }
  }
  if (fd >= 0) close(fd);
}

bool Conflicts(const OpenFile& held, DWORD access, DWORD share) {
  return ((access & GENERIC_READ) && !(held.share & FILE_SHARE_READ)) ||
         ((access & GENERIC_WRITE) && !(held.share & FILE_SHARE_WRITE)) ||
         ((held.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
         ((held.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE));
}

// The advisory lock that keeps other processes to the sharing asked for.
int LockModeFor(DWORD access, DWORD share) {
  if (!(share & FILE_SHARE_READ) || ((access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)))
    return LOCK_EX;
  return (share & FILE_SHARE_WRITE) ? 0 : LOCK_SH;
}

// Raises the process's lock on the file; false when another process holds a
// conflicting one. *locked tells whether the file now carries a lock at that
// level (false also on file systems without locks).
bool RaiseLock(ShareEntry& entry, OpenFile& open, int mode, bool* locked) {
  *locked = LockRank(mode) <= LockRank(entry.lockMode);
  if (*locked) return true;
  OpenFile& holder = entry.lockHolder ? *entry.lockHolder : open;
  if (flock(holder.fd, mode | LOCK_NB) == 0) {
    entry.lockHolder = &holder;
    entry.lockMode = mode;
    *locked = true;
    return true;
  }
  if (errno != EWOULDBLOCK) return true;  // no locks on this file system: sharing stays in-process
  if (entry.lockMode)
    flock(holder.fd, entry.lockMode | LOCK_NB);  // a failed upgrade may drop the old lock
  return false;
}

// Registers an open of fd (which it then owns); null with ERROR_SHARING_VIOLATION
// when the sharing conflicts (fd is then closed).
std::shared_ptr<OpenFile> RegisterOpen(int fd, const struct stat& st, DWORD access, DWORD share) {
  auto open = std::make_shared<OpenFile>();
  open->fd = fd;
  open->dev = st.st_dev;
  open->ino = st.st_ino;
  open->access = access;
  open->share = share;
  open->positional = S_ISREG(st.st_mode);
  ShareTable& shares = Shares();
  std::lock_guard<std::mutex> lock(shares.mutex);
  ShareEntry& entry = shares.entries[{st.st_dev, st.st_ino}];
  bool conflict = std::any_of(entry.opens.begin(), entry.opens.end(), [&](const OpenFile* held) {
    return Conflicts(*held, access, share);
  });
  bool locked = false;
  if (conflict || !RaiseLock(entry, *open, LockModeFor(access, share), &locked)) {
    if (entry.opens.empty()) shares.entries.erase({st.st_dev, st.st_ino});
    SetLastError(ERROR_SHARING_VIOLATION);
    return nullptr;
  }
  // Nothing can change the size of a regular file opened only for reading
  // without write sharing, once other processes are kept out by the lock.
  if (open->positional && access == GENERIC_READ && !(share & FILE_SHARE_WRITE) && locked)
    open->fixedSize = st.st_size;
  entry.opens.push_back(open.get());
  open->registered = true;
  return open;
}

// False with ERROR_SHARING_VIOLATION when an open handle of the file st
// describes does not allow deleting or renaming it.
bool DeleteAllowed(const struct stat& st) {
  ShareTable& shares = Shares();
  std::lock_guard<std::mutex> lock(shares.mutex);
  auto it = shares.entries.find({st.st_dev, st.st_ino});
  if (it == shares.entries.end()) return true;
  for (const OpenFile* held : it->second.opens) {
    if (!(held->share & FILE_SHARE_DELETE)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
  }
  return true;
}

// The same for the file at hostPath (a symbolic link stands for the file it
// leads to, as opening it does).
bool DeleteAllowed(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) != 0 || DeleteAllowed(st);
}

// The same again when the path's lstat is known: asked again only for a link.
bool DeleteAllowed(const std::string& hostPath, const struct stat& known) {
  return S_ISLNK(known.st_mode) ? DeleteAllowed(hostPath) : DeleteAllowed(known);
}

class FileObject : public KernelObject {
 public:
  explicit FileObject(std::shared_ptr<OpenFile> open, int64_t readEnd = -1)
      : KernelObject(HandleKind::File), m_open(std::move(open)), m_readEnd(readEnd) {}

  // The duplicate shares the open, hence the descriptor and the position, and
  // keeps the handle's read end.
  KernelObject* duplicate() override { return new FileObject(m_open, m_readEnd); }

  int fd() const { return m_open->fd; }
  OpenFile& open() { return *m_open; }
  bool canRead() const { return m_open->access & GENERIC_READ; }
  bool canWrite() const { return m_open->access & GENERIC_WRITE; }
  // The byte position at which reads through this handle stop; -1: none.
  int64_t readEnd() const { return m_readEnd; }
  void setReadEnd(int64_t end) { m_readEnd = end; }

 private:
  std::shared_ptr<OpenFile> m_open;
  int64_t m_readEnd;
};

FileObject* FileFromHandle(HANDLE file) { return HandleAs<FileObject>(file, HandleKind::File); }

}  // namespace

// --- Opening --------------------------------------------------------------------

namespace {

// Opens hostPath by the creation rule; reports whether the file existed
// before. absent: the path was just found missing, so a creating open tries
// to create the file first.
int OpenByCreation(const std::string& hostPath, int flags, DWORD creation, bool& existed,
                   bool absent = false) {
  existed = true;
  if (creation == CREATE_NEW) {
    existed = false;
    return open(hostPath.c_str(), flags | O_CREAT | O_EXCL, 0666);
  }
  if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING)
    return open(hostPath.c_str(), flags);
  if (absent) {
    const int fd = open(hostPath.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) {
      existed = false;
      return fd;
    }
  }
  for (;;) {  // CREATE_ALWAYS, OPEN_ALWAYS
    int fd = open(hostPath.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(hostPath.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) {
      existed = false;
      return fd;
    }
  }
}

bool ValidOpenArguments(DWORD access, DWORD creation) {
  if (!(access & (GENERIC_READ | GENERIC_WRITE))) return false;
  if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING) return false;
  return creation != TRUNCATE_EXISTING || (access & GENERIC_WRITE);
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, void*, DWORD creation, DWORD,
                   HANDLE) {
  if (!ValidOpenArguments(access, creation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Opening an existing file tries the path as written first and looks for
  // other cases only when that fails; an open that may create a file must
  // find an existing one in another case first.
  const bool mustExist = creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING;
  std::string host;
  PathFacts facts;
  if (!(mustExist ? ToHostPathAsWritten(path, host) : ToHostPath(path, host, &facts)))
    return INVALID_HANDLE_VALUE;
  int flags = O_CLOEXEC | ((access & GENERIC_READ) && (access & GENERIC_WRITE) ? O_RDWR
                           : (access & GENERIC_WRITE)                          ? O_WRONLY
                                                                               : O_RDONLY);
  bool existed = false;
  int fd = OpenByCreation(host, flags, creation, existed, facts.missing && !facts.folderMissing);
  if (fd < 0 && mustExist && (errno == ENOENT || errno == ENOTDIR)) {
    const int firstError = errno;
    std::string resolved = ResolveCase(host);
    if (resolved != host) {
      host = std::move(resolved);
      fd = OpenByCreation(host, flags, creation, existed);
    } else {
      errno = firstError;
    }
  }
  if (fd < 0) {
    SetPathError(errno, host);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  std::shared_ptr<OpenFile> open = RegisterOpen(fd, st, access, shareMode);  // owns fd from here
  if (!open) return INVALID_HANDLE_VALUE;
  // Truncate only once the sharing check has passed, so a refused open loses nothing.
  bool truncate = existed && (creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING);
  if (truncate && ftruncate(fd, 0) != 0) {
    DWORD code = SetLastErrorFromErrno();
    open.reset();
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = RegisterHandle(new FileObject(std::move(open)));
  if (!handle) return INVALID_HANDLE_VALUE;
  if (!(access & GENERIC_WRITE)) kp::autoplay::RecordRead(host, nullptr);
  bool reportExisting = existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE ReOpenFile(HANDLE original, DWORD access, DWORD shareMode, DWORD) {
  FileObject* f = FileFromHandle(original);
  if (!f) return INVALID_HANDLE_VALUE;
  const OpenFile& from = f->open();
  if (access == 0 || (access & ~(GENERIC_READ | GENERIC_WRITE)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if ((access & ~from.access) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // A descriptor of its own, so the new open lives on when the original closes.
  const int fd = fcntl(from.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  if (from.fixedSize >= 0) {
    // The size cannot have changed since the original was opened.
    st.st_dev = from.dev;
    st.st_ino = from.ino;
    st.st_mode = S_IFREG;
    st.st_size = from.fixedSize;
  } else if (fstat(fd, &st) != 0) {
    const DWORD code = SetLastErrorFromErrno();
    close(fd);
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  }
  std::shared_ptr<OpenFile> open = RegisterOpen(fd, st, access, shareMode);  // owns fd from here
  if (!open) return INVALID_HANDLE_VALUE;
  // A new open of a bounded handle reaches no further than the handle did.
  HANDLE handle = RegisterHandle(new FileObject(std::move(open), f->readEnd()));
  if (!handle) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL SetFileReadEnd(HANDLE file, ULONGLONG end) {
  FileObject* f = FileFromHandle(file);
  if (!f) return FALSE;
  if (end > static_cast<ULONGLONG>(INT64_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  f->setReadEnd(static_cast<int64_t>(end));
  return TRUE;
}

// --- Reading and writing --------------------------------------------------------

namespace {

// Reads or writes up to count bytes at the handle's position and moves the
// position past them. A regular file is read and written with positional calls
// at the position its open keeps (shared by duplicated handles); other files
// use their descriptor's own position. A read through a bounded handle stops
// at its read end, as at the end of the file. Returns the bytes done; false
// with the last error set when the system failed (done then says how far it
// got).
template <bool Write>
bool Transfer(FileObject* f, std::conditional_t<Write, const char*, char*> data, DWORD count,
              DWORD& done) {
  OpenFile& open = f->open();
  done = 0;
  std::unique_lock<std::mutex> lock(open.positionLock, std::defer_lock);
  if (open.positional) lock.lock();
  if (!Write && open.positional && f->readEnd() >= 0) {
    const int64_t left = f->readEnd() > open.position ? f->readEnd() - open.position : 0;
    if (static_cast<int64_t>(count) > left) count = static_cast<DWORD>(left);
  }
  while (done < count) {
    ssize_t n;
    if (open.positional) {
      n = Write ? pwrite(open.fd, data + done, count - done, open.position)
                : pread(open.fd, const_cast<char*>(data) + done, count - done, open.position);
    } else {
      n = Write ? write(open.fd, data + done, count - done)
                : read(open.fd, const_cast<char*>(data) + done, count - done);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (Write && n == 0)) {
      if (n == 0) errno = ENOSPC;
      SetLastErrorFromErrno();
      return false;
    }
    if (n == 0) break;  // end of file
    done += static_cast<DWORD>(n);
    if (open.positional) open.position += n;
  }
  return true;
}

}  // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
  if (read) *read = 0;
  FileObject* f = FileFromHandle(file);
  if (!f) return FALSE;
  if (!f->canRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!buffer && toRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  const bool ok = Transfer<false>(f, static_cast<char*>(buffer), toRead, done);
  if (read) *read = done;
  return ok ? TRUE : FALSE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
  if (written) *written = 0;
  FileObject* f = FileFromHandle(file);
  if (!f) return FALSE;
  if (!f->canWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!buffer && toWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  const bool ok = Transfer<true>(f, static_cast<const char*>(buffer), toWrite, done);
  if (written) *written = done;
  return ok ? TRUE : FALSE;
}

BOOL FlushFileBuffers(HANDLE file) {
  FileObject* f = FileFromHandle(file);
  if (!f) return FALSE;
  if (fsync(f->fd()) != 0 && errno != EINVAL) {  // EINVAL: the file cannot be synced (pipes)
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL BeginFlushFileBuffers(HANDLE file) {
  FileObject* f = FileFromHandle(file);
  if (!f) return FALSE;
#if defined(__linux__)
  // Only a hint: where the system cannot start the write-out early, the
  // flush that follows does all of it.
  if (sync_file_range(f->fd(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != EINVAL &&
      errno != ESPIPE && errno != ENOSYS) {
    SetLastErrorFromErrno();
    return FALSE;
  }
#endif
  return TRUE;
}

// --- Positions and sizes --------------------------------------------------------

namespace {

// The size of the file as the handle sees it: a bounded handle's file ends at
// its read end.
bool FileSize(FileObject* f, int64_t& size) {
  if (f->open().fixedSize >= 0) {
    size = f->open().fixedSize;
  } else {
    struct stat st;
    if (fstat(f->fd(), &st) != 0) {
      SetLastErrorFromErrno();
      return false;
    }
    size = st.st_size;
  }
  if (f->readEnd() >= 0 && f->readEnd() < size) size = f->readEnd();
  return true;
}

// The position of a handle; false with the last error set.
bool CurrentPosition(FileObject* f, int64_t& position) {
  OpenFile& open = f->open();
  if (open.positional) {
    std::lock_guard<std::mutex> lock(open.positionLock);
    position = open.position;
    return true;
  }
  position = lseek(open.fd, 0, SEEK_CUR);
  if (position < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

// Moves the position; false with the last error set (the position is then
// unchanged). With `limit32` a result beyond 32 bits is refused.
bool Seek(FileObject* f, int64_t distance, DWORD method, int64_t& position, bool limit32 = false) {
  OpenFile& open = f->open();
  std::unique_lock<std::mutex> lock(open.positionLock, std::defer_lock);
  if (open.positional) lock.lock();
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    base = open.positional ? open.position : lseek(open.fd, 0, SEEK_CUR);
    if (base < 0) {
      SetLastErrorFromErrno();
      return false;
    }
  } else if (method == FILE_END) {
    if (!FileSize(f, base)) return false;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (__builtin_add_overflow(base, distance, &position) ||
      (limit32 && position > static_cast<int64_t>(UINT32_MAX))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (position < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  if (open.positional) {
    open.position = position;
  } else if (lseek(open.fd, position, SEEK_SET) < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace

BOOL SetEndOfFile(HANDLE file) {
  FileObject* f = FileFromHandle(file);
  if (!f) return FALSE;
  if (!f->canWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  int64_t position = 0;
  if (!CurrentPosition(f, position)) return FALSE;
  if (ftruncate(f->fd(), position) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  FileObject* f = FileFromHandle(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  int64_t move = distanceHigh
                     ? static_cast<int64_t>(
                           (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                           static_cast<uint32_t>(distance))
                     : distance;
  int64_t position = 0;
  // Without a high part the result must fit in 32 bits.
  if (!Seek(f, move, method, position, !distanceHigh && method != FILE_BEGIN))
    return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(position >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD method) {
  FileObject* f = FileFromHandle(file);
  if (!f) return FALSE;
  int64_t position = 0;
  if (method == FILE_CURRENT && distance.QuadPart == 0) {
    // Asking for the position moves nothing.
    if (!CurrentPosition(f, position)) return FALSE;
  } else if (!Seek(f, distance.QuadPart, method, position)) {
    return FALSE;
  }
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  FileObject* f = FileFromHandle(file);
  int64_t size = 0;
  if (!f || !FileSize(f, size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  FileObject* f = FileFromHandle(file);
  int64_t value = 0;
  if (!f || !FileSize(f, value)) return FALSE;
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size->QuadPart = value;
  return TRUE;
}

int kp::platform::ReopenFileDescriptor(HANDLE file, bool write) {
  FileObject* f = FileFromHandle(file);
  if (!f) return -1;
  if (!f->canRead() || (write && !f->canWrite())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  // Opened again through the process's descriptor link, so that the new open
  // carries none of the handle's locks; without the link the descriptor is
  // duplicated (it then shares the open and its lock).
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", f->fd());
  int fd = open(link, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) fd = fcntl(f->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) SetLastErrorFromErrno();
  return fd;
}

// --- Files and folders by name --------------------------------------------------

namespace {

// A symbolic link (link true) is a reparse point, with the attributes of what
// it leads to.
DWORD AttributesOf(const std::string& hostPath, const struct stat& st, bool link = false) {
  const DWORD reparse = link ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | reparse;
  bool writable =
      (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) && access(hostPath.c_str(), W_OK) == 0;
  return reparse |
         (writable ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
}

// stat of an existing path; false with the last error set.
bool StatPath(const std::string& hostPath, struct stat& st) {
  if (stat(hostPath.c_str(), &st) == 0) return true;
  SetPathError(errno, hostPath);
  return false;
}

bool CopyFileContents(HANDLE from, HANDLE to) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      return false;
    if (got == 0) return true;
    if (!WriteFile(to, buffer.data(), got, &put, nullptr)) return false;
  }
}

}  // namespace

BOOL DeleteFileA(LPCSTR path) {
  std::string host;
  PathFacts facts;
  struct stat st;
  if (!ToHostPath(path, host, &facts)) return FALSE;
  if (facts.missing) {
    SetLastError(facts.folderMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (facts.statted) {
    st = facts.st;
  } else if (lstat(host.c_str(), &st) != 0) {
    SetPathError(errno, host);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!DeleteAllowed(host, st)) return FALSE;
  if (unlink(host.c_str()) != 0) {
    SetPathError(errno, host);
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  HANDLE source =
      CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (source == INVALID_HANDLE_VALUE) return FALSE;
  HANDLE target = CreateFileA(to, GENERIC_WRITE, 0, nullptr,
                              failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, nullptr);
  bool ok = target != INVALID_HANDLE_VALUE;
  if (ok) {
    struct stat st;
    ok = CopyFileContents(source, target);
    if (ok && fstat(FileFromHandle(source)->fd(), &st) == 0)
      fchmod(FileFromHandle(target)->fd(), st.st_mode & 07777);
  }
  DWORD code = GetLastError();
  if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
  CloseHandle(source);
  SetLastError(ok ? ERROR_SUCCESS : code);
  return ok ? TRUE : FALSE;
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) {
  std::string source, target;
  struct stat st;
  if (!ToHostPath(from, source) || !ToHostPath(to, target)) return FALSE;
  if (lstat(source.c_str(), &st) != 0) {
    SetPathError(errno, source);
    return FALSE;
  }
  if (!DeleteAllowed(source)) return FALSE;
  int r = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (r != 0 && errno == EINVAL) {  // the file system cannot refuse replacing by itself
    if (Exists(target)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    r = rename(source.c_str(), target.c_str());
  }
  if (r == 0) return TRUE;
  if (errno == EXDEV && S_ISREG(st.st_mode)) {  // another file system: copy, then delete
    return CopyFileA(from, to, TRUE) && DeleteFileA(from);
  }
  if (errno == EEXIST)
    SetLastError(ERROR_ALREADY_EXISTS);
  else
    SetPathError(errno, errno == ENOENT ? target : source);
  return FALSE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  std::string target;  // the resolved destination, when known
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
    if (!MoveFileA(from, to)) return FALSE;
  } else {
    // The resolution of each path looked at it already: what it saw is used.
    std::string source;
    PathFacts sourceFacts, targetFacts;
    struct stat st;
    if (!ToHostPath(from, source, &sourceFacts) || !ToHostPath(to, target, &targetFacts))
      return FALSE;
    if (sourceFacts.statted) {
      st = sourceFacts.st;
    } else if (lstat(source.c_str(), &st) != 0) {
      SetPathError(errno, source);
      return FALSE;
    }
    struct stat old;
    bool replacing = false;
    if (targetFacts.statted && !S_ISLNK(targetFacts.st.st_mode)) {
      old = targetFacts.st;
      replacing = true;
    } else if (!targetFacts.missing) {
      replacing = stat(target.c_str(), &old) == 0;
    }
    if (replacing) {
      if (S_ISDIR(old.st_mode)) {  // only files are replaced
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      if (!DeleteAllowed(old)) return FALSE;
    }
    if (!DeleteAllowed(source, st)) return FALSE;
    const int replaced = replacing ? HoldReplacedFile(target, targetFacts) : -1;
    const bool renamed = rename(source.c_str(), target.c_str()) == 0;
    if (replaced >= 0) {
      const int err = errno;
      if (renamed)
        ReplacedFileRelease::Get().Hand(replaced);
      else
        close(replaced);
      errno = err;
    }
    if (!renamed) {
      if (errno == EXDEV && S_ISREG(st.st_mode) && (flags & MOVEFILE_COPY_ALLOWED)) {
        if (!CopyFileA(from, to, FALSE) || !DeleteFileA(from)) return FALSE;
      } else {
        SetPathError(errno, errno == ENOENT ? target : source);
        return FALSE;
      }
    }
  }
  if (flags & MOVEFILE_WRITE_THROUGH) {
    if (target.empty() && !ToHostPath(to, target)) return FALSE;
    const int folder = open(ParentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
      SetLastErrorFromErrno();
      return FALSE;
    }
    const bool synced = fsync(folder) == 0 || errno == EINVAL;
    if (!synced) SetLastErrorFromErrno();
    close(folder);
    if (!synced) return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path) {
  std::string host;
  PathFacts facts;
  struct stat st;
  if (!ToHostPath(path, host, &facts)) return INVALID_FILE_ATTRIBUTES;
  if (facts.missing) {
    SetLastError(facts.folderMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  // The lstat of anything but a link is what stat says.
  if (facts.statted && !S_ISLNK(facts.st.st_mode)) {
    st = facts.st;
  } else if (!StatPath(host, st)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(host, st);
}

BOOL CreateDirectoryA(LPCSTR path, void*) {
  std::string host;
  if (!ToHostPath(path, host)) return FALSE;
  if (mkdir(host.c_str(), 0777) == 0) return TRUE;
  if (errno == EEXIST)
    SetLastError(ERROR_ALREADY_EXISTS);
  else
    SetPathError(errno, host);
  return FALSE;
}

BOOL RemoveDirectoryA(LPCSTR path) {
  std::string host;
  if (!ToHostPath(path, host)) return FALSE;
  if (rmdir(host.c_str()) == 0) return TRUE;
  if (errno == ENOTDIR)
    SetLastError(ERROR_DIRECTORY);
  else
    SetPathError(errno, host);
  return FALSE;
}

// --- Folder search --------------------------------------------------------------

namespace {

// One CP932 character of name against one pattern character; ASCII case folded.
bool SameCharacter(const char* pattern, const char* name) {
  if (IsDBCSLeadByte(static_cast<BYTE>(*pattern)))
    return pattern[0] == name[0] && pattern[1] == name[1];
  return kp::text::FoldAscii(*pattern) == kp::text::FoldAscii(*name);
}

// '*' matches any run of characters, '?' one character (a double-byte one counts as one).
bool MatchPattern(const char* pattern, const char* name) {
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || (*pattern && SameCharacter(pattern, name))) {
      pattern = CharNextA(pattern);
      name = CharNextA(name);
    } else if (starPattern) {
      pattern = starPattern;
      name = starName = CharNextA(starName);
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

struct FoundEntry {
  std::string name;  // CP932
  std::string hostPath;
  struct stat st;
  bool link = false;  // a symbolic link
};

class FindObject : public KernelObject {
 public:
  explicit FindObject(std::vector<FoundEntry> entries)
      : KernelObject(HandleKind::Find), m_entries(std::move(entries)) {}
  const FoundEntry* next() { return m_next < m_entries.size() ? &m_entries[m_next++] : nullptr; }

 private:
  std::vector<FoundEntry> m_entries;
  size_t m_next = 0;
};

bool EntryBefore(const FoundEntry& a, const FoundEntry& b) {
  auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
  int c = kp::text::CompareNoCaseAscii(a.name.c_str(), b.name.c_str());
  return c != 0 ? c < 0 : a.name < b.name;
}

// Splits an engine pattern after its last separator (a trail byte is never taken for one).
void SplitPattern(const char* pattern, std::string& folder, std::string& name) {
  const char* afterSeparator = pattern;
  for (const char* p = pattern; *p; p = CharNextA(p))
    if (IsSeparator(*p)) afterSeparator = p + 1;
  folder.assign(pattern, afterSeparator);
  name = afterSeparator;
  if (name == "*.*") name = "*";  // every name, with or without an extension
}

// The entries matching pattern, sorted; false with the last error set when the
// folder cannot be read or nothing matches.
bool Search(const char* pattern, std::vector<FoundEntry>& found) {
  if (!pattern) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string folder, name, hostFolder;
  SplitPattern(pattern, folder, name);
  if (!ToHostPath(folder.c_str(), hostFolder)) return false;
  DIR* dir = opendir(hostFolder.empty() ? "." : hostFolder.c_str());
  if (!dir) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                     : Win32ErrorFromErrno(errno));
    return false;
  }
  while (dirent* entry = readdir(dir)) {
    FoundEntry item;
    if (!ToEnginePath(entry->d_name, item.name) || item.name.size() >= MAX_PATH) continue;
    if (!MatchPattern(name.c_str(), item.name.c_str())) continue;
    item.hostPath = Join(hostFolder, entry->d_name);
    item.link = entry->d_type == DT_LNK ||
                (entry->d_type == DT_UNKNOWN && lstat(item.hostPath.c_str(), &item.st) == 0 &&
                 S_ISLNK(item.st.st_mode));
    if (stat(item.hostPath.c_str(), &item.st) != 0) continue;  // dangling link
    found.push_back(std::move(item));
  }
  closedir(dir);
  if (found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::sort(found.begin(), found.end(), EntryBefore);
  return true;
}

FILETIME FileTimeOf(const timespec& t) {
  constexpr uint64_t kEpochDifference = 11644473600ull;  // 1601-01-01 to 1970-01-01, seconds
  uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + kEpochDifference) * 10000000ull +
                   static_cast<uint64_t>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void FillFindData(const FoundEntry& entry, WIN32_FIND_DATAA* data) {
  memset(data, 0, sizeof *data);
  data->dwFileAttributes = AttributesOf(entry.hostPath, entry.st, entry.link);
  data->ftCreationTime = FileTimeOf(entry.st.st_mtim);
  data->ftLastAccessTime = FileTimeOf(entry.st.st_atim);
  data->ftLastWriteTime = FileTimeOf(entry.st.st_mtim);
  uint64_t size = S_ISDIR(entry.st.st_mode) ? 0 : static_cast<uint64_t>(entry.st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  memcpy(data->cFileName, entry.name.c_str(), entry.name.size() + 1);
}

void FillFindData(const FoundEntry& entry, _finddata64i32_t* data) {
  memset(data, 0, sizeof *data);
  data->attrib = AttributesOf(entry.hostPath, entry.st, entry.link);
  data->time_create = entry.st.st_mtim.tv_sec;
  data->time_access = entry.st.st_atim.tv_sec;
  data->time_write = entry.st.st_mtim.tv_sec;
  data->size = S_ISDIR(entry.st.st_mode) ? 0 : static_cast<uint32_t>(entry.st.st_size);
  memcpy(data->name, entry.name.c_str(), entry.name.size() + 1);
}

FindObject* FindFromHandle(HANDLE find) { return HandleAs<FindObject>(find, HandleKind::Find); }

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  std::vector<FoundEntry> found;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!Search(pattern, found)) return INVALID_HANDLE_VALUE;
  auto* find = new FindObject(std::move(found));
  FillFindData(*find->next(), data);
  return RegisterHandle(find);
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  FindObject* object = FindFromHandle(find);
  if (!object) return FALSE;
  const FoundEntry* entry = object->next();
  if (!entry) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  FillFindData(*entry, data);
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  if (!FindFromHandle(find)) return FALSE;
  return CloseHandle(find);
}

intptr_t _findfirst64i32(const char* pattern, _finddata64i32_t* data) {
  std::vector<FoundEntry> found;
  if (!pattern || !data) {
    errno = EINVAL;
    return -1;
  }
  if (!Search(pattern, found)) {
    errno = ENOENT;
    return -1;
  }
  auto* find = new FindObject(std::move(found));
  FillFindData(*find->next(), data);
  return reinterpret_cast<intptr_t>(RegisterHandle(find));
}

int _findnext64i32(intptr_t handle, _finddata64i32_t* data) {
  FindObject* object = FindFromHandle(reinterpret_cast<HANDLE>(handle));
  if (!object || !data) {
    errno = EINVAL;
    return -1;
  }
  const FoundEntry* entry = object->next();
  if (!entry) {
    errno = ENOENT;
    return -1;
  }
  FillFindData(*entry, data);
  return 0;
}

int _findclose(intptr_t handle) {
  HANDLE find = reinterpret_cast<HANDLE>(handle);
  if (!FindFromHandle(find) || !CloseHandle(find)) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

// --- Program and current folder -------------------------------------------------

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  char host[PATH_MAX];
  std::string engine;
  if (!GetModuleHostPath(module, host, sizeof host)) return 0;  // the program, or a loaded module
  if (!ToEnginePath(host, engine)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (engine.size() >= size) {  // cut and terminated, as the platform does
    memcpy(buffer, engine.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  memcpy(buffer, engine.c_str(), engine.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(engine.size());
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char host[PATH_MAX];
  std::string engine;
  if (!getcwd(host, sizeof host)) {
    SetLastErrorFromErrno();
    return 0;
  }
  if (!ToEnginePath(host, engine)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (!buffer || engine.size() >= size) return static_cast<DWORD>(engine.size() + 1);
  memcpy(buffer, engine.c_str(), engine.size() + 1);
  return static_cast<DWORD>(engine.size());
}
