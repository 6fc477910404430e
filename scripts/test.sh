#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
build=${BUILD_DIR:-$top/build}
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
# The Debian package: built, installed, run and purged again (it installs into
# the system; ZELK_PACKAGE_TEST=0 leaves it out).
[ "${ZELK_PACKAGE_TEST:-1}" = 0 ] || "$top/scripts/ci-package.sh"
