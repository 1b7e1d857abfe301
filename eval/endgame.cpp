// Endgame recognisers and scaling: the last step of every evaluation.
#include "board/geometry.h"
#include "board/magic.h"
#include "eval/eval.h"

namespace {

// Piece sets: a pieceCounts word with its pawn field cleared.
constexpr uint32_t none = 0;
constexpr uint32_t N = 0x10, NN = 0x20, B = 0x100, NB = 0x110, BB = 0x200;
constexpr uint32_t R = 0x1000, RN = 0x1010, RB = 0x1100;

constexpr bool darkSquare(int s) { return ((fileOf(s) + rankOf(s)) & 1) == 0; }
constexpr bool twoMinors(uint32_t set) { return set == NN || set == NB || set == BB; }

enum class Rule { None, Draw, Cap, Scale, ScaleCap, Halve, MinorVsPawn, WrongBishop, BishopKnightMate };

}  // namespace

int Eval::endgameAdjust(Position& pos, int s) {
  pos.evalFlags = 0;
  pos.evalScale = 0;
  const int toMove = pos.sideToMove;
  const uint32_t white = pos.pieceCounts[White], black = pos.pieceCounts[Black];
  const int strong = white > black ? White : white < black ? Black : toMove;
  const int weak = strong ^ 1;
  if (strong != toMove) s = -s;

  const uint32_t strongWord = pos.pieceCounts[strong], weakWord = pos.pieceCounts[weak];
  const int sp = int(strongWord & 15), wp = int(weakWord & 15);
  const uint32_t SP = strongWord & ~15u, WP = weakWord & ~15u;
  const bool noPawns = sp == 0 && wp == 0;

  // The first row of the table that matches decides.
  Rule rule = Rule::None;
  int scale = 0;
  auto pick = [&](Rule r, int d = 0) {
    rule = r;
    scale = d;
  };
  switch (SP) {
    case none:
      if (WP == none && noPawns) pick(Rule::Draw);
      break;
    case N:
      if (WP == none && noPawns) pick(Rule::Draw);
      else if (WP == none && sp == 0 && wp == 1) pick(Rule::MinorVsPawn);
      else if (WP == none && sp == 0 && wp >= 2) pick(Rule::Cap);
      else if (WP == N) pick(sp == 0 ? Rule::ScaleCap : Rule::Scale, 8);
      break;
    case NN:
      if (WP == none || WP == N) pick(sp == 0 ? Rule::ScaleCap : Rule::Scale, 16);
      else if (WP == NN && sp == 0) pick(Rule::Cap);
      break;
    case B:
      if (WP == none && sp == 1 && wp == 0) {
        pick(Rule::WrongBishop);
      } else if (WP == B && sp >= 1) {
        const int sb = lowestSquare(board_.pieces[pieceCode(Bishop, strong)]);
        const int wb = lowestSquare(board_.pieces[pieceCode(Bishop, weak)]);
        const int diff = int(white & 15) - int(black & 15);
        if (darkSquare(sb) != darkSquare(wb) && diff <= 2 && diff >= -2) pick(Rule::Halve);
      }
      if (rule != Rule::None) break;
      if (WP == none && noPawns) pick(Rule::Draw);
      else if (WP == none && sp == 0 && wp == 1) pick(Rule::MinorVsPawn);
      else if (WP == none && sp == 0 && wp >= 2) pick(Rule::Cap);
      else if ((WP == N || WP == NN || WP == B) && sp == 0) pick(Rule::ScaleCap, 8);
      else if ((WP & ~0xF0u) == 0 && WP >= 0x30 && sp == 0) pick(Rule::Cap);
      break;
    case NB:
      if (WP == none && noPawns) pick(Rule::BishopKnightMate);
      else if (WP == N) pick(Rule::Scale, 4);
      else if (WP == B) pick(Rule::Scale, 8);
      break;
    case BB:
      if (WP == B) pick(Rule::Scale, 8);
      break;
    case R:
      if (WP == N || WP == B) pick(Rule::Scale, 4);
      else if (twoMinors(WP)) pick(Rule::Scale, 8);
      break;
    case RN:
      if (twoMinors(WP)) pick(Rule::Scale, 8);
      else if (WP == R) pick(Rule::Scale, 16);
      break;
    case RB:
      if (twoMinors(WP)) pick(Rule::Scale, 4);
      else if (WP == R) pick(Rule::Scale, 8);
      break;
    default:
      break;
  }

  const Board& b = board_;
  // A lone knight or bishop against king and pawn: a draw when the piece
  // already covers the pawn's path and is not about to be taken.
  if (rule == Rule::MinorVsPawn) {
    const int type = SP == N ? Knight : Bishop;
    const int piece = lowestSquare(b.pieces[pieceCode(type, strong)]);
    const int pawn = lowestSquare(b.pieces[pieceCode(Pawn, weak)]);
    if (toMove == weak && isAttacked(b, piece, weak)) {
      rule = Rule::Cap;
    } else {
      const Bitboard reach =
          (type == Knight ? knightAttacks[piece] : bishopAttacks(piece, b.occupiedAll)) | (Bitboard(1) << piece);
      rule = (reach & forwardRay[weak][pawn]) ? Rule::Draw : Rule::Cap;
    }
  } else if (rule == Rule::WrongBishop) {
    // A rook pawn whose promotion square the bishop does not cover, with the
    // defending king already in that corner.
    rule = Rule::None;
    const int pawn = lowestSquare(b.pieces[pieceCode(Pawn, strong)]);
    const int bishop = lowestSquare(b.pieces[pieceCode(Bishop, strong)]);
    const int queening = fileOf(pawn) + (strong == White ? 56 : 0);
    if (darkSquare(queening) != darkSquare(bishop) && (fileOf(pawn) == 0 || fileOf(pawn) == 7)) {
      const Bitboard corner = queening == A1 ? cornerA1 : queening == H1 ? cornerH1 : queening == A8 ? cornerA8 : cornerH8;
      if (corner & (Bitboard(1) << b.kingSquare[weak])) rule = Rule::Draw;
    }
  } else if (rule == Rule::BishopKnightMate) {
    // Drive the bare king towards a corner of the bishop's colour.
    const int bishop = lowestSquare(b.pieces[pieceCode(Bishop, strong)]);
    const int k = b.kingSquare[weak];
    int d;
    if (darkSquare(bishop))
      d = distance[k][A1] < distance[k][H8] ? distance[k][A1] : distance[k][H8];
    else
      d = distance[k][H1] < distance[k][A8] ? distance[k][H1] : distance[k][A8];
    s += 175 - 25 * d;
    rule = Rule::None;
  }

  switch (rule) {
    case Rule::Draw:
      pos.evalFlags = 1;
      s = 0;
      break;
    case Rule::Halve:
      s /= 2;
      break;
    case Rule::Cap:
    case Rule::ScaleCap:
    case Rule::Scale:
      if (rule != Rule::Scale && s > 0) s = 0;
      if (rule != Rule::Cap) {
        pos.evalScale = scale;
        const int q = s / scale;
        if (noPawns)
          s = q;
        else if (sp == 0 && q < s)
          s = q;
      }
      break;
    default:
      break;
  }

  pos.nodeFlags = pos.evalFlags;
  return strong != toMove ? -s : s;
}
