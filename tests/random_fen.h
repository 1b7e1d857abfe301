#pragma once
// A random position of a table's material, for the tablebase tests and the
// table fuzzer: both kings and the pieces of the material on empty squares
// (pawns off the first and last ranks), the stronger side White when
// strongIsWhite, a random side to move, no castling or en passant.  The FEN
// may still be illegal (the side not to move in check): reading it tells.
#include <algorithm>
#include <random>
#include <string>

#include "tablebase/files.h"

inline std::string randomTableFen(const tablebase::Material& m, std::mt19937& random, bool strongIsWhite) {
  char board[64];
  std::fill(board, board + 64, '.');
  auto put = [&](char letter) {
    for (;;) {
      const int sq = int(random() % 64);
      if (board[sq] != '.' || ((letter == 'P' || letter == 'p') && (sq < 8 || sq >= 56))) continue;
      board[sq] = letter;
      return;
    }
  };
  put('K');
  put('k');
  for (int side = 0; side < 2; ++side)
    for (int t = 0; t < tablebase::Material::types; ++t)
      for (int n = 0; n < m.count[side][t]; ++n) {
        const char letter = tablebase::Material::letters[t];
        put((side == 0) == strongIsWhite ? letter : char(letter - 'A' + 'a'));
      }
  std::string fen;
  for (int rank = 7; rank >= 0; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const char c = board[rank * 8 + file];
      if (c == '.') {
        ++empty;
        continue;
      }
      if (empty) fen += char('0' + empty);
      empty = 0;
      fen += c;
    }
    if (empty) fen += char('0' + empty);
    if (rank) fen += '/';
  }
  fen += random() & 1 ? " w - - 0 1" : " b - - 0 1";
  return fen;
}
