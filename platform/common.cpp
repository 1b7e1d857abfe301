// The parts of the platform layer that are the same on every system: the
// formatting of output and the line buffering of the input reader.  Each
// system's file (posix.cpp, windows.cpp) supplies the raw operations.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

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

void touchLarge(void* memory, size_t bytes) {
  volatile char* bytesOf = static_cast<char*>(memory);
  for (size_t offset = 0; offset < bytes; offset += 4096) bytesOf[offset] = 0;
}

bool InputReader::fill() { return readMore(sizeof buffer_); }

bool InputReader::readMore(size_t most) {
  if (ended_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const size_t room = sizeof buffer_ - end_;
  if (room == 0) return true;
  char* fresh = buffer_ + end_;
  const size_t got = source_.read(fresh, most < room ? most : room);
  if (got == 0) {
    // End of input or a read error: either way nothing more will come.
    ended_ = true;
    return false;
  }
  size_t kept = got;
  if (dropping_) {
    // The rest of a line the poll cut: dropped up to its newline.
    const void* newline = std::memchr(fresh, '\n', got);
    if (newline == nullptr) {
      kept = 0;
    } else {
      const size_t skipped = static_cast<size_t>(static_cast<const char*>(newline) - fresh);
      kept = got - skipped;
      std::memmove(fresh, fresh + skipped, kept);
      dropping_ = false;
    }
  }
  end_ += kept;
  return true;
}

bool InputReader::lineBuffered() const { return std::memchr(buffer_ + begin_, '\n', end_ - begin_) != nullptr; }

// With no newline in the buffer, what it holds is the start of one line; past
// longestLine characters its rest is dropped, so that the buffer keeps room
// for what follows.
void InputReader::cutLongPartialLine() {
  if (end_ - begin_ <= longestLine || lineBuffered()) return;
  end_ = begin_ + longestLine;
  dropping_ = true;
}

int InputReader::readChar() {
  while (begin_ == end_)
    if (!fill()) return -1;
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
  if (lineBuffered()) return true;
  if (ended_) return true;  // the next read reports the end at once
  return source_.waiting() != 0;
}

InputReader::Poll InputReader::pollLine(char* buffer, size_t capacity) {
  if (!lineBuffered() && !ended_) {
    cutLongPartialLine();
    // One read of what is ready: a writer that never stops cannot hold the
    // poll, and a line still arriving stays in the buffer.
    if (const size_t most = source_.waiting(); most > 0) {
      readMore(most);
      cutLongPartialLine();
    }
  }
  if (!lineBuffered()) {
    if (!ended_) return Poll::nothing;
    if (begin_ == end_) return Poll::end;
    // Otherwise a last line that the end of input cut off.
  }
  readLine(buffer, capacity);  // does not wait: a whole line, or the end, is buffered
  return Poll::line;
}

InputReader& InputReader::standardInput() {
  static DescriptorSource input(0);
  static InputReader reader(input);
  return reader;
}

}  // namespace platform
