// The UCI protocol: its commands, the options table and the input poll.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app_probe.h"
#include "engine_support.h"
#include "os_support.h"
#include "protocol_probe.h"
#include "uci/options.h"

namespace {

TEST(InputPoll, StopPonderhitIsreadyQuitAndKeptLines) {
  Engine engine;
  Protocol& p = *engine.protocol;
  ProtocolProbe probe(p);
  testing::internal::CaptureStdout();
  engine.send("isready\n");
  probe.awaitStop();
  p.pollInput();
  engine.send("position startpos\n");
  p.pollInput();
  p.pollInput();  // nothing waiting: returns at once
  EXPECT_TRUE(probe.awaitingStop());
  engine.send("ponderhit\n");
  p.pollInput();
  EXPECT_FALSE(probe.awaitingStop());
  EXPECT_EQ(engine.listener.ponderHits, 1);
  engine.send("  stop \r\n");
  probe.awaitStop();
  p.pollInput();
  EXPECT_FALSE(probe.awaitingStop());
  EXPECT_EQ(engine.listener.stops, 1);
  EXPECT_FALSE(p.quitRequested());
  engine.send("quit\n");
  p.pollInput();
  EXPECT_TRUE(p.quitRequested());
  EXPECT_EQ(engine.listener.stops, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "readyok\n");
  std::string line;
  ASSERT_TRUE(p.takePendingLine(line));
  EXPECT_EQ(line, "position startpos");
  EXPECT_FALSE(p.takePendingLine(line));
}

// The lines kept during a search are bounded: once they reach the limit the
// poll reads nothing more (the "isready" behind them is not answered) until
// they are taken; taking them all gives their memory back.
TEST(InputPoll, KeptLinesAreBounded) {
  Engine engine(startFen, 40);
  Protocol& p = *engine.protocol;
  ProtocolProbe probe(p);
  probe.awaitStop();
  testing::internal::CaptureStdout();
  engine.send("position startpos\nucinewgame\nsetoption name x\nisready\n");
  p.pollInput();
  p.pollInput();
  EXPECT_EQ(probe.keptBytes(), 18u + 11u + 17u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  std::string line;
  for (const char* kept : {"position startpos", "ucinewgame"}) {
    ASSERT_TRUE(p.takePendingLine(line));
    EXPECT_EQ(line, kept);
  }
  // A search that a kept line starts may keep more behind the rest.
  EXPECT_EQ(probe.keptBytes(), 17u);
  engine.send("a b\n");
  p.pollInput();  // reads the "isready" first
  for (const char* kept : {"setoption name x", "a b"}) {
    ASSERT_TRUE(p.takePendingLine(line));
    EXPECT_EQ(line, kept);
  }
  EXPECT_FALSE(p.hasPendingLines());
  EXPECT_EQ(probe.keptBytes(), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "readyok\n");
  EXPECT_TRUE(probe.awaitingStop());
}

// After "quit" the poll reads nothing more and ends every search at once.
TEST(InputPoll, NothingIsReadAfterQuit) {
  Engine engine;
  Protocol& p = *engine.protocol;
  testing::internal::CaptureStdout();
  ProtocolProbe probe(p);
  engine.send("quit\nisready\n");
  p.pollInput();
  EXPECT_TRUE(p.quitRequested());
  probe.awaitStop();
  p.pollInput();
  EXPECT_FALSE(probe.awaitingStop());
  probe.awaitStop();
  p.pollInput();
  EXPECT_FALSE(probe.awaitingStop());
  EXPECT_EQ(engine.listener.stops, 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(p.hasPendingLines());
}

// The go extras as the protocol reads them: a count or a move list after
// its keyword, the moves up to the next keyword.
TEST(GoExtras, Parsing) {
  struct Case {
    const char* line;
    int flags;
    uint64_t nodes;
    int mate;
    std::vector<std::string> moves;
  } cases[] = {
      {"go nodes 5000", goNodes, 5000, 0, {}},
      {"go nodes 12345678901 depth 4", goNodes | goDepth, 12345678901ull, 0, {}},
      {"go nodes", 0, 0, 0, {}},
      {"go nodes -5 mate 0", 0, 0, 0, {}},
      {"go nodes x", 0, 0, 0, {}},
      {"go MATE 3 movetime 100", goMate | goMoveTime, 0, 3, {}},
      {"go mate 2147483647", goMate, 0, 2147483647, {}},
      {"go searchmoves e2e4 e2e4 e7e5 zz e2 g1f3 b1b3 wtime 100 infinite", goSearchMoves | goInfinite, 0, 0,
       {"e2e4", "g1f3"}},
      {"go searchmoves", goSearchMoves, 0, 0, {}},
      {"go searchmoves ponder a2a3", goSearchMoves | goPonder, 0, 0, {}},
      {"go depth 4 searchmoves h2h4 nodes 10 searchmoves a2a3", goDepth | goSearchMoves | goNodes, 10, 0,
       {"h2h4", "a2a3"}},
  };
  for (const auto& c : cases) {
    Engine engine;
    Protocol& p = *engine.protocol;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", c.line);
    char* tokens[64];
    const int count = splitTokens(buffer, tokens, 64);
    p.handleCommand(tokens, count);
    ASSERT_EQ(engine.listener.goes, 1) << c.line;
    const SearchLimits& go = engine.listener.lastGo;
    EXPECT_EQ(go.flags, c.flags) << c.line;
    if (c.flags & goNodes) {
      EXPECT_EQ(go.nodes, c.nodes) << c.line;
    }
    if (c.flags & goMate) {
      EXPECT_EQ(go.mate, c.mate) << c.line;
    }
    std::vector<std::string> moves;
    for (int i = 0; i < go.searchMoveCount; ++i) moves.push_back(textOf(go.searchMoves[i]));
    if (c.flags & goSearchMoves) {
      EXPECT_EQ(moves, c.moves) << c.line;
    }
    if (c.flags & goDepth) {
      EXPECT_EQ(go.depth, 4) << c.line;
    }
  }
}

// "position": the FEN handed to the listener (the tokens up to "moves"; four
// or five fields get the missing clocks) and the moves made after it, up to
// the first text that is no move or a move that leaves the mover's king
// attacked.
TEST(PositionCommand, FenFieldsAndMoves) {
  const std::string start = startFen;
  struct Case {
    const char* line;
    const char* handed;  // nullptr: no position is set
    const char* after;   // the game's FEN afterwards
  } cases[] = {
      {"position fen 7k/8/8/8/8/8/8/K7 w - -", "7k/8/8/8/8/8/8/K7 w - - 0 1 ", "7k/8/8/8/8/8/8/K7 w - - 0 1"},
      // Five fields: the halfmove clock, and the move number 1.
      {"position fen 7k/8/8/8/8/8/8/K7 b - - 7", "7k/8/8/8/8/8/8/K7 b - - 7 1 ", "7k/8/8/8/8/8/8/K7 b - - 7 1"},
      {"position fen 7k/8/8/8/8/8/8/K7 w - - moves a1b1 h8g8", "7k/8/8/8/8/8/8/K7 w - - 0 1 ",
       "6k1/8/8/8/8/8/8/1K6 w - - 2 2"},
      {"position fen 7k/8/8/8/8/8/8/K7 w - - 3 Moves a1b1", "7k/8/8/8/8/8/8/K7 w - - 3 1 ",
       "7k/8/8/8/8/8/8/1K6 b - - 4 1"},
      {"position fen 7k/8/8/8/8/8/8/K7 w - - 0 1 moves a1b1", "7k/8/8/8/8/8/8/K7 w - - 0 1 ",
       "7k/8/8/8/8/8/8/1K6 b - - 1 1"},
      // Seven fields: the first six, and no "moves" right after them.
      {"position fen 7k/8/8/8/8/8/8/K7 w - - 0 1 x moves a1b1", "7k/8/8/8/8/8/8/K7 w - - 0 1 ",
       "7k/8/8/8/8/8/8/K7 w - - 0 1"},
      // Fewer than four fields make no FEN: the start position.
      {"position fen 7k/8/8/8/8/8/8/K7 w -", "7k/8/8/8/8/8/8/K7 w - ", startFen},
      {"position fen moves e2e4", "", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
      // A six-field FEN too long for its buffer is ignored, as always.
      {"position fen 7k/8/8/8/8/8/8/K7 w - - 0 "
       "111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111",
       nullptr, "7k/8/8/8/8/8/8/K7 w - - 0 1"},
      // The pinned knight's move ends the list: the moves after it are not
      // played for the wrong side.
      {"position fen 4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1 moves e2c3 e1d1 g8h8", "4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1 ",
       "4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1"},
      // A king's step that leaves it in check; the moves before it stay made.
      {"position startpos moves e2e4 d7d6 f1b5 e8d7 c7c6", start.c_str(),
       "rnbqkbnr/ppp1pppp/3p4/1B6/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 2"},
      {"position startpos moves e2e4 e2e4 e7e5", start.c_str(),
       "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
  };
  for (const auto& c : cases) {
    Engine engine("7k/8/8/8/8/8/8/K7 w - - 0 1");
    engine.listener.game = engine.game;
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", c.line);
    char* tokens[64];
    const int count = splitTokens(buffer, tokens, 64);
    engine.protocol->handleCommand(tokens, count);
    if (c.handed == nullptr) {
      EXPECT_TRUE(engine.listener.positions.empty()) << c.line;
    } else {
      EXPECT_EQ(engine.listener.positions, std::vector<std::string>{c.handed}) << c.line;
    }
    EXPECT_EQ(fenOf(*engine.game), c.after) << c.line;
  }
}

// The longest line the input keeps, of one-letter words, splits into as many
// tokens as the command loop has places for.
TEST(PositionCommand, TheLongestLineFitsTheTokens) {
  std::string line = "a";
  while (line.size() + 2 <= size_t(InputPoller::lineCapacity - 1)) line += " b";
  ASSERT_EQ(line.size(), size_t(InputPoller::lineCapacity - 1));
  std::vector<char*> tokens(InputPoller::tokenCapacity + 1);
  EXPECT_EQ(splitTokens(line.data(), tokens.data(), int(tokens.size())), InputPoller::tokenCapacity);
}

}  // namespace

// "setoption": the name is every word between "name" and "value", joined by
// single spaces; the value is the text after "value " as written (the line's
// trailing spaces aside), empty when nothing follows.
TEST(SetOption, NamesAndValuesOfSeveralWords) {
  struct Case {
    const char* line;
    const char* name;   // nullptr: no option is set
    const char* value;  // "(none)": set without a value
  };
  const Case cases[] = {
      {"setoption name Hash value 64", "Hash", "64"},
      {"SETOPTION NAME Threads VALUE 2", "Threads", "2"},
      {"setoption name Clear Hash", "Clear Hash", "(none)"},
      {"setoption name Clear Hash value", "Clear Hash", ""},
      {"setoption name Clear   Hash", "Clear Hash", "(none)"},
      {"setoption name Move   Overhead value 100", "Move Overhead", "100"},
      {"setoption name BookFile value /home/me/my books/book.bin", "BookFile", "/home/me/my books/book.bin"},
      {"setoption name SyzygyPath value /home/me/my  tables", "SyzygyPath", "/home/me/my  tables"},
      {"setoption name SyzygyPath value  /a   b  c  ", "SyzygyPath", " /a   b  c"},
      {"setoption name SyzygyPath value", "SyzygyPath", ""},
      {"setoption name SyzygyPath value   ", "SyzygyPath", ""},
      {"setoption  name  Syzygy   Path  value  x", "Syzygy Path", " x"},
      // A later "value" belongs to the value; the first word of a name may be "value".
      {"setoption name BookFile value a value b", "BookFile", "a value b"},
      {"setoption name value value 3", "value", "3"},
      {"setoption name Hash value 16 MB", "Hash", "16 MB"},
      {"setoption name", nullptr, nullptr},
      {"setoption Hash value 64", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Engine engine;
    char line[256];
    std::snprintf(line, sizeof line, "%s", c.line);
    char* tokens[64];
    const int count = splitTokens(trimLine(line), tokens, 64);
    engine.protocol->handleCommand(tokens, count);
    if (c.name == nullptr) {
      EXPECT_TRUE(engine.listener.options.empty()) << c.line;
    } else {
      ASSERT_EQ(engine.listener.options.size(), 1u) << c.line;
      EXPECT_EQ(engine.listener.options[0].first, c.name) << c.line;
      EXPECT_EQ(engine.listener.options[0].second, c.value) << c.line;
    }
  }
}

// An option is one entry: its declaration and what setting it does.  A value
// is read for the option's type, and a value it cannot take applies nothing.
TEST(Options, AnEntryDeclaresAndAppliesItsOption) {
  std::vector<std::string> applied;
  auto record = [&applied](const char* what) {
    return [&applied, what](const UciOption::Value& v) {
      applied.push_back(std::string(what) + ":" + std::to_string(v.number) + ":" + (v.on ? "on" : "off") + ":" +
                        v.text);
    };
  };
  UciOptions options;
  options.add(UciOption::spin("Lines", 3, 1, 10, record("spin")));
  options.add(UciOption::check("Sound", false, record("check")));
  options.add(UciOption::button("Reset Things", record("button")));
  options.add(UciOption::text("Folder", "", record("text")));
  options.add(UciOption::text("Name", "Kestrel Two", record("text")));
  options.add(UciOption::hidden("Secret", record("hidden")));
  EXPECT_EQ(options.declarations(),
            "option name Lines type spin default 3 min 1 max 10\n"
            "option name Sound type check default false\n"
            "option name Reset Things type button\n"
            "option name Folder type string default <empty>\n"
            "option name Name type string default Kestrel Two\n");
  struct Case {
    const char* name;
    const char* value;  // null: none
    const char* applied;  // null: nothing
  };
  const Case cases[] = {
      {"Lines", "7", "spin:7:off:"},        {"lines", "0", "spin:1:off:"},    {"LINES", "99", "spin:10:off:"},
      {"Lines", "x", "spin:1:off:"},        {"Lines", nullptr, nullptr},      {"Sound", "TRUE", "check:0:on:"},
      {"Sound", "false", "check:0:off:"},   {"Sound", "yes", nullptr},        {"Sound", nullptr, nullptr},
      {"Reset Things", nullptr, "button:0:off:"}, {"reset things", "now", "button:0:off:"},
      {"Folder", "/a b/c", "text:0:off:/a b/c"}, {"Folder", "<empty>", "text:0:off:"},
      {"Folder", "<EMPTY>", "text:0:off:"}, {"Folder", nullptr, nullptr},     {"Secret", "<empty>", "hidden:0:off:<empty>"},
      {"Unknown", "1", nullptr},            {"Reset", nullptr, nullptr},
      // An empty value: nothing for a number or a truth value, the empty text
      // for a string; spaces before a number or a truth value do not count.
      {"Lines", "", nullptr},               {"Sound", "", nullptr},           {"Reset Things", "", "button:0:off:"},
      {"Folder", "", "text:0:off:"},        {"Secret", "", nullptr},          {"Lines", "  4", "spin:4:off:"},
      {"Sound", " true", "check:0:on:"},    {"Folder", " /a  b", "text:0:off: /a  b"},
  };
  for (const Case& c : cases) {
    applied.clear();
    options.set(c.name, c.value);
    if (c.applied == nullptr) {
      EXPECT_TRUE(applied.empty()) << c.name;
    } else {
      ASSERT_EQ(applied.size(), 1u) << c.name;
      EXPECT_EQ(applied[0], c.applied) << c.name;
    }
  }
}

// The engine's own options: every spin option takes a value within its range
// whatever the text says, and its default lies within the range; names match
// without regard to case.
TEST(Options, SpinValuesAreClampedToTheTable) {
  App app(nullptr, 8);
  const UciOptions& options = AppProbe(app).options();
  struct Case {
    const char* name;
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"Hash", "2000", 2000},  {"hash", "7", 8},      {"HASH", "64", 64},       {"Hash", "x", 8},
      {"Hash", "65536", 65536}, {"Hash", "65537", 65536}, {"Hash", "99999999999", 65536},
      {"Threads", "9", 9},     {"Threads", "0", 1},   {"Threads", "-3", 1},     {"Threads", "64", 64},
      {"Threads", "256", 256}, {"Threads", "257", 256}, {"MultiPV", "3", 3},
      {"MultiPV", "99", 99},   {"MultiPV", "257", 256}, {"Move Overhead", "-1", 0}, {"move overhead", "6000", 5000},
  };
  for (const Case& c : cases) {
    const UciOption* option = options.find(c.name);
    ASSERT_NE(option, nullptr) << c.name;
    EXPECT_EQ(option->type, UciOption::Type::spin) << c.name;
    UciOption::Value value;
    ASSERT_TRUE(option->read(c.text, value)) << c.name;
    EXPECT_EQ(value.number, c.value) << c.name << " " << c.text;
  }
  EXPECT_EQ(options.find("Hash Size"), nullptr);
  for (const UciOption& option : options.all())
    if (option.type == UciOption::Type::spin) {
      EXPECT_LE(option.min, option.defaultValue) << option.name;
      EXPECT_LE(option.defaultValue, option.max) << option.name;
    }
}

// The configuration's book settings are the declared defaults of OwnBook and
// BookFile; "Strength Seed" is not declared.
TEST(Options, DeclarationsTakeTheConfiguredDefaults) {
  const std::string dir = os::makeTempDir("osprey-options-");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/osprey.ini";
  {
    std::ofstream out(path);
    out << "[Osprey]\nbook-enable = false\nbook-name = mine\n[mine]\nbook-file = /my books/b.bin\n";
  }
  App app(path.c_str(), 8);
  const std::string lines = AppProbe(app).options().declarations();
  EXPECT_NE(lines.find("option name OwnBook type check default false\noption name BookFile type string default "
                       "/my books/b.bin\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find("option name Hash type spin default 256 min 8 max 65536\n"), 0u) << lines;
  EXPECT_NE(lines.find("\noption name Threads type spin default 1 min 1 max 256\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("Strength Seed"), std::string::npos) << lines;
  size_t count = 0;
  for (char c : lines) count += c == '\n';
  EXPECT_EQ(count, AppProbe(app).options().all().size() - 1);
  std::remove(path.c_str());
  std::filesystem::remove(dir);
}

// "readyok" goes through the logged output, as every line the engine prints.
TEST(Protocol, ReadyokIsLogged) {
  const std::string dir = os::makeTempDir("osprey-protocol-");
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/readyok.log";
  Engine engine;
  engine.log.open(path.c_str());
  char isready[] = "isready", newgame[] = "ucinewgame";
  char* tokens[1] = {isready};
  testing::internal::CaptureStdout();
  engine.protocol->handleCommand(tokens, 1);
  tokens[0] = newgame;
  engine.protocol->handleCommand(tokens, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "readyok\nreadyok\n");
  engine.log.close();
  std::ifstream in(path, std::ios::binary);
  const std::string text = os::textOf(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  in.close();
  size_t logged = 0;
  for (size_t at = text.find(" >readyok\n"); at != std::string::npos; at = text.find(" >readyok\n", at + 1)) ++logged;
  EXPECT_EQ(logged, 2u) << text;
  std::remove(path.c_str());
  std::filesystem::remove(dir);
}
