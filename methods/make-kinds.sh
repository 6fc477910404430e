#!/usr/bin/env bash
# Remakes the glyph kind model data/kinds.dat, the same bytes on every run on
# the same machine image: renders text lines in the faces of
# methods/faces-train.txt, with handwritten training digits (never the
# validation split) among printed labels, cuts them into glyphs as zelk-read
# does and learns; the faces of every eighth font folder are kept out of the
# learning to fit the temperature of the probabilities.  Then checks the model
# on the held-out faces of methods/faces-heldout.txt and the handwritten
# validation digits, and prints the confusion (--no-check skips that).
#
# Usage: methods/make-kinds.sh [--no-check] [OUT]   (default OUT: data/kinds.dat)
# ZELK_BUILD names the build folder (default: build), ZELK_MNIST the
# handwritten digits (default: the repository's archive), ZELK_JOBS the
# threads of the rendering (default 4; the learning runs on one).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
check=1
if [ "${1:-}" = --no-check ]; then check=0; shift; fi
out=${1:-$top/data/kinds.dat}
zelk_build_targets zelk-train-kinds
mnist=$(zelk_digits)
export QT_QPA_PLATFORM=offscreen
"$build/tools/zelk-train-kinds" learn --faces "$top/methods/faces-train.txt" --digits "$mnist" \
  --threads "${ZELK_JOBS:-4}" --out "$out"
chmod 644 "$out"
if [ "$check" = 1 ]; then
  "$build/tools/zelk-train-kinds" check --faces "$top/methods/faces-heldout.txt" --digits "$mnist" \
    --threads "${ZELK_JOBS:-4}" --model "$out"
fi
