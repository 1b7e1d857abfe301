#include "util/config.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "util/text.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Strips blanks from the end, then from the start, of [begin, begin + length).
std::string trimmed(const char* begin, size_t length) {
  while (length > 0 && isBlank(begin[length - 1])) --length;
  while (length > 0 && isBlank(*begin)) {
    ++begin;
    --length;
  }
  return std::string(begin, length);
}

// Names and keys compare without regard to case (a name holds no zero byte:
// the lines are read as C strings).
bool sameText(const std::string& a, const char* b) { return b != nullptr && equalsNoCase(a.c_str(), b); }

}  // namespace

Config::Config(const char* path) {
  defaultSection_.name = "empty";
  if (path == nullptr) return;
  // Only a regular file is read: a FIFO would block the start-up in its
  // opening, a device such as /dev/zero would feed it bytes without end, and
  // /dev/stdin would take the lines meant for the engine.
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::status(path, error).type();
  if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none) return;
  if (type != std::filesystem::file_type::regular) {
    note_ = std::string("Configuration file ") + path + " is not a regular file: no configuration is read.";
    return;
  }
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return;

  // A line longer than the buffer arrives in pieces; each piece counts as a line.
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (count_ == maxSections) break;
    const std::string text = trimmed(line, std::strlen(line));
    if (text.empty() || text[0] == '#') continue;

    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
      ConfigSection& section = sections_[count_++];
      section.name = text.substr(1, text.size() - 2);
      section.count = 0;
      continue;
    }
    if (count_ == 0) continue;  // nothing belongs anywhere before the first header

    const size_t equals = text.find('=');
    if (equals == std::string::npos) continue;  // malformed: no "=", skipped
    std::string key = trimmed(text.data(), equals);
    if (key.empty()) continue;  // malformed: no key, skipped

    std::string value = trimmed(text.data() + equals + 1, text.size() - equals - 1);
    const size_t comment = value.find('#');
    if (comment != std::string::npos) value = trimmed(value.data(), comment);

    ConfigSection& section = sections_[count_ - 1];
    if (section.count == ConfigSection::maxEntries) continue;
    ConfigEntry& entry = section.entries[section.count++];
    entry.key = std::move(key);
    entry.value = std::move(value);
  }
  std::fclose(file);
}

const ConfigSection& Config::find(const char* section) const {
  for (int i = 0; i < count_; ++i) {
    if (sameText(sections_[i].name, section)) return sections_[i];
  }
  return defaultSection_;
}

const ConfigEntry* Config::findEntry(const char* section, const char* key) const {
  const ConfigSection& found = find(section);
  for (int i = 0; i < found.count; ++i) {
    if (sameText(found.entries[i].key, key)) return &found.entries[i];
  }
  return nullptr;
}

std::string Config::getString(const char* section, const char* key, const char* defaultValue) const {
  const ConfigEntry* entry = findEntry(section, key);
  if (entry != nullptr) return entry->value;
  return defaultValue != nullptr ? std::string(defaultValue) : std::string();
}

bool Config::getBool(const char* section, const char* key, bool defaultValue) const {
  const ConfigEntry* entry = findEntry(section, key);
  if (entry == nullptr) return defaultValue;
  return sameText(entry->value, "true");
}
