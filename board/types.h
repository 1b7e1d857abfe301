#pragma once
// Basic types shared by the whole engine: bitboards, squares, colours, piece
// codes and the 32-bit move word.
#include <bit>
#include <cstdint>

using Bitboard = uint64_t;
using Move = uint32_t;

// Colours.
constexpr int White = 0;
constexpr int Black = 1;

// Piece types; a piece code is type + 8 * colour, and 6 marks an empty square.
constexpr int Pawn = 0;
constexpr int Knight = 1;
constexpr int Bishop = 2;
constexpr int Rook = 3;
constexpr int Queen = 4;
constexpr int King = 5;
constexpr int NoPiece = 6;

constexpr int pieceCode(int type, int colour) { return type + 8 * colour; }
constexpr int pieceType(int code) { return code & 7; }
constexpr int pieceColour(int code) { return code >> 3; }

constexpr int pieceValue[8] = {100, 400, 400, 600, 1200, 0, 0, 0};

// A side's piece counts packed in one word (Position::pieceCounts): 4 bits a
// type, pawns in bits 0-3, knights 4-7, bishops 8-11, rooks 12-15 and queens
// 16-19; kings are not counted.
constexpr int pieceCountBits = 4;
constexpr uint32_t pieceCountMask = 15;
// The word of one piece of the type: added for a piece put on the board.
constexpr uint32_t onePiece(int type) { return 1u << (pieceCountBits * type); }
constexpr int pieceCount(uint32_t counts, int type) { return int((counts >> (pieceCountBits * type)) & pieceCountMask); }
// The counts with the pawns' field cleared: the side's pieces besides king and pawns.
constexpr uint32_t withoutPawns(uint32_t counts) { return counts & ~(pieceCountMask * onePiece(Pawn)); }

// Squares: a1 = 0, b1 = 1, ..., h8 = 63.
constexpr int fileOf(int square) { return square & 7; }
constexpr int rankOf(int square) { return square >> 3; }
constexpr int makeSquare(int file, int rank) { return rank * 8 + file; }

enum Square : int {
  A1, B1, C1, D1, E1, F1, G1, H1,
  A2, B2, C2, D2, E2, F2, G2, H2,
  A3, B3, C3, D3, E3, F3, G3, H3,
  A4, B4, C4, D4, E4, F4, G4, H4,
  A5, B5, C5, D5, E5, F5, G5, H5,
  A6, B6, C6, D6, E6, F6, G6, H6,
  A7, B7, C7, D7, E7, F7, G7, H7,
  A8, B8, C8, D8, E8, F8, G8, H8,
  NoSquare
};

// Castling-right bits.
constexpr int WhiteKingside = 1;
constexpr int WhiteQueenside = 2;
constexpr int BlackKingside = 4;
constexpr int BlackQueenside = 8;

// Bit iteration: lowest square first.
inline int lowestSquare(Bitboard b) { return std::countr_zero(b); }
inline int popLowest(Bitboard& b) {
  int s = std::countr_zero(b);
  b &= b - 1;
  return s;
}
// The number of squares in a set.  With the processor's population-count
// instruction available this is std::popcount; a portable build counts in
// registers instead of calling the library's table-driven routine.
inline int countSquares(Bitboard b) {
#if defined(__POPCNT__)
  return std::popcount(b);
#else
  b -= (b >> 1) & 0x5555555555555555ULL;
  b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
  b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return int((b * 0x0101010101010101ULL) >> 56);
#endif
}

// ---- The move word ----------------------------------------------------------
// bits 0-5 to, 6-11 from, 12-17 flags, 18-21 promoted, 22-25 captured,
// 26-29 moving piece (bit 29 is the mover's colour).
constexpr int moveFromShift = 6;
constexpr int moveFlagsShift = 12;
constexpr int movePromotedShift = 18;
constexpr int moveCapturedShift = 22;
constexpr int movePieceShift = 26;
constexpr int moveColourShift = 29;

constexpr Move moveQuiet = 1u << (moveFlagsShift + 0);
constexpr Move moveDoublePush = 1u << (moveFlagsShift + 1);
constexpr Move moveCastle = 1u << (moveFlagsShift + 2);
constexpr Move moveEnPassant = 1u << (moveFlagsShift + 3);
constexpr Move movePromotion = 1u << (moveFlagsShift + 4);
constexpr Move moveCapture = 1u << (moveFlagsShift + 5);

constexpr int moveTo(Move m) { return int(m & 63); }
constexpr int moveFrom(Move m) { return int((m >> moveFromShift) & 63); }
constexpr int movePromoted(Move m) { return int((m >> movePromotedShift) & 15); }
constexpr int moveCaptured(Move m) { return int((m >> moveCapturedShift) & 15); }
constexpr int movePiece(Move m) { return int((m >> movePieceShift) & 15); }
constexpr int moveColour(Move m) { return int((m >> moveColourShift) & 1); }
constexpr bool isCaptureMove(Move m) { return (m & (moveCapture | moveEnPassant)) != 0; }
constexpr bool isPawnMove(Move m) { return (m & (7u << movePieceShift)) == 0; }

constexpr Move makeMoveWord(int from, int to, Move flags, int piece, int captured = 0, int promoted = 0) {
  return Move(to) | (Move(from) << moveFromShift) | flags | (Move(promoted) << movePromotedShift) |
         (Move(captured) << moveCapturedShift) | (Move(piece) << movePieceShift);
}

// A list entry: a move and its ordering score.
struct MoveEntry {
  Move move;
  int32_t score;
};
