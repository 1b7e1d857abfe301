/*
 * Checks the network code by comparing each result with one obtained another way. A file is
 * written, read back and compared, then damaged and expected to be refused. Kernel results are
 * held against sums worked out here in 64 bits, and accumulators updated move by move against ones
 * computed afresh from the board. Mirrored positions, a network that scores material and a walk
 * through search nodes check the final scores. The random generators have fixed seeds, so a
 * failing run can be repeated. Where a stack or probe follows a game, the two must step forward
 * and back together.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "engine_support.h"
#include "nnue/accumulator.h"
#include "nnue/builtin.h"
#include "nnue/features.h"
#include "nnue/format.h"
#include "nnue/kernels.h"
#include "nnue/layers.h"
#include "nnue_support.h"
#include "os_support.h"

namespace {

using nnue::Accumulator;
using nnue::AccumulatorStack;
using nnue::FileFault;
using nnue::Kernels;
using nnue::KernelSet;
using nnue::Network;

// Compares bit for bit. sizeof takes the arrays at full size whatever buckets says, so a
// one-bucket network must also agree in the output rows it does not use.
bool sameNetwork(const Network& a, const Network& b) {
  return std::memcmp(a.featureWeights, b.featureWeights, sizeof a.featureWeights) == 0 &&
         std::memcmp(a.featureBias, b.featureBias, sizeof a.featureBias) == 0 &&
         std::memcmp(a.outputWeights, b.outputWeights, sizeof a.outputWeights) == 0 &&
         std::memcmp(a.outputBias, b.outputBias, sizeof a.outputBias) == 0 && a.buckets == b.buckets;
}

// Looks at values alone, so two accumulators that differ in other state still count as equal.
bool sameValues(const Accumulator& a, const Accumulator& b) {
  return std::memcmp(a.values, b.values, sizeof a.values) == 0;
}

// Sets the processor can't run are left out, because calling their code would stop the test
// program with an illegal instruction.
std::vector<KernelSet> availableSets() {
  std::vector<KernelSet> sets;
  for (KernelSet set : {KernelSet::plain, KernelSet::sse2, KernelSet::avx2})
    if (nnue::kernelsAvailable(set)) sets.push_back(set);
  return sets;
}

// Plays `games` random games of up to `plies` plies from each FEN, each move
// drawn by `random` among the legal ones, and hands the game to `visit` after
// every move; ends at the first fatal failure.
void playRandomGames(std::initializer_list<const char*> fens, int games, int plies, std::mt19937& random,
                     const std::function<void(Game&)>& visit) {
  for (const char* fen : fens) {
    for (int game = 0; game < games; ++game) {
      // Each game starts from a new Game, but the generator carries on from the last one, so games
      // from the same FEN take different paths.
      auto g = gameFrom(fen);
      for (int ply = 0; ply < plies; ++ply) {
        const std::vector<Move> moves = legalMoves(*g);
        // Mate or stalemate ends this game only; the next one still starts. The visitor therefore
        // sees at most games times plies positions for each FEN.
        if (moves.empty()) break;
        ASSERT_TRUE(makeMove(*g, moves[random() % moves.size()]));
        visit(*g);
        // An ASSERT inside visit returns from visit alone, so the flag has to be read here to stop
        // the games. Callers wrap the whole call in ASSERT_NO_FATAL_FAILURE for the same reason
        // one level up.
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// ---- the file ----------------------------------------------------------------------

void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  // Writes the low byte first whatever the machine's own byte order: 769 is 0x301 and becomes 01
  // 03 00 00. The four bytes must already exist, since the vector is not grown.
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST(NnueFormat, FilesGiveBackTheirNetworks) {
  // The smallest and the largest bucket count, so both ends of the variable part of the file are
  // written and read.
  for (int buckets : {1, nnue::maxBuckets}) {
    const auto network = randomNetwork(uint32_t(buckets), buckets, 32767, 32767, 1 << 30);
    const std::vector<uint8_t> bytes = nnue::networkFile(*network);
    EXPECT_EQ(bytes.size(), nnue::fileSizeFor(buckets));
    EXPECT_EQ(std::memcmp(bytes.data(), "OSPNNUE1", 8), 0);
    auto read = std::make_unique<Network>();
    ASSERT_TRUE(nnue::readNetwork(bytes.data(), bytes.size(), *read).ok()) << buckets;
    EXPECT_TRUE(sameNetwork(*network, *read)) << buckets;
  }
  // The layout's figures: 768 x 256 first-layer weights, 256 biases, 512
  // output weights and a bias a bucket, header and checksum.
  EXPECT_EQ(nnue::fileSizeFor(1), 394800u);
  // Going from one bucket to eight repeats only the output weights and the output bias; the
  // header, first layer and checksum stay the same size.
  EXPECT_EQ(nnue::fileSizeFor(8), 40u + 393216u + 512u + 8u * 1024u + 32u + 4u);
  // FNV-1a's published value for "a".
  EXPECT_EQ(nnue::checksumOf(reinterpret_cast<const uint8_t*>("a"), 1), 0xe40c292cu);
}

TEST(NnueFormat, BuiltInNetworkIsRead) {
  const nnue::BuiltInFile file = nnue::builtInFile();
  auto network = std::make_unique<Network>();
  const nnue::ReadResult result = nnue::readNetwork(file.data, file.size, *network);
  EXPECT_TRUE(result.ok()) << nnue::describe(result);
  const std::string name = file.name;
  // More than five characters means that something stands before the ending, so a bare ".nnue"
  // fails.
  EXPECT_TRUE(name.size() > 5 && name.ends_with(".nnue")) << name;
  // Both kinds of separator are looked for, so the name must be a plain file name on Windows as
  // well as elsewhere.
  EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << name;
}

// Every kind of damage is refused with its reason, and the network that was
// to be replaced stays as it was.
TEST(NnueFormat, DamagedFilesAreRefused) {
  // Two starting files are needed because a false bucket count can err both ways: eight buckets'
  // data under a header that says one is too long, one bucket's data under a header that says
  // eight is too short.
  const auto eight = nnue::networkFile(*randomNetwork(1, nnue::maxBuckets));
  const auto one = nnue::networkFile(*randomNetwork(2, 1));
  const size_t size = eight.size();
  std::mt19937 random(3);
  using Bytes = std::vector<uint8_t>;
  // base is a reference to one of the two files and must not be changed; the loop damages a copy.
  // The damage functions capture size and random by reference, so they may run only while this
  // test's locals live.
  struct Case {
    const char* what;
    const Bytes& base;
    std::function<void(Bytes&)> damage;
    FileFault fault;
    const char* phrase;  // in the description
  };
  // The expected faults also fix the order of the reader's checks. Most header cases leave the old
  // checksum in place and still expect a fault about the header or the length, so the checksum has
  // to come last. "hello" with its newline is shorter than a header but must be called no network
  // file, while five right bytes of the magic are a file cut short: the bytes present are compared
  // before the length is judged.
  const Case cases[] = {
      {"empty", eight, [](Bytes& b) { b.clear(); }, FileFault::cutShort, "cut short"},
      {"five bytes of the magic", eight, [](Bytes& b) { b.resize(5); }, FileFault::cutShort, "header"},
      {"the header cut short", eight, [](Bytes& b) { b.resize(39); }, FileFault::cutShort, "header"},
      {"cut in the weights", eight, [&](Bytes& b) { b.resize(size / 2); }, FileFault::cutShort, "cut short"},
      {"one byte short", eight, [&](Bytes& b) { b.resize(size - 1); }, FileFault::cutShort, "cut short"},
      {"one byte more", eight, [](Bytes& b) { b.push_back(0); }, FileFault::tooLong, "architecture"},
      {"another magic", eight, [](Bytes& b) { b[7] = '2'; }, FileFault::notNetwork, "not a network file"},
      {"text", eight, [](Bytes& b) { b.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, FileFault::notNetwork,
       "not a network file"},
      {"version 2", eight, [](Bytes& b) { putU32(b, 8, 2); }, FileFault::version, "version 2"},
      {"769 inputs", eight, [](Bytes& b) { putU32(b, 12, 769); }, FileFault::architecture, "inputs 769"},
      {"a hidden layer of 512", eight,
       [](Bytes& b) {
         putU32(b, 16, 512);
         // The length is changed along with the field, and the fault expected is still the
         // architecture, not tooLong: the reader must judge the sizes in the header before it
         // judges the length.
         b.resize(b.size() * 2);
       },
       FileFault::architecture, "hidden values 512"},
      {"a hidden layer of 128", eight,
       [](Bytes& b) {
         putU32(b, 16, 128);
         // The same from the other side: half the bytes are gone, yet the header's layer size must
         // be reported and not a file cut short.
         b.resize(b.size() / 2);
       },
       FileFault::architecture, "hidden values 128"},
      {"no bucket", eight, [](Bytes& b) { putU32(b, 20, 0); }, FileFault::architecture, "0 output buckets"},
      {"two buckets", eight, [](Bytes& b) { putU32(b, 20, 2); }, FileFault::architecture, "2 output buckets"},
      {"nine buckets", eight, [](Bytes& b) { putU32(b, 20, 9); }, FileFault::architecture, "9 output buckets"},
      {"one bucket said, eight given", eight, [](Bytes& b) { putU32(b, 20, 1); }, FileFault::tooLong, "bytes"},
      {"eight buckets said, one given", one, [](Bytes& b) { putU32(b, 20, 8); }, FileFault::cutShort, "cut short"},
      {"activation limit 127", eight, [](Bytes& b) { putU32(b, 24, 127); }, FileFault::architecture, "127"},
      {"output weight scale 32", eight, [](Bytes& b) { putU32(b, 28, 32); }, FileFault::architecture, "32"},
      {"output scale 600", eight, [](Bytes& b) { putU32(b, 32, 600); }, FileFault::architecture, "600"},
      {"reserved field 1", eight, [](Bytes& b) { putU32(b, 36, 1); }, FileFault::architecture, "reserved"},
      {"a weight's bit", eight, [](Bytes& b) { b[1000] ^= 1; }, FileFault::checksum, "checksum"},
      {"the last bucket's bias", eight, [&](Bytes& b) { b[size - 5] ^= 0x80; }, FileFault::checksum, "checksum"},
      {"the checksum's bit", eight, [&](Bytes& b) { b[size - 1] ^= 0x80; }, FileFault::checksum, "checksum"},
      {"random bytes", eight,
       [&](Bytes& b) {
         for (auto& x : b) x = uint8_t(random());
       },
       FileFault::notNetwork, "not a network file"},
      {"random bytes after the header", eight,
       [&](Bytes& b) {
         // The header stays whole and the length still fits, so the checksum is the one check left
         // that can refuse these bytes.
         for (size_t i = nnue::headerSize; i < b.size(); ++i) b[i] = uint8_t(random());
       },
       FileFault::checksum, "checksum"},
  };
  const auto kept = randomNetwork(9, nnue::maxBuckets);
  auto target = std::make_unique<Network>();
  for (const Case& c : cases) {
    // A fresh copy for each case, so one case's damage does not reach the next. The target is
    // refilled below for the same reason: a change made by one refused read can't be blamed on
    // another.
    Bytes bytes = c.base;
    c.damage(bytes);
    *target = *kept;
    const nnue::ReadResult result = nnue::readNetwork(bytes.data(), bytes.size(), *target);
    EXPECT_EQ(int(result.fault), int(c.fault)) << c.what << ": " << nnue::describe(result);
    EXPECT_NE(nnue::describe(result).find(c.phrase), std::string::npos) << c.what << ": " << nnue::describe(result);
    EXPECT_TRUE(sameNetwork(*target, *kept)) << c.what << ": the network was changed";
  }
}

TEST(NnueFormat, FilesOnDisk) {
  const std::string dir = os::makeTempDir("osprey-nnue-");
  ASSERT_FALSE(dir.empty());
  const auto network = randomNetwork(4, nnue::maxBuckets);
  const auto bytes = nnue::networkFile(*network);
  // Writes the first count bytes of the good file. The stream is a temporary that is destroyed at
  // the end of its statement, so the file is flushed and closed before the path is handed back to
  // be read.
  auto write = [&](const std::string& name, size_t count) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(count));
    return path;
  };
  // One bucket here against eight in the file, so a read that wrongly went through, or stopped
  // halfway, would show in the comparison.
  const auto kept = randomNetwork(5, 1);
  auto target = std::make_unique<Network>();
  struct Case {
    std::string path;
    FileFault fault;
  };
  // The short and the empty file are written while this table is being built, so they exist before
  // the loop starts. The directory itself serves as the path that exists but is no regular file.
  const Case cases[] = {
      {dir + "/missing.nnue", FileFault::missing},
      {dir, FileFault::notRegular},
      {write("short.nnue", bytes.size() - 100), FileFault::cutShort},
      {write("empty.nnue", 0), FileFault::cutShort},
  };
  for (const Case& c : cases) {
    *target = *kept;
    const nnue::ReadResult result = nnue::loadNetwork(c.path.c_str(), *target);
    EXPECT_EQ(int(result.fault), int(c.fault)) << c.path << ": " << nnue::describe(result);
    EXPECT_TRUE(sameNetwork(*target, *kept)) << c.path;
  }
  ASSERT_TRUE(nnue::loadNetwork(write("good.nnue", bytes.size()).c_str(), *target).ok());
  EXPECT_TRUE(sameNetwork(*target, *network));
  std::filesystem::remove_all(dir);
}

// ---- the kernels ------------------------------------------------------------------------

// The layers' sums as they are defined: exact sums taken modulo 2^16 and 2^32.
int16_t definedUpdate(int16_t in, const std::vector<int16_t>& added, const std::vector<int16_t>& removed) {
  // Summing in 64 bits keeps the additions exact, and the wrap is applied once at the end: 32767
  // with 1 added is 32768, which comes back as -32768. A kernel that saturated would give 32767
  // and fail.
  int64_t v = in;
  for (int16_t a : added) v += a;
  for (int16_t r : removed) v -= r;
  return int16_t(uint16_t(uint64_t(v) & 0xFFFF));
}
int32_t definedOutput(const int16_t* us, const int16_t* them, const int16_t* weights) {
  int64_t sum = 0;
  for (int i = 0; i < nnue::hidden; ++i) {
    // The first half of the weights belongs to the side called us, the second half to them. Values
    // are clipped to the range from 0 to the activation limit before they are multiplied, so
    // negative ones add nothing.
    sum += int64_t(std::clamp<int>(us[i], 0, nnue::activationLimit)) * weights[i];
    sum += int64_t(std::clamp<int>(them[i], 0, nnue::activationLimit)) * weights[nnue::hidden + i];
  }
  // Keeps the low 32 bits, so a sum of 2147483648 becomes -2147483648.
  return int32_t(uint32_t(uint64_t(sum) & 0xFFFFFFFFu));
}

// Every set this processor runs gives the defined sums, on values over the
// whole int16 range (where the sums wrap) and on values of a trained
// network's size, updating into other accumulators and in place.
TEST(NnueKernels, EverySetComputesTheDefinedSums) {
  constexpr int both = 2 * nnue::hidden;  // both perspectives' values
  // A row holds 512 values of two bytes, 1024 bytes, so aligning the struct to 64 aligns each row
  // and each half row too. Vector kernels may use loads that need this.
  struct alignas(64) Rows {
    int16_t row[12][both];
  };
  auto rows = std::make_unique<Rows>();
  auto out = std::make_unique<Rows>();
  std::mt19937 random(11);
  std::string tested;
  for (KernelSet set : availableSets()) {
    const Kernels& k = nnue::kernelsOf(set);
    EXPECT_EQ(int(k.set), int(set));
    tested += std::string(" ") + k.name;
    for (int trial = 0; trial < 300; ++trial) {
      // The wide spread makes sums wrap; the two narrow ones leave many values between zero and
      // the clipping limit, where the output depends on the value itself.
      const int spread = trial % 3 == 0 ? 32767 : trial % 3 == 1 ? 600 : 300;
      // Draws evenly around zero, from -spread to spread: with 300 the remainder runs from 0 to
      // 600 and the result from -300 to 300.
      for (auto& r : rows->row)
        for (int16_t& v : r) v = int16_t(int(random() % uint32_t(2 * spread + 1)) - spread);
      const int16_t* in = rows->row[0];
      for (int a = 0; a <= 2; ++a)
        for (int r = 0; r <= 2; ++r) {
          // White's rows, then Black's, each from rows of their own.
          const int16_t* given[8];
          int n = 0;
          // Fills the pointers in the order the kernels take them: White's added rows, White's
          // removed ones, then Black's likewise. White draws on rows 1 to 4 and Black on 5 to 8,
          // odd places on the second half of their row. With two added and one removed, given[4]
          // is Black's second added row, row[6] + 256.
          for (int p = 0; p < 2; ++p)
            for (int j = 0; j < a + r; ++j) given[n++] = rows->row[1 + 4 * p + j] + (j % 2) * nnue::hidden;
          k.update[a][r](out->row[0], in, given);
          std::memcpy(out->row[1], in, sizeof out->row[1]);
          // Input and output are the same memory here, so a kernel that read a value again after
          // storing over it would fail.
          k.update[a][r](out->row[1], out->row[1], given);
          int faults = 0;
          for (int p = 0; p < 2; ++p)
            for (int i = 0; i < nnue::hidden; ++i) {
              std::vector<int16_t> add, sub;
              // Rebuilds the lists from the pointers, so the definition sees exactly what the
              // kernel was given. The first a of each side's rows are added, the rest removed.
              for (int j = 0; j < a + r; ++j) (j < a ? add : sub).push_back(given[p * (a + r) + j][i]);
              const int16_t want = definedUpdate(in[p * nnue::hidden + i], add, sub);
              // Mismatches are counted and asserted once per combination, which avoids 512
              // assertions for each of the nine shapes in each trial.
              faults += out->row[0][p * nnue::hidden + i] != want || out->row[1][p * nnue::hidden + i] != want;
            }
          ASSERT_EQ(faults, 0) << k.name << ": update with " << a << " added and " << r << " removed, spread "
                               << spread;
        }
      ASSERT_EQ(k.output(rows->row[9], rows->row[10], rows->row[11]),
                definedOutput(rows->row[9], rows->row[10], rows->row[11]))
          << k.name << ", spread " << spread;
    }
  }
  // The extremes: every value clipped to the ceiling against the largest
  // weights sums past int32 and wraps.
  for (KernelSet set : availableSets()) {
    for (auto& r : rows->row)
      for (int16_t& v : r) v = 32767;
    EXPECT_EQ(nnue::kernelsOf(set).output(rows->row[0], rows->row[1], rows->row[2]),
              definedOutput(rows->row[0], rows->row[1], rows->row[2]));
  }
  std::cout << "kernel sets compared:" << tested << "\n";
}

// ---- the accumulators -------------------------------------------------------------

// The kinds of move a game of the accumulator test played.
struct MoveKinds {
  int quiet = 0, doublePush = 0, capture = 0, enPassant = 0, promotion = 0, promotionCapture = 0, castle = 0,
      castle960 = 0, castleKingStays = 0, castleOntoTheOther = 0, null = 0, takenBack = 0;
  // Expects the board as it is after the move. A move with several flags is counted in the first
  // branch that fits, so a capturing promotion must be tried before the plain promotion and the
  // plain capture.
  void count(Move m, const Board& board) {
    if (m == 0) {
      ++null;
    } else if (m & moveCastle) {
      ++(board.castling.chess960 ? castle960 : castle);
      const int rookFrom = castlingRookSquare(board, m);
      // Counted on top of the castling itself. With the king on g1 and the rook on h1, castling
      // leaves the king on g1 and only the rook moves.
      if (moveFrom(m) == moveTo(m)) ++castleKingStays;
      // Here one piece lands on the square the other left. With the king on d1 and the rook on c1
      // both do: the king goes to c1 and the rook to d1. Code that clears a square after filling
      // it would lose a piece.
      if (moveTo(m) == rookFrom || castleRookTo[moveTo(m)] == moveFrom(m)) ++castleOntoTheOther;
    } else if (m & moveEnPassant) {
      ++enPassant;
    } else if ((m & movePromotion) && (m & moveCapture)) {
      ++promotionCapture;
    } else if (m & movePromotion) {
      ++promotion;
    } else if (m & moveCapture) {
      ++capture;
    } else if (m & moveDoublePush) {
      ++doublePush;
    } else {
      ++quiet;
    }
  }
};

// Random games (moves, null moves and moves taken back) from positions rich
// in castling, en passant and promotions, standard and Chess960: after every
// step the stack's accumulators, kept up to date with the best kernels, equal
// the plain kernels' computation afresh.
TEST(NnueAccumulator, IncrementalValuesEqualFreshOnesInRandomGames) {
  struct Start {
    const char* fen;
    int castling;
  };
  const Start starts[] = {
      {startFen, castlingStandard},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", castlingStandard},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", castlingChess960},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", castlingStandard},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", castlingStandard},
      {"r5kr/pppppppp/8/8/8/8/PPPPPPPP/R5KR w HAha - 0 1", castlingChess960},
      {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", castlingChess960},
      {"2rk4/pppppppp/8/8/8/8/PPPPPPPP/2RK4 w Cc - 0 1", castlingChess960},
      {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", castlingChess960},
  };
  const auto network = randomNetwork(21, nnue::maxBuckets);
  const Kernels& plain = nnue::kernelsOf(KernelSet::plain);
  auto stack = std::make_unique<AccumulatorStack>(nnue::bestKernels());
  auto fresh = std::make_unique<Accumulator>();
  std::mt19937 random(22);
  MoveKinds kinds;
  int steps = 0, faults = 0;
  for (const Start& start : starts) {
    for (int game = 0; game < 4; ++game) {
      auto g = gameFrom(start.fen, start.castling);
      // Each game needs a reset before its first push, since the later accumulators are derived
      // from this one.
      stack->reset(*network, g->board);
      int depth = 0;
      for (int step = 0; step < 400; ++step) {
        const uint32_t r = random() % 100;
        const std::vector<Move> moves = legalMoves(*g);
        // About one step in seven goes back. A step back is also forced at depth 120, which bounds
        // the stack, and where there is no legal move, so that mate or stalemate in mid-game does
        // not end the walk.
        if (depth > 0 && (r < 15 || depth >= 120 || moves.empty())) {
          unmakeMove(*g);
          stack->pop();
          --depth;
          ++kinds.takenBack;
        } else if (moves.empty()) {
          break;
        } else {
          Move m = 0;
          // A null move stays when r is below 22, but never in check, where passing would leave
          // the king to be taken. At depth 0 there is nothing to take back, so the low numbers
          // also give null moves there.
          if (g->cur->inCheck || r >= 22) {
            // Castling, en passant and promotions come first half the time.
            std::vector<Move> special;
            for (Move x : moves)
              if (x & (moveCastle | moveEnPassant | movePromotion)) special.push_back(x);
            m = !special.empty() && random() % 2 ? special[random() % special.size()] : moves[random() % moves.size()];
          }
          ASSERT_TRUE(makeMove(*g, m));
          // The stack is given the board after the move, so makeMove has to come first.
          stack->push(*network, g->board, m);
          kinds.count(m, g->board);
          ++depth;
        }
        ++steps;
        // Computed with the plain kernels while the stack uses the best ones, so an error in
        // either the updating or the fast kernels shows up here.
        nnue::refresh(*network, g->board, *fresh, plain);
        // The counter rises on mismatches alone. The first five are described and the rest just
        // counted, as one wrong update can spoil the steps that follow.
        if (!sameValues(stack->current(), *fresh) && ++faults <= 5)
          ADD_FAILURE() << "after " << textOf(g->cur->lastMove, g->board) << " in " << fenOf(*g);
        ASSERT_EQ(stack->depth(), depth);
      }
    }
  }
  EXPECT_EQ(faults, 0) << "of " << steps << " steps";
  // Every kind of move was played.
  for (int n : {kinds.quiet, kinds.doublePush, kinds.capture, kinds.enPassant, kinds.promotion,
                kinds.promotionCapture, kinds.castle, kinds.castle960, kinds.castleKingStays, kinds.castleOntoTheOther,
                kinds.null, kinds.takenBack})
    EXPECT_GT(n, 3);
}

// Castling written both ways (the king's move, and the king onto its own rook
// of Chess960 notation) and the other special moves, each checked as it is
// made and again as it is taken back.
TEST(NnueAccumulator, SpecialMovesBothWays) {
  struct Line {
    const char* fen;
    int castling;
    std::vector<const char*> moves;
  };
  // The Chess960 lines cover a king that stays, a king and rook that change places, and rooks next
  // to or far from the king. In the promotion lines the new queen on g1 moves on to take f1, so a
  // promoted piece is also removed from its first square.
  const Line lines[] = {
      {startFen, castlingStandard, {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "f8c5", "e1g1", "g8f6", "d2d4", "e8g8"}},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", castlingStandard, {"e1c1", "e8g8"}},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", castlingChess960, {"e1h1", "e8a8"}},
      {"2rk4/2pp4/8/8/8/8/2PP4/2RK4 w Cc - 0 1", castlingChess960, {"d1c1", "d8c8"}},
      {"r5kr/5p2/8/8/8/8/5P2/R5KR w HAha - 0 1", castlingChess960, {"g1h1", "g8a8"}},
      {"1r2k1r1/1p4p1/8/8/8/8/1P4P1/1R2K1R1 w GBgb - 0 1", castlingChess960, {"e1g1", "e8b8"}},
      {startFen, castlingStandard, {"e2e4", "a7a6", "e4e5", "d7d5", "e5d6", "c7d6"}},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", castlingStandard, {"g2g1q", "b7a8n", "g1f1"}},
      {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", castlingStandard, {"g2f1r", "b7b8q"}},
  };
  const auto network = randomNetwork(31, nnue::maxBuckets);
  auto stack = std::make_unique<AccumulatorStack>();
  auto fresh = std::make_unique<Accumulator>();
  for (const Line& line : lines) {
    auto g = gameFrom(line.fen, line.castling);
    stack->reset(*network, g->board);
    for (const char* text : line.moves) {
      MoveEntry* e = parseMove(*g->cur, text);
      ASSERT_NE(e, nullptr) << text << " in " << fenOf(*g);
      const Move m = e->move;
      ASSERT_TRUE(makeMove(*g, m)) << text;
      stack->push(*network, g->board, m);
      // The stack's own kernels are used for the fresh values, so a difference here points to the
      // updating and not to the kernels.
      nnue::refresh(*network, g->board, *fresh, stack->kernels());
      EXPECT_TRUE(sameValues(stack->current(), *fresh)) << text << " in " << line.fen;
    }
    // Goes back through the whole line to the starting position, so each accumulator still on the
    // stack is checked again after later pushes.
    for (size_t i = 0; i < line.moves.size(); ++i) {
      unmakeMove(*g);
      stack->pop();
      nnue::refresh(*network, g->board, *fresh, stack->kernels());
      EXPECT_TRUE(sameValues(stack->current(), *fresh)) << "taken back in " << line.fen;
    }
  }
}

// ---- the output ---------------------------------------------------------------------

// A position and its colour-mirrored twin score the same for the side to
// move, bucket and all, with every kernel set.
TEST(NnueOutput, MirroredPositionsScoreAlike) {
  const auto network = randomNetwork(41, nnue::maxBuckets);
  std::mt19937 random(42);
  auto twin = std::make_unique<Game>();
  int positions = 0, faults = 0;
  ASSERT_NO_FATAL_FAILURE(playRandomGames(
      {startFen, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
       "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"},
      10, 60, random, [&](Game& g) {
        const std::string mirrored = mirrorFen(fenOf(g));
        ASSERT_EQ(twin->readFen(mirrored.c_str()), 0) << mirrored;
        for (KernelSet set : availableSets()) {
          const Kernels& k = nnue::kernelsOf(set);
          // The twin has the other side to move, so equal scores show that both perspectives and
          // their order in the output follow the side to move and not the colour.
          const nnue::FreshOutput a = nnue::evaluateAfresh(*network, g.board, g.cur->sideToMove, k);
          const nnue::FreshOutput b = nnue::evaluateAfresh(*network, twin->board, twin->cur->sideToMove, k);
          if ((a.output != b.output || a.bucket != b.bucket) && ++faults <= 5)
            ADD_FAILURE() << fenOf(g) << ": " << a.output << ", mirrored " << mirrored << ": " << b.output;
        }
        ++positions;
      }));
  EXPECT_EQ(faults, 0);
  // Four positions, ten games and 60 plies allow 2400 positions at most; fewer than half would
  // mean that games end too soon to prove much.
  EXPECT_GT(positions, 1000);
}

// The material network scores every position as its material balance for the
// side to move, and the buckets follow the pieces on the board.
TEST(NnueOutput, MaterialNetworkScoresPieceValues) {
  const auto network = materialNetwork();
  std::mt19937 random(51);
  int positions = 0;
  ASSERT_NO_FATAL_FAILURE(
      playRandomGames({startFen, "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1"}, 20, 80, random, [&](Game& g) {
        const int us = g.cur->sideToMove;
        const int balance = g.cur->material[us] - g.cur->material[us ^ 1];
        // The raw output is compared without any clamping, so the balance must come out exact,
        // with no rounding error.
        ASSERT_EQ(nnue::evaluateAfresh(*network, g.board, us).output, balance) << fenOf(g);
        ++positions;
      }));
  EXPECT_GT(positions, 1000);
  for (int pieces = 2; pieces <= 32; ++pieces) {
    EXPECT_EQ(nnue::bucketFor(1, pieces), 0);
    // Four piece counts share a bucket: 2 to 5 give 0, 6 to 9 give 1, and 32 gives 30 / 4 = 7, the
    // last.
    EXPECT_EQ(nnue::bucketFor(8, pieces), std::min(7, (pieces - 2) / 4)) << pieces;
  }
}

// The network's scores are held within the limit.
TEST(NnueOutput, ScoresAreHeldWithinTheLimit) {
  auto network = materialNetwork();
  for (int32_t bias : {2000000000, -2000000000, 0}) {
    // The starting position is balanced, so the material part is zero and the score comes from
    // this bias alone.
    network->outputBias[0] = bias;
    auto g = gameFrom(startFen);
    auto stack = std::make_unique<AccumulatorStack>();
    stack->reset(*network, g->board);
    const int raw = nnue::outputOf(*network, stack->current(), White, 32, stack->kernels());
    const int held = nnue::scoreOf(*network, stack->current(), White, 32, stack->kernels());
    // The product needs 64 bits: 2000000000 x 400 / 65280 is 12254901 after the fraction is
    // dropped, and the negative bias gives -12254901, since division rounds towards zero.
    EXPECT_EQ(raw, int(int64_t(bias) * 400 / (255 * 256)));
    EXPECT_EQ(held, std::clamp(raw, -nnue::scoreLimit, nnue::scoreLimit));
  }
}

// ---- in the search -----------------------------------------------------------------------

// A search with a network scores every node it enters (moves, null moves,
// and after moves taken back) as the network does afresh, after the endgame
// rules, which still find the dead draws.
TEST(NnueSearch, NodesScoreAsTheNetworkAfresh) {
  const auto network = randomNetwork(61, nnue::maxBuckets);
  std::mt19937 random(62);
  int nodes = 0, faults = 0, deadDraws = 0;
  // The last position has a lone knight against a bare king, material that can't win, which
  // supplies the dead draws asked for at the end.
  for (const char* fen : {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", "4k3/8/8/8/8/8/8/4K2N w - - 0 1"}) {
    Engine engine(fen);
    SearchLimits limits;
    // A bare pointer into the unique_ptr above, which is declared outside the loop and so outlives
    // each engine that uses it.
    limits.network = network.get();
    SearchProbe probe = engine.probe();
    probe.prepare(limits);
    Game& game = *engine.game;
    Eval& eval = *engine.objects.eval;
    // Reads the game as it stands at the moment of the call, so it must be called after the child
    // is entered. The output is clamped first and the endgame rules applied to the result, since
    // they may replace it.
    auto expected = [&] {
      const nnue::FreshOutput fresh = nnue::evaluateAfresh(*network, game.board, game.cur->sideToMove);
      return eval.endgameRules(std::clamp(fresh.output, -nnue::scoreLimit, nnue::scoreLimit));
    };
    int depth = 0;
    for (int step = 0; step < 3000; ++step) {
      const std::vector<Move> moves = legalMoves(game);
      const uint32_t r = random() % 100;
      if (depth > 0 && (r < 30 || depth >= 60 || moves.empty())) {
        probe.leaveChild();
        --depth;
        // Nothing is compared on the way back. A wrong state left by leaveChild shows when the
        // next child is entered from it.
        continue;
      }
      if (moves.empty()) break;
      // With r from 30 to 37, or anything below 38 at the root, a null move is played unless the
      // king is in check.
      const Move m = !game.cur->inCheck && r < 38 ? 0 : moves[random() % moves.size()];
      ASSERT_TRUE(probe.enterChild(m, -Search::infinity, Search::infinity));
      ++depth;
      ++nodes;
      const int want = expected();
      deadDraws += (game.cur->nodeFlags & deadDrawFlag) != 0;
      if (game.cur->staticEval != want && ++faults <= 5)
        ADD_FAILURE() << fenOf(game) << ": " << game.cur->staticEval << " against " << want;
    }
    while (depth-- > 0) probe.leaveChild();
  }
  EXPECT_EQ(faults, 0);
  EXPECT_GT(nodes, 3000);
  // Shows that the endgame rules did act during the walk; otherwise the comparison would have
  // tested the network's part alone.
  EXPECT_GT(deadDraws, 0);
}

}  // namespace
