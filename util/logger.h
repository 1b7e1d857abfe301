#pragma once
// The optional log file: every line read, every UCI line printed and a few
// notes, each stamped with the local time.  Without a file, writes do nothing.
#include <cstdio>
#include <string>

class Config;

class Logger {
 public:
  Logger() = default;
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Closes the current file and opens the named one (truncating it); with a
  // null name it only closes.  A file that cannot be opened leaves no file.
  void open(const char* name);
  void close();
  bool hasFile() const { return file_ != nullptr; }

  void writeLine(const char* text);
  void writePrefixed(char prefix, const char* text);

  // Start of the log: opens the file if the configuration asks for it and
  // writes the "Time is" and "Working directory is" lines.
  void start(const Config& config);

 private:
  // One line: the time stamp, a space, `mark` and the text.
  void write(const char* mark, const char* text);

  std::string fileName_;
  FILE* file_ = nullptr;
};
