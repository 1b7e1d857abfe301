// POSIX implementation of the platform layer (Linux, BSD, macOS).  Every
// build compiles both system files; on Windows the #if below leaves this one
// empty, and windows.cpp holds the code.
#if !defined(_WIN32)

#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysinfo.h>
#endif
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

uint64_t tickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void sleepMs(unsigned milliseconds) {
  timespec wait{};
  wait.tv_sec = static_cast<time_t>(milliseconds / 1000u);
  wait.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
  timespec rest{};
  while (nanosleep(&wait, &rest) != 0 && errno == EINTR) wait = rest;
}

void writeOut(const char* data, size_t length) {
  if (data == nullptr) return;
  while (length > 0) {
    const ssize_t written = ::write(1, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {  // an output left non-blocking: wait until it drains
        pollfd out{};
        out.fd = 1;
        out.events = POLLOUT;
        ::poll(&out, 1, -1);
        continue;
      }
      // The reader has gone (or the output cannot be written): nobody will
      // see anything more, so the session ends.
      std::_Exit(1);
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

void makeOutputUnbuffered() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // A write to a reader that has gone fails (and ends the session, see
  // writeOut) instead of killing the process with a signal.
  std::signal(SIGPIPE, SIG_IGN);
}

void* mapLarge(size_t bytes) {
  if (bytes == 0) return nullptr;
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  madvise(memory, bytes, MADV_HUGEPAGE);
#endif
  return memory;
}

void freeLarge(void* memory, size_t bytes) {
  if (memory != nullptr) munmap(memory, bytes);
}

#if defined(__linux__)
namespace {

// The first number in a file (a sysfs value), or `otherwise` when the file
// cannot be read or holds none ("max": no limit).
uint64_t numberIn(const std::string& path, uint64_t otherwise) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return otherwise;
  unsigned long long value = 0;
  const bool read = std::fscanf(f, "%llu", &value) == 1;
  std::fclose(f);
  return read ? uint64_t(value) : otherwise;
}

// The value of `key` (a line "key value", or "key: value kB" times 1024) in
// a file of such lines, or `otherwise`.
uint64_t fieldIn(const std::string& path, const char* key, uint64_t otherwise) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return otherwise;
  char line[256];
  uint64_t value = otherwise;
  const size_t length = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, length) != 0 || (line[length] != ' ' && line[length] != ':')) continue;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(line + length + 1, &end, 10);
    value = std::strstr(end, "kB") != nullptr ? uint64_t(v) * 1024 : uint64_t(v);
    break;
  }
  std::fclose(f);
  return value;
}

// What the limits of the program's memory control group, and of the groups
// above it, leave: the least of limit - usage + reclaimable file cache over
// the groups, UINT64_MAX without a limit.  Version 2 groups name their limit
// memory.max, version 1 groups memory.limit_in_bytes.
uint64_t controlGroupRoom() {
  FILE* f = std::fopen("/proc/self/cgroup", "r");
  if (f == nullptr) return UINT64_MAX;
  uint64_t room = UINT64_MAX;
  char line[4096];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // "0::/path" (version 2) or "4:memory:/path" (version 1).
    std::string entry(line);
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    const size_t first = entry.find(':');
    const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = entry.substr(first + 1, second - first - 1);
    std::string group = entry.substr(second + 1);
    const bool v2 = controllers.empty();
    if (!v2 && controllers.find("memory") == std::string::npos) continue;
    const std::string base = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
    const char* limitFile = v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const char* usageFile = v2 ? "/memory.current" : "/memory.usage_in_bytes";
    const char* cacheKey = v2 ? "inactive_file" : "total_inactive_file";
    // The group and each one above it.
    while (true) {
      const std::string dir = base + (group == "/" ? "" : group);
      const uint64_t limit = numberIn(dir + limitFile, UINT64_MAX);
      if (limit != UINT64_MAX && limit < (uint64_t(1) << 60)) {
        const uint64_t usage = numberIn(dir + usageFile, 0);
        const uint64_t cache = fieldIn(dir + "/memory.stat", cacheKey, 0);
        const uint64_t used = usage > cache ? usage - cache : 0;
        const uint64_t left = limit > used ? limit - used : 0;
        if (left < room) room = left;
      }
      if (group.empty() || group == "/") break;
      const size_t slash = group.find_last_of('/');
      group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
  }
  std::fclose(f);
  return room;
}

}  // namespace

uint64_t availableMemory() {
  uint64_t available = fieldIn("/proc/meminfo", "MemAvailable", UINT64_MAX);
  if (available == UINT64_MAX) {
    struct sysinfo info {};
    if (sysinfo(&info) == 0) available = (uint64_t(info.freeram) + info.bufferram) * info.mem_unit;
  }
  const uint64_t room = controlGroupRoom();
  return room < available ? room : available;
}
#else
uint64_t availableMemory() {
#if defined(_SC_AVPHYS_PAGES)
  const long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return uint64_t(pages) * uint64_t(size);
#endif
  return UINT64_MAX;
}
#endif

uint64_t addressSpaceLeft() {
  if (sizeof(void*) >= 8) return UINT64_MAX;
  // A 32-bit program under a 64-bit kernel has the whole 4 GB but for a page
  // at the top; under a 32-bit kernel the lower 3 GB.
  utsname system{};
  const bool wideKernel = uname(&system) == 0 && std::strstr(system.machine, "64") != nullptr;
  const uint64_t whole = uint64_t(wideKernel ? 4 : 3) << 30;
  // The program's present size in pages: the first number of /proc/self/statm.
  uint64_t used = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long long pages = 0;
    if (std::fscanf(f, "%llu", &pages) == 1) used = uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
    std::fclose(f);
  }
  return whole > used ? whole - used : 0;
}

bool canMapFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  bool mapped = false;
  if (::fstat(fd, &status) == 0 && status.st_size > 0 && uint64_t(status.st_size) <= SIZE_MAX) {
    const size_t size = size_t(status.st_size);
    void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (data != MAP_FAILED) {
      munmap(data, size);
      mapped = true;
    }
  }
  ::close(fd);
  return mapped;
}

LocalTime localTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  tm fields{};
  localtime_r(&seconds, &fields);
  return LocalTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                   fields.tm_hour,        fields.tm_min,     fields.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000000L)};
}

unsigned tickStepMs() { return 1; }

bool linesEndInCrLf() { return false; }

unsigned processId() { return static_cast<unsigned>(::getpid()); }

char pathListSeparator() { return ':'; }

void runQuietly(void (*work)(void*), void* context) {
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = ::dup(1);
  const int savedError = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  const bool quiet = savedOut >= 0 && savedError >= 0 && null >= 0 && ::dup2(null, 1) >= 0 && ::dup2(null, 2) >= 0;
  if (null >= 0) ::close(null);
  work(context);
  std::fflush(stdout);
  std::fflush(stderr);
  if (quiet) {
    ::dup2(savedOut, 1);
    ::dup2(savedError, 2);
  } else {
    // A stream already sent to the null device comes back too.
    if (savedOut >= 0) ::dup2(savedOut, 1);
    if (savedError >= 0) ::dup2(savedError, 2);
  }
  if (savedOut >= 0) ::close(savedOut);
  if (savedError >= 0) ::close(savedError);
}

// The raw side of the input reader: the descriptor itself, read and polled.
DescriptorSource::DescriptorSource(int fd) : fd_(fd), handle_(fd) {}

size_t DescriptorSource::read(char* into, size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, capacity);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
}

size_t DescriptorSource::waiting() {
  pollfd query{};
  query.fd = fd_;
  query.events = POLLIN;
  int ready;
  do {
    ready = ::poll(&query, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return 0;
  // A read now returns what has arrived (or the end) without waiting.
  return (query.revents & (POLLIN | POLLHUP)) != 0 ? SIZE_MAX : 0;
}

}  // namespace platform

#endif  // !_WIN32
