// POSIX implementation of the platform layer (Linux, BSD, macOS).  Every
// build compiles both system files; on Windows the #if below leaves this one
// empty, and windows.cpp holds the code.
#if !defined(_WIN32)

#include "platform/platform.h"
#include "platform/testing.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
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

void* allocateLarge(size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  madvise(memory, bytes, MADV_HUGEPAGE);
#endif
  // Every page is touched now: a search should not pay for the first touch.
  volatile char* bytesOf = static_cast<char*>(memory);
  for (size_t offset = 0; offset < bytes; offset += 4096) bytesOf[offset] = 0;
  return memory;
}

void freeLarge(void* memory, size_t bytes) {
  if (memory != nullptr) munmap(memory, bytes);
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

// The raw side of the input reader: the descriptor itself, read and polled.
void InputReader::attach() { handle_ = fd_; }

size_t InputReader::readRaw(char* into, size_t capacity) {
  const long got = readDescriptor(fd_, into, capacity);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

size_t InputReader::dataWaiting() {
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

// ---------------------------------------------------------------------------
// For tests and tools.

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

}  // namespace platform

#endif  // !_WIN32
