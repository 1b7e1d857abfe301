#pragma once
// Playing below full strength.  A level on the engine's Elo scale (the
// UCI_Elo option, or a Skill Level mapped onto it) becomes limits for the
// search and a random choice among the best root lines it found:
// - a node budget per move that shrinks as the level falls, so that weak
//   levels see less (they miss tactics a few moves deep);
// - several best root lines (as MultiPV finds them), of which one within a
//   margin of the best is played: each line in the margin gets a random bonus
//   below the margin and the highest total is played, so that the weaker the
//   level, the wider the margin and the likelier a worse move, while a move
//   that loses much more than the margin (a hung piece at every level but
//   the weakest) is never chosen.
// Everything here is integer arithmetic, so that every build chooses alike.
#include <cstdint>

// What a level limits.  The default is full strength.
struct StrengthLevel {
  uint64_t nodes = 0;  // nodes a search may spend on a move after its first iteration; 0: no limit
  int32_t lines = 1;   // best root lines searched
  int32_t margin = 0;  // centipawns: a line less than this below the best may be played
};

namespace strength {

inline constexpr int minElo = 1000;
// Full strength on the scale, measured at 10 s + 0.1 s per move.
inline constexpr int maxElo = 2100;
inline constexpr int defaultElo = 1500;
inline constexpr int fullSkill = 20;  // Skill Level 0 to 20; 20 is full strength
// The most root lines a level chooses among.
inline constexpr int maxLines = 4;

// The limits of a level; an Elo outside minElo ... maxElo counts as the
// nearer end, and maxElo is full strength.
StrengthLevel levelFor(int elo);
// The Elo of a Skill Level: 0 is minElo, 20 maxElo, evenly in between.
int eloForSkill(int skill);

}  // namespace strength

// The random numbers of the choice: SplitMix64, so that a seed gives the same
// sequence on every build.
class StrengthRandom {
 public:
  explicit StrengthRandom(uint64_t seed = 0) : state_(seed) {}
  void seed(uint64_t seed) { state_ = seed; }
  uint64_t next();
  // A number below `bound` (at least 1).
  uint32_t below(uint32_t bound) { return uint32_t(next() % bound); }

 private:
  uint64_t state_;
};

// The line to play among `count` lines (at least 1) scored `scores`, the
// search's own best first: the index of the highest score plus bonus, where a
// line less than `margin` below the highest score gets a random bonus below
// `margin` and the others take no part.  With a margin of 0 or less: the
// first line, without drawing a number.
int chooseLine(const int32_t* scores, int count, int margin, StrengthRandom& random);
