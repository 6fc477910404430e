#!/usr/bin/env bash
# zelk-serve's tests (the HTTP interface against zelk-read's answers, every
# error status, the limits, SIGTERM, the page in headless chromium; each test
# starts its own server on a free port of 127.0.0.1), then zelk.dask's on a
# local cluster of 4 worker processes over 20,000 files made by the test
# (ZELK_DASK_FILES).  Installs what the tests need when it is missing.
#
#   ZELK_BUILD        the build whose zelk-read and Python module are used
#   ZELK_SCREENSHOTS  where the page's screenshots are kept (default
#                     <build>/serve-screenshots)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build=$(cd "$build" && pwd)
packages=(python3-aiohttp python3-pil python3-numpy python3-pytest chromium python3-distributed python3-pandas)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
[ -x "$build/app/zelk-read" ] || { echo "no $build/app/zelk-read: build first" >&2; exit 2; }

# The zelk Python module of this build.
module=$build/python
[ -f "$module/zelk/__init__.py" ] || { echo "no zelk Python module in $module (python3-dev, pybind11-dev)" >&2; exit 2; }

export ZELK_BUILD=$build ZELK_SCREENSHOTS=${ZELK_SCREENSHOTS:-$build/serve-screenshots}
export PYTHONPATH=$module${PYTHONPATH:+:$PYTHONPATH} PYTHONDONTWRITEBYTECODE=1
status=0
(cd "$top/serve/tests" && /usr/bin/python3 -m pytest -q -p no:cacheprovider .) || status=1
(cd "$top/reader/python/tests-dask" && /usr/bin/python3 -m pytest -q -p no:cacheprovider -p no:logging .) || status=1
exit $status
