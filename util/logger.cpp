/*
 * Keeps an optional log with file_ as its switch: while it is null, writes return before
 * formatting anything. start may open the file, then sends its heading lines down the same path as
 * later ones. Both public write methods meet in write, which adds the stamp and flushes, so
 * finished lines survive a later crash of the process.
 */
#include "util/logger.h"

#include <filesystem>
#include <system_error>

#include "util/config.h"
#include "platform/platform.h"

namespace {

// "hh:mm:ss.mmm" of the local time.
void formatStamp(char (&stamp)[32]) {
  const platform::LocalTime now = platform::localTime();
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", now.hour, now.minute, now.second,
                now.millisecond);
}

}  // namespace

Logger::~Logger() { close(); }

void Logger::open(const char* name) {
  close();
  if (name == nullptr) return;
  fileName_ = name;
  file_ = std::fopen(name, "w+");  // text mode: the system's own line endings
}

void Logger::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  fileName_.clear();
}

void Logger::writeLine(const char* text) { write("", text); }

void Logger::writePrefixed(char prefix, const char* text) {
  const char mark[2] = {prefix, '\0'};
  write(mark, text);
}

void Logger::write(const char* mark, const char* text) {
  if (file_ == nullptr) return;
  char stamp[32];
  formatStamp(stamp);
  char line[4096];
  // Stamp, space, mark and text share 4096 bytes: with an empty mark, 4082 characters of text fit
  // and the rest is cut. The newline is written separately, so a cut line still ends properly.
  std::snprintf(line, sizeof line, "%s %s%s", stamp, mark, text != nullptr ? text : "");
  std::fputs(line, file_);
  std::fflush(file_);
  std::fputs("\n", file_);
  std::fflush(file_);
}

void Logger::start(const Config& config) {
  if (config.getBool("Osprey", "log-file", false)) {
    open(config.getString("Logging", "filename", "osprey.log").c_str());
  }

  const platform::LocalTime now = platform::localTime();
  char when[96];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  char line[2048];
  std::snprintf(line, sizeof line, "Time is %s.", when);
  writeLine(line);

  std::error_code error;
  const std::string directory = std::filesystem::current_path(error).string();
  // The error_code overload of current_path does not throw, so a failed lookup leaves the name
  // blank instead of stopping the start-up.
  std::snprintf(line, sizeof line, "Working directory is %s.", error ? "" : directory.c_str());
  writeLine(line);
  if (!config.note().empty()) writeLine(config.note().c_str());
}
