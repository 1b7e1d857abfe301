#pragma once
// The optional ini-style configuration file, read once at start-up.
#include <string>

struct ConfigEntry {
  std::string key;
  std::string value;
};

struct ConfigSection {
  static constexpr int maxEntries = 32;
  std::string name;
  ConfigEntry entries[maxEntries];
  int count = 0;
};

class Config {
 public:
  static constexpr int maxSections = 16;

  // Reads the file; a file that cannot be opened gives an empty configuration,
  // and so does anything that is not a regular file (a FIFO, a device, a
  // directory), which leaves a note.
  explicit Config(const char* path);

  // Why a file that exists was not read; empty when there is nothing to say.
  const std::string& note() const { return note_; }

  // Section names, keys and "true" compare without regard to case.
  std::string getString(const char* section, const char* key, const char* defaultValue) const;
  bool getBool(const char* section, const char* key, bool defaultValue) const;

  int sectionCount() const { return count_; }
  const ConfigSection& section(int i) const { return sections_[i]; }

 private:
  const ConfigSection& find(const char* section) const;
  const ConfigEntry* findEntry(const char* section, const char* key) const;

  ConfigSection sections_[maxSections];
  int count_ = 0;
  ConfigSection defaultSection_;  // named "empty", never holds an entry
  std::string note_;
};
