#!/usr/bin/env bash
# Builds everything and runs zelk on a shipped sample with the shipped
# database, from the installation folder build/app (or $ZELK_BUILD/app).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
"$top/scripts/build.sh"
sample=$(realpath "${1:-$top/samples/three.pbm}")
cd "$build/app"
set +e
./zelk "$sample"
status=$?
set -e
echo "exit status: $status"
