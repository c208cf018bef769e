/* Loaded ahead of libc into a program under test (LD_PRELOAD): writes to a
 * file whose name ends with KP_WRITE_FAULT_NAME fail as on a full disk
 * (ENOSPC), the first KP_WRITE_FAULT_COUNT times (every time without it).
 * Each failure is recorded as a line of KP_WRITE_FAULT_RECORD when that is
 * set. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int Failing(int fd) {
  const char* name = getenv("KP_WRITE_FAULT_NAME");
  if (name == NULL || *name == '\0') return 0;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  const size_t wanted = strlen(name);
  if ((size_t)length < wanted || strcmp(path + length - wanted, name) != 0) return 0;
  static int failures = 0;
  const char* count = getenv("KP_WRITE_FAULT_COUNT");
  if (count != NULL && failures >= atoi(count)) return 0;
  ++failures;
  const char* record = getenv("KP_WRITE_FAULT_RECORD");
  if (record != NULL) {
    FILE* out = fopen(record, "a");
    if (out != NULL) {
      fprintf(out, "%s\n", path);
      fclose(out);
    }
  }
  return 1;
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static ssize_t (*real)(int, const void*, size_t) = NULL;
  if (real == NULL) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (count > 0 && Failing(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t) = NULL;
  if (real == NULL) real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
  if (count > 0 && Failing(fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  return pwrite(fd, buffer, count, offset);
}

/* In a program built with AddressSanitizer, whose runtime checks at start
 * that it is the first library loaded: this one, preloaded, comes before it.
 * It brings no runtime of its own and only passes the calls it takes on to
 * the next library (the runtime's interceptors among them), so that check is
 * left out. The program's own ASAN_OPTIONS still override this default. */
const char* __asan_default_options(void) { return "verify_asan_link_order=0"; }
