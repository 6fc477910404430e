#!/usr/bin/env bash
# Configures and builds the project into build/ (or $ZELK_BUILD) with Ninja;
# arguments are further cmake settings.  It installs only the packages that
# building and running need (scripts/install-deps.sh build).  ZELK_JOBS:
# parallel jobs (default nproc).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
zelk_deps build
zelk_locked cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
zelk_locked cmake --build "$build" -j "$jobs"
