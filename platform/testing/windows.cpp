// The test harness on Windows (mingw-w64): pipes and descriptors.  The C
// runtime's descriptors 0 and 1 and the handles that GetStdHandle returns are
// kept pointing at the same thing: the C library uses the first, writeOut and
// a DescriptorSource of standard input the second.  Every build of the tests'
// library compiles both system files; elsewhere the #if below leaves this one
// empty, and posix.cpp holds the code.
#if defined(_WIN32)

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/testing/harness.h"

namespace platform {

namespace {

constexpr unsigned pipeRoom = 1u << 16;

// The most bytes one read or write is asked to move (an int count); longer
// transfers go in parts.
constexpr unsigned largestTransfer = 0x40000000u;

// Points the standard handle at what the descriptor (0 or 1) now is.
void syncStandardHandle(int fd) {
  SetStdHandle(fd == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

}  // namespace

bool replaceDescriptor(int from, int fd) {
  const bool done = _dup2(from, fd) == 0;
  _close(from);
  if (done) syncStandardHandle(fd);
  return done;
}

bool makePipe(int ends[2]) { return _pipe(ends, pipeRoom, _O_BINARY) == 0; }

long readDescriptor(int fd, void* into, size_t capacity) {
  const unsigned size = capacity > largestTransfer ? largestTransfer : static_cast<unsigned>(capacity);
  return _read(fd, into, size);
}

bool writeDescriptor(int fd, const void* data, size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const unsigned chunk = length > largestTransfer ? largestTransfer : static_cast<unsigned>(length);
    const int written = _write(fd, bytes, chunk);
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

void closeDescriptor(int fd) { _close(fd); }

int redirectStandardOutput(int fd) {
  std::fflush(stdout);
  const int saved = _dup(1);
  if (saved < 0) return -1;
  if (_dup2(fd, 1) != 0) {
    _close(saved);
    return -1;
  }
  syncStandardHandle(1);
  return saved;
}

bool discardStandardOutput() {
  std::fflush(stdout);
  const int null = _open("NUL", _O_WRONLY | _O_BINARY);
  return null >= 0 && replaceDescriptor(null, 1);
}

void* reserveAddressSpace(size_t bytes, void* at) { return VirtualAlloc(at, bytes, MEM_RESERVE, PAGE_NOACCESS); }

void releaseAddressSpace(void* start, size_t) { VirtualFree(start, 0, MEM_RELEASE); }

size_t addressSpaceGranularity() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  return system.dwAllocationGranularity;
}

}  // namespace platform

#endif  // _WIN32
