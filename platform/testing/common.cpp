// The parts of the test harness that are the same on every system: standard
// input replaced by a pipe, and the pieces queued for it.
#include <cstdio>
#include <cstdlib>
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

AddressSpaceHog::AddressSpaceHog(size_t holeBytes, int holes, size_t heapBytes) {
  // Blocks of the heap's own, given back but for the last, which holds the
  // room of the others in the heap (a heap gives back to the system only
  // the free room above its last block in use).
  std::vector<void*> blocks;
  blocks.reserve(heapBytes / 4096 + 1);
  for (size_t given = 0; given <= heapBytes; given += 4096) blocks.push_back(std::malloc(4096));
  pin_ = blocks.back();
  blocks.pop_back();
  for (void* b : blocks) std::free(b);
  // The gaps with a granule kept between each two.
  const size_t granule = addressSpaceGranularity();
  const size_t stride = holeBytes + granule;
  const size_t gaps = stride * size_t(holes);
  char* region = holes > 0 ? static_cast<char*>(reserveAddressSpace(gaps)) : nullptr;
  // Everything else, the largest pieces first.
  for (size_t size = size_t(1) << (sizeof(void*) >= 8 ? 46 : 31); size >= granule; size /= 2)
    while (void* piece = reserveAddressSpace(size)) pieces_.emplace_back(piece, size);
  if (region != nullptr) {
    releaseAddressSpace(region, gaps);
    for (int i = 0; i < holes; ++i)
      if (void* between = reserveAddressSpace(granule, region + size_t(i) * stride + holeBytes))
        pieces_.emplace_back(between, granule);
  }
}

AddressSpaceHog::~AddressSpaceHog() {
  for (const auto& [start, bytes] : pieces_) releaseAddressSpace(start, bytes);
  std::free(pin_);
}

}  // namespace platform
