#!/usr/bin/env bash
# Makes the test scans of zelk-read and measures the reading, the same bytes
# on every run:
#   <out>/printed-<part>/      printed digits rendered from font faces
#   <out>/scans-<part>/        grey scans (single digits beside their bit maps,
#                              numbers of 2 to 10 digits, printed ones in one
#                              face and, apart, in mixed faces) and manifest.tsv
#   <out>/scans-<part>/score-<method>.txt   the figures
# The validation part (default) uses the handwritten validation images (every
# fifth of each digit) and the faces of methods/faces-heldout.txt, which
# no model is trained on; the training part, for tuning, the handwritten
# training images and the faces of tools/faces.txt.
#
# Usage: tools/make-scans.sh [--part validation|training] [--method M]... [OUT]
#        (default OUT: <build>/scans; default method: templates)
# ZELK_BUILD names the build folder, ZELK_MNIST the handwritten digits
# (scripts/lib.sh).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
zelk_deps fonts  # the faces it renders
root=$top
part=validation
methods=()
out=""
while [ $# -gt 0 ]; do
  case "$1" in
    --part) part=$2; shift 2 ;;
    --method) methods+=("$2"); shift 2 ;;
    *) out=$1; shift ;;
  esac
done
[ ${#methods[@]} -gt 0 ] || methods=(templates)
out=${out:-$build/scans}
mnist=$(zelk_digits)
if [ "$part" = validation ]; then faces=$root/methods/faces-heldout.txt; else faces=$root/tools/faces.txt; fi
zelk_build_targets zelk-make-scans zelk-render-digits zelk-read
export QT_QPA_PLATFORM=offscreen
printed=$out/printed-$part
scans=$out/scans-$part
rm -rf "$printed" "$scans"
mkdir -p "$out"
# Printed faces: all their images count, the whole face is left out of training.
"$build/app/zelk-render-digits" fonts --faces "$faces" --variants 10 --seed 7 --out "$printed" >/dev/null
printed_part=$part; [ "$part" = validation ] && printed_part=all
"$build/scan/zelk-make-scans" make --out "$scans" --seed 11 --part "$part" --numbers 1800 --singles 1000 \
  "handwritten:$mnist"
"$build/scan/zelk-make-scans" make --out "$scans/p" --seed 13 --part "$printed_part" --numbers 1800 --singles 1000 \
  "printed:$printed"
# Robustness: printed numbers whose digits come from any face, scored apart.
"$build/scan/zelk-make-scans" make --out "$scans/m" --seed 17 --part "$printed_part" --numbers 900 --singles 0 \
  "printed-mixed:$printed"
tail -n +2 "$scans/p/manifest.tsv" >> "$scans/manifest.tsv"
tail -n +2 "$scans/m/manifest.tsv" >> "$scans/manifest.tsv"
for m in "${methods[@]}"; do
  tail -n +2 "$scans/manifest.tsv" | cut -f1 | "$build/app/zelk-read" --method "$m" - > "$scans/read-$m.tsv" || true
  "$build/scan/zelk-make-scans" score "$scans/manifest.tsv" "$scans/read-$m.tsv" | tee "$scans/score-$m.txt"
done
