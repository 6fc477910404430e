#!/usr/bin/env bash
# Prints the table of digit aspects that read_line weighs cut parts by
# (kAspects in scan/src/number.cpp), made from the handwritten training
# images and the printed digits of the faces of tools/faces.txt as
# tools/make-scans.sh --part training renders them, their training images.
# With --check, compares it with the table in number.cpp instead (status 1
# when they differ).
#
# Usage: tools/make-width-table.sh [--check]
# ZELK_BUILD names the build folder, ZELK_MNIST the handwritten digits
# (scripts/lib.sh).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
zelk_deps fonts  # the faces it renders
zelk_build_targets zelk-make-scans zelk-render-digits
mnist=$(zelk_digits)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$build/app/zelk-render-digits" fonts --faces "$top/tools/faces.txt" --variants 10 --seed 7 \
  --out "$work/printed" > /dev/null
"$build/scan/zelk-make-scans" aspects --part training "handwritten:$mnist" "printed:$work/printed" > "$work/table"
if [ "${1:-}" != --check ]; then
  cat "$work/table"
  exit 0
fi
# The declaration as one line, blanks squeezed, from the code and from the table.
flat() { tr -s ' \n' ' ' | grep -o 'constexpr Aspects kAspects\[10\] = {[^;]*};'; }
made=$(tail -n 1 "$work/table" | flat)
held=$(flat < "$top/scan/src/number.cpp")
if [ "$made" = "$held" ]; then
  echo "ok: the aspect table of scan/src/number.cpp is made again"
else
  printf 'FAILED: the aspect table of scan/src/number.cpp differs from the one made:\n  held: %s\n  made: %s\n' \
    "$held" "$made"
  exit 1
fi
