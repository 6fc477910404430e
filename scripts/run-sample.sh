#!/usr/bin/env bash
# Builds everything and runs zelk on a shipped sample with the shipped
# database, from the installation folder build/app.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh"
sample=${1:-$top/samples/three.pbm}
cd "${BUILD_DIR:-$top/build}/app"
set +e
./zelk "$sample"
status=$?
set -e
echo "exit status: $status"
