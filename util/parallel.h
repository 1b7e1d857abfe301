#pragma once
// Work cut into parts that several threads do at once, for the jobs that run
// while nothing else does (setting up or clearing a large table): the threads
// are std::threads started and joined within the call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

// Starts a thread that runs `body`; throws, as std::thread does, when the
// system cannot start one.
using ThreadStarter = std::thread (*)(std::function<void()> body);
std::thread startThread(std::function<void()> body);

// Runs work(part) once for each part from 0 to parts - 1 on up to `threads`
// threads (no more than there are parts): the calling thread and up to
// threads - 1 started with `start`, each taking the next part not yet taken
// until none is left.  A thread that cannot be started leaves its share to
// the others, so that every part is done, by the calling thread alone in the
// worst case.  Returns the number of threads that took part, the calling one
// counted.
int runInParts(int threads, size_t parts, const std::function<void(size_t part)>& work,
               ThreadStarter start = startThread);

// A range of memory cut into parts for `threads` threads: about four parts for
// each thread (from two to eight where the range has room for them), so that
// a thread held up by others does not hold up the whole, and none smaller
// than `grain` bytes but the first and the last.  The parts meet at addresses that are multiples of the grain
// (the first begins where the range does, the last ends where it does), so
// that with the grain of a memory page no two threads touch the same page.
class MemoryParts {
 public:
  MemoryParts(uint64_t address, uint64_t bytes, int threads, uint64_t grain);
  size_t count() const { return size_t(count_); }
  // Offsets from the start of the range.
  uint64_t begin(size_t part) const { return part == 0 ? 0 : lead_ + part * size_; }
  uint64_t end(size_t part) const {
    const uint64_t next = lead_ + (part + 1) * size_;
    return next < bytes_ ? next : bytes_;
  }

 private:
  uint64_t bytes_, lead_, size_, count_;
};

// Runs job(begin, length) over the parts of `bytes` bytes from `memory` that
// meet at multiples of `grain` (MemoryParts), on up to `threads` threads.
void inMemoryParts(void* memory, size_t bytes, int threads, uint64_t grain, void (*job)(void* begin, size_t length));
