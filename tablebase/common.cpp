// The parts of the tablebase module that are the same with and without the
// probing library.
#include "tablebase/tablebase.h"

namespace tablebase {

const char* wdlName(int wdl) {
  switch (wdl) {
    case loss: return "loss";
    case blessedLoss: return "blessed loss";
    case draw: return "draw";
    case cursedWin: return "cursed win";
    case win: return "win";
    default: return "unknown";
  }
}

}  // namespace tablebase
