#!/usr/bin/env bash
# Fetches the source of Debian's fathom package into the folder given (the
# Windows builds compile the Syzygy probing library from it):
#   bash cmake/fetch-fathom.sh DEST
# It runs "apt-get source fathom" with an apt state of its own in DEST/apt
# (its sources list, package lists and cache), so that the system's apt set-up
# is left as it is and no root rights are needed.  The sources list holds the
# system's own deb-src entries, or when it has none, a deb-src entry for the
# mirror, suite and components of its first Debian entry (the suite the
# Linux library comes from).  Needs apt-get and dpkg-source (dpkg-dev).
# Exit status 0 with the source unpacked in DEST/fathom-*/, 1 otherwise
# (with the reason on standard error).
set -euo pipefail
dest=${1:?usage: fetch-fathom.sh DEST}
for tool in apt-get dpkg-source; do
  if ! command -v "$tool" >/dev/null; then
    echo "fetch-fathom: $tool is missing (apt-get install dpkg-dev)" >&2
    exit 1
  fi
done
mkdir -p "$dest/apt/lists/partial" "$dest/apt/cache/archives/partial"
list="$dest/apt/sources.list"

{
  # One-line entries (sources.list, *.list).
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && grep -hE '^[[:space:]]*deb-src[[:space:]]' "$f" || true
  done
  # deb822 entries (*.sources): each stanza as one "types|uri|suite|components|key" line.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        types = uri = suite = comps = key = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          field = line; sub(/:.*/, "", field)
          value = line; sub(/^[^:]*:[ \t]*/, "", value)
          if (field == "Types") types = value
          else if (field == "URIs") { split(value, u, " "); uri = u[1] }
          else if (field == "Suites") { split(value, s, " "); suite = s[1] }
          else if (field == "Components") comps = value
          else if (field == "Signed-By") key = value
        }
        if (uri != "" && suite != "") print types "|" uri "|" suite "|" comps "|" key
      }' "$f"
  done | while IFS='|' read -r types uri suite comps key; do
    opt=""
    [ -n "$key" ] && opt="[signed-by=$key] "
    echo "${types}|deb-src ${opt}$uri $suite ${comps:-main}"
  done | awk -F'|' '
    $1 ~ /(^| )deb-src( |$)/ { print $2; found = 1; next }
    $1 ~ /(^| )deb( |$)/ && first == "" { first = $2 }
    END { if (!found && first != "") print "#first " first }'
} >"$list.raw"
# The system's own deb-src entries when there are any, else the one made.
if grep -q '^deb-src' "$list.raw"; then
  grep '^deb-src' "$list.raw" >"$list"
else
  sed -n 's/^#first //p' "$list.raw" >"$list"
fi
rm -f "$list.raw"
if [ ! -s "$list" ]; then
  echo "fetch-fathom: no Debian package source is set up in /etc/apt" >&2
  exit 1
fi

apt=(apt-get -q -o "Dir::Etc::SourceList=$list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$dest/apt/lists" -o "Dir::Cache=$dest/apt/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User=root)
"${apt[@]}" update >"$dest/apt/update.log" 2>&1 || {
  echo "fetch-fathom: apt-get update failed (see $dest/apt/update.log)" >&2
  exit 1
}
(cd "$dest" && "${apt[@]}" source fathom) >"$dest/apt/source.log" 2>&1 || {
  echo "fetch-fathom: apt-get source fathom failed (see $dest/apt/source.log)" >&2
  exit 1
}
ls "$dest"/fathom-*/src/tbprobe.c >/dev/null 2>&1 || {
  echo "fetch-fathom: the fathom source has no src/tbprobe.c" >&2
  exit 1
}
