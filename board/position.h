#pragma once
// The board, the per-ply position record and the game (board plus history).
#include "board/types.h"

struct Board {
  Bitboard pieces[16];   // by piece code; entries 6, 7, 14 and 15 stay empty
  Bitboard occupied[2];  // by colour
  Bitboard occupiedAll;
  int32_t pieceOn[64];     // piece code, 6 when empty
  int32_t kingSquare[2];   // 64 when the colour has no king

  void clear();
};

// The move scorer the generator calls for every move it appends.
class MoveScorer {
 public:
  virtual void scoreMove(MoveEntry& entry) = 0;

 protected:
  ~MoveScorer() = default;
};

// Generation modes.
constexpr int genLegal = 1;  // bit 0: filter out moves that leave the own king attacked

constexpr int maxMoves = 256;

struct Position {
  // State of the ply (kept together: make and unmake touch these).
  int32_t sideToMove;
  int32_t castlingRights;
  Bitboard enPassant;  // the target square's bit, 0 when none
  uint64_t pawnKey;
  uint64_t boardKey;
  int32_t rule50;
  uint32_t pieceCounts[2];  // 4 bits per type: pawns 0-3, knights 4-7, bishops 8-11, rooks 12-15, queens 16-19
  int32_t material[2];
  int32_t startNonPawnMaterial;
  int32_t evalScale;
  int32_t evalFlags;
  int32_t nullCount;
  Move lastMove;
  bool inCheck;
  bool nullOnPath;
  bool lazyEvalOk;

  // Search scratch of the ply.
  bool ttCutoffOk;
  bool ttDepthOk;
  int32_t staticEval;
  int32_t ttScore;
  int32_t ttDepth;
  int32_t ttFlags;
  Move ttMove;
  int32_t nodeFlags;
  int32_t ttEntry;   // slot of the transposition entry last probed or stored, -1 for none
  int32_t pvLength;  // at the root of a search: moves in the result

  Board* board;

  // Move generation state.
  Bitboard* genPieces;
  Bitboard* genOccupied;
  Bitboard genOccupiedAll;
  Bitboard pinned;
  MoveScorer* scorer;
  Move hashMove;
  int32_t genMode;
  int32_t nextIndex;
  int32_t stage;
  int32_t stageCount;
  int32_t moveCount;
  MoveEntry moves[maxMoves];
};

// Result codes of readFen beyond the reader's own 0-6.
constexpr int fenPieceBeyondRank = 7;  // a piece letter past the eighth file of a rank
constexpr int fenUnsupported = 8;      // kings, piece counts or check that the engine cannot play

struct Game {
  static constexpr int historySize = 2000;
  // A game keeps this many records free at its end for a search (which adds
  // at most 128 plies) and the test commands.
  static constexpr int searchReserve = 128;
  static constexpr int lastPlayableIndex = historySize - 1 - searchReserve;

  Position* cur;
  Position history[historySize];
  Board board;

  Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Makes a freshly constructed game an exact copy of another.
  void copyFrom(const Game& source);

  int curIndex() const { return int(cur - history); }
  // True while a move may still be played on the game without eating into
  // the records a search needs.
  bool hasRoomForMove() const { return curIndex() < lastPlayableIndex; }

  void putPiece(int type, int colour, int square);
  int readFen(const char* text);
  void writeFen(char* buffer) const;  // buffer of 128 bytes
};

void printBoard(const Board& board);

extern const char* const startFen;
