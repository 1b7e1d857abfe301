#!/usr/bin/env bash
# Win at Chess suite: kestrel and Toga II side by side over UCI at 0.5 s a
# position, then the suite through PolyGlot's epd-test as a second client;
# with --nnue [FILE] kestrel with its evaluation and kestrel with the network
# side by side instead, ending with a markdown summary.
# Usage: benchmarks/wac.sh [-k kestrel] [-y yardstick] [-o NAME=VALUE]... [--nnue [FILE]]
#                     [-t ms] [-n positions] [--epd-time s] [--no-epd-test]
#                     [--sequential] [--markdown] [-v]
# (benchmarks/wac.py --help lists every option).  The engine defaults to
# build/release/kestrel of this tree; build the release preset first.
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
exec python3 "$here/wac.py" "$@"
