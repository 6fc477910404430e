#!/usr/bin/env bash
# Rebuilds the models of the deficiency and template methods, the same bytes
# on every run: renders the printed training digits with tools/make-data.sh,
# then trains on the training split of them and of the handwritten digits.
#
# Usage: methods/make-models.sh [OUT]      (default OUT: data, the shipped models)
# ZELK_BUILD names the build folder (default: build), ZELK_MNIST the
# handwritten digits (default: the repository's archive, unpacked into the
# build folder).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
root=$top
out=${1:-$root/data}
zelk_build_targets train-methods zelk-render-digits
mnist=$(zelk_digits)
ZELK_BUILD=$build "$root/tools/make-data.sh" "$build/data"
# The models are made in a folder of their own beside the old ones, then
# renamed over them: a program that has the old model open keeps reading it.
mkdir -p "$out"
fresh=$(mktemp -d "$out/.models.XXXXXX")
trap 'rm -rf "$fresh"' EXIT
"$build/tools/train-methods" --handwritten "$mnist" --printed "$build/data/printed" --out "$fresh"
for model in deficiency.dat templates.dat; do
  chmod 644 "$fresh/$model"
  mv -f "$fresh/$model" "$out/$model"
done
echo "renamed into place: $out/deficiency.dat, $out/templates.dat"
