#pragma once
// The time-to-depth benchmark: twenty middle-game positions searched to a
// fixed depth through the normal controller and protocol paths.
class Protocol;
class ProtocolListener;
class Search;

class TimeToDepth {
 public:
  static constexpr int positionCount = 20;
  static const char* const positions[positionCount];

  // `protocol` runs each search (on `search`) as a "go" command; `app` sets
  // up each position.
  TimeToDepth(Search& search, Protocol& protocol, ProtocolListener& app)
      : search_(search), protocol_(protocol), app_(app) {}

  // Runs the benchmark; prints each search's seconds and their sum.
  void run(int depth = 11);
  double total() const { return total_; }

 private:
  bool timePosition(const char* fen, int depth);

  Search& search_;
  Protocol& protocol_;
  ProtocolListener& app_;
  double total_ = 0;
};
