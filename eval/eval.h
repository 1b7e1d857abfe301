#pragma once
// The static evaluation: material, pawn structure (through the shared pawn
// table), piece, king and passed-pawn terms blended by game phase, then the
// endgame rules.  Scores are centipawns from the side to move's view.
#include <cstdint>

#include "board/position.h"
#include "eval/pawntable.h"

class See;

// The per-colour accumulators of one evaluation (White row 0, Black row 1).
struct EvalTerms {
  int32_t mg[2];          // middle-game part, weighted by the phase
  int32_t eg[2];          // endgame part, weighted by one minus the phase
  int32_t positional[2];  // added without weighting
  int32_t materialScore[2];
  int32_t kingAttackWeight[2];
  int32_t kingAttackers[2];
  Bitboard attacked[2];
};

// Aligned to a cache line, so that the objects of different search threads
// never share one.
class alignas(64) Eval final {
 public:
  Eval(Game& game, Board& board, PawnStructureTable& pawnTable, See& see);

  // The score of game.cur; the window (alpha, beta) only decides whether the
  // material-only early exit may be taken.  Writes lazyEvalOk, evalScale,
  // evalFlags and nodeFlags of the record.  Both kings must be on the board.
  int evaluate(int alpha, int beta);
  // The endgame rules on a score s of game.cur that another evaluation gave
  // (the network's, nnue/): a dead draw scores 0 and is marked for the search
  // in nodeFlags; the rules' scaling of advantages that cannot be won and the
  // bishop-and-knight mate's term apply too, unless the program is built with
  // OSPREY_NNUE_ENDGAME_SCALING=0.  Writes evalScale, evalFlags and nodeFlags
  // of the record.  Both kings must be on the board.
  int endgameRules(int s);
  // Starts loading what the evaluation of a position with this pawn key will
  // read from the pawn structure table.
  void prefetch(uint64_t pawnKey) const { pawnTable_.prefetch(pawnKey); }

 private:
  friend struct EvalProbe;  // the tests' view of the inner parts

  // The endgame rules applied to score s of the position: dead draws,
  // scaling of unwinnable advantages, the bishop-and-knight mate.  Writes
  // evalFlags, evalScale and nodeFlags of the record.
  int endgameAdjust(Position& pos, int s);
  struct PieceScoring;  // one side's piece terms in progress (eval.cpp)
  // The piece terms are compiled twice: counting squares with the
  // processor's population-count instruction (Popcount) and without it.
  void scoreAllPiecesByPopcount();
  template <bool Popcount>
  void scoreAllPieces();
  template <int C, bool Popcount>
  void scorePieces();
  template <int C, bool Popcount>
  void scoreKing(PieceScoring& p) const;
  template <int C, bool Popcount>
  void scoreRooks(PieceScoring& p) const;
  template <int C>
  void scoreOutpost(int square, PieceScoring& p) const;
  template <int C, bool Popcount>
  void scoreKnights(PieceScoring& p) const;
  template <int C, bool Popcount>
  void scoreBishops(PieceScoring& p) const;
  template <int C, bool Popcount>
  void scoreQueens(PieceScoring& p) const;
  template <int C>
  void scorePassedPawnsAndKingAttack();

  Board& board_;
  Position* position_ = nullptr;
  Game& game_;
  PawnStructureTable& pawnTable_;
  See& see_;
  PawnData pawnEntry_{};
  bool hasPawnEntry_ = false;

  EvalTerms t_{};
  Bitboard pawnControl_[2] = {0, 0};
  Bitboard kingZone_[2] = {0, 0};
  Bitboard occupiedAll_ = 0;
  Bitboard openFiles_ = 0;
  Bitboard halfOpenFiles_[2] = {0, 0};
  const Bitboard* pawns_[2];
  const int32_t* kingSquares_;
  // The processor has the population-count instruction: the piece terms use
  // the variant compiled for it.
  bool popcount_;
};
