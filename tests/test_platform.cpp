#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/testing/harness.h"

namespace {

// A pipe whose read end feeds an InputReader; the test writes the other end.
class PipeReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::makePipe(fds_));
    source_ = std::make_unique<platform::DescriptorSource>(fds_[0]);
    reader_ = std::make_unique<platform::InputReader>(*source_);
  }
  void TearDown() override {
    reader_.reset();
    source_.reset();
    closeWriteEnd();
    if (fds_[0] >= 0) platform::closeDescriptor(fds_[0]);
  }
  void send(const std::string& bytes) {
    ASSERT_TRUE(platform::writeDescriptor(fds_[1], bytes.data(), bytes.size()));
  }
  void closeWriteEnd() {
    if (fds_[1] >= 0) platform::closeDescriptor(fds_[1]);
    fds_[1] = -1;
  }
  // Reads one line into a buffer of the given capacity.
  std::string line(size_t capacity = 256, bool expectComplete = true) {
    std::string buffer(capacity, '\x7f');
    EXPECT_EQ(reader_->readLine(buffer.data(), capacity), expectComplete);
    const size_t length = std::strlen(buffer.c_str());
    EXPECT_LT(length, capacity) << "line not terminated inside the buffer";
    return buffer.substr(0, length);
  }

  int fds_[2] = {-1, -1};
  std::unique_ptr<platform::DescriptorSource> source_;
  std::unique_ptr<platform::InputReader> reader_;
};

TEST_F(PipeReader, ReadsLinesInOrderAndDropsTheNewline) {
  send("uci\nisready\n\nposition startpos\n");
  EXPECT_EQ(line(), "uci");
  EXPECT_EQ(line(), "isready");
  EXPECT_EQ(line(), "");
  EXPECT_EQ(line(), "position startpos");
}

TEST_F(PipeReader, JoinsALineSplitAcrossWrites) {
  send("posi");
  EXPECT_EQ(reader_->readChar(), 'p');  // the reader now holds "osi", the pipe is empty
  send("tion star");
  send("tpos\ngo\n");
  EXPECT_EQ(line(), "osition startpos");
  EXPECT_EQ(line(), "go");
}

TEST_F(PipeReader, LineLongerThanItsInternalBufferArrivesWhole) {
  const std::string longLine(10000, 'm');
  send(longLine + "\nnext\n");
  EXPECT_EQ(line(16384), longLine);
  EXPECT_EQ(line(), "next");
}

TEST_F(PipeReader, LineLongerThanTheCapacityIsCutAndTheRestDropped) {
  send("abcdefghijklmnop\nnext\n");
  EXPECT_EQ(line(8), "abcdefg");
  EXPECT_EQ(line(8), "next");

  // The same across the reader's own buffer boundary.
  const std::string longLine(6000, 'x');
  send(longLine + "\nafter\n");
  EXPECT_EQ(line(100), std::string(99, 'x'));
  EXPECT_EQ(line(100), "after");
}

TEST_F(PipeReader, EndOfInputAfterAFinalNewline) {
  send("quit\n");
  closeWriteEnd();
  EXPECT_EQ(line(), "quit");
  EXPECT_EQ(line(256, false), "");
  EXPECT_EQ(reader_->readChar(), -1);
  EXPECT_EQ(reader_->readChar(), -1);
}

TEST_F(PipeReader, EndOfInputWithoutAFinalNewline) {
  send("first\nlast");
  closeWriteEnd();
  EXPECT_EQ(line(), "first");
  EXPECT_EQ(line(), "last");  // cut off by the end, still a line
  EXPECT_EQ(line(256, false), "");
  EXPECT_EQ(reader_->readChar(), -1);
}

TEST_F(PipeReader, BinaryBytesComeBackAsUnsignedValues) {
  const char bytes[] = {'\0', '\xff', '\x80', '\r', '\x1b', 'a', '\n'};
  send(std::string(bytes, sizeof bytes));
  EXPECT_EQ(reader_->readChar(), 0x00);
  EXPECT_EQ(reader_->readChar(), 0xff);  // must not look like the end of input
  EXPECT_EQ(reader_->readChar(), 0x80);
  EXPECT_EQ(reader_->readChar(), '\r');
  EXPECT_EQ(reader_->readChar(), 0x1b);
  EXPECT_EQ(reader_->readChar(), 'a');
  EXPECT_EQ(reader_->readChar(), '\n');
}

TEST_F(PipeReader, CarriageReturnBeforeTheNewlineFollowsTheSystem) {
  // Where lines end in CR LF, that pair is the newline; elsewhere the CR is
  // part of the line (and the command loop trims it).
  const std::string cr = platform::linesEndInCrLf() ? "" : "\r";
  send("stop\r\nis\rready\r\n\r\n");
  EXPECT_EQ(line(), "stop" + cr);
  EXPECT_EQ(line(), "is\rready" + cr);  // a CR inside the line stays
  EXPECT_EQ(line(), cr);

  // The CR at the end of one read of the pipe, its LF at the start of the next.
  const std::string longLine(4095, 'c');
  send(longLine + "\r\nnext\r\n");
  EXPECT_EQ(line(8192), longLine + cr);
  EXPECT_EQ(line(), "next" + cr);

  // A line cut at the capacity has lost its CR already.
  send("abcdefg\r\nabcdef\r\n");
  EXPECT_EQ(line(8), "abcdefg");
  EXPECT_EQ(line(8), "abcdef" + cr);  // seven characters with the CR: it fits
}

TEST_F(PipeReader, LineWaitingFollowsThePipeAndTheBuffer) {
  EXPECT_FALSE(reader_->lineWaiting());  // open and empty
  EXPECT_FALSE(reader_->lineWaiting());  // asking does not consume or block

  send("stop\n");
  EXPECT_TRUE(reader_->lineWaiting());  // data has arrived in the pipe
  EXPECT_EQ(line(), "stop");
  EXPECT_FALSE(reader_->lineWaiting());

  send("isready\nponderhit\n");
  EXPECT_EQ(line(), "isready");
  EXPECT_TRUE(reader_->lineWaiting());  // pipe empty, but a whole line is buffered
  EXPECT_EQ(line(), "ponderhit");
  EXPECT_FALSE(reader_->lineWaiting());

  send("a\npart");
  EXPECT_EQ(line(), "a");
  EXPECT_FALSE(reader_->lineWaiting());  // only half a line buffered, pipe empty
  send("ial\n");
  EXPECT_TRUE(reader_->lineWaiting());
  EXPECT_EQ(line(), "partial");
}

TEST_F(PipeReader, LineWaitingReportsTheEndOfInput) {
  EXPECT_FALSE(reader_->lineWaiting());
  closeWriteEnd();
  EXPECT_TRUE(reader_->lineWaiting());  // so that the next read notices the end
  EXPECT_EQ(line(256, false), "");
  EXPECT_TRUE(reader_->lineWaiting());
}

// The poll never waits: it hands over a line only once all of it has arrived,
// and keeps the part that came first.
TEST_F(PipeReader, PollTakesOnlyCompleteLines) {
  using Poll = platform::InputReader::Poll;
  std::string buffer(64, '\0');
  auto poll = [&] { return reader_->pollLine(buffer.data(), buffer.size()); };
  EXPECT_EQ(poll(), Poll::nothing);
  send("isre");
  EXPECT_EQ(poll(), Poll::nothing);
  EXPECT_EQ(poll(), Poll::nothing);
  send("ady\nst");
  ASSERT_EQ(poll(), Poll::line);
  EXPECT_STREQ(buffer.c_str(), "isready");
  EXPECT_EQ(poll(), Poll::nothing);
  send("op\ngo\n");
  ASSERT_EQ(poll(), Poll::line);
  EXPECT_STREQ(buffer.c_str(), "stop");
  ASSERT_EQ(poll(), Poll::line);  // already buffered
  EXPECT_STREQ(buffer.c_str(), "go");
  // A blocking read finishes a line the poll left half read.
  send("posi");
  EXPECT_EQ(poll(), Poll::nothing);
  send("tion startpos\n");
  EXPECT_EQ(line(), "position startpos");
  // The end: a last line cut off by it, then the end for good.
  // (A poll reads once at most, so the end may be seen a poll after the line.)
  send("last");
  closeWriteEnd();
  Poll got = poll();
  if (got == Poll::nothing) got = poll();
  ASSERT_EQ(got, Poll::line);
  EXPECT_STREQ(buffer.c_str(), "last");
  EXPECT_EQ(poll(), Poll::end);
  EXPECT_EQ(poll(), Poll::end);
}

// A line still arriving that is longer than the reader's buffer does not fill
// it: its first longestLine characters are kept, the rest is dropped as it
// comes, and the lines after it are whole.
TEST_F(PipeReader, PollKeepsTheStartOfALongLineStillArriving) {
  using Poll = platform::InputReader::Poll;
  const size_t longest = platform::InputReader::longestLine;
  std::string buffer(longest + 1, '\0');
  auto poll = [&] { return reader_->pollLine(buffer.data(), buffer.size()); };
  std::string sent;
  for (int piece = 0; piece < 12; ++piece) {
    const std::string part(9000, char('a' + piece));
    send(part);
    sent += part;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll(), Poll::nothing) << "piece " << piece;
  }
  send("\nnext\n");
  ASSERT_EQ(poll(), Poll::line);
  EXPECT_EQ(std::string(buffer.c_str()), sent.substr(0, longest));
  ASSERT_EQ(poll(), Poll::line);
  EXPECT_STREQ(buffer.c_str(), "next");
  // Whole lines longer than longestLine, many in one read, stay lines.
  std::string many;
  for (int i = 0; i < 3; ++i) many += std::string(longest + 100, char('x' + i)) + "\n";
  send(many + "tail");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(poll(), Poll::line) << i;
    EXPECT_EQ(std::string(buffer.c_str()), std::string(longest, char('x' + i)));
  }
  EXPECT_EQ(poll(), Poll::nothing);
  send("\n");
  ASSERT_EQ(poll(), Poll::line);
  EXPECT_STREQ(buffer.c_str(), "tail");
}

TEST(InputReader, PollOnAClosedDescriptorMeansNothingIsWaiting) {
  int fds[2];
  ASSERT_TRUE(platform::makePipe(fds));
  platform::closeDescriptor(fds[0]);
  platform::closeDescriptor(fds[1]);
  platform::DescriptorSource source(fds[0]);
  platform::InputReader reader(source);
  EXPECT_FALSE(reader.lineWaiting());
}

TEST(InputReader, StandardInputIsOneReader) {
  EXPECT_EQ(&platform::InputReader::standardInput(), &platform::InputReader::standardInput());
}

// Runs the body with standard output sent into a pipe and returns what was written.
template <typename Body>
std::string captureOutput(Body body) {
  int fds[2];
  if (!platform::makePipe(fds)) return "<no pipe>";
  const int saved = platform::redirectStandardOutput(fds[1]);
  platform::closeDescriptor(fds[1]);
  body();
  platform::restoreStandardOutput(saved);
  std::string text;
  char chunk[4096];
  long got;
  while ((got = platform::readDescriptor(fds[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
  platform::closeDescriptor(fds[0]);
  return text;
}

TEST(Output, PrintOutFormatsAndWritesEverything) {
  EXPECT_EQ(captureOutput([] { platform::printOut("bestmove %s ponder %s\n", "e2e4", "e7e5"); }),
            "bestmove e2e4 ponder e7e5\n");
  EXPECT_EQ(captureOutput([] { platform::writeOut("ab\0cd", 5); }), std::string("ab\0cd", 5));
}

TEST(Output, PrintOutCutsAtSixteenKilobytes) {
  const std::string big(20000, 'z');
  const std::string text = captureOutput([&] { platform::printOut("%s", big.c_str()); });
  EXPECT_EQ(text, std::string(16383, 'z'));
}

TEST(Output, QuietWorkPrintsNothingAndTheStreamsComeBack) {
  // What a library prints while it runs quietly is lost, through the C
  // streams or the system's; what is printed after it arrives.
  const std::string text = captureOutput([] {
    platform::printOut("before\n");
    platform::runQuietly(
        [](void*) {
          std::printf("info string a library's line\n");
          std::fprintf(stderr, "a library's complaint\n");
          platform::writeOut("lost\n", 5);
        },
        nullptr);
    platform::printOut("after\n");
    std::printf("printf after\n");
    std::fflush(stdout);
  });
  EXPECT_EQ(text, "before\nafter\nprintf after\n");
  const char separator = platform::pathListSeparator();
  EXPECT_EQ(separator, platform::linesEndInCrLf() ? ';' : ':');  // Windows, or a POSIX system
}

// The streams of a harness that drives the engine inside its own process.
TEST(Harness, DiscardedOutputReachesNothing) {
  int fds[2];
  ASSERT_TRUE(platform::makePipe(fds));
  const int saved = platform::redirectStandardOutput(fds[1]);
  platform::closeDescriptor(fds[1]);
  const bool discarded = platform::discardStandardOutput();  // the pipe's last write end goes with it
  platform::writeOut("lost\n", 5);
  std::printf("lost too\n");
  std::fflush(stdout);
  platform::restoreStandardOutput(saved);
  ASSERT_TRUE(discarded);
  char chunk[64];
  EXPECT_EQ(platform::readDescriptor(fds[0], chunk, sizeof chunk), 0);  // the end, and nothing before it
  platform::closeDescriptor(fds[0]);
}

TEST(Harness, ReplacedInputDeliversWhatIsFedAndNeverEnds) {
  ASSERT_TRUE(platform::replaceStandardInput());
  platform::DescriptorSource input(0);
  platform::InputReader reader(input);
  EXPECT_FALSE(reader.lineWaiting());
  const std::string longLine(16383, 'x');  // with its newline, as much as the pipe promises to hold
  ASSERT_TRUE(platform::feedStandardInput("go\nstop\n", 8));
  EXPECT_TRUE(reader.lineWaiting());
  std::string line(32, '\0');
  ASSERT_TRUE(reader.readLine(line.data(), line.size()));
  EXPECT_STREQ(line.c_str(), "go");
  ASSERT_TRUE(reader.readLine(line.data(), line.size()));
  EXPECT_STREQ(line.c_str(), "stop");
  EXPECT_FALSE(reader.lineWaiting());  // nothing more, and no end either

  ASSERT_TRUE(platform::feedStandardInput((longLine + "\n").data(), longLine.size() + 1));
  line.assign(longLine.size() + 1, '\0');
  ASSERT_TRUE(reader.readLine(line.data(), line.size()));
  EXPECT_EQ(line.c_str(), longLine);
  EXPECT_FALSE(reader.lineWaiting());
}

// The pieces queued for a reader arrive one at a time, each just before the
// reader asks for data that may not be there yet: at every poll, and at every
// read but the one a poll makes after it found data.
TEST(Harness, QueuedPiecesArriveOnePerRequest) {
  using Poll = platform::InputReader::Poll;
  int fds[2];
  ASSERT_TRUE(platform::makePipe(fds));
  {
    platform::PiecedSource source(fds[0], fds[1]);
    platform::InputReader reader(source);
    std::string buffer(64, '\0');
    auto poll = [&] { return reader.pollLine(buffer.data(), buffer.size()); };

    source.queue({"is", "read", "y\nst", "op\n", "go\n"});
    EXPECT_EQ(poll(), Poll::nothing);  // "is" arrived and was read
    EXPECT_EQ(source.queued(), 4u);
    EXPECT_EQ(poll(), Poll::nothing);  // "isread"
    ASSERT_EQ(poll(), Poll::line);
    EXPECT_STREQ(buffer.c_str(), "isready");
    EXPECT_EQ(source.queued(), 2u);
    // "st" is buffered; the read that finishes the line may wait, so "op\n"
    // arrives before it.
    ASSERT_TRUE(reader.readLine(buffer.data(), buffer.size()));
    EXPECT_STREQ(buffer.c_str(), "stop");
    EXPECT_EQ(source.queued(), 1u);
    // A query that finds data is not followed by another piece when the
    // reader then reads.
    EXPECT_TRUE(reader.lineWaiting());
    EXPECT_EQ(source.queued(), 0u);
    source.queue({"quit\n"});
    ASSERT_TRUE(reader.readLine(buffer.data(), buffer.size()));
    EXPECT_STREQ(buffer.c_str(), "go");
    EXPECT_EQ(source.queued(), 1u);
    ASSERT_EQ(poll(), Poll::line);
    EXPECT_STREQ(buffer.c_str(), "quit");
    EXPECT_EQ(poll(), Poll::nothing);  // nothing queued, nothing more
  }
  platform::closeDescriptor(fds[0]);
  platform::closeDescriptor(fds[1]);
}

TEST(Clock, TickCountNeverGoesBackAndSleepWaitsAtLeastItsTime) {
  const uint64_t before = platform::tickCount();
  platform::sleepMs(20);
  const uint64_t after = platform::tickCount();
  // A clock that moves in steps may show one step less than the time slept.
  EXPECT_GE(after + platform::tickStepMs() - 1, before + 20);
}

TEST(Clock, LocalTimeMatchesTheCalendar) {
  // Retried in the unlikely case that a minute turns over while comparing.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t first = std::time(nullptr);
    const platform::LocalTime now = platform::localTime();
    const std::time_t second = std::time(nullptr);
    // The C library's own conversion (no other thread uses its buffer here).
    const std::tm a = *std::localtime(&first);
    const std::tm b = *std::localtime(&second);
    if (a.tm_min != b.tm_min) continue;
    EXPECT_EQ(now.year, a.tm_year + 1900);
    EXPECT_EQ(now.month, a.tm_mon + 1);
    EXPECT_EQ(now.day, a.tm_mday);
    EXPECT_EQ(now.hour, a.tm_hour);
    EXPECT_EQ(now.minute, a.tm_min);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
    return;
  }
}

}  // namespace
