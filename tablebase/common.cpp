// The parts of the tablebase module that are the same with and without the
// probing library.
#include "platform/platform.h"
#include "tablebase/tablebase.h"

namespace tablebase {

uint64_t mapBudget(const MapRoom& room) {
  const uint64_t space = room.addressSpace != 0 ? room.addressSpace : platform::addressSpaceLeft();
  if (space == UINT64_MAX) return room.limit;
  const uint64_t hashRoom = room.largestHashBytes > room.hashBytes ? room.largestHashBytes - room.hashBytes : 0;
  const uint64_t kept = hashRoom + mapReserve;
  const uint64_t budget = space > kept ? space - kept : 0;
  return budget < room.limit ? budget : room.limit;
}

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
