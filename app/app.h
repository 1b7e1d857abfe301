#pragma once
// The engine controller: owns every engine object and answers the protocol's
// and the console's requests.
#include <memory>
#include <string>

#include "util/config.h"
#include "util/logger.h"
#include "uci/options.h"
#include "uci/protocol.h"

#include "search/objects.h"
#include "search/strength.h"

struct Game;
namespace nnue {
struct Network;
}
class Book;
class Eval;
class HelperThreads;
class PawnStructureTable;
class Search;
class See;
class TranspositionTable;
namespace tablebase {
struct RootRanking;
}

class App : public ProtocolListener {
 public:
  // Exit status when the hash tables cannot be allocated at start-up.
  static constexpr int allocationFailure = 2;

  // Builds the engine objects in start-up order; the configuration file is
  // read from `configPath`, the transposition table gets `hashMb` megabytes.
  explicit App(const char* configPath, unsigned hashMb = 256);
  ~App() override;

  void newGame() override;
  int setPosition(const char* fen) override;
  void go(const SearchLimits& limits) override;
  void ponderHit() override;
  void perft(int depth) override;
  void stop() override;
  int setOption(const char* name, const char* value) override;
  bool playMove(const char* text) override;

  // The command loop: console lines until the first "uci" line, then UCI.
  // Returns the exit status (0 after "x" or "quit").
  int run();
  // "kestrel bench [depth] [network]": the fixed benchmark (tools/bench.h),
  // with the evaluation, or with a network: "nnue" for the built-in one,
  // otherwise a network file's path (a file that cannot be read is refused
  // as EvalFile refuses it, and the built-in network searches); returns the
  // exit status.
  int bench(const char* depthText, const char* networkText = nullptr);

 private:
  friend struct AppProbe;  // the tests' view of the inner parts

  void prepareConsoleList();
  void consoleCommand(char** tokens, int count);
  // Sets up a FEN with its castling read as `castlingMode` says (board/
  // position.h); an invalid FEN gives the start position.
  int readPosition(const char* fen, int castlingMode);
  // How "position" and "ucinewgame" read castling: as Chess960 while the
  // option "UCI_Chess960" is on.
  int uciCastling() const;
  // The book's move for the current position when it is a legal move there,
  // otherwise 0 (a corrupt book may hold anything).
  Move legalBookMove();
  // Makes the table of the UCI options (app/options.cpp), once the
  // configuration has given the defaults that come from it.
  void makeOptions();
  // What setting "Hash" does: the table resized, or refused with a note.
  void setHash(int megabytes);
  // Opens the book file (OwnBook on) or drops the book (off), with the note in the log.
  void openBook();
  // Logs the playing level the options set.
  void logStrength();
  // Logs a line made of a format and one number.
  void logLine(const char* format, int value);
  // A clock value less the "Move Overhead" (a positive value stays positive).
  int lessOverhead(int clock) const;
  // The Syzygy tables (app/tablebase.cpp).  Loads the tables of `paths` (a
  // path list), with the notes and the summary in the log and, when `tell`,
  // on "info string" lines too.
  void loadTablebases(const std::string& paths, bool tell = false);
  // The endgame tables' settings of a search; true, with the tables' ranking
  // of the root in `ranking`, when they rank it (the search plays from it).
  bool useTablebases(SearchLimits& limits, tablebase::RootRanking& ranking);
  // The console's "tb": the tables' result for the position, its DTZ and the
  // moves that keep the best result, or why the position is not in them.
  void printTablebase();
  // The network (app/network.cpp): the built-in one made the network in use
  // at start-up; EvalFile's file read (or the built-in network, by its name
  // or the empty text) and made the network in use, or refused with its
  // reason and the network in use kept, with a note on an "info string" line
  // and in the log; the network of a search (Use NNUE on and full strength,
  // else none); and the console's "eval" line of the network.
  void useBuiltInNetwork();
  void setEvalFile(const std::string& path);
  const nnue::Network* searchNetwork() const;
  void printNetworkEval();
  // The playing level the options set (app/options.cpp): UCI_Elo when
  // UCI_LimitStrength is on, else the Skill Level's; the scale's maximum is
  // full strength.
  int playingElo() const;

  Logger logger_;
  Config config_;
  // The hash tables are made with the other objects and sized in start-up
  // order; the main search's objects are those of the main thread.
  // The UCI options, declared by "uci" and set by "setoption".
  UciOptions options_;
  std::unique_ptr<TranspositionTable> table_;
  std::unique_ptr<PawnStructureTable> pawnTable_;
  SearchObjects main_;
  std::unique_ptr<InputPoller> input_;
  std::unique_ptr<Protocol> protocol_;
  std::unique_ptr<Book> book_;
  std::unique_ptr<HelperThreads> helpers_;
  int threads_ = 1;
  Move lastBest_ = 0;       // the move the last "go" answered with (0: none)
  bool stopped_ = false;    // "stop" came during a "go perft"
  int multiPv_ = 1;         // "MultiPV": lines each iteration finds
  int moveOverhead_ = 0;    // milliseconds
  bool ownBook_ = true;     // "OwnBook": the book is used
  std::string bookPath_;    // "BookFile"
  std::string syzygyPath_;   // "SyzygyPath", first the configuration's "syzygy-path"
  int tableDepth_ = 1;       // "SyzygyProbeDepth": plies
  bool tableRule50_ = true;  // "Syzygy50MoveRule"
  int tableLimit_ = 7;       // "SyzygyProbeLimit": pieces
  bool chess960_ = false;   // "UCI_Chess960": games are Chess960 games (castling text e1h1), no book
  bool limitStrength_ = false;          // "UCI_LimitStrength"
  int elo_ = strength::defaultElo;      // "UCI_Elo"
  int skill_ = strength::fullSkill;     // "Skill Level"
  bool showWdl_ = false;                // "UCI_ShowWDL": lines with a score carry win/draw/loss shares
  bool useNnue_ = false;                // "Use NNUE": the network evaluates at full strength
  // The network in use (none only when the built-in one is damaged) and the
  // name it goes by: the built-in file's name, or EvalFile's path.
  std::unique_ptr<nnue::Network> network_;
  std::string networkName_;
  // Draws each search's seed for the random choices of a level; the
  // undeclared option "Strength Seed" starts it again from a number.
  StrengthRandom strengthRandom_;
};

// The program's arguments: "bench [depth [network]]", "--help", "--version", or the
// configuration file's name.  Returns the exit status.
int commandLine(int argc, char** argv);
