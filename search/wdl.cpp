#include "search/wdl.h"

#include <cstdint>

#include "search/tt.h"

// The model: with the score s, the material q in pawns (clamped to
// materialLow ... materialHigh centipawns) and u = q / materialScale,
//
//   win  = logistic((g(s) - centre(u)) / width(u))
//   loss = logistic((-g(s) - centre(u)) / width(u))
//   draw = 1 - win - loss
//
// with centre and width cubic polynomials in u, their coefficients
// (centipawns, constant term first) in a WdlModel, and g the score with its
// tail beyond the knee counted at tailSixteenths / 16 of a centipawn per
// centipawn (g(-s) = -g(s)).  The centre is the score at which the side to
// move wins half its games; the width how fast the win share grows about it
// (small in endgames, where a pawn decides more); the tail says that a large
// score wins less surely than a logistic in the score itself would have it
// (some endgames the evaluation finds won are held).
//
// Each parameter set is fitted by maximum likelihood to self-play games of
// the engine with the evaluation it is for, played as users play them
// (10 s + 0.1 s, one thread, balanced book openings without random moves,
// every game to its end by the rules), each position scored as the mover
// reported it, and its calibration is measured on games from other openings
// (docs/performance.md, which gives the commands: benchmarks/wdl/play.sh
// plays the games, fit.py --name SET --output search/wdl.cpp writes the set
// anew, calibrate.py measures it; a set for another evaluation is fitted to
// games played with that evaluation's option, play.sh -x NAME=VALUE).  After
// a refit, renew the tables of cases in tests/test_wdl.cpp (calibrate.py
// --cases).

// The model of the engine's evaluation; fit.py --output writes this
// initialiser.
constexpr WdlModel classicalWdl = {
    .materialLow = 600,
    .materialHigh = 9600,
    .materialScale = 96,
    .centre = {273, -427, 238, 0},
    .width = {55, 7, 2, 0},
    .knee = 150,
    .tailSixteenths = 13,
};

// The model of the network's scores (Use NNUE), fitted in the same way to
// games played with the network; fit.py --name networkWdl --output writes it.
constexpr WdlModel networkWdl = {
    .materialLow = 600,
    .materialHigh = 9600,
    .materialScale = 96,
    .centre = {229, -311, 176, 0},
    .width = {35, 7, 17, 0},
    .knee = 250,
    .tailSixteenths = 3,
};

namespace {

// 1000000 * logistic(k / 8) for k = 0 ... 64, rounded; beyond 8 widths the
// share counts as 1000000 (rounded to thousandths it is 1000 from 7.6 on).
constexpr int32_t logisticTable[65] = {
    500000, 531209, 562177, 592667, 622459, 651355, 679179, 705785, 731059, 754915, 777300,
    798187, 817574, 835484, 851953, 867036, 880797, 893309, 904651, 914901, 924142, 932453,
    939913, 946597, 952574, 957912, 962673, 966914, 970688, 974043, 977023, 979668, 982014,
    984094, 985936, 987568, 989013, 990292, 991423, 992423, 993307, 994089, 994780, 995390,
    995930, 996406, 996827, 997199, 997527, 997817, 998073, 998299, 998499, 998675, 998830,
    998968, 999089, 999196, 999290, 999374, 999447, 999512, 999569, 999620, 999665};
// The argument of the logistic in 1/logisticStep of a width; the table's
// spacing is logisticStep / 8 of these.
constexpr int64_t logisticStep = 256;
constexpr int64_t logisticSpacing = logisticStep / 8;
constexpr int64_t logisticLast = 64;

// The polynomial at u = q / materialScale, times materialScale^3 (exact).
constexpr int64_t cubic(const WdlModel& m, const int64_t (&c)[4], int64_t q) {
  const int64_t n = m.materialScale;
  return ((c[0] * n + c[1] * q) * n + c[2] * q * q) * n + c[3] * q * q * q;
}

// A positive width and a centre of at least 0 (which keeps the draw share
// at least 0) over the whole material range, a rising g, and sizes that keep
// the arithmetic within 64 bits.
constexpr bool shapesValid(const WdlModel& m) {
  if (m.materialLow < 0 || m.materialLow > m.materialHigh || m.materialHigh > 20000 || m.materialScale < 1 ||
      m.materialScale > 200 || m.knee < 0 || m.tailSixteenths < 1 || m.tailSixteenths > 32)
    return false;
  for (int64_t q = m.materialLow / 100; q <= m.materialHigh / 100; ++q)
    if (cubic(m, m.width, q) <= 0 || cubic(m, m.centre, q) < 0) return false;
  return true;
}
// Every parameter set is checked so.
static_assert(shapesValid(classicalWdl), "the fitted width must stay positive and the centre at least 0");
static_assert(shapesValid(networkWdl), "the fitted width must stay positive and the centre at least 0");

// 16 g(score).
constexpr int64_t tailed(const WdlModel& m, int64_t score) {
  const int64_t size = score < 0 ? -score : score;
  const int64_t g = size <= m.knee ? 16 * size : 16 * m.knee + m.tailSixteenths * (size - m.knee);
  return score < 0 ? -g : g;
}

// logistic((g(score) - centre) / width) in millionths.
int64_t winMillionths(const WdlModel& m, int64_t score, int64_t q) {
  const int64_t scaleCubed = int64_t(m.materialScale) * m.materialScale * m.materialScale;
  const int64_t t =
      (tailed(m, score) * scaleCubed - 16 * cubic(m, m.centre, q)) * logisticStep / (16 * cubic(m, m.width, q));
  const int64_t size = t < 0 ? -t : t;
  const int64_t index = size / logisticSpacing;
  int64_t share = 1000000;
  if (index < logisticLast) {
    const int64_t low = logisticTable[index], high = logisticTable[index + 1];
    share = low + (high - low) * (size % logisticSpacing) / logisticSpacing;
  }
  return t < 0 ? 1000000 - share : share;
}

}  // namespace

WdlShares wdlFromScore(int score, int material, const WdlModel& m) {
  if (score >= mateBound) return {1000, 0, 0};
  if (score <= -mateBound) return {0, 0, 1000};
  const int clamped = material < m.materialLow ? m.materialLow : material > m.materialHigh ? m.materialHigh : material;
  const int64_t q = clamped / 100;
  const int64_t size = score < 0 ? -int64_t(score) : score;
  // The share of the side ahead, rounded, then the other's, rounded and kept
  // within what is left (both may round up); mirrored for a negative score.
  const int ahead = int((winMillionths(m, size, q) + 500) / 1000);
  int behind = int((winMillionths(m, -size, q) + 500) / 1000);
  if (behind > 1000 - ahead) behind = 1000 - ahead;
  const int win = score >= 0 ? ahead : behind;
  const int loss = score >= 0 ? behind : ahead;
  return {win, 1000 - win - loss, loss};
}

WdlShares wdlFromScore(int score, int material, WdlFit fit) {
  return wdlFromScore(score, material, fit == WdlFit::network ? networkWdl : classicalWdl);
}
