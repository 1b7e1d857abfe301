#pragma once
// The engine's win/draw/loss model: from a search score and the material on
// the board, the expected wins, draws and losses out of 1000 games for the
// side to move, as the engine's own games at 10 s + 0.1 s came out (the
// constants and how they were fitted: search/wdl.cpp).
#include <cstdint>

#include "board/position.h"

struct WdlShares {
  int win;
  int draw;
  int loss;
};

// A fitted parameter set of the model (its form: search/wdl.cpp).  Each
// evaluation whose scores the model reads has a set of its own, fitted to
// games played with that evaluation.
struct WdlModel {
  int materialLow, materialHigh;  // the material clamp, centipawns
  int materialScale;              // the polynomials' variable: material in pawns / materialScale
  int64_t centre[4];              // centipawns, constant term first
  int64_t width[4];
  int64_t knee;                   // centipawns
  int64_t tailSixteenths;         // the score's slope beyond the knee in sixteenths, 1 ... 32
};

// The model of the engine's evaluation, and that of the network (nnue/),
// fitted to games played with the network on.
extern const WdlModel classicalWdl;
extern const WdlModel networkWdl;

// score: centipawns from the side to move's view, as the search reports it.
// material: both sides' material at the engine's piece values (board/types.h,
// kings not counted), as Position::material holds it; 9600 at the start.
//
// The shares always add up to 1000, each within 0 ... 1000.  The win share
// never falls and the loss share never rises as the score grows; the score
// -s gives the shares of s with win and loss swapped.  A mate score (at least
// mateBound in size, search/tt.h) gives 1000/0/0 for the side that mates and
// 0/0/1000 for the side mated.  A draw the search has proven (a repetition,
// the fifty-move rule, a dead draw) scores 0 like an even position and is the
// caller's to report as 0/1000/0.  Any int is accepted for either argument:
// material outside the range the games covered counts as its nearer end.
// Integer arithmetic only, so every build gives the same numbers.
WdlShares wdlFromScore(int score, int material, const WdlModel& model = classicalWdl);

inline WdlShares wdlFromScore(int score, const Position& position, const WdlModel& model = classicalWdl) {
  return wdlFromScore(score, position.material[White] + position.material[Black], model);
}

// The scores the model reads: the evaluation's (eval/) or the network's
// (nnue/), each read with the parameter set fitted to its own games.
enum class WdlFit { evaluation, network };
WdlShares wdlFromScore(int score, int material, WdlFit fit);

inline WdlShares wdlFromScore(int score, const Position& position, WdlFit fit) {
  return wdlFromScore(score, position.material[White] + position.material[Black], fit);
}
