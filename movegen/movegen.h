#pragma once
// The staged move generator, the move picker and move-text matching.
#include "board/position.h"

constexpr int hashMoveScore = 890010;

// The move scorer the generator calls for every move it appends (the search
// orders its moves so); a position generated without one keeps every score 0.
//
// A scorer may leave a costly part of a score for later: it then gives the
// entry a provisional score, never below the final one, and adds 1 to the
// position's provisionalScores.  Before the picker hands out an entry it asks
// the scorer to settle it while that count is not 0; a settled entry is
// compared again with the others, so the order is that of the final scores
// (among equal scores the earliest entry first).
class MoveScorer {
 public:
  virtual void scoreMove(MoveEntry& entry) = 0;
  // Gives a provisionally scored entry its final score and returns true;
  // false, nothing changed, for an entry whose score is final.
  virtual bool settleScore(MoveEntry&) { return false; }

 protected:
  ~MoveScorer() = default;
};

// Generation modes, startGeneration's genMode (a hash move given to it comes
// first in either).  Unscoped, so that a plain int is still accepted.
enum GenMode : int {
  genPseudoLegal = 0,  // every pseudo-legal move; the caller tests legality as it plays them
  genLegal = 1,        // legal moves only: those leaving the own king attacked are dropped
};

// The stages nextMove walks, in this order (Position::stage is the next one).
enum GenStage : int {
  stageHashMove = 0,  // the hash move alone, when it fits the position
  stageTactical = 1,  // captures, en passant and promotions
  stageQuiet = 2,     // castling, pawn pushes and quiet piece moves
};

// Stage counts, startGeneration's stageCount: nextMove walks the stages below it.
enum GenStageCount : int {
  stagesTactical = 2,  // the hash move and the tactical moves (quiescence)
  stagesAll = 3,       // every move; the quiet ones come before the captures scored below 0
};

// Sets up the generation state of a position, nothing generated yet.  With
// genLegal the caller sets `pinned` (computePinned) first.
void startGeneration(Position& pos, MoveScorer* scorer, Move hashMove, int genMode, int stageCount);

// Stage 1: captures (en passant included) and promotions.
void generateTactical(Position& pos);
// Stage 2: castling, pawn pushes and quiet piece moves.
void generateQuiet(Position& pos);
// Both stages at once: the position's whole list.
void generateAll(Position& pos);

// Every legal move of the position into its list, in generation order
// (startGeneration for legal moves, the pins, generateAll).
void generateLegal(Position& pos);

// The number of legal moves of the position, counted without listing them
// (the generation state is started afresh and the list left empty).
int countLegalMoves(Position& pos);
// The same by the portable variant, whatever the processor has (countLegalMoves
// uses the population-count instruction where there is one).
int countLegalMovesPortably(Position& pos);

// The next entry by score, generating later stages when needed; null when
// the position has no more moves.
MoveEntry* nextMove(Position& pos);

// Own pieces standing between the own king and an enemy slider.
Bitboard computePinned(const Position& pos);

// The cheap admission test of a hash move.
bool hashMoveFits(const Position& pos, Move m);
// True when a move word that passed hashMoveFits is a move the generator could
// produce in this position (its geometry and colour fit), so that a move from
// another position is never made.
bool hashMoveIsPossible(const Position& pos, Move m);

// Prints the list through the picker ("1. e2e4   0").
void listMoves(Position& pos);

// Finds the move a coordinate text names among the pseudo-legal moves of the
// position; null when there is none.  The position's list is rebuilt.
MoveEntry* parseMove(Position& pos, const char* text);
