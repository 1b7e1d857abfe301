#!/usr/bin/env bash
# Console sessions through the real program.
source "$(dirname "$0")/common.bash"

board_start='
8  r n b q k b n r 
7  p p p p p p p p 
6  . . . . . . . . 
5  . . . . . . . . 
4  . . . . . . . . 
3  . . . . . . . . 
2  P P P P P P P P 
1  R N B Q K B N R 
   a b c d e f g h

board key calculated  : 14209567284009385088
board key incremental : 14209567284009385088
pawn structure key    : 17442585374709912163'

session "board display" $'d\nx\n'
expect_status 0
expect_output "$board_start"

session "move list" $'m\nx\n'
expect_count "1. a2a3   0" 1
expect_count "20. g1h3   0" 1
[ "$(wc -l <<<"$out")" = 20 ] || fail "move list: expected 20 lines"

session "moves and take-back" $'e2e4\ne2e5\nd\nt\nd\nx\n'
expect_count "Input is not a move or a command" 1
expect_line "board key incremental : 7776887320855943488"
expect_line "pawn structure key    : 12158836895108260485"
[ "$(grep -c 'board key incremental : 14209567284009385088' <<<"$out")" = 1 ] || fail "t did not restore the keys"

session "take-back at the first record" $'t\nt\nfen\nx\n'
expect_output "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"

session "fen" $'fen 8/8/8/8/8/8/8/K6k w - - 0 1\nfen\nfen 4k3/8/8/8 w - -\nfen\nfen rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 12 40\nfen\nnew\nfen\nx\n'
expect_output "8/8/8/8/8/8/8/K6k w - - 0 1
8/8/8/8/8/8/8/K6k w - - 0 1
rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 12 40
rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"

session "an invalid or unplayable fen gives the start position" $'fen 8/8/8/8/8/8/8/8 w - - 0 1\nfen\nfen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNRR w KQkq - 0 1\nfen\nx\n'
expect_count "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1" 2

session "perft" $'perft\nx\n'
counts=$(awk 'NR > 3 { print $1, $2 }' <<<"$out")
[ "$counts" = "1 20
2 400
3 8902
4 197281
5 4865609
6 119060324" ] || fail "perft table: $counts"
head -3 <<<"$out" | diff -q - <(printf '\nDepth         Nodes\n-------------------\n') >/dev/null || fail "perft header"
grep -qE '^    1            20  [0-9]+\.[0-9]{6}$' <<<"$out" || fail "perft line format"

session "divide" $'fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1\ndivide\nx\n'
expect_line "depth is 5"
expect_line "  move    positions"
expect_line "   e1g1     4119629"
expect_line "total positions is 193690690"
[ "$(grep -cE '^ {3}[a-h][1-8][a-h][1-8][nbrq]? +[0-9]+$' <<<"$out")" = 48 ] || fail "divide: expected 48 move lines"

session "divide with no legal move" $'fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\ndivide\nx\n'
expect_output "depth is 5
  move    positions
total positions is 0"

session "evaluation and exchange value" $'e\nfen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4\ne\nsee f3e5\nx\n'
expect_output "eval->evaluate() returns 0 cp
eval->evaluate() returns -22 cp
SEE score for f3e5 is -300"

session "exit with X" $'X\n'
expect_status 0
session "end of input" $'d\n'
expect_status 1
# A last line cut off by the end of input is still read; then the end comes.
session "end of input inside a line, not the last command" $'fen
fen 8/8/8/8/8/8/8/K6k w - - 0 1
fen'
expect_line "8/8/8/8/8/8/8/K6k w - - 0 1"
expect_status 1
session "end of input inside a line" 'fen'
expect_status 1
expect_output "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
session "x cut off by the end of input" 'x'
expect_status 0

session "blank lines" $'\n   \n\t\n  x  \n'
expect_status 0
expect_output ""

long=$(head -c 20000 /dev/zero | tr '\0' 'e')
session "long line" "e2e4${long}"$'\nfen\nx\n'
expect_output "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"

session_bytes "garbage" '\001\002\377\376 zz 99999999999999999999\n\000d\n-1\nfen 1 2 3 4 5 6 7 8 9\nx\n'
expect_status 0
expect_count "Input is not a move or a command" 2

session "uci takes over" $'UcI\nd\nx\nquit\n'
expect_status 0
expect_line "id name Osprey 3.25"
expect_line "uciok"
expect_no_line "   a b c d e f g h"

# Configuration and log file.
printf '[osprey]\nLOG-FILE = TRUE\n' >osprey.ini
session "log file" $'d\r\n  fen  \nx\n'
expect_status 0
[ -f osprey.log ] || fail "log file: no osprey.log"
# The Windows program reads CR LF as a newline, writes its text files with
# CR LF line ends and names directories as Windows does (wine: drive Z:).
if [ -n "$windows" ]; then
  sed 's/\r$//' osprey.log >log.txt
  directory="Z:${work//\//\\}" as_read=' <d'
else
  cp osprey.log log.txt
  directory=$work as_read=$' <d\r'
fi
grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} Time is [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\.$' log.txt || fail "log: no Time line"
grep -qF "Working directory is $directory." log.txt || fail "log: no working directory line"
grep -qxF -- "$as_read" <(cut -c13- log.txt) || fail "log: the line is not logged as read"
grep -qF ' <  fen  ' log.txt || fail "log: the line is not logged before trimming"
rm -f osprey.ini osprey.log
session "no configuration, no log" $'x\n'
[ ! -e osprey.log ] || fail "a log file was written without a configuration"
printf '[Osprey]\nlog-file=true\n[Logging]\nfilename=other.log\n' >custom.ini
session "configuration named by the first argument" $'x\n' custom.ini
[ -f other.log ] || fail "the configuration file named on the command line was not read"

finish
