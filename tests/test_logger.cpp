/*
 * Drives Logger through open, start and its write calls, then reads the resulting files back and
 * compares their text. Each test works in its own temporary directory, so relative names such as
 * a.log or osprey.ini land there and file counts are exact. configWith writes the settings that
 * start reads; texts checks and strips the time stamps, while contents keeps them. Many checks
 * read a file the logger still has open, so they also depend on lines being flushed as they are
 * written.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "util/config.h"
#include "util/logger.h"
#include "os_support.h"

namespace {

namespace fs = std::filesystem;

// Whether the text matches the pattern, in which '9' stands for any digit.
bool shaped(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// Runs each test inside a fresh temporary working directory.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string pattern = os::makeTempDir("osprey-log-");
    // Stops before the working directory is touched if no directory was made.
    ASSERT_FALSE(pattern.empty());
    // Resolves symbolic links, so dir_ can match the working directory the logger reports in its
    // start lines.
    dir_ = fs::canonical(pattern);
    saved_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    // Leaves the directory before deleting it, since some systems refuse to remove the current
    // one. The error_code overloads keep a failed cleanup from throwing.
    fs::current_path(saved_, ignored);
    fs::remove_all(dir_, ignored);
  }
  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return os::textOf(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  // The file's lines with their time stamps checked and removed.
  static std::vector<std::string> texts(const fs::path& path) {
    std::vector<std::string> result;
    const std::string all = contents(path);
    // getline treats an unended last line like any other, so the final newline is checked here.
    EXPECT_TRUE(all.empty() || all.back() == '\n') << "last line not ended";
    std::istringstream in(all);
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() >= 13 && shaped(line.substr(0, 13), "99:99:99.999 ")) {
        result.push_back(line.substr(13));
      } else {
        ADD_FAILURE() << "unstamped line: " << line;
        result.push_back(line);
      }
    }
    return result;
  }
  Config configWith(const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, so the text is written out
    // and the file closed before Config reads it.
    std::ofstream(dir_ / "osprey.ini", std::ios::binary | std::ios::trunc) << text;
    return Config("osprey.ini");
  }
  static size_t fileCount(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  fs::path dir_;
  fs::path saved_;
};

TEST_F(LogFile, NoConfigurationMeansNoFile) {
  Logger log;
  log.start(Config("osprey.ini"));
  log.writeLine("ignored");
  log.writePrefixed('<', "ignored");
  EXPECT_FALSE(log.hasFile());
  EXPECT_EQ(fileCount(dir_), 0u);
}

TEST_F(LogFile, LogFileOffWritesNothing) {
  Logger log;
  log.start(configWith("[Osprey]\nlog-file=false\n[Logging]\nfilename=x.log\n"));
  EXPECT_FALSE(log.hasFile());
  EXPECT_EQ(fileCount(dir_), 1u);  // just the configuration
}

TEST_F(LogFile, DefaultNameInTheWorkingDirectoryAndStartLines) {
  Logger log;
  // Section, key and value differ in case from the other tests and must still be recognised.
  log.start(configWith("[osprey]\nLOG-FILE = True\n"));
  ASSERT_TRUE(log.hasFile());
  ASSERT_TRUE(fs::exists(dir_ / "osprey.log"));
  const std::vector<std::string> lines = texts(dir_ / "osprey.log");  // flushed while open
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(shaped(lines[0], "Time is 9999-99-99 99:99:99.")) << lines[0];
  EXPECT_EQ(lines[1], "Working directory is " + dir_.string() + ".");
}

TEST_F(LogFile, CustomFileName) {
  Logger log;
  // The name must end before the blank and the # remark.
  log.start(configWith("[Osprey]\nlog-file=true\n[Logging]\nfilename = session.txt # here\n"));
  EXPECT_TRUE(fs::exists(dir_ / "session.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "osprey.log"));
  EXPECT_EQ(texts(dir_ / "session.txt").size(), 2u);
}

TEST_F(LogFile, PlainAndPrefixedLines) {
  Logger log;
  log.open("a.log");
  log.writePrefixed('<', "isready");
  log.writePrefixed('>', "bestmove e2e4 ponder e7e5");
  log.writeLine("Book enabled.");
  log.writeLine("");
  EXPECT_EQ(texts("a.log"), (std::vector<std::string>{"<isready", ">bestmove e2e4 ponder e7e5",
                                                      "Book enabled.", ""}));
}

TEST_F(LogFile, EmbeddedNewlinesAreWrittenAsTheyAre) {
  Logger log;
  log.open("uci.log");
  log.writePrefixed('>', "id name Osprey\nid author\nuciok");
  // Only the first line gets a stamp, so texts would report the others as unstamped. The 12
  // characters skipped below are the stamp without its trailing space.
  const std::string all = contents("uci.log");
  ASSERT_GE(all.size(), 12u);
  EXPECT_EQ(all.substr(12), " >id name Osprey\nid author\nuciok\n");
}

TEST_F(LogFile, TrailingCarriageReturnIsKept) {
  Logger log;
  log.open("cr.log");
  log.writePrefixed('<', "go infinite\r");
  const std::string all = contents("cr.log");
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.substr(12), " <go infinite\r\n");
}

TEST_F(LogFile, LongTextIsCutToTheLineBuffer) {
  Logger log;
  log.open("long.log");
  log.writeLine(std::string(5000, 'q').c_str());
  const std::vector<std::string> lines = texts("long.log");
  ASSERT_EQ(lines.size(), 1u);
  // The stamp's 13 characters count towards the 4095 kept, leaving 4082 of the text; the newline
  // still follows.
  EXPECT_EQ(lines[0], std::string(4095 - 13, 'q'));
}

TEST_F(LogFile, EveryOpenTruncates) {
  std::ofstream("old.log") << "left over from an earlier run\n";
  Logger log;
  log.open("old.log");
  // Truncation happens on opening, before anything is written.
  EXPECT_EQ(contents("old.log"), "");
  log.writeLine("one");
  log.open("other.log");  // closes old.log with its line complete
  log.writeLine("two");
  log.open("old.log");
  EXPECT_EQ(contents("old.log"), "");
  log.writeLine("three");
  EXPECT_EQ(texts("old.log"), std::vector<std::string>{"three"});
  EXPECT_EQ(texts("other.log"), std::vector<std::string>{"two"});
}

TEST_F(LogFile, UnopenablePathLeavesNoFileAndWritesAreHarmless) {
  Logger log;
  // The logger does not create the missing directory, and lines written afterwards, even a null
  // one, are dropped.
  log.open("missing-dir/x.log");
  EXPECT_FALSE(log.hasFile());
  log.writeLine("nothing");
  log.writePrefixed('>', "nothing");
  log.writeLine(nullptr);
  EXPECT_EQ(fileCount(dir_), 0u);

  log.start(configWith("[Osprey]\nlog-file=true\n[Logging]\nfilename=missing-dir/y.log\n"));
  EXPECT_FALSE(log.hasFile());
  EXPECT_EQ(fileCount(dir_), 1u);  // just the configuration
}

TEST_F(LogFile, CloseAndDestructorEndTheFile) {
  {
    // The inner scope destroys the logger before the files are read, so e.log is ended by the
    // destructor alone. Lines written while no file is open are lost, not held for the next one.
    Logger log;
    log.open("d.log");
    log.writeLine("kept");
    log.open(nullptr);  // only closes
    EXPECT_FALSE(log.hasFile());
    log.writeLine("dropped");
    log.open("e.log");
    log.writeLine("last");
  }
  EXPECT_EQ(texts("d.log"), std::vector<std::string>{"kept"});
  EXPECT_EQ(texts("e.log"), std::vector<std::string>{"last"});
}

}  // namespace
