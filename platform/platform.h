#pragma once
// The engine's view of the operating system: a monotonic millisecond clock,
// sleeping, unbuffered output and a character reader for standard input that
// can tell, without blocking, whether a whole line is waiting.
#include <cstddef>
#include <cstdint>

namespace platform {

// Milliseconds from a fixed but arbitrary point; never goes backwards.
uint64_t tickCount();

// Sleeps for the given number of milliseconds.
void sleepMs(unsigned milliseconds);

// Writes bytes to standard output at once (standard output is never buffered).
void writeOut(const char* data, size_t length);

// printf-style output; the whole text leaves in one write.  Text beyond
// 16 KiB is cut.
void printOut(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes the C standard output stream unbuffered too.
void makeOutputUnbuffered();

// Zero-filled memory for a large table, backed by huge pages where the system
// offers them (fewer address-translation misses on random access); null when
// the memory cannot be had.  Released with freeLarge and the same size.
void* allocateLarge(size_t bytes);
void freeLarge(void* memory, size_t bytes);

// True when the process's standard input is an interactive terminal.
bool stdinIsTerminal();

// Local wall-clock time, split into fields.
struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime localTime();

// Reads a file descriptor a character at a time through a buffer of its own, so
// that a non-blocking test can first look for a complete line in that buffer
// and only then ask the descriptor.  One reader serves standard input for the
// whole process: the command loop and the search's input poll share it.
class InputReader {
 public:
  explicit InputReader(int fd = 0);

  // The next character, or -1 at end of input (or on a read error).
  int readChar();

  // Reads up to the next newline, which is consumed and not stored.  At most
  // capacity - 1 characters are kept and the buffer is always terminated;
  // the rest of a longer line is read and dropped.  Returns false when the
  // input ends before a newline.
  bool readLine(char* buffer, size_t capacity);

  // Never blocks: true when the buffer holds a complete line, or when the
  // descriptor has data ready to read (poll), or when the input has ended, so
  // that the next read reports the end.  A failed poll means nothing waits.
  bool lineWaiting();

  // The reader of the process's standard input.
  static InputReader& standardInput();

 private:
  bool fill();  // one blocking read into the buffer; false at end of input

  int fd_;
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace platform
