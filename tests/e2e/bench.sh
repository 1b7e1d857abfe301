#!/usr/bin/env bash
# The command-line arguments besides a configuration file: "bench [depth]",
# "--help" and "--version".  None of them reads the configuration file or
# writes a log, and bench reads no input.
source "$(dirname "$0")/common.bash"
printf '[Osprey]\nlog-file = true\n' >osprey.ini

# bench_run NAME ARGS...: the program's output (input at its end) in $out.
bench_run() {
  local name=$1
  shift
  out=$(timeout 300 "$kestrel" "$@" </dev/null 2>"$work/stderr") && status=0 || status=$?
  current=$name
}
# The node counts of a bench output: one per position, then the total.
nodes_of() { sed -n -e 's/^position .*, \([0-9]*\) nodes in [0-9]* ms$/\1/p' -e 's/^\([0-9]*\) nodes [0-9]* nps$/\1/p'; }

bench_run "bench 5" bench 5
expect_status 0
first=$(nodes_of <<<"$out")
[ "$(wc -l <<<"$first")" = 21 ] || fail "$current: twenty positions and a total expected:"$'\n'"$out"
[ "$(wc -l <<<"$out")" = 21 ] || fail "$current: a line per position and the total, nothing else:"$'\n'"$(head -5 <<<"$out")"
tail -1 <<<"$out" | grep -qxE '[0-9]+ nodes [0-9]+ nps' || fail "$current: last line '$(tail -1 <<<"$out")'"
total=$(tail -1 <<<"$first")
[ "$total" = "$(head -20 <<<"$first" | awk '{ s += $1 } END { print s }')" ] || fail "$current: the total is not the sum of the positions"
[ -s "$work/stderr" ] && fail "$current: output on standard error: $(cat "$work/stderr")"

bench_run "bench 5 again" bench 5
expect_status 0
[ "$(nodes_of <<<"$out")" = "$first" ] || fail "$current: node counts differ between runs"

bench_run "bench 4" bench 4
expect_status 0
four=$(nodes_of <<<"$out" | tail -1)
[ -n "$four" ] && [ "$four" -lt "$total" ] || fail "$current: depth 4 gives $four nodes, depth 5 $total"
grep -q "depth 4," <<<"$out" || fail "$current: not searched to depth 4"

bench_run "--version" --version
expect_status 0
expect_output "Osprey 3.25"

bench_run "--help" --help
expect_status 0
grep -q "^usage: kestrel" <<<"$out" && grep -q "kestrel bench" <<<"$out" || fail "$current: no usage: $out"

[ -e osprey.log ] && fail "a log was written"
finish
