#!/usr/bin/env bash
# Configures and builds the project into build/ (or $ZELK_BUILD); arguments
# are further cmake settings.  ZELK_JOBS: parallel jobs (default nproc).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
cmake --build "$build" -j "$jobs"
