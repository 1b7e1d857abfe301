#include "book/book.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <string>

#include "util/config.h"
#include "util/logger.h"

namespace {

constexpr long entrySize = 16;

// Offsets into the key table.
constexpr int castleBase = 768;  // K, Q, k, q
constexpr int enPassantBase = 772;
constexpr int whiteToMove = 780;

// Piece letters in the order of their kind numbers.
constexpr char pieceLetters[] = "pPnNbBrRqQkK";

int pieceKind(char c) {
  for (int kind = 0; kind < 12; ++kind)
    if (pieceLetters[kind] == c) return kind;
  return -1;
}

uint64_t readBigEndian(const unsigned char* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

Book::~Book() { close(); }

bool Book::enabledIn(const Config& config) { return config.getBool("Osprey", "book-enable", true); }

std::string Book::pathIn(const Config& config) {
  const std::string name = config.getString("Osprey", "book-name", "KVOPEN");
  return config.getString(name.c_str(), "book-file", "c:/Projects/books/KVOPEN.bin");
}

void Book::openBook(const Config& config, Logger& logger) {
  close();
  char line[1024];
  if (!enabledIn(config)) {
    std::snprintf(line, sizeof line, "Book not enabled.");
    logger.writeLine(line);
    return;
  }
  std::snprintf(line, sizeof line, "Book enabled.");
  logger.writeLine(line);

  const std::string name = config.getString("Osprey", "book-name", "KVOPEN");
  std::snprintf(line, sizeof line, "Book name is %s.", name.c_str());
  logger.writeLine(line);
  open(pathIn(config), logger);
}

bool Book::open(const std::string& path, Logger& logger) {
  close();
  char line[1024];
  std::snprintf(line, sizeof line, "Book file name is %s.", path.c_str());
  logger.writeLine(line);
  // Only a regular file is opened: a FIFO or a device named as the book
  // would block the start-up, or feed it endless bytes.
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::status(path, error).type();
  if (type == std::filesystem::file_type::regular) bookFile = std::fopen(path.c_str(), "rb");
  if (bookFile) return true;
  const bool absent = type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none ||
                      type == std::filesystem::file_type::regular;
  std::snprintf(line, sizeof line, absent ? "Book file could not be openend." : "Book file is not a regular file.");
  logger.writeLine(line);
  return false;
}

void Book::close() {
  if (bookFile) std::fclose(bookFile);
  bookFile = nullptr;
}

uint64_t Book::polyglotKey(const char* fen) {
  char placement[73] = "";
  char side = 0;
  char castling[5] = "";
  char enPassant[3] = "";
  if (fen) std::sscanf(fen, "%72s %c %4s %2s", placement, &side, castling, enPassant);

  // grid[rank][file], rank 0 = rank 1; 0 marks an empty square.  Squares
  // that a malformed placement puts off the board are dropped.
  char grid[8][8] = {};
  int rank = 7;
  int file = 0;
  for (const char* p = placement; *p; ++p) {
    const char c = *p;
    if (c == '/') {
      --rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else {
      if (rank >= 0 && rank < 8 && file >= 0 && file < 8) grid[rank][file] = c;
      ++file;
    }
  }

  uint64_t key = 0;
  for (int r = 0; r < 8; ++r)
    for (int f = 0; f < 8; ++f) {
      const int kind = grid[r][f] ? pieceKind(grid[r][f]) : -1;
      if (kind >= 0) key ^= polyglotRandom64[64 * kind + 8 * r + f];
    }

  for (const char* p = castling; *p; ++p) {
    switch (*p) {
      case 'K': key ^= polyglotRandom64[castleBase + 0]; break;
      case 'Q': key ^= polyglotRandom64[castleBase + 1]; break;
      case 'k': key ^= polyglotRandom64[castleBase + 2]; break;
      case 'q': key ^= polyglotRandom64[castleBase + 3]; break;
      default: break;
    }
  }

  // The en-passant file counts only when a pawn of the side to move could
  // take the pushed pawn.
  if (std::strcmp(enPassant, "-") != 0) {
    const int f = enPassant[0] - 'a';
    if (f >= 0 && f < 8) {
      const bool blackToMove = side == 'b';
      const char pawn = blackToMove ? 'p' : 'P';
      const int row = blackToMove ? 3 : 4;
      if ((f > 0 && grid[row][f - 1] == pawn) || (f < 7 && grid[row][f + 1] == pawn))
        key ^= polyglotRandom64[enPassantBase + f];
    }
  }

  if (side == 'w') key ^= polyglotRandom64[whiteToMove];
  return key;
}

bool Book::readEntry(long index, Entry& entry) {
  if (index < 0 || std::fseek(bookFile, index * entrySize, SEEK_SET) != 0) return false;
  unsigned char bytes[entrySize];
  if (std::fread(bytes, 1, sizeof bytes, bookFile) != sizeof bytes) return false;
  entry.key = readBigEndian(bytes, 8);
  entry.move = static_cast<uint16_t>(readBigEndian(bytes + 8, 2));
  entry.weight = static_cast<uint16_t>(readBigEndian(bytes + 10, 2));
  return true;
}

int Book::findMove(uint64_t key, char* text) {
  return findMove(key, text, static_cast<unsigned>(std::time(nullptr)));
}

int Book::findMove(uint64_t key, char* text, unsigned seed) {
  text[0] = '\0';
  if (!bookFile) return 1;

  // Lower-bound search for the first entry whose key is not below the target.
  if (std::fseek(bookFile, -entrySize, SEEK_END) != 0) return 1;
  const long last = std::ftell(bookFile);
  if (last < 0) return 1;
  long hi = last / entrySize;
  long lo = -1;
  Entry candidate;
  if (!readEntry(hi, candidate)) return 1;
  while (hi - lo != 1) {
    const long mid = (lo + hi) / 2;
    Entry entry;
    if (!readEntry(mid, entry)) return 1;
    if (key <= entry.key) {
      candidate = entry;
      hi = mid;
    } else {
      lo = mid;
    }
  }
  if (candidate.key != key) return 1;

  // Collect the run of entries with this key; an incomplete entry at the end
  // of the file ends it.
  Entry list[maxEntries];
  int count = 0;
  list[count++] = candidate;
  for (long index = hi + 1;; ++index) {
    Entry entry;
    if (!readEntry(index, entry) || entry.key != key) break;
    if (count == maxEntries) return 2;
    list[count++] = entry;
  }

  // Weighted choice: entry i replaces the choice so far with probability
  // weight / (sum of weights up to i), so each wins with weight / total.
  // Entries of weight 0 are never played.
  std::srand(seed);
  uint32_t sum = 0;
  bool chosen = false;
  for (int i = 0; i < count; ++i) {
    const uint32_t weight = list[i].weight;
    if (weight == 0) continue;
    sum += weight;
    if (static_cast<uint32_t>(std::rand()) % sum < weight) {
      moveText(list[i].move, text);
      chosen = true;
    }
  }
  return chosen ? 0 : 1;
}

void Book::moveText(uint16_t move, char* text) {
  int n = 0;
  text[n++] = static_cast<char>('a' + ((move >> 6) & 7));
  text[n++] = static_cast<char>('1' + ((move >> 9) & 7));
  text[n++] = static_cast<char>('a' + (move & 7));
  text[n++] = static_cast<char>('1' + ((move >> 3) & 7));
  // Piece codes 5 to 7 name no promotion piece and add no letter.
  const int promotion = (move >> 12) & 7;
  if (promotion >= 1 && promotion <= 4) text[n++] = " nbrq"[promotion];
  text[n] = '\0';

  if (std::strcmp(text, "e1h1") == 0)
    std::strcpy(text, "e1g1");
  else if (std::strcmp(text, "e1a1") == 0)
    std::strcpy(text, "e1c1");
  else if (std::strcmp(text, "e8h8") == 0)
    std::strcpy(text, "e8g8");
  else if (std::strcmp(text, "e8a8") == 0)
    std::strcpy(text, "e8c8");
}
