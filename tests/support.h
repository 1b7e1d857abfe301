#pragma once
// Helpers shared by the unit tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/move.h"
#include "board/position.h"
#include "movegen/movegen.h"

inline void ensureTables() {
  static const bool done = [] {
    initTables();
    return true;
  }();
  (void)done;
}

inline std::unique_ptr<Game> gameFrom(const char* fen, int castlingMode = castlingStandard) {
  ensureTables();
  auto game = std::make_unique<Game>();
  EXPECT_EQ(game->readFen(fen, castlingMode), 0) << fen;
  return game;
}

inline std::string fenOf(const Game& game) {
  char buffer[128];
  game.writeFen(buffer);
  return buffer;
}

inline std::string textOf(Move m) {
  char buffer[8];
  return moveToText(m, buffer);
}

// The text the board's game writes (castling king onto rook in Chess960).
inline std::string textOf(Move m, const Board& board) {
  char buffer[8];
  return moveToText(m, buffer, board);
}

inline Bitboard squares(std::initializer_list<int> list) {
  Bitboard b = 0;
  for (int s : list) b |= Bitboard(1) << s;
  return b;
}

// The move texts of a position's list, in the order the picker hands them out.
inline std::vector<std::string> pickedTexts(Position& pos) {
  std::vector<std::string> texts;
  while (MoveEntry* e = nextMove(pos)) texts.push_back(textOf(e->move, *pos.board));
  return texts;
}

// Every pseudo-legal (genMode 0) or legal (genMode 1) move of the current
// position, in generation order.
inline std::vector<std::string> listOf(Game& game, int genMode) {
  Position& pos = *game.cur;
  startGeneration(pos, nullptr, 0, genMode, stagesAll);
  if (genMode & genLegal) pos.pinned = computePinned(pos);
  generateAll(pos);
  return pickedTexts(pos);
}

// The legal moves of the game's position, in generation order.
inline std::vector<Move> legalMoves(Game& game) {
  Position& pos = *game.cur;
  generateLegal(pos);
  std::vector<Move> moves;
  for (int i = 0; i < pos.moveCount; ++i) moves.push_back(pos.moves[i].move);
  return moves;
}

// Plays a move given as text; fails the test when it is not a legal move.
inline void play(Game& game, const char* text) {
  MoveEntry* e = parseMove(*game.cur, text);
  ASSERT_NE(e, nullptr) << text;
  ASSERT_TRUE(makeMove(game, e->move)) << text;
}

// Walks every position up to `depth` plies below the game's current one.
inline void walk(Game& game, int depth, const std::function<void()>& visit) {
  visit();
  if (depth == 0) return;
  for (const std::string& text : listOf(game, genLegal)) {
    play(game, text.c_str());
    walk(game, depth - 1, visit);
    unmakeMove(game);
  }
}

// The same position with the colours swapped: ranks mirrored, case swapped,
// side to move, castling rights and en-passant square mirrored.
inline std::string mirrorFen(const std::string& fen) {
  std::istringstream in(fen);
  std::string placement, side, castling, ep;
  in >> placement >> side >> castling >> ep;
  std::vector<std::string> ranks;
  std::stringstream ps(placement);
  for (std::string r; std::getline(ps, r, '/');) ranks.push_back(r);
  std::reverse(ranks.begin(), ranks.end());
  auto swapCase = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isupper(u) ? char(std::tolower(u)) : std::islower(u) ? char(std::toupper(u)) : c;
  };
  std::string out;
  for (size_t i = 0; i < ranks.size(); ++i) {
    if (i) out += '/';
    for (char c : ranks[i]) out += swapCase(c);
  }
  std::string rights;
  for (char c : std::string("KQkq"))
    if (castling.find(swapCase(c)) != std::string::npos) rights += c;
  if (rights.empty()) rights = "-";
  if (ep != "-") ep[1] = ep[1] == '3' ? '6' : '3';
  return out + (side == "w" ? " b " : " w ") + rights + " " + ep + " 0 1";
}
