#pragma once
// For the tests and fuzz targets that drive the engine inside their own
// process: pipes, descriptors and the standard streams replaced.  The
// descriptors are the C runtime's (0, 1 and 2 are the standard streams), as an
// InputReader takes them; each works the same on every system (posix.cpp,
// windows.cpp, common.cpp).  Only the tests include it, besides the files
// that implement it.
#include <cstddef>
#include <string>
#include <vector>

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

// Replaces standard input with a pipe whose write end the process keeps open:
// a read waits for what feedStandardInput writes and never meets the end of
// input, and a poll finds nothing waiting when nothing was written.  To be
// called before the first use of InputReader::standardInput: a reader may keep
// the system's handle it found when it was made.
bool replaceStandardInput();

// Writes bytes to the pipe of replaceStandardInput; they must fit in the pipe
// (16 KiB always do), as nothing reads them while this waits.
bool feedStandardInput(const char* data, size_t length);

// Queues bytes for the pipe of replaceStandardInput that arrive piece by
// piece: the next piece is written each time the standard input's reader is
// about to ask the system for data (a poll, or a read that may wait), so that
// the engine meets its input cut at any place, as an interface's pipe may
// deliver it.  What is queued must fit in the pipe.
void queueStandardInputPieces(std::vector<std::string> pieces);

}  // namespace platform
