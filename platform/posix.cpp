// POSIX implementation of the platform layer (Linux, BSD, macOS).  A Windows
// build compiles its own file beside this one instead.
#if !defined(_WIN32)

#include "platform/platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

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
      return;  // nowhere to report it; the output is lost
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
}

void printOut(const char* format, ...) {
  char text[16384];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length <= 0) return;
  const size_t size = static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1;
  writeOut(text, size);
}

void makeOutputUnbuffered() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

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

bool stdinIsTerminal() { return isatty(0) != 0; }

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

InputReader::InputReader(int fd) : fd_(fd) {}

bool InputReader::fill() {
  if (ended_) return false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
    if (got > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    // End of input or a read error: either way nothing more will come.
    ended_ = true;
    begin_ = end_ = 0;
    return false;
  }
}

int InputReader::readChar() {
  if (begin_ == end_ && !fill()) return -1;
  return static_cast<unsigned char>(buffer_[begin_++]);
}

bool InputReader::readLine(char* buffer, size_t capacity) {
  size_t kept = 0;
  const size_t limit = capacity > 0 ? capacity - 1 : 0;
  bool complete = false;
  while (!complete) {
    if (begin_ == end_ && !fill()) break;
    const char* start = buffer_ + begin_;
    const size_t available = end_ - begin_;
    const void* newline = std::memchr(start, '\n', available);
    const size_t take = newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) : available;
    if (kept < limit && buffer != nullptr) {
      const size_t room = limit - kept;
      const size_t copy = take < room ? take : room;
      std::memcpy(buffer + kept, start, copy);
      kept += copy;
    }
    begin_ += take;
    if (newline) {
      ++begin_;  // the newline itself is consumed, not stored
      complete = true;
    }
  }
  if (buffer != nullptr && capacity > 0) buffer[kept] = '\0';
  return complete;
}

bool InputReader::lineWaiting() {
  if (std::memchr(buffer_ + begin_, '\n', end_ - begin_) != nullptr) return true;
  if (ended_) return true;  // the next read reports the end at once
  pollfd query{};
  query.fd = fd_;
  query.events = POLLIN;
  int ready;
  do {
    ready = ::poll(&query, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  return (query.revents & (POLLIN | POLLHUP)) != 0;
}

InputReader& InputReader::standardInput() {
  static InputReader reader(0);
  return reader;
}

}  // namespace platform

#endif  // !_WIN32
