# Shared helpers of the end-to-end tests: each test pipes a session into the
# real program and checks what it prints.
kestrel=$(realpath "${1:?usage: test.sh <kestrel> <data dir>}")
data=$(realpath "${2:-.}")
# A Windows program is started through its wine launcher, kestrel-wine.
windows=
[[ $kestrel == *-wine ]] && windows=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# session NAME INPUT [ARGS...]: runs the program with INPUT on standard input;
# its output lands in $out and its exit status in $status.
session() {
  local name=$1 input=$2
  shift 2
  out=$(printf '%s' "$input" | timeout 120 "$kestrel" "$@" 2>"$work/stderr") && status=0 || status=$?
  current=$name
}

# session_bytes NAME FORMAT: the same with the bytes printf makes of FORMAT
# (for input that holds NUL bytes).
session_bytes() {
  local name=$1 format=$2
  shift 2
  out=$(printf "$format" | timeout 120 "$kestrel" "$@" 2>"$work/stderr") && status=0 || status=$?
  current=$name
}

expect_status() { [ "$status" = "$1" ] || fail "$current: exit status $status, expected $1"; }
expect_line() { grep -qxF -- "$1" <<<"$out" || fail "$current: no line '$1'"; }
expect_no_line() { ! grep -qxF -- "$1" <<<"$out" || fail "$current: unexpected line '$1'"; }
expect_count() {
  local n
  n=$(grep -cxF -- "$1" <<<"$out" || true)
  [ "$n" = "$2" ] || fail "$current: '$1' printed $n times, expected $2"
}
expect_output() { [ "$out" = "$1" ] || fail "$current: output differs:"$'\n'"$(diff <(echo "$1") <(echo "$out") | head -20)"; }

# The relay options that give both engines of a game of kestrel against
# itself the "Move Overhead" of OSPREY_E2E_MOVE_OVERHEAD (set for builds that
# run slower than their clock sees), or none; overhead_a: engine A alone.
overhead_a=() overhead_both=()
if [ -n "${OSPREY_E2E_MOVE_OVERHEAD:-}" ]; then
  overhead_a=(--option-a "Move Overhead=$OSPREY_E2E_MOVE_OVERHEAD")
  overhead_both=(--option "Move Overhead=$OSPREY_E2E_MOVE_OVERHEAD")
fi

finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}
