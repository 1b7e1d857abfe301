#pragma once
// For the tests and fuzz targets that drive the engine inside their own
// process: pipes, descriptors and the standard streams replaced, and input
// that arrives piece by piece.  The descriptors are the C runtime's (0, 1 and
// 2 are the standard streams), as a DescriptorSource takes them; each works
// the same on every system (posix.cpp, windows.cpp, common.cpp of this
// folder).  Only the tests' library is built from this folder: the program
// holds none of it.
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {

// An anonymous pipe: ends[0] reads what ends[1] writes, and the pipe holds at
// least 16 KiB that nobody has read yet.  False when none could be made.
bool makePipe(int ends[2]);

// Reads up to `capacity` bytes (waiting for at least one); the count, 0 at the
// end of input, negative on a failure.
long readDescriptor(int fd, void* into, size_t capacity);

// Writes all the bytes; false when they could not all be written.
bool writeDescriptor(int fd, const void* data, size_t length);

void closeDescriptor(int fd);

// Makes descriptor `fd` (0 or 1 for a standard stream, whose system handle
// follows) a copy of `from`, which is then closed; false when it could not.
bool replaceDescriptor(int from, int fd);

// Points standard output (the C stream, descriptor 1 and what writeOut writes
// to) at the descriptor, which stays open; returns what restoreStandardOutput
// takes to point it back, or -1 when it could not be redirected.
int redirectStandardOutput(int fd);
void restoreStandardOutput(int saved);

// Sends standard output to the null device, for good.
bool discardStandardOutput();

// Reads descriptor `fd`, the read end of a pipe whose write end is `feed`, and
// writes the bytes queued for it into the pipe piece by piece: the next piece
// each time the reader is about to ask for data that may not have arrived yet,
// that is at each query whether data waits and at each read that does not
// follow a query that found data.  So a reader meets its input cut at any
// place, as an interface's pipe may deliver it.  What is queued must fit in
// the pipe, as nothing reads it while a piece is written.
class PiecedSource final : public ByteSource {
 public:
  PiecedSource(int fd, int feed) : descriptor_(fd), feed_(feed) {}

  void queue(std::vector<std::string> pieces);
  size_t queued() const { return pieces_.size(); }

  size_t read(char* into, size_t capacity) override;
  size_t waiting() override;

 private:
  void deliver();  // writes the next piece, if there is one

  DescriptorSource descriptor_;
  int feed_;
  std::deque<std::string> pieces_;
  bool found_ = false;  // the last query found data: the read after it does not wait
};

// Replaces standard input with a pipe whose write end the process keeps open:
// a read waits for what feedStandardInput writes and never meets the end of
// input, and a poll finds nothing waiting when nothing was written.  To be
// called once, before the first use of a reader of standard input: a reader's
// source may keep the system's handle it found when it was made.
bool replaceStandardInput();

// Writes bytes to the pipe of replaceStandardInput; they must fit in the pipe
// (16 KiB always do), as nothing reads them while this waits.
bool feedStandardInput(const char* data, size_t length);

// The reader of the pipe of replaceStandardInput, through a PiecedSource
// (made at the first call, after replaceStandardInput): a harness gives it to
// the command loop in place of InputReader::standardInput().
InputReader& replacedStandardInput();

// Queues bytes for replacedStandardInput that arrive piece by piece (see
// PiecedSource).
void queueStandardInputPieces(std::vector<std::string> pieces);

// Address space set aside and never touched (no memory behind it), in
// pieces of a multiple of addressSpaceGranularity(): at `at` exactly, or
// anywhere when `at` is null; null when the address space has no such room.
void* reserveAddressSpace(size_t bytes, void* at = nullptr);
void releaseAddressSpace(void* start, size_t bytes);
size_t addressSpaceGranularity();

// Takes all the address space the process has left but for `holes` gaps of
// `holeBytes` (a multiple of the granularity) apart from each other, for as
// long as it lives: a mapping of more than a gap then fails, a smaller one
// fits.  The heap first gets `heapBytes` of its own to hand out again (held
// by a small block after them), so that small allocations still succeed.
class AddressSpaceHog {
 public:
  AddressSpaceHog(size_t holeBytes, int holes, size_t heapBytes);
  ~AddressSpaceHog();
  AddressSpaceHog(const AddressSpaceHog&) = delete;
  AddressSpaceHog& operator=(const AddressSpaceHog&) = delete;

 private:
  std::vector<std::pair<void*, size_t>> pieces_;
  void* pin_ = nullptr;
};

}  // namespace platform
