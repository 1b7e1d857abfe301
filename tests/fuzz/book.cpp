// Book lookups over arbitrary book bytes.  The input's first byte gives the
// length of a FEN text that follows it; the rest is the book file.  Lookups use
// every key the book's own entries hold, the Polyglot key of that text and the
// keys of a few fixed positions; a move found is four squares and perhaps a
// promotion letter, and the same seed picks the same move.
#include <cstdio>
#include <cstring>
#include <string>

#include "util/config.h"
#include "util/logger.h"
#include "board/geometry.h"
#include "board/move.h"
#include "board/position.h"
#include "book/book.h"
#include "fuzz_support.h"
#include "movegen/movegen.h"

namespace {

using fuzz::check;
using fuzz::writeFile;

// The book as the engine opens it: through a configuration naming the file.
struct Setup {
  bool tablesReady = (initTables(), true);  // before the game reads a position
  fuzz::ScratchFile bookFile{"book"};
  Config config = makeConfig();
  Logger logger;
  Book book;
  Game game;

  Config makeConfig() {
    const fuzz::ScratchFile configFile("book-config");
    const std::string text = "[Osprey]\nbook-name = Fuzz\n[Fuzz]\nbook-file = " + bookFile.path + "\n";
    writeFile(configFile.path, text.data(), text.size());
    return Config(configFile.path.c_str());
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

bool wellFormed(const char* text) {
  const size_t n = std::strlen(text);
  if (n != 4 && n != 5) return false;
  for (int i = 0; i < 4; i += 2)
    if (text[i] < 'a' || text[i] > 'h' || text[i + 1] < '1' || text[i + 1] > '8') return false;
  return n == 4 || std::strchr("nbrq", text[4]) != nullptr;
}

void lookUp(Book& book, uint64_t key, unsigned seed) {
  char text[8], again[8];
  const int result = book.findMove(key, text, seed);
  check(result >= 0 && result <= 2, "a lookup answers 0, 1 or 2");
  if (result != 0) {
    check(text[0] == 0, "no move is an empty text");
    return;
  }
  check(wellFormed(text), "a book move is coordinate text");
  check(book.findMove(key, again, seed) == 0 && std::strcmp(text, again) == 0, "the same seed picks the same move");
}

const char* const fixedFens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16 * 1024) return 0;
  const size_t fenLength = data[0] < size - 1 ? data[0] : size - 1;
  char fen[256];
  std::memcpy(fen, data + 1, fenLength);
  fen[fenLength] = 0;
  const uint8_t* bytes = data + 1 + fenLength;
  const size_t bookSize = size - 1 - fenLength;

  Setup& s = setup();
  writeFile(s.bookFile.path, bytes, bookSize);
  s.book.openBook(s.config, s.logger);
  check(s.book.isOpen(), "the book file opens");

  const unsigned seed = size;
  for (size_t at = 0; at + 8 <= bookSize && at < 64 * 16; at += 16) {
    uint64_t key = 0;
    for (int i = 0; i < 8; ++i) key = (key << 8) | bytes[at + i];
    lookUp(s.book, key, seed);
    lookUp(s.book, key + 1, seed);
  }
  lookUp(s.book, Book::polyglotKey(fen), seed);
  for (const char* f : fixedFens) lookUp(s.book, Book::polyglotKey(f), seed);

  // The text as a position: a book move is looked up there as the engine
  // plays one, through the move-text parser.
  if (s.game.readFen(fen) == 0) {
    char text[8];
    if (s.book.findMove(Book::polyglotKey(fen), text, seed) == 0) {
      MoveEntry* e = parseMove(*s.game.cur, text);
      if (e != nullptr && makeMove(s.game, e->move)) unmakeMove(s.game);
    }
  }
  return 0;
}
