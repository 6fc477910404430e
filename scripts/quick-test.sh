#!/usr/bin/env bash
# The quick loop of development: builds build/ (or $ZELK_BUILD) and runs the
# test suite on it, nothing more (scripts/test.sh runs every check).
# Arguments go to ctest, e.g. -R form1 for some tests only.  ZELK_JOBS as for
# build.sh.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
zelk_deps build test
"$top/scripts/build.sh"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
