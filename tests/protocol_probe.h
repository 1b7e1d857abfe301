#pragma once
// The tests' view of a Protocol's inner parts: whether it waits for "stop"
// or "ponderhit" before it prints a search's move, and the bytes of the lines
// it keeps during a search.  A probe is a view of one protocol; it holds
// nothing of its own.
#include "uci/protocol.h"

struct ProtocolProbe {
  explicit ProtocolProbe(Protocol& p) : protocol(p) {}

  // As an infinite or pondering search does: the move waits for "stop" or
  // "ponderhit".
  void awaitStop() { protocol.awaitingStop_ = true; }
  bool awaitingStop() const { return protocol.awaitingStop_; }
  size_t keptBytes() const { return protocol.keptBytes(); }

  Protocol& protocol;
};
