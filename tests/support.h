#pragma once
// Helpers shared by the unit tests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

// Plays a move given as text; fails the test when it is not a legal move.
inline void play(Game& game, const char* text) {
  MoveEntry* e = parseMove(*game.cur, text);
  ASSERT_NE(e, nullptr) << text;
  ASSERT_TRUE(makeMove(game, e->move)) << text;
}
