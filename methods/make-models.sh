#!/usr/bin/env bash
# Rebuilds the models of the deficiency and template methods, the same bytes
# on every run: renders the printed training digits with tools/make-data.sh,
# then trains on the training split of them and of the handwritten digits.
#
# Usage: methods/make-models.sh [OUT]      (default OUT: data, the shipped models)
# ZELK_BUILD names the build folder (default: build), ZELK_MNIST the
# handwritten digits (default: ../shared/digits/mnist-train).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/data}
build=${ZELK_BUILD:-$root/build}
mnist=${ZELK_MNIST:-$root/../shared/digits/mnist-train}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target train-methods zelk-render-digits -j "$(nproc)" > /dev/null
ZELK_BUILD=$build "$root/tools/make-data.sh" "$build/data"
mkdir -p "$out"
"$build/tools/train-methods" --handwritten "$mnist" --printed "$build/data/printed" --out "$out"
