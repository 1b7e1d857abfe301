#include "util/parallel.h"

#include <atomic>
#include <utility>
#include <vector>

std::thread startThread(std::function<void()> body) { return std::thread(std::move(body)); }

int runInParts(int threads, size_t parts, const std::function<void(size_t part)>& work, ThreadStarter start) {
  std::atomic<size_t> next{0};
  // The join of each thread hands what it wrote to the caller.
  auto takeParts = [&] {
    for (size_t part = next.fetch_add(1, std::memory_order_relaxed); part < parts;
         part = next.fetch_add(1, std::memory_order_relaxed))
      work(part);
  };
  size_t helpers = threads > 1 ? size_t(threads) - 1 : 0;
  if (helpers >= parts) helpers = parts > 0 ? parts - 1 : 0;
  std::vector<std::thread> started;
  try {
    started.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
      std::thread t = start(takeParts);
      if (!t.joinable()) break;
      started.push_back(std::move(t));
    }
  } catch (...) {
    // No more threads (or no room to keep them): those there are do the rest.
  }
  takeParts();
  for (std::thread& t : started) t.join();
  return int(started.size()) + 1;
}

MemoryParts::MemoryParts(uint64_t address, uint64_t bytes, int threads, uint64_t grain) : bytes_(bytes) {
  // The bytes before the first multiple of the grain.
  lead_ = (grain - address % grain) % grain;
  const uint64_t wanted = uint64_t(threads > 1 ? threads : 1) * 4;
  size_ = (bytes / wanted + grain / 2) / grain * grain;  // the nearest multiple of the grain
  if (size_ < grain) size_ = grain;
  // Part i ends at lead + (i + 1) x size, the last at the end.
  count_ = bytes > lead_ ? 1 + (bytes - lead_ - 1) / size_ : 1;
}

void inMemoryParts(void* memory, size_t bytes, int threads, uint64_t grain, void (*job)(void* begin, size_t length)) {
  if (memory == nullptr || bytes == 0) return;
  char* const start = static_cast<char*>(memory);
  const MemoryParts parts(uint64_t(reinterpret_cast<uintptr_t>(memory)), bytes, threads, grain);
  runInParts(threads, parts.count(),
             [&](size_t i) { job(start + parts.begin(i), size_t(parts.end(i) - parts.begin(i))); });
}
