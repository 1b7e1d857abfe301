// The tablebase module of a program built without the probing library
// (Fathom): it loads nothing and no position is in its tables.  The build
// compiles this file or tablebase/fathom.cpp, never both.
#include "tablebase/tablebase.h"

namespace tablebase {

bool supported() { return false; }

LoadResult load(const std::string&, const MapRoom&) {
  LoadResult result;
  result.summary = "Syzygy tables: this program has no tablebase support";
  return result;
}

int largest() { return 0; }

int probeWdl(const Position&) { return noResult; }

bool rankRoot(Position&, FiftyMoveRule, RootRanking& out) {
  out.notRanked = NotRanked::noSupport;
  return false;
}

}  // namespace tablebase
