// The program's arguments other than a configuration file: the fixed
// benchmark, the usage and the version.
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/app.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/tt.h"
#include "tools/bench.h"
#include "util/version.h"

int App::bench(const char* depthText, const char* networkText) {
  int depth = depthText ? readNumber(depthText) : Bench::defaultDepth;
  depth = depth < 1 ? 1 : depth > Bench::maxDepth ? Bench::maxDepth : depth;
  const nnue::Network* network = nullptr;
  if (networkText != nullptr) {
    if (!equalsNoCase(networkText, "nnue")) setEvalFile(networkText);
    network = network_.get();
  }
  Bench(*main_.search, *this).run(depth, network);
  return 0;
}

namespace {

// The exit status after an argument that looks like a flag and is none.
constexpr int usageError = 2;

// The usage text, on standard output when asked for and on standard error
// after an unknown flag.
void printUsage(bool onError) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "usage: kestrel [CONFIG-FILE]   play through UCI (or the console) with the configuration\n"
                "                               file CONFIG-FILE (default osprey.ini)\n"
                "       kestrel bench [DEPTH [NETWORK]]\n"
                "                               search the twenty benchmark positions to DEPTH (default %d)\n"
                "                               and print \"<nodes> nodes <nps> nps\"; with NETWORK they are\n"
                "                               evaluated by a network: nnue for the built-in one, or a\n"
                "                               network file\n"
                "       kestrel --help          this text\n"
                "       kestrel --version       the engine's name and version\n",
                Bench::defaultDepth);
  if (onError)
    std::fputs(text, stderr);
  else
    platform::printOut("%s", text);
}

}  // namespace

int commandLine(int argc, char** argv) {
  const char* first = argc > 1 ? argv[1] : nullptr;
  if (first && (equalsNoCase(first, "--help") || equalsNoCase(first, "-h"))) {
    printUsage(false);
    return 0;
  }
  if (first && equalsNoCase(first, "--version")) {
    platform::printOut("%s\n", engineName);
    return 0;
  }
  if (first && std::strncmp(first, "--", 2) == 0) {
    // A mistyped flag is not a configuration file's name.
    std::fprintf(stderr, "kestrel: unknown option '%s'\n", first);
    printUsage(true);
    return usageError;
  }
  if (first && std::strcmp(first, "bench") == 0) {
    // No configuration file is read and no log is written; a small table.
    App app(nullptr, Bench::hashMb);
    return app.bench(argc > 2 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr);
  }
  App app(first ? first : "osprey.ini");
  app.newGame();
  return app.run();
}
