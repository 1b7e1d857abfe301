// The parts of the platform layer that are the same on every system: the
// formatting of output and the line buffering of the input reader.  Each
// system's file (posix.cpp, windows.cpp) supplies the raw operations.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/testing.h"

namespace platform {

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

InputReader::InputReader(int fd) : fd_(fd) { attach(); }

bool InputReader::fill() {
  if (ended_) return false;
  const size_t got = readRaw(buffer_, sizeof buffer_);
  if (got == 0) {
    // End of input or a read error: either way nothing more will come.
    ended_ = true;
    begin_ = end_ = 0;
    return false;
  }
  begin_ = 0;
  end_ = got;
  return true;
}

int InputReader::readChar() {
  if (begin_ == end_ && !fill()) return -1;
  return static_cast<unsigned char>(buffer_[begin_++]);
}

bool InputReader::readLine(char* buffer, size_t capacity) {
  size_t kept = 0;
  const size_t limit = capacity > 0 ? capacity - 1 : 0;
  size_t length = 0;  // of the whole line, kept or not
  char last = 0;      // its last character so far
  bool complete = false;
  bool any = false;
  while (!complete) {
    if (begin_ == end_ && !fill()) break;
    any = true;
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
    length += take;
    if (take > 0) last = start[take - 1];
    if (newline) {
      ++begin_;  // the newline itself is consumed, not stored
      complete = true;
    }
  }
  if (buffer != nullptr && capacity > 0) {
    // A CR LF ending is a newline; the CR goes if it was kept.
    if (complete && linesEndInCrLf() && last == '\r' && length <= limit) --kept;
    buffer[kept] = '\0';
  }
  return any;
}

bool InputReader::lineWaiting() {
  if (std::memchr(buffer_ + begin_, '\n', end_ - begin_) != nullptr) return true;
  if (ended_) return true;  // the next read reports the end at once
  return dataWaiting();
}

InputReader& InputReader::standardInput() {
  static InputReader reader(0);
  return reader;
}

void restoreStandardOutput(int saved) {
  if (saved < 0) return;
  std::fflush(stdout);
  replaceDescriptor(saved, 1);
}

namespace {
int feedFd = -1;  // the write end of the pipe that replaced standard input
}

bool replaceStandardInput() {
  int ends[2];
  if (!makePipe(ends)) return false;
  if (!replaceDescriptor(ends[0], 0)) {
    closeDescriptor(ends[1]);
    return false;
  }
  feedFd = ends[1];
  return true;
}

bool feedStandardInput(const char* data, size_t length) {
  return feedFd >= 0 && writeDescriptor(feedFd, data, length);
}

}  // namespace platform
