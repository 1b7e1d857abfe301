#pragma once
// The tests' view of an Eval's inner parts: the endgame rules on their own
// and the accumulators of the last full evaluation.  A probe is a view of one
// evaluator; it holds nothing of its own.
#include "eval/eval.h"

struct EvalProbe {
  explicit EvalProbe(Eval& e) : eval(e) {}

  // The endgame rules applied to score s of the game's current position.
  int endgameAdjust(int s) { return eval.endgameAdjust(*eval.game_.cur, s); }
  // The accumulators as the last full evaluation left them.
  const EvalTerms& terms() const { return eval.t_; }

  Eval& eval;
};
