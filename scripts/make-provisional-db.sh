#!/usr/bin/env bash
# Builds a provisional prof.db from the first 100 training digits of each
# class: every entry is the digit, a blank and the flag line zelk prints.
# Usage: scripts/make-provisional-db.sh ZELK DIGITS_DIR OUT
set -euo pipefail
zelk=$(realpath "$1"); digits=$(realpath "$2"); out=$3
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
: > "$work/prof.db"   # zelk needs a database to run; an empty one is enough
tmp=$(mktemp)
for d in 0 1 2 3 4 5 6 7 8 9; do
  ls "$digits/$d" | sort | head -n 100 | while read -r f; do
    line=$(cd "$work" && "$zelk" "$digits/$d/$f" 2>/dev/null | grep -E '^[01]{17} ' || true)
    [ -n "$line" ] && printf '%s %s\n' "$d" "$line"
  done
done > "$tmp"
mv "$tmp" "$out"
echo "$(wc -l < "$out") entries written to $out"
