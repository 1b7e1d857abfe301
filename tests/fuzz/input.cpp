// The input reader on a pipe that delivers its bytes in pieces, as an
// interface's pipe may: the input is a script of writes (short texts and long
// runs of one byte, so that lines longer than any buffer arrive), non-blocking
// polls and blocking reads, ended by closing the pipe.  Every line handed over
// must be the line written, cut to its first longestLine characters; a poll
// must never wait (a poll that waits for the rest of a line hangs, which the
// fuzzer reports), must hand over a complete line once the pipe holds nothing
// more, and must never hand over a line whose newline has not been written.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/platform.h"
#include "platform/testing/harness.h"

namespace {

using fuzz::check;
using Poll = platform::InputReader::Poll;
constexpr size_t longest = platform::InputReader::longestLine;
constexpr size_t mostWritten = size_t(1) << 20;  // per input, so that one runs in milliseconds

struct Session {
  int ends[2] = {-1, -1};
  std::unique_ptr<platform::DescriptorSource> source;
  std::unique_ptr<platform::InputReader> reader;
  std::string written;  // every byte written so far
  size_t expectedAt = 0;  // where the next line to be handed over starts in `written`
  size_t noNewlineBefore = 0;  // [expectedAt, this) of `written` holds no newline
  bool closed = false;
  char line[longest + 1];

  Session() {
    check(platform::makePipe(ends), "a pipe");
    check(fcntl(ends[1], F_SETFL, O_NONBLOCK) == 0, "a write end that does not wait");
    source = std::make_unique<platform::DescriptorSource>(ends[0]);
    reader = std::make_unique<platform::InputReader>(*source);
  }
  ~Session() {
    reader.reset();
    source.reset();
    platform::closeDescriptor(ends[0]);
    if (!closed) platform::closeDescriptor(ends[1]);
  }

  size_t inPipe() const {
    int count = 0;
    ioctl(ends[0], FIONREAD, &count);
    return static_cast<size_t>(count);
  }
  // Where the newline of the next line lies in `written` (npos while none
  // was written); each byte is looked at once.
  size_t nextNewline() {
    if (noNewlineBefore < expectedAt) noNewlineBefore = expectedAt;
    const size_t at = written.find('\n', noNewlineBefore);
    noNewlineBefore = at == std::string::npos ? written.size() : at;
    return at;
  }
  // Whether `written` holds a whole line not yet handed over (or, once the
  // pipe is closed, any byte of one).
  bool lineDue() { return nextNewline() != std::string::npos || (closed && expectedAt < written.size()); }
  // The line handed over must be the next one written, cut to `longest`
  // characters and read as a C text (up to a zero byte).
  void expectLine() {
    check(lineDue(), "a line is handed over before its newline was written");
    size_t end = nextNewline();
    if (end == std::string::npos) end = written.size();
    std::string wanted = written.substr(expectedAt, std::min(end - expectedAt, longest));
    wanted = wanted.substr(0, std::strlen(wanted.c_str()));
    check(std::strlen(line) <= longest && wanted == line, "the line handed over is the line written");
    expectedAt = end + 1;
  }
  Poll poll() {
    const Poll got = reader->pollLine(line, sizeof line);
    if (got == Poll::line) expectLine();
    if (got == Poll::end) check(closed && !lineDue(), "the end is reported only at the end");
    if (got == Poll::nothing && inPipe() == 0)
      check(nextNewline() == std::string::npos, "a poll keeps a whole line back although the pipe holds nothing more");
    return got;
  }
  // The write end never blocks: when the pipe is full, polls make room (each
  // takes a line or reads what the pipe holds).
  void write(const std::string& bytes) {
    if (closed || written.size() > mostWritten) return;
    size_t done = 0;
    for (size_t polls = 0; done < bytes.size();) {
      const ssize_t n = ::write(ends[1], bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        written.append(bytes, done, size_t(n));
        done += size_t(n);
        continue;
      }
      check(n < 0 && errno == EAGAIN, "the pipe takes the bytes");
      check(++polls <= written.size() + 2, "polls make no room in the pipe");
      poll();
    }
  }
  void read() {
    if (!lineDue()) return;  // a blocking read would wait for ever
    check(reader->readLine(line, sizeof line), "a blocking read finds the line");
    expectLine();
  }
  void close() {
    if (closed) return;
    platform::closeDescriptor(ends[1]);
    closed = true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::maxInput) size = fuzz::maxInput;
  Session s;
  size_t i = 0;
  while (i < size) {
    const uint8_t op = data[i++];
    const size_t count = (op & 0x3f) + 1u;
    switch (op >> 6) {
      case 0: {  // a text of up to 64 bytes
        const size_t n = count < size - i ? count : size - i;
        s.write(std::string(reinterpret_cast<const char*>(data) + i, n));
        i += n;
        break;
      }
      case 1:  // a run of one byte, up to 16 KiB: the next byte, or 'x'
        s.write(std::string(count * 256, i < size ? char(data[i++]) : 'x'));
        break;
      case 2:
        for (size_t k = 0; k < count % 8 + 1; ++k) s.poll();
        break;
      default:
        s.read();
    }
  }
  // The end of input: what is left comes out line by line, then the end.
  s.close();
  // Each poll hands over a line or reads once, so the polls needed are
  // bounded by the bytes written.
  for (size_t polls = 0; s.poll() != Poll::end; ++polls)
    check(polls <= s.written.size() + 2, "the end of input is reported");
  check(s.expectedAt >= s.written.size(), "every line written is handed over");
  return 0;
}
