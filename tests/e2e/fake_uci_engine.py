#!/usr/bin/env python3
"""A tiny UCI engine for checking the game relay: it plays a legal move at
once (castling when it can, otherwise a move drawn from the position), and
with --fault it misbehaves at its --at-th "go" in one of these ways:

  illegal   answers with a move that is not legal
  garbage   answers "bestmove" with text that is no move
  ponder    answers with an illegal ponder move
  castle    writes castling in the other mode's form (e1g1 in Chess960, e1h1 in standard)
  slow      answers only after its clock has run out
  hang      never answers
  crash     exits with status 3 instead of answering
  noise     prints a line that is not UCI before its answer
  spaces    ends its answer with a space
  stderr    writes to standard error before its answer
  status    exits with status 1 on "quit"
  linger    does not exit on "quit"

Its score, in the last info line before each move, is the material balance
from the side to move's view, except at every fifth "go" ("score mate -2")
and every seventh (no score): what the relay's --positions file must record.
"""

import argparse
import os
import random
import sys
import time

sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chess_rules as rules  # noqa: E402


def material_balance(position):
    """The side to move's material less its opponent's, pawn 100, knight and
    bishop 300, rook 500, queen 900: the score the engine reports."""
    values = {"p": 100, "n": 300, "b": 300, "r": 500, "q": 900, "k": 0}
    balance = sum(values[p.lower()] * (1 if p.isupper() else -1) for p in position.board if p != rules.EMPTY)
    return balance if position.turn == rules.WHITE else -balance


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--fault")
    p.add_argument("--at", type=int, default=1)
    args = p.parse_args()
    chess960 = False
    position = rules.Position.from_fen(rules.STANDARD_FEN)
    searches = 0

    def out(line):
        sys.stdout.write(line + "\n")
        sys.stdout.flush()

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "uci":
            out("id name Fake")
            out("id author the relay's checks")
            out("option name Hash type spin default 16 min 1 max 1024")
            out("option name UCI_Chess960 type check default false")
            out("uciok")
        elif words[0] == "isready":
            out("readyok")
        elif words[0] == "setoption" and len(words) >= 5 and words[2] == "UCI_Chess960":
            chess960 = words[4] == "true"
        elif words[0] == "position":
            if words[1] == "startpos":
                fen, rest = rules.STANDARD_FEN, words[2:]
            else:
                fen, rest = " ".join(words[2:8]), words[8:]
            position = rules.Position.from_fen(fen)
            for text in rest[1:] if rest and rest[0] == "moves" else []:
                move = position.parse_uci(text, chess960)
                if move is None:
                    out("info string unexpected move " + text)
                    break
                position = position.play(move)
        elif words[0] == "go":
            searches += 1
            fault = args.fault if searches == args.at else None
            moves = position.legal_moves()
            castles = [m for m in moves if m.castle]
            rng = random.Random(position.fen())
            move = max(castles) if castles else rng.choice(moves)
            text = position.uci(move, chess960)
            clock = dict(zip(words[1::2], words[2::2])).get("wtime" if position.turn == 0 else "btime")
            if searches % 7 == 0:
                out("info depth 1 nodes 1 pv " + text)  # no score this time
            else:
                last = "mate -2" if searches % 5 == 0 else f"cp {material_balance(position)}"
                out("info depth 1 score cp 7777 nodes 1 pv " + text)  # superseded by the next line
                out(f"info depth 2 score {last} nodes 2 pv " + text)
            if fault == "illegal":
                text = next(position.uci(m) for m in position.pseudo_moves() if not position.is_legal(m)) \
                    if any(not position.is_legal(m) for m in position.pseudo_moves()) else "a1a1"
            elif fault == "garbage":
                text = "e2-e4"
            elif fault == "ponder":
                text += " ponder a1a1"
            elif fault == "castle" and castles:
                text = position.uci(max(castles), not chess960)
            elif fault == "slow":
                time.sleep(int(clock) / 1000 + 0.1)
            elif fault == "hang":
                time.sleep(3600)
            elif fault == "crash":
                sys.exit(3)
            elif fault == "noise":
                out("thinking hard")
            elif fault == "stderr":
                sys.stderr.write("something went wrong\n")
                sys.stderr.flush()
            out("bestmove " + text + (" " if fault == "spaces" else ""))
        elif words[0] == "quit":
            if args.fault == "linger":
                time.sleep(3600)
            sys.exit(1 if args.fault == "status" else 0)


if __name__ == "__main__":
    main()
