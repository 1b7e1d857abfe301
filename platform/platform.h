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
// When the output cannot be written (its reader has gone), the process ends
// with status 1.
void writeOut(const char* data, size_t length);

// printf-style output; the whole text leaves in one write.  Text beyond
// 16 KiB is cut.
void printOut(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes the C standard output stream unbuffered too, and makes a write to a
// reader that has gone fail rather than end the process with a signal.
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

// How far apart two successive values of tickCount can be, in milliseconds:
// 1 where it counts every millisecond, more where it moves with a timer.
unsigned tickStepMs();

// Whether the system's text lines end in CR LF: a file the C library writes in
// text mode ends its lines so, and an InputReader takes the pair as a newline.
bool linesEndInCrLf();

// The number of the running process (unique among those running at once).
unsigned processId();

// Reads a file descriptor a character at a time through a buffer of its own, so
// that a non-blocking test can first look for a complete line in that buffer
// and only then ask the system.  One reader serves standard input for the
// whole process: the command loop and the search's input poll share it.
// The buffering is the same on every system (platform/common.cpp); each
// system's file supplies the three private operations marked below.
class InputReader {
 public:
  explicit InputReader(int fd = 0);

  // The next character, or -1 at end of input (or on a read error).
  int readChar();

  // Reads up to the next newline, which is consumed and not stored (on
  // systems whose lines end in CR LF, a carriage return just before it goes
  // too).  At most capacity - 1 characters are kept and the buffer is always
  // terminated; the rest of a longer line is read and dropped.  A last line
  // that the end of input cuts off before its newline still counts as a line.
  // Returns false only when the input ends before any character of a line.
  bool readLine(char* buffer, size_t capacity);

  // Never blocks: true when the buffer holds a complete line, or when the
  // system reports data ready to read, or when the input has ended, so that
  // the next read reports the end.  A failed query means nothing waits.
  bool lineWaiting();

  // The reader of the process's standard input.
  static InputReader& standardInput();

 private:
  bool fill();  // one blocking read into the buffer; false at end of input

  // System-specific.
  void attach();                                // learns, once, what the descriptor is
  size_t readRaw(char* into, size_t capacity);  // blocks; 0 at end of input or on a failure
  bool dataWaiting();                           // never blocks

  int fd_;
  intptr_t handle_ = -1;        // the system's handle of the descriptor
  int kind_ = 0;                // what the handle is (a pipe, a console...), in the system's terms
  char buffer_[4096];
  size_t begin_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace platform
