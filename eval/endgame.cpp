// Endgame recognisers and scaling: the last step of every evaluation.
//
// The material of both sides picks a row of the endgame table (the first row
// that matches decides); a few rows need a look at the board before they
// settle; the settled rule then changes the score.  All of it reads the score
// from the side with more material (the strong side).
#include "board/geometry.h"
#include "board/magic.h"
#include "eval/eval.h"

namespace {

// Piece sets: a pieceCounts word with its pawn field cleared (withoutPawns).
constexpr uint32_t none = 0;
constexpr uint32_t N = onePiece(Knight), NN = 2 * N, B = onePiece(Bishop), NB = N + B, BB = 2 * B;
constexpr uint32_t R = onePiece(Rook), RN = R + N, RB = R + B;

constexpr bool darkSquare(int s) { return ((fileOf(s) + rankOf(s)) & 1) == 0; }
constexpr bool twoMinors(uint32_t set) { return set == NN || set == NB || set == BB; }

enum class Rule { None, Draw, Cap, Scale, ScaleCap, Halve, MinorVsPawn, WrongBishop, BishopKnightMate };

// A table row's outcome: the rule and, for the scaling rules, the divisor.
struct Verdict {
  Rule rule = Rule::None;
  int scale = 0;
};

// The material as the table reads it.
struct Sides {
  int strong, weak;        // the side with the greater counts word (the side to move on a tie), the other
  int strongPawns, weakPawns;
  uint32_t strongSet, weakSet;  // piece sets
  bool noPawns;
};

// The strong and weak sides of a record with both kings on the board.
inline Sides sidesOf(const Position& pos) {
  const uint32_t white = pos.pieceCounts[White], black = pos.pieceCounts[Black];
  Sides m;
  m.strong = white > black ? White : white < black ? Black : pos.sideToMove;
  m.weak = m.strong ^ 1;
  const uint32_t strongWord = pos.pieceCounts[m.strong], weakWord = pos.pieceCounts[m.weak];
  m.strongPawns = pieceCount(strongWord, Pawn);
  m.weakPawns = pieceCount(weakWord, Pawn);
  m.strongSet = withoutPawns(strongWord);
  m.weakSet = withoutPawns(weakWord);
  m.noPawns = m.strongPawns == 0 && m.weakPawns == 0;
  return m;
}

// The rows a lone knight or bishop shares: bare kings otherwise, or a lone
// pawn or pawns of the weak side against it.
inline Verdict loneMinorRows(const Sides& m) {
  if (m.weakSet != none) return {};
  if (m.noPawns) return {Rule::Draw};
  if (m.strongPawns == 0 && m.weakPawns == 1) return {Rule::MinorVsPawn};
  if (m.strongPawns == 0 && m.weakPawns >= 2) return {Rule::Cap};
  return {};
}

// A lone knight: the shared rows, then knight against knight.
inline Verdict knightRows(const Sides& m) {
  if (const Verdict v = loneMinorRows(m); v.rule != Rule::None) return v;
  if (m.weakSet == N) return {m.strongPawns == 0 ? Rule::ScaleCap : Rule::Scale, 8};
  return {};
}

// A lone bishop: the wrong rook pawn, bishops of opposite colours with pawns
// about even, the shared rows, then the strong side's bishop without pawns
// against a minor piece or knights only.
inline Verdict bishopRows(const Board& b, const Sides& m) {
  if (m.weakSet == none && m.strongPawns == 1 && m.weakPawns == 0) return {Rule::WrongBishop};
  if (m.weakSet == B && m.strongPawns >= 1) {
    const int sb = lowestSquare(b.pieces[pieceCode(Bishop, m.strong)]);
    const int wb = lowestSquare(b.pieces[pieceCode(Bishop, m.weak)]);
    const int diff = m.strongPawns - m.weakPawns;
    if (darkSquare(sb) != darkSquare(wb) && diff <= 2 && diff >= -2) return {Rule::Halve};
  }
  if (const Verdict v = loneMinorRows(m); v.rule != Rule::None) return v;
  if (m.strongPawns != 0) return {};
  if (m.weakSet == N || m.weakSet == NN || m.weakSet == B) return {Rule::ScaleCap, 8};
  // Three knights or more, and nothing else.
  if ((m.weakSet & ~(pieceCountMask * N)) == 0 && pieceCount(m.weakSet, Knight) >= 3) return {Rule::Cap};
  return {};
}

// The endgame table: the first row of the strong side's piece set that
// matches, Rule::None when none does.
inline Verdict tableRow(const Board& b, const Sides& m) {
  const uint32_t W = m.weakSet;
  switch (m.strongSet) {
    case none:
      if (W == none && m.noPawns) return {Rule::Draw};
      return {};
    case N: return knightRows(m);
    case NN:
      if (W == none || W == N) return {m.strongPawns == 0 ? Rule::ScaleCap : Rule::Scale, 16};
      if (W == NN && m.strongPawns == 0) return {Rule::Cap};
      return {};
    case B: return bishopRows(b, m);
    case NB:
      if (W == none && m.noPawns) return {Rule::BishopKnightMate};
      if (W == N) return {Rule::Scale, 4};
      if (W == B) return {Rule::Scale, 8};
      return {};
    case BB:
      if (W == B) return {Rule::Scale, 8};
      return {};
    case R:
      if (W == N || W == B) return {Rule::Scale, 4};
      if (twoMinors(W)) return {Rule::Scale, 8};
      return {};
    case RN:
      if (twoMinors(W)) return {Rule::Scale, 8};
      if (W == R) return {Rule::Scale, 16};
      return {};
    case RB:
      if (twoMinors(W)) return {Rule::Scale, 4};
      if (W == R) return {Rule::Scale, 8};
      return {};
    default: return {};
  }
}

// A lone knight or bishop against king and pawn: Draw when the piece already
// covers the pawn's path and is not about to be taken, else Cap.
Rule minorAgainstPawn(const Board& b, const Sides& m, int toMove) {
  const int type = m.strongSet == N ? Knight : Bishop;
  const int piece = lowestSquare(b.pieces[pieceCode(type, m.strong)]);
  const int pawn = lowestSquare(b.pieces[pieceCode(Pawn, m.weak)]);
  if (toMove == m.weak && isAttacked(b, piece, m.weak)) return Rule::Cap;
  const Bitboard reach =
      (type == Knight ? knightAttacks[piece] : bishopAttacks(piece, b.occupiedAll)) | (Bitboard(1) << piece);
  return (reach & forwardRay[m.weak][pawn]) ? Rule::Draw : Rule::Cap;
}

// Bishop and rook pawn: Draw when the bishop does not cover the promotion
// square and the defending king already stands in that corner, else None.
Rule wrongBishop(const Board& b, const Sides& m) {
  const int pawn = lowestSquare(b.pieces[pieceCode(Pawn, m.strong)]);
  const int bishop = lowestSquare(b.pieces[pieceCode(Bishop, m.strong)]);
  const int queening = fileOf(pawn) + (m.strong == White ? 56 : 0);
  if (darkSquare(queening) == darkSquare(bishop) || (fileOf(pawn) != 0 && fileOf(pawn) != 7)) return Rule::None;
  const Bitboard corner = queening == A1 ? cornerA1 : queening == H1 ? cornerH1 : queening == A8 ? cornerA8 : cornerH8;
  return (corner & (Bitboard(1) << b.kingSquare[m.weak])) ? Rule::Draw : Rule::None;
}

// Bishop and knight against the bare king: the bonus for driving the king
// towards a corner of the bishop's colour (175 in that corner).
int bishopKnightMateBonus(const Board& b, const Sides& m) {
  const int bishop = lowestSquare(b.pieces[pieceCode(Bishop, m.strong)]);
  const int k = b.kingSquare[m.weak];
  int d;
  if (darkSquare(bishop))
    d = distance[k][A1] < distance[k][H8] ? distance[k][A1] : distance[k][H8];
  else
    d = distance[k][H1] < distance[k][A8] ? distance[k][H1] : distance[k][A8];
  return 175 - 25 * d;
}

// Score s (strong side's view) under a settled rule; writes the record's
// evalFlags (a draw) and evalScale (the scaling rules).
inline int applyRule(Position& pos, const Verdict& v, const Sides& m, int s) {
  switch (v.rule) {
    case Rule::Draw:
      pos.evalFlags = deadDrawFlag;
      return 0;
    case Rule::Halve: return s / 2;
    case Rule::Cap:
    case Rule::ScaleCap:
    case Rule::Scale: {
      // Cap: the strong side is not better than even; Scale: divide by the
      // scale when no pawn is left or the strong side has none of its own.
      if (v.rule != Rule::Scale && s > 0) s = 0;
      if (v.rule == Rule::Cap) return s;
      pos.evalScale = v.scale;
      const int q = s / v.scale;
      if (m.noPawns) return q;
      if (m.strongPawns == 0 && q < s) return q;
      return s;
    }
    default: return s;
  }
}

}  // namespace

// Score s (side to move's view) after the endgame rules; assumes both kings on
// the board.  Writes evalFlags, evalScale and nodeFlags of the record.
int Eval::endgameAdjust(Position& pos, int s) {
  pos.evalFlags = 0;
  pos.evalScale = 0;
  const int toMove = pos.sideToMove;
  const Sides m = sidesOf(pos);
  if (m.strong != toMove) s = -s;

  Verdict v = tableRow(board_, m);
  switch (v.rule) {
    case Rule::MinorVsPawn: v.rule = minorAgainstPawn(board_, m, toMove); break;
    case Rule::WrongBishop: v.rule = wrongBishop(board_, m); break;
    case Rule::BishopKnightMate:
      s += bishopKnightMateBonus(board_, m);
      v.rule = Rule::None;
      break;
    default: break;
  }
  s = applyRule(pos, v, m, s);

  pos.nodeFlags = pos.evalFlags;
  return m.strong != toMove ? -s : s;
}

#ifndef OSPREY_NNUE_ENDGAME_SCALING
#define OSPREY_NNUE_ENDGAME_SCALING 1
#endif

int Eval::endgameRules(int s) {
  Position& pos = *game_.cur;
  const int adjusted = endgameAdjust(pos, s);
  return OSPREY_NNUE_ENDGAME_SCALING || (pos.evalFlags & deadDrawFlag) ? adjusted : s;
}
