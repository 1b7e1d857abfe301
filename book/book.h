#pragma once
// Opening book in the Polyglot format: a file of 16-byte big-endian entries
// (key, move, weight, learn) sorted by key.  The book works on the FEN text of
// a position and hands back its move as coordinate text (e2e4, e7e8q).
#include <cstdint>
#include <cstdio>
#include <string>

class Config;
class Logger;

// The fixed random numbers of the Polyglot key (book/random64.cpp).
extern const uint64_t polyglotRandom64[781];

class Book {
 public:
  // Most entries of one key that are chosen among; more give no move.
  static constexpr int maxEntries = 100;

  Book() = default;
  ~Book();
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  // Reads the book settings, logs them and opens the book file, which stays
  // open until the book is destroyed.
  void openBook(const Config& config, Logger& logger);
  // Opens the book file at `path` in place of the current one, logging its
  // name; only a regular file is opened (anything else, such as a FIFO, a
  // device or a directory, means no book, with a note in the log).  Returns
  // whether a book is open.
  bool open(const std::string& path, Logger& logger);
  // Drops the book: no book file is open afterwards.
  void close();
  // The settings the configuration gives: whether a book is used, and the
  // path of its file (the "book-file" of the section named by "book-name").
  static bool enabledIn(const Config& config);
  static std::string pathIn(const Config& config);
  bool isOpen() const { return bookFile != nullptr; }

  // The Polyglot key of a FEN text.  Any text gives a defined key.
  static uint64_t polyglotKey(const char* fen);

  // Picks a move for the key at random, in proportion to the entries' weights,
  // and writes it to text (at least 8 bytes).  Returns 0 with a move, 1 when
  // the book has no usable entry for the key, 2 when it has more than
  // maxEntries entries for it.  The first form seeds the random generator
  // with the current time in seconds, the second with the given seed.
  int findMove(uint64_t key, char* text);
  int findMove(uint64_t key, char* text, unsigned seed);

  // The coordinate text of a Polyglot move word; castling, stored as the king
  // taking its own rook, comes back as the king's two-square move.
  static void moveText(uint16_t move, char* text);

 private:
  struct Entry {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
  };

  bool readEntry(long index, Entry& entry);

  FILE* bookFile = nullptr;
};
