/*
 * Times a search of each listed position through the "go" command path. run turns the search's
 * line reporting off, lets timePosition set up and search one FEN after another, and prints the
 * sum. Each search adds its seconds to total_, which run clears first. A quit ends the loop early,
 * and the sum then covers the searches made up to there.
 */
#include "tools/ttd.h"

#include <cstdio>

#include "platform/platform.h"
#include "search/search.h"
#include "uci/protocol.h"

// The benchmark scripts read this list (benchmarks/ttd_positions.py): one FEN
// string a line, nothing else quoted inside it.
const char* const TimeToDepth::positions[positionCount] = {
    "r2qkb1r/pp1n1ppp/2p2n2/3pp2b/4P3/3P1NPP/PPPN1PB1/R1BQ1RK1 b kq - 0 8",
    "r2q1rk1/ppp1bppp/1nn1b3/4p3/1P6/P1NP1NP1/4PPBP/R1BQ1RK1 b - - 0 10",
    "rnbq1rk1/p3ppbp/1p1p1np1/2p5/3P1B2/2P1PN1P/PP2BPP1/RN1QK2R w KQ - 0 8",
    "r1b1qrk1/ppp1p1bp/n2p1np1/3P1p2/2P5/2N2NP1/PP2PPBP/1RBQ1RK1 b - - 2 9",
    "rnbq1rk1/1p2ppbp/2pp1np1/p7/P2PP3/2N2N1P/1PP1BPP1/R1BQ1RK1 b - - 0 8",
    "2kr3r/ppqn1pp1/2pbp2p/7P/3PQ3/5NP1/PPPB1P2/2KR3R w - - 1 16",
    "r3kb1r/pp2pppp/1nnqb3/8/3p4/NBP2N2/PP3PPP/R1BQ1RK1 b kq - 3 10",
    "r2qk2r/5pbp/p1npb3/3Np2Q/2B1Pp2/N7/PP3PPP/R4RK1 b kq - 0 15",
    "r1bqk2r/4bpp1/p2ppn1p/1p6/3BPP2/2N5/PPPQ2PP/2KR1B1R w kq - 0 12",
    "r1b1k2r/1pq3pp/p1nbpn2/3p4/3P4/2NB1N2/PP3PPP/R1BQ1RK1 w kq - 0 13",
    "rn1q1rk1/pp3ppp/3b4/3p4/3P2b1/2PB1N2/P4PPP/1RBQ1RK1 b - - 2 12",
    "r1b1kb1r/ppp2ppp/2p5/4Pn2/8/2N2N2/PPP2PPP/R1B2RK1 w - - 2 10",
    "r2qrbk1/1b1n1p1p/p2p1np1/1p1Pp3/P1p1P3/2P2NNP/1PB2PP1/R1BQR1K1 w - - 0 17",
    "r2q1rk1/pp1n1ppp/2p1pnb1/8/PbBPP3/2N2N2/1P2QPPP/R1B2RK1 w - - 1 11",
    "r1bq1rk1/1p2bppp/p1n1pn2/8/P1BP4/2N2N2/1P2QPPP/R1BR2K1 b - - 2 11",
    "r1b2rk1/pp3ppp/2n1pn2/q1bp4/2P2B2/P1N1PN2/1PQ2PPP/2KR1B1R b - - 2 10",
    "rnbq1rk1/2pnppbp/p5p1/1p2P3/3P4/1QN2N2/PP3PPP/R1B1KB1R w KQ - 1 10",
    "rnb2rk1/ppp1qppp/3p1n2/3Pp3/2P1P3/5NP1/PP1N1PBP/R2Q1RK1 w - - 1 11",
    "r2q1rk1/pbpn1pp1/1p2pn1p/3p4/2PP3B/P1Q1PP2/1P4PP/R3KBNR w KQ - 1 11",
    "r3qrk1/1ppb1pbn/n2p2pp/p2Pp3/2P1P2B/P1N5/1P1NBPPP/R2Q1RK1 w - - 1 13",
};

void TimeToDepth::run(int depth) {
  // Put back after the loop, also when a quit ended it, so the caller's setting outlasts the
  // benchmark.
  const bool saved = search_.reportsLines();
  search_.reportLines(false);
  total_ = 0;
  for (const char* fen : positions)
    if (!timePosition(fen, depth)) break;
  platform::printOut("%f\n", total_);
  search_.reportLines(saved);
}

bool TimeToDepth::timePosition(const char* fen, int depth) {
  app_.newGame();
  app_.setPosition(fen);
  // The command takes its tokens as char*, so the words are writable arrays, not literals. An int
  // needs at most 11 characters and the closing null, which fits in 16 bytes.
  char go[] = "go", depthWord[] = "depth", value[16];
  std::snprintf(value, sizeof value, "%d", depth);
  char* tokens[3] = {go, depthWord, value};
  // Read after the setup, so the new game and the position are not timed. A difference of 2500
  // ticks prints as 2.500000.
  const uint64_t before = platform::tickCount();
  protocol_.handleCommand(tokens, 3);
  const double elapsed = double(platform::tickCount() - before) * 0.001;
  platform::printOut("%f\n", elapsed);
  // A search cut short by "quit" is still printed and added, as the quit is looked at only
  // afterwards.
  total_ += elapsed;
  // "quit" typed during the benchmark ends it after the current search.
  return !protocol_.quitRequested();
}
