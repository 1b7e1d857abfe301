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

// The move scorer the generator calls for every move it appends
// (movegen/movegen.h).
class MoveScorer;

constexpr int maxMoves = 256;

// The flag of evalFlags and nodeFlags: the endgame rules found a dead draw
// (no side can win), so the search scores the node 0 without searching it.
constexpr int32_t deadDrawFlag = 1;

struct Position {
  // State of the ply (kept together: make and unmake touch these).
  int32_t sideToMove;
  int32_t castlingRights;
  Bitboard enPassant;  // the target square's bit, 0 when none
  uint64_t pawnKey;
  uint64_t boardKey;
  int32_t rule50;
  uint32_t pieceCounts[2];  // by colour, packed 4 bits a type (onePiece, pieceCount in board/types.h)
  int32_t material[2];
  int32_t startNonPawnMaterial;
  int32_t evalScale;
  int32_t evalFlags;  // deadDrawFlag or 0, carried to the following records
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
  int32_t nodeFlags;  // the last evaluation's evalFlags: deadDrawFlag tells the search to score 0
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

// Result codes of readFen (0: the position is set up).
constexpr int fenRankTooLong = 1;      // a digit runs past the eighth file of a rank
constexpr int fenRankShort = 2;        // a '/' before the rank's eighth file
constexpr int fenBadLetter = 3;        // a character that is no piece letter, digit or '/'
constexpr int fenBadSide = 4;          // the placement not followed by " w" or " b"
constexpr int fenBadCastling = 5;      // the side not followed by " -" or a space and letters of "KQkq" in order
constexpr int fenBadEnPassant = 6;     // the rights not followed by " -" or a space and a third- or sixth-rank square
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

  // Puts a piece on an empty square, updating the current record's keys,
  // counts and material.
  void putPiece(int type, int colour, int square);
  // Empties the board and makes the first record current, its state cleared.
  void startEmpty();
  // Sets the game up from FEN text: 0, or one of the fen* codes above (the
  // game then holds no playable position and must be set up again).
  int readFen(const char* text);
  // Writes the current position's FEN into a buffer of 128 bytes.
  void writeFen(char* buffer) const;
};

void printBoard(const Board& board);

extern const char* const startFen;
