/*
 * Checks how Config turns ini text into sections and entries, and what its lookups return when
 * nothing matches. Tests that need file content pass literal text to the fixture's load, which
 * writes it to a scratch directory and hands back the parsed Config. Assertions then go through
 * getString and getBool, or look directly at the section array when order and counts matter.
 * Single-value lookups sit in one table that a single test walks, while limits on line length,
 * entries and sections have tests of their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "util/config.h"
#include "os_support.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own directory, so a file left by one test cannot satisfy another that expects
// it to be absent.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string pattern = os::makeTempDir("osprey-config-");
    // A fatal failure here skips the test body but not TearDown, which then runs with dir_ still
    // empty.
    ASSERT_FALSE(pattern.empty());
    dir_ = pattern;
  }
  void TearDown() override {
    // The error_code overload reports file system errors through its argument instead of throwing,
    // so a failed cleanup does not fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Writes the text, byte for byte, to a file and reads it as a configuration.
  Config load(const std::string& text) {
    const fs::path path = dir_ / "test.ini";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Config opens it. Binary mode keeps "\r\n" as written on every platform, and
    // trunc lets one test call load repeatedly on the same path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return Config(path.string().c_str());
  }

  fs::path dir_;
};

TEST_F(ConfigFile, MissingFileGivesDefaults) {
  const Config config((dir_ / "absent.ini").string().c_str());
  EXPECT_EQ(config.sectionCount(), 0);
  EXPECT_EQ(config.getString("Logging", "filename", "osprey.log"), "osprey.log");
  EXPECT_TRUE(config.getBool("Osprey", "book-enable", true));
  EXPECT_FALSE(config.getBool("Osprey", "log-file", false));

  // A null path must behave like a missing file: no sections, and the caller's default comes back.
  const Config none(nullptr);
  EXPECT_EQ(none.sectionCount(), 0);
  EXPECT_EQ(none.getString("A", "b", "c"), "c");
}

// One row per rule: a whole file, one lookup in it, and the result. The what text labels a
// failure, since all rows share one assertion.
struct Lookup {
  const char* what;
  const char* file;
  const char* section;
  const char* key;
  const char* expected;  // nullptr: the default is returned
};

const Lookup lookups[] = {
    {"plain entry", "[Osprey]\nbook-name=KVOPEN\n", "Osprey", "book-name", "KVOPEN"},
    {"section and key ignore case", "[osprey]\nBOOK-NAME=x\n", "OSPREY", "Book-Name", "x"},
    {"value keeps its case", "[A]\nk=MiXeD Case\n", "A", "k", "MiXeD Case"},
    {"blanks around key and value", "[A]\n \t key \t=\t value one \r\n", "A", "key", "value one"},
    {"CRLF line ends", "[A]\r\nk=v\r\nm=w\r\n", "A", "m", "w"},
    {"end-of-line comment", "[Osprey]\nbook-name=Perfect # my favourite\n", "Osprey", "book-name",
     "Perfect"},
    {"comment glued to the value", "[A]\nk=abc#def\n", "A", "k", "abc"},
    {"value that is only a comment", "[A]\nk=   # nothing\n", "A", "k", ""},
    {"empty value is not the default", "[A]\nk=\n", "A", "k", ""},
    {"only the first = splits", "[A]\nk = a=b \n", "A", "k", "a=b"},
    {"header spaces are kept", "[ Logging ]\nfilename=x.log\n", "Logging", "filename", nullptr},
    {"spaced header found as written", "[ Logging ]\nfilename=x.log\n", " Logging ", "filename",
     "x.log"},
    {"blanks around a header are trimmed", "  \t[A]  \r\nk=v\n", "A", "k", "v"},
    {"two brackets are no header", "[A]\n[]\nk=v\n", "A", "k", "v"},
    {"lines before any header are ignored", "k=v\n[A]\n", "A", "k", nullptr},
    {"comment lines are skipped", "[A]\n# k=1\n   #k=2\nk=3\n", "A", "k", "3"},
    {"first of two equal keys wins", "[A]\nk=1\nK=2\n", "A", "k", "1"},
    {"first of two equal sections wins", "[A]\nk=1\n[a]\nk=2\nm=3\n", "A", "k", "1"},
    {"second equal section is never searched", "[A]\nk=1\n[a]\nk=2\nm=3\n", "A", "m", nullptr},
    {"key in another section is not found", "[A]\nk=1\n[B]\n", "B", "k", nullptr},
    {"missing section", "[A]\nk=1\n", "Z", "k", nullptr},
    {"header followed by text is an entry line", "[A]\n[B] # x\nk=v\n", "A", "k", "v"},
    {"line without = is skipped", "[A]\nnonsense\nk=v\n", "A", "k", "v"},
    {"line with an empty key is skipped", "[A]\n  = orphan\nk=v\n", "A", "", nullptr},
};

// Only a regular file is read: anything else (here a directory; a FIFO or a
// device the same) is no configuration and leaves a note; a missing file
// leaves none.
TEST_F(ConfigFile, OnlyARegularFileIsRead) {
  const Config directory(dir_.string().c_str());
  EXPECT_EQ(directory.sectionCount(), 0);
  EXPECT_NE(directory.note().find("not a regular file"), std::string::npos) << directory.note();
  EXPECT_EQ(Config((dir_ / "absent.ini").string().c_str()).note(), "");
  const Config file = load("[Osprey]\nlog-file = true\n");
  EXPECT_EQ(file.note(), "");
  EXPECT_TRUE(file.getBool("Osprey", "log-file", false));
}

TEST_F(ConfigFile, Lookups) {
  for (const Lookup& c : lookups) {
    const Config config = load(c.file);
    // The marker "<default>" differs from every value in the table, so an entry that is present
    // but empty, which must give "", can be told from one that was not found.
    EXPECT_EQ(config.getString(c.section, c.key, "<default>"), c.expected ? c.expected : "<default>")
        << c.what;
  }
}

// For keys that are present, the default passed is the reverse of the expected answer, so a lookup
// that wrongly fell back to it would fail. Thus "yes" and "1" give false even with a default of
// true.
TEST_F(ConfigFile, BooleansAreTrueOnlyForTrue) {
  const Config config = load(
      "[osprey]\nLOG-FILE=TRUE\nbook-enable=yes\na=1\nb=false\nc=\nd= True # yes\ne=truely\n");
  EXPECT_TRUE(config.getBool("Osprey", "log-file", false));
  EXPECT_FALSE(config.getBool("Osprey", "book-enable", true));
  EXPECT_FALSE(config.getBool("Osprey", "a", true));
  EXPECT_FALSE(config.getBool("Osprey", "b", true));
  EXPECT_FALSE(config.getBool("Osprey", "c", true));
  EXPECT_TRUE(config.getBool("Osprey", "d", false));
  EXPECT_FALSE(config.getBool("Osprey", "e", true));
  EXPECT_TRUE(config.getBool("Osprey", "missing", true));
  EXPECT_FALSE(config.getBool("Osprey", "missing", false));
}

TEST_F(ConfigFile, MalformedLinesDoNotStopReading) {
  const Config config = load("[A]\nnonsense\n=value\n  =  \nk=v\n[B]\nm=w\n");
  // Fatal on purpose: the lines below index the section array and need this count to hold.
  ASSERT_EQ(config.sectionCount(), 2);
  EXPECT_EQ(config.section(0).count, 1);
  EXPECT_EQ(config.section(0).entries[0].key, "k");
  EXPECT_EQ(config.getString("B", "m", ""), "w");
}

// The keys are written b before a, so storage in sorted order would fail. Second is a bare header
// at the end of the file and still counts as a section.
TEST_F(ConfigFile, SectionsAndEntriesKeepFileOrder) {
  const Config config = load("[First]\nb=2\na=1\n[Second]\n");
  ASSERT_EQ(config.sectionCount(), 2);
  EXPECT_EQ(config.section(0).name, "First");
  EXPECT_EQ(config.section(1).name, "Second");
  ASSERT_EQ(config.section(0).count, 2);
  EXPECT_EQ(config.section(0).entries[0].key, "b");
  EXPECT_EQ(config.section(0).entries[1].key, "a");
  EXPECT_EQ(config.section(1).count, 0);
}

TEST_F(ConfigFile, LongLinesArriveInPiecesOf255) {
  // 255 characters fill one piece; what follows on the same line is a line of its own.
  const std::string value(253, 'v');
  std::string comment(255, 'c');
  comment[0] = '#';
  // "k=" plus 253 characters is exactly 255, so "z=9" starts the next piece and becomes an entry.
  // The comment also fills a piece, leaving "q=1" without its '#'.
  const Config config = load("[A]\nk=" + value + "z=9\n" + comment + "q=1\n" + "m=" +
                             std::string(253, 'w') + "\nlast=yes\n");
  EXPECT_EQ(config.getString("A", "k", ""), value);
  EXPECT_EQ(config.getString("A", "z", ""), "9");
  EXPECT_EQ(config.getString("A", "q", ""), "1");  // the tail of a long comment line
  EXPECT_EQ(config.getString("A", "m", ""), std::string(253, 'w'));
  EXPECT_EQ(config.getString("A", "last", ""), "yes");
  // The five are k, z, q, m and last. The m line is exactly 255 characters long, so its leftover
  // line end must not add an entry.
  EXPECT_EQ(config.section(0).count, 5);
}

TEST_F(ConfigFile, AtMost32EntriesPerSection) {
  std::string text = "[A]\n";
  for (int i = 1; i <= 40; ++i) text += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  text += "[B]\nafter=ok\n";
  const Config config = load(text);
  EXPECT_EQ(config.section(0).count, ConfigSection::maxEntries);
  EXPECT_EQ(config.getString("A", "key32", ""), "32");
  // Keys 33 to 40 are dropped without ending the read, as the lookup in section B shows.
  EXPECT_EQ(config.getString("A", "key33", "dropped"), "dropped");
  EXPECT_EQ(config.getString("B", "after", ""), "ok");
}

TEST_F(ConfigFile, ReadingStopsAtThe16thSection) {
  std::string text;
  for (int i = 1; i <= 18; ++i) text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  const Config config = load(text);
  ASSERT_EQ(config.sectionCount(), Config::maxSections);
  EXPECT_EQ(config.getString("S1", "k", ""), "1");
  EXPECT_EQ(config.getString("S15", "k", ""), "15");
  // Indexes start at 0, so 15 is the sixteenth section: its header is stored, but reading ends
  // there.
  EXPECT_EQ(config.section(15).name, "S16");
  EXPECT_EQ(config.section(15).count, 0);  // its entries are never read
  EXPECT_EQ(config.getString("S16", "k", "none"), "none");
  EXPECT_EQ(config.getString("S17", "k", "none"), "none");
}

}  // namespace
