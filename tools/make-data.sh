#!/usr/bin/env bash
# Makes the training digits of the profile database tools, the same bytes on
# every run:
#   <out>/printed/            printed digits rendered from the font faces of
#                             tools/faces.txt (12 variants per face and digit)
#   <out>/mnist-x<F>/         the handwritten digits scaled by F, thresholded
# each with <digit>/<name>.pbm files and a manifest.csv (path,digit,set).
#
# Usage: tools/make-data.sh [OUT]     (default OUT: build/data)
# ZELK_BUILD names the build folder that holds app/zelk-render-digits
# (default: build); it is configured and built when the program is missing.
# ZELK_MNIST names the handwritten digits (default: the repository's
# archive, unpacked into the build folder).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
zelk_deps fonts  # the faces it renders
root=$top
out=${1:-$build/data}
render=$build/app/zelk-render-digits
[ -x "$render" ] || zelk_build_targets zelk-render-digits
mnist=$(zelk_digits)
export QT_QPA_PLATFORM=offscreen
mkdir -p "$out"
rm -rf "$out/printed"
"$render" fonts --faces "$root/tools/faces.txt" --variants 12 --seed 1 --out "$out/printed"
for f in 0.5 0.75 1 1.35 1.7 2.1 2.5; do
  rm -rf "$out/mnist-x$f"
  "$render" scale --factor "$f" --set "mnist-x$f" --out "$out/mnist-x$f" "$mnist"
done
