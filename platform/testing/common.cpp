// The parts of the test harness that are the same on every system: standard
// input replaced by a pipe, and the pieces queued for it.
#include <cstdio>
#include <utility>

#include "platform/testing/harness.h"

namespace platform {

namespace {

int feedFd = -1;  // the write end of the pipe that replaced standard input

}  // namespace

void PiecedSource::queue(std::vector<std::string> pieces) {
  for (std::string& piece : pieces) pieces_.push_back(std::move(piece));
}

void PiecedSource::deliver() {
  if (pieces_.empty() || feed_ < 0) return;
  const std::string piece = std::move(pieces_.front());
  pieces_.pop_front();
  writeDescriptor(feed_, piece.data(), piece.size());
}

size_t PiecedSource::read(char* into, size_t capacity) {
  if (!found_) deliver();
  found_ = false;
  return descriptor_.read(into, capacity);
}

size_t PiecedSource::waiting() {
  deliver();
  const size_t ready = descriptor_.waiting();
  found_ = ready != 0;
  return ready;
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

namespace {

PiecedSource& replacedSource() {
  static PiecedSource source(0, feedFd);
  return source;
}

}  // namespace

InputReader& replacedStandardInput() {
  static InputReader reader(replacedSource());
  return reader;
}

void queueStandardInputPieces(std::vector<std::string> pieces) { replacedSource().queue(std::move(pieces)); }

}  // namespace platform
