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
// offers them (fewer address-translation misses on random access), in two
// steps.  mapLarge sets the memory aside without touching it: the address
// range (on Windows the commitment too); null when it cannot be had.
// touchLarge then touches every page, so that a search does not pay for the
// first touch.  Released with freeLarge and the same size.
void* mapLarge(size_t bytes);
void touchLarge(void* memory, size_t bytes);
void freeLarge(void* memory, size_t bytes);

// The memory the system can give the program now, in bytes, without swapping
// it out or ending programs: on Linux the kernel's estimate of the memory
// available (MemAvailable) within the limits of the program's control group,
// on Windows the physical memory available within the address space the
// program has left.  UINT64_MAX when the system does not say.
uint64_t availableMemory();

// The address space the program has left for new mappings, in bytes: on
// Windows what GlobalMemoryStatusEx gives as available virtual memory; in a
// 32-bit POSIX program the 4 GB a 64-bit kernel gives it (3 GB under a
// 32-bit kernel) less its present size.  UINT64_MAX in a 64-bit POSIX
// program, whose address space no set of files fills.  Other limits (a
// ulimit on the address space, one piece of it too small) are not counted.
uint64_t addressSpaceLeft();

// Whether the file at `path` can be mapped into memory whole, read-only, as a
// library that reads a file through a mapping maps it: it is mapped and
// released at once.  False for an empty file, one that cannot be opened, or
// when the mapping fails (no room in the address space).
bool canMapFile(const char* path);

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

// The character that separates the folders of a list of paths (a search
// path): ':' on POSIX systems, ';' on Windows, whose paths hold ':' after a
// drive letter.
char pathListSeparator();

// Runs work(context) with the standard output and standard error descriptors
// on the null device, for a library that prints where the engine must not
// (the UCI protocol owns standard output): what it prints is lost, and both
// streams are as before afterwards.  Only while no other thread writes to
// them.  When the streams cannot be redirected the work runs all the same.
void runQuietly(void (*work)(void*), void* context);

// Where an InputReader's bytes come from: the system's descriptors in the
// program (DescriptorSource), whatever a test puts in their place.
class ByteSource {
 public:
  // Blocks until bytes arrive: their count (at most capacity), 0 at the end of
  // input or on a failure.
  virtual size_t read(char* into, size_t capacity) = 0;
  // Never blocks: 0 when a read would wait, otherwise the most bytes a read
  // may ask for without waiting (any number when the system does not say).
  virtual size_t waiting() = 0;

 protected:
  ~ByteSource() = default;
};

// A descriptor of the C runtime (0 is standard input), read through the
// system: each system's file (posix.cpp, windows.cpp) implements it.
class DescriptorSource final : public ByteSource {
 public:
  // Learns, once, what the descriptor is (on Windows: its handle, and whether
  // it is a pipe, a console or a file).
  explicit DescriptorSource(int fd);

  size_t read(char* into, size_t capacity) override;
  size_t waiting() override;

 private:
  int fd_;
  intptr_t handle_ = -1;  // the system's handle of the descriptor
  int kind_ = 0;          // what the handle is (a pipe, a console...), in the system's terms
};

// Reads a byte source a character at a time through a buffer of its own, so
// that a non-blocking poll can take a line only once all of it has arrived and
// keep the bytes of a line still arriving for later.  One reader serves
// standard input for the whole process: the command loop and the search's
// input poll share it.  The buffering is the same on every system
// (platform/common.cpp).
class InputReader {
 public:
  // The most characters of a line that a poll keeps (the rest of a longer
  // line is dropped, as a read into a buffer of longestLine + 1 bytes does).
  static constexpr size_t longestLine = 16383;

  // Reads the source, which must outlive the reader.
  explicit InputReader(ByteSource& source) : source_(source) {}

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
  // source reports data ready to read, or when the input has ended, so that
  // the next read reports the end.  A failed query means nothing waits.
  bool lineWaiting();

  // Never blocks: takes what the source has ready without waiting, then
  // hands over one complete line as readLine does (capacity at most
  // longestLine + 1).  A line not complete yet stays in the buffer for a
  // later call; of one longer than longestLine only its first longestLine
  // characters are kept while the rest is dropped as it arrives, so the
  // buffer never fills up.
  enum class Poll { line, nothing, end };
  Poll pollLine(char* buffer, size_t capacity);

  // The reader of the process's standard input (descriptor 0).
  static InputReader& standardInput();

 private:
  bool fill();                 // one blocking read into the buffer; false at end of input
  bool readMore(size_t most);  // one read of at most `most` bytes, appended; false at end of input
  bool lineBuffered() const;   // a newline is in the buffer
  void cutLongPartialLine();

  ByteSource& source_;
  // Room for a line still arriving of up to longestLine characters and as
  // much again of what follows it.
  char buffer_[2 * (longestLine + 1)];
  size_t begin_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
  bool dropping_ = false;  // the rest of a line cut by the poll is dropped up to its newline
};

}  // namespace platform
