// The configuration file on arbitrary bytes: its sections and entries stay
// within their bounds, hold trimmed text, and every lookup finds the first
// entry of its name in the first section of its name.  Before the first input,
// a FIFO and a device named as the file must give no configuration at once
// (a reader that opened them would wait, or read without end).
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "util/config.h"
#include "fuzz_support.h"

namespace {

using fuzz::check;

const std::string& scratchPath() {
  static const fuzz::ScratchFile file("config");
  return file.path;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool trimmed(const std::string& s) { return s.empty() || (!blank(s.front()) && !blank(s.back())); }

bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A FIFO nobody writes to, and /dev/zero.
void checkOnlyRegularFilesAreRead() {
  static const fuzz::ScratchFile fifo("config-fifo");
  check(mkfifo(fifo.path.c_str(), 0600) == 0, "a FIFO");
  for (const char* path : {fifo.path.c_str(), "/dev/zero"}) {
    const Config config(path);
    check(config.sectionCount() == 0 && !config.note().empty(), "only a regular file is read as the configuration");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool devicesChecked = (checkOnlyRegularFilesAreRead(), true);
  (void)devicesChecked;
  fuzz::writeFile(scratchPath(), data, size);
  const Config config(scratchPath().c_str());
  check(config.sectionCount() >= 0 && config.sectionCount() <= Config::maxSections, "section count");
  for (int i = 0; i < config.sectionCount(); ++i) {
    const ConfigSection& section = config.section(i);
    check(!section.name.empty(), "a section has a name");
    check(section.count >= 0 && section.count <= ConfigSection::maxEntries, "entry count");
    // The first section of this name answers lookups of it.
    int first = 0;
    while (!sameNoCase(config.section(first).name, section.name)) ++first;
    const ConfigSection& answering = config.section(first);
    for (int j = 0; j < section.count; ++j) {
      const ConfigEntry& entry = section.entries[j];
      check(!entry.key.empty() && trimmed(entry.key) && trimmed(entry.value), "entries hold trimmed text");
      check(entry.key.find('=') == std::string::npos, "a key holds no equals sign");
      check(entry.value.find('#') == std::string::npos, "a value holds no comment");
      if (first != i || entry.key.find('\0') != std::string::npos || section.name.find('\0') != std::string::npos)
        continue;
      int k = 0;
      while (!sameNoCase(answering.entries[k].key, entry.key)) ++k;
      const std::string found = config.getString(section.name.c_str(), entry.key.c_str(), nullptr);
      check(found == answering.entries[k].value, "a lookup finds the first entry of its key");
      check(config.getBool(section.name.c_str(), entry.key.c_str(), false) == sameNoCase(found, "true"),
            "a flag is true exactly when its value is \"true\"");
    }
  }
  // The settings the engine reads.
  config.getBool("Osprey", "book-enable", true);
  config.getBool("Osprey", "log-file", false);
  config.getString("Logging", "filename", "osprey.log");
  const std::string name = config.getString("Osprey", "book-name", "KVOPEN");
  config.getString(name.c_str(), "book-file", "c:/Projects/books/KVOPEN.bin");
  check(config.getString("no such section", "no such key", "fallback") == "fallback", "a missing key gives the default");
  return 0;
}
