// The parts of the platform layer that are the same on every system: the
// formatting of output and the line buffering of the input reader (and the
// harness's replacement for standard input).  Each
// system's file (posix.cpp, windows.cpp) supplies the raw operations.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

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

void touchLarge(void* memory, size_t bytes) {
  volatile char* bytesOf = static_cast<char*>(memory);
  for (size_t offset = 0; offset < bytes; offset += 4096) bytesOf[offset] = 0;
}

namespace {

int feedFd = -1;  // the write end of the pipe that replaced standard input

// The pieces of queueStandardInputPieces still to come.
std::deque<std::string>& queuedPieces() {
  static std::deque<std::string> pieces;
  return pieces;
}

// Before a reader of standard input asks the system for data, the next
// queued piece (if a harness queued any) arrives in the pipe.
void deliverQueuedPiece(int fd) {
  if (fd != 0 || feedFd < 0 || queuedPieces().empty()) return;
  const std::string piece = std::move(queuedPieces().front());
  queuedPieces().pop_front();
  writeDescriptor(feedFd, piece.data(), piece.size());
}

}  // namespace

InputReader::InputReader(int fd) : fd_(fd) { attach(); }

bool InputReader::fill() {
  deliverQueuedPiece(fd_);
  return readMore(sizeof buffer_);
}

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
  const size_t got = readRaw(fresh, most < room ? most : room);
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
  deliverQueuedPiece(fd_);
  return dataWaiting() != 0;
}

InputReader::Poll InputReader::pollLine(char* buffer, size_t capacity) {
  if (!lineBuffered() && !ended_) {
    cutLongPartialLine();
    deliverQueuedPiece(fd_);
    // One read of what is ready: a writer that never stops cannot hold the
    // poll, and a line still arriving stays in the buffer.
    if (const size_t most = dataWaiting(); most > 0) {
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
  static InputReader reader(0);
  return reader;
}

void restoreStandardOutput(int saved) {
  if (saved < 0) return;
  std::fflush(stdout);
  replaceDescriptor(saved, 1);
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

void queueStandardInputPieces(std::vector<std::string> pieces) {
  for (std::string& piece : pieces) queuedPieces().push_back(std::move(piece));
}

}  // namespace platform
