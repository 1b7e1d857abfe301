#pragma once
// Shared pieces of the fuzz targets: a finding is reported by trapping, the
// input is cut into lines as the command loop reads them, and the targets that
// drive the whole engine share one controller whose standard input never ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../app_probe.h"
#include "app/app.h"
#include "board/keys.h"
#include "board/position.h"
#include "book/book.h"
#include "eval/pawntable.h"
#include "platform/platform.h"
#include "platform/testing/harness.h"
#include "search/tt.h"
#include "uci/protocol.h"

namespace fuzz {

// A broken invariant: the message names it and the fuzzer records the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  __builtin_trap();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// Inputs longer than this are cut: every line fits the input buffer and a
// whole input fits the standard-input pipe.
constexpr size_t maxInput = 16 * 1024;

// The input's lines, split at newlines as the command loop reads them (a zero
// byte ends a line's text, as it does in the loop's buffer).
inline std::vector<std::string> splitLines(const uint8_t* data, size_t size) {
  if (size > maxInput) size = maxInput;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == '\n') {
      if (i > start || i < size) lines.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
      start = i + 1;
    }
  }
  return lines;
}

// A file of the target's own in the temporary directory, removed at exit.
struct ScratchFile {
  std::string path;

  explicit ScratchFile(const char* what)
      : path((std::filesystem::temp_directory_path() /
              ("osprey-fuzz-" + std::string(what) + "-" + std::to_string(std::random_device()())))
                 .string()) {}
  ~ScratchFile() { std::remove(path.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
};

// Replaces a file's contents with the given bytes.
inline void writeFile(const std::string& path, const void* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr, "the scratch file opens");
  if (size) check(std::fwrite(data, 1, size, file) == size, "the scratch file is written");
  check(std::fclose(file) == 0, "the scratch file is written");
}

// A line's tokens as the command loop splits them (pointers into `buffer`).
struct Tokens {
  char buffer[InputPoller::lineCapacity];
  char* tokens[InputPoller::tokenCapacity];
  int count = 0;

  explicit Tokens(const std::string& line) {
    std::snprintf(buffer, sizeof buffer, "%s", line.c_str());
    count = splitTokens(trimLine(buffer), tokens, InputPoller::tokenCapacity);
  }
  bool is(int i, const char* word) const { return i < count && equalsNoCase(tokens[i], word); }
};

// "setoption name Hash value N" with N held at 16 MB at most, and "setoption
// name Threads value N" at 8 threads (under the sanitizers each of 256
// threads costs about 5 ms to start and end, and a session may set it often).
inline std::string boundedOption(const Tokens& t) {
  std::string line;
  int nameAt = -1;
  for (int i = 1; i < t.count && nameAt < 0; ++i)
    if (equalsNoCase(t.tokens[i], "name")) nameAt = i;
  const char* name = nameAt > 0 && nameAt + 1 < t.count ? t.tokens[nameAt + 1] : "";
  const int32_t most = equalsNoCase(name, "Hash") ? 16 : equalsNoCase(name, "Threads") ? 8 : 0;
  bool valueSeen = false;
  for (int i = 0; i < t.count; ++i) {
    if (i) line += ' ';
    line += t.tokens[i];
    if (most && !valueSeen && i >= nameAt + 2 && equalsNoCase(t.tokens[i], "value") && i + 1 < t.count) {
      valueSeen = true;
      const int32_t value = readNumber(t.tokens[++i]);
      line += ' ';
      line += value > most ? std::to_string(most) : std::string(t.tokens[i]);
    }
  }
  return line;
}

// The size of both hash tables of the shared controller: small enough that
// clearing them for every input costs little.
constexpr unsigned tableMb = 1;

// A small book for the shared controller: two moves of the start position,
// one of them a corrupt entry (a move from h8 to h8).
inline std::string smallBook() {
  const uint64_t start = 0x463b96181691fc9cULL;  // the start position's Polyglot key
  const uint16_t moves[3][2] = {{0x031c, 10}, {0x0fff, 1}, {0x02db, 5}};  // e2e4, h8h8, d2d4
  std::string bytes;
  for (const auto& m : moves) {
    for (int shift = 56; shift >= 0; shift -= 8) bytes += char(start >> shift);
    bytes += char(m[0] >> 8);
    bytes += char(m[0]);
    bytes += char(m[1] >> 8);
    bytes += char(m[1]);
    bytes += std::string(4, '\0');
  }
  return bytes;
}

// The bytes of lines the shared controller's protocol keeps during a search:
// few, so that reaching the bound is common.
constexpr size_t keptLimit = 256;

// The controller every input of a target drives, built on the first call with
// a configuration naming the small book, small tables, standard output
// discarded and standard input replaced by a pipe that never ends, which its
// command loop reads through platform::replacedStandardInput() (so that an
// input may arrive in pieces), with the lines kept during a search bounded by
// keptLimit.
inline App& engine() {
  static ScratchFile book("engine-book");
  static ScratchFile config("engine-config");
  static App* app = [] {
    check(platform::discardStandardOutput(), "standard output sent to the null device");
    check(platform::replaceStandardInput(), "standard input replaced by a pipe");
    const std::string bookBytes = smallBook();
    writeFile(book.path, bookBytes.data(), bookBytes.size());
    // The test data's Syzygy tables: the console's "tb" probes them.
    const std::string settings = "[Osprey]\nbook-name = Small\nsyzygy-path = " OSPREY_DATA_DIR "/syzygy\n"
                                 "[Small]\nbook-file = " + book.path + "\n";
    writeFile(config.path, settings.data(), settings.size());
    App* made = new App(config.path.c_str(), 8);
    AppProbe probe(*made);
    probe.readFrom(platform::replacedStandardInput(), keptLimit);
    check(probe.book().isOpen(), "the small book opens");
    check(probe.table().resize(tableMb) && probe.pawnTable().resize(tableMb), "small tables");
    return made;
  }();
  return *app;
}

// The controller's game after a line: its incremental key equals the key
// computed from the board, and its records stay within the history.
inline void checkGame(App& app) {
  const Game& game = AppProbe(app).game();
  check(game.curIndex() >= 0 && game.curIndex() < Game::historySize, "the game's record lies in its history");
  check(game.cur->boardKey == computeKey(game), "the game's incremental key equals the computed key");
}

// Whether a line may have written to the hash tables: a search or an
// evaluation may store entries there (and a new table or game clears them,
// which costs the same as a clear).
inline bool mayTouchTables(const Tokens& t) {
  static const char* const words[] = {"go", "eval", "e", "setoption", "ucinewgame", "new"};
  for (const char* w : words)
    if (t.is(0, w)) return true;
  return false;
}

// Set when an input gave a line for which mayTouchTables holds (and before
// the first input, so that it starts with a whole new game).
inline bool tablesTouched = true;

// The shared controller as a fresh one starts a game: start position, empty
// tables, one thread and the small table again if an input changed them.
// Clearing the tables is most of the work of a short input, so the game
// alone is reset after an input that left them as they were.
inline App& freshEngine() {
  App& app = engine();
  if (!tablesTouched) {
    app.setPosition(startFen);
    return app;
  }
  AppProbe probe(app);
  if (probe.threads() != 1) app.setOption("Threads", "1");
  if (probe.table().sizeMb() != int(tableMb)) check(probe.table().resize(tableMb), "small table");
  app.newGame();
  tablesTouched = false;
  return app;
}

}  // namespace fuzz
