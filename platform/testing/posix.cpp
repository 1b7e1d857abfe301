// The test harness on POSIX systems (Linux, BSD, macOS): pipes and
// descriptors.  Every build of the tests' library compiles both system files;
// on Windows the #if below leaves this one empty, and windows.cpp holds the
// code.
#if !defined(_WIN32)

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/testing/harness.h"

namespace platform {

bool makePipe(int ends[2]) { return ::pipe(ends) == 0; }

long readDescriptor(int fd, void* into, size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd, into, capacity);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<long>(got);
  }
}

bool writeDescriptor(int fd, const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

void closeDescriptor(int fd) { ::close(fd); }

int redirectStandardOutput(int fd) {
  std::fflush(stdout);
  const int saved = ::dup(1);
  if (saved < 0) return -1;
  if (::dup2(fd, 1) < 0) {
    ::close(saved);
    return -1;
  }
  return saved;
}

bool replaceDescriptor(int from, int fd) {
  const bool done = ::dup2(from, fd) >= 0;
  ::close(from);
  return done;
}

bool discardStandardOutput() {
  std::fflush(stdout);
  const int null = ::open("/dev/null", O_WRONLY);
  return null >= 0 && replaceDescriptor(null, 1);
}

void* reserveAddressSpace(size_t bytes, void* at) {
  void* start = ::mmap(at, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (start == MAP_FAILED) return nullptr;
  if (at != nullptr && start != at) {
    ::munmap(start, bytes);
    return nullptr;
  }
  return start;
}

void releaseAddressSpace(void* start, size_t bytes) { ::munmap(start, bytes); }

size_t addressSpaceGranularity() { return size_t(::sysconf(_SC_PAGESIZE)); }

}  // namespace platform

#endif  // !_WIN32
