// The network in the engine: the built-in one, "EvalFile", the network a
// search gets, and the console's "eval" line of it.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "app/app.h"
#include "eval/eval.h"
#include "nnue/builtin.h"
#include "nnue/format.h"
#include "nnue/layers.h"
#include "nnue/network.h"
#include "platform/platform.h"
#include "search/strength.h"

// Keeps one network in use and swaps it when a new one has been read completely. Both readers fill
// a fresh object first, so a failed read leaves network_ and networkName_ as they were. Searches
// borrow a plain pointer through searchNetwork(), and a swap destroys the network it replaces, so
// such a pointer must not outlive the next change.
void App::useBuiltInNetwork() {
  const nnue::BuiltInFile file = nnue::builtInFile();
  std::unique_ptr<nnue::Network> network(new (std::nothrow) nnue::Network);
  // The nothrow allocation gives null when memory runs out, which is reported like an unreadable
  // file instead of throwing.
  const nnue::ReadResult result =
      network ? nnue::readNetwork(file.data, file.size, *network) : nnue::ReadResult{nnue::FileFault::unreadable};
  if (!result.ok()) {
    // Only a damaged program gets here: it keeps the network it had, if any.
    const std::string note = std::string("The built-in network ") + file.name + " " + nnue::describe(result) + ".";
    logger_.writeLine(note.c_str());
    if (protocol_) protocol_->infoString(note.c_str());
    return;
  }
  network_ = std::move(network);
  networkName_ = file.name;
}

void App::setEvalFile(const std::string& path) {
  const char* builtInName = nnue::builtInFile().name;
  std::string note;
  // The name is compared exactly, so a file on disk with that same bare name is not opened.
  if (path.empty() || path == builtInName) {
    useBuiltInNetwork();
    note = std::string("EvalFile ") + builtInName + ": the built-in network is in use";
  } else {
    std::unique_ptr<nnue::Network> network(new (std::nothrow) nnue::Network);
    const nnue::ReadResult result =
        network ? nnue::loadNetwork(path.c_str(), *network) : nnue::ReadResult{nnue::FileFault::unreadable};
    if (result.ok()) {
      network_ = std::move(network);
      networkName_ = path;
      note = "EvalFile " + path + ": its network is in use";
    } else {
      note = "EvalFile " + path + " " + nnue::describe(result) + "; the network in use stays " +
             (network_ ? networkName_ : std::string("none"));
    }
  }
  logger_.writeLine(note.c_str());
  protocol_->infoString(note.c_str());
}

const nnue::Network* App::searchNetwork() const {
  // The playing levels keep the evaluation they are measured with.
  return useNnue_ && playingElo() >= strength::maxElo ? network_.get() : nullptr;
}

void App::printNetworkEval() {
  // The playing level is not checked here, so the line appears at reduced strength too.
  if (!useNnue_ || !network_) return;
  Game& game = *main_.game;
  const nnue::FreshOutput fresh = nnue::evaluateAfresh(*network_, game.board, game.cur->sideToMove);
  // An output of scoreLimit + 50 is held at scoreLimit before the endgame rules adjust it; the
  // line printed below still shows the raw output beside the final score.
  const int held = fresh.output > nnue::scoreLimit ? nnue::scoreLimit
                   : fresh.output < -nnue::scoreLimit ? -nnue::scoreLimit
                                                      : fresh.output;
  const int score = main_.eval->endgameRules(held);
  platform::printOut("nnue->evaluate() returns %d cp (network output %d cp, bucket %d)\n", score, fresh.output,
                     fresh.bucket);
}
