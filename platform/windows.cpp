// Windows implementation of the platform layer (built with mingw-w64; the
// same program runs on 32-bit x86 and on x86-64).  Every build compiles both
// system files; elsewhere the #if below leaves this one empty, and posix.cpp
// holds the code.
#if defined(_WIN32)

#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace platform {

namespace {

// The most bytes one read or write is asked to move (a DWORD or an int
// count); longer transfers go in parts.
constexpr DWORD largestTransfer = 0x40000000u;

// What an input handle is, decided once per reader.
enum InputKind { kPipe = 0, kConsole = 1, kFile = 2 };

HANDLE asHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// True when a write failed because the reader of the pipe has gone (Windows
// reports it as the pipe being closed or broken, wine as not connected).
bool readerGone(DWORD error) {
  return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

// Large pages need the "lock pages in memory" privilege, which an ordinary
// account does not hold; where it is held it must also be enabled.  Asked
// once; the answer is the large-page size, or 0 when they are not to be had.
size_t largePageSize() {
  static const size_t size = [] {
    const SIZE_T minimum = GetLargePageMinimum();
    if (minimum == 0) return size_t{0};
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return size_t{0};
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool held = LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &privileges.Privileges[0].Luid) &&
                      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                      GetLastError() == ERROR_SUCCESS;  // not ERROR_NOT_ALL_ASSIGNED
    CloseHandle(token);
    return held ? static_cast<size_t>(minimum) : size_t{0};
  }();
  return size;
}

}  // namespace

// The performance counter counts at a fixed frequency of a megahertz or more;
// GetTickCount64 moves only with the system timer, in steps of about 16 ms,
// too coarse for the clock of a fast game.
uint64_t tickCount() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const int64_t ticks = now.QuadPart;
  // Whole seconds and the rest apart, so that the product cannot overflow.
  return static_cast<uint64_t>(ticks / frequency * 1000 + ticks % frequency * 1000 / frequency);
}

void sleepMs(unsigned milliseconds) { Sleep(milliseconds); }

void writeOut(const char* data, size_t length) {
  if (data == nullptr) return;
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (length > 0) {
    const DWORD chunk = length > largestTransfer ? largestTransfer : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(out, data, chunk, &written, nullptr)) {
      // Nobody reads the output any more: nothing the engine does can matter.
      if (readerGone(GetLastError())) std::_Exit(1);
      return;  // nowhere to report it; the output is lost
    }
    data += written;
    length -= written;
  }
}

void makeOutputUnbuffered() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

void* mapLarge(size_t bytes) {
  if (bytes == 0) return nullptr;
  // Large pages come whole and are in memory from the start.
  if (const size_t page = largePageSize(); page != 0) {
    const size_t rounded = (bytes + page - 1) / page * page;
    if (void* memory = VirtualAlloc(nullptr, rounded, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE))
      return memory;
  }
  // Zero-filled by the system; committed, so that touching it cannot fail.
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void freeLarge(void* memory, size_t) {
  if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

uint64_t availableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  // A 32-bit program's address space runs out long before the memory does.
  const uint64_t physical = status.ullAvailPhys, space = status.ullAvailVirtual;
  return physical < space ? physical : space;
}

uint64_t addressSpaceLeft() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return UINT64_MAX;
  return status.ullAvailVirtual;
}

bool canMapFile(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool mapped = false;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && uint64_t(size.QuadPart) <= SIZE_MAX) {
    if (const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
      if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) {
        UnmapViewOfFile(view);
        mapped = true;
      }
      CloseHandle(mapping);
    }
  }
  CloseHandle(file);
  return mapped;
}

LocalTime localTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

unsigned tickStepMs() { return 1; }  // the performance counter moves far faster than a millisecond

bool linesEndInCrLf() { return true; }

unsigned processId() { return static_cast<unsigned>(GetCurrentProcessId()); }

char pathListSeparator() { return ';'; }

void runQuietly(void (*work)(void*), void* context) {
  // The C runtime prints through descriptors 1 and 2, writeOut through the
  // standard handle: both follow the null device and come back.
  auto sync = [](int fd) {
    SetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  };
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = _dup(1);
  const int savedError = _dup(2);
  const int null = _open("NUL", _O_WRONLY | _O_BINARY);
  if (savedOut >= 0 && savedError >= 0 && null >= 0) {
    if (_dup2(null, 1) == 0) sync(1);
    if (_dup2(null, 2) == 0) sync(2);
  }
  if (null >= 0) _close(null);
  work(context);
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedOut >= 0 && _dup2(savedOut, 1) == 0) sync(1);
  if (savedError >= 0 && _dup2(savedError, 2) == 0) sync(2);
  if (savedOut >= 0) _close(savedOut);
  if (savedError >= 0) _close(savedError);
}

// The raw side of the input reader.  Standard input is the handle from
// GetStdHandle; another descriptor is the C runtime's, turned into its handle.
// A pipe may be waited on; a console delivers whole typed lines; a disk file
// and a character device other than a console (such as NUL) are read like a
// file, whose reads never wait and end at its end.  A handle that is no file
// at all is taken as a pipe: the query fails, so nothing is waiting, and a
// read fails, which is the end of input.
DescriptorSource::DescriptorSource(int fd) : fd_(fd) {
  handle_ = fd_ == 0 ? reinterpret_cast<intptr_t>(GetStdHandle(STD_INPUT_HANDLE)) : _get_osfhandle(fd_);
  const HANDLE handle = asHandle(handle_);
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      kind_ = kFile;
      break;
    case FILE_TYPE_CHAR:
      kind_ = isConsole(handle) ? kConsole : kFile;
      break;
    default:
      kind_ = kPipe;
  }
}

size_t DescriptorSource::read(char* into, size_t capacity) {
  const DWORD size = capacity > largestTransfer ? largestTransfer : static_cast<DWORD>(capacity);
  for (;;) {
    DWORD got = 0;
    // A broken or closed pipe fails the read: the end of input.
    if (!ReadFile(asHandle(handle_), into, size, &got, nullptr)) return 0;
    if (got > 0) return got;
    // A pipe may deliver an empty write; a console, a file or a device has ended.
    if (kind_ != kPipe) return 0;
  }
}

size_t DescriptorSource::waiting() {
  const HANDLE handle = asHandle(handle_);
  switch (kind_) {
    case kFile:
      return SIZE_MAX;  // a read never waits
    case kConsole: {
      // The console hands out a typed line once its Enter key has been
      // pressed; until then the read would wait for the rest of the line.
      DWORD count = 0;
      if (!GetNumberOfConsoleInputEvents(handle, &count) || count == 0) return 0;
      static std::vector<INPUT_RECORD> events;  // only the main thread polls
      events.resize(count);
      if (!PeekConsoleInputA(handle, events.data(), count, &count)) return 0;
      bool keyDown = false;
      for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& e = events[i];
        if (e.EventType != KEY_EVENT || !e.Event.KeyEvent.bKeyDown) continue;
        if (e.Event.KeyEvent.wVirtualKeyCode == VK_RETURN || e.Event.KeyEvent.uChar.AsciiChar == '\r')
          return SIZE_MAX;
        keyDown = true;
      }
      // Only mouse, focus, size and key-release events: they are taken away
      // so that they cannot pile up in front of the next key press.
      if (!keyDown && count > 0) ReadConsoleInputA(handle, events.data(), count, &count);
      return 0;
    }
    default: {
      DWORD available = 0;
      if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return available;
      // The writer has closed its end: the next read reports the end.
      return GetLastError() == ERROR_BROKEN_PIPE ? SIZE_MAX : 0;
    }
  }
}

}  // namespace platform

#endif  // _WIN32
