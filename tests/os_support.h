#pragma once
// The tests' own small helpers around the platform layer: fresh temporary
// directories and the text of a file written in the C library's text mode.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform.h"

namespace os {

// The text of a file written in the C library's text mode, with its lines
// ending in LF whatever the system writes.
inline std::string textOf(std::string bytes) {
  if (!platform::linesEndInCrLf()) return bytes;
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  return text;
}

// Creates a fresh directory under the system's temporary directory; its path,
// or an empty text when none could be made.
inline std::string makeTempDir(const std::string& prefix) {
  static unsigned serial = 0;
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto dir = base / (prefix + std::to_string(platform::processId()) + "-" + std::to_string(serial++));
    if (std::filesystem::create_directory(dir, error)) return dir.string();
  }
  return "";
}

}  // namespace os
