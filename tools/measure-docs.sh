#!/usr/bin/env bash
# Makes the document images of one part (tools/docs/make_docs.py) and scores
# zelk-read and tesseract on them (tools/docs/score_docs.py): exact-match and
# number recall per kind, files a second, the wrong answers in a file.
#
# Usage: tools/measure-docs.sh [--part validation|tuning] [--no-tesseract]
#                              [--count N] [--pages N] [--kinds K,...] [OUT]
# OUT defaults to <build>/docs; the images go to OUT/<part>, the scores to
# OUT/<part>/scores (table.md, results.tsv, failures.tsv).  The images are
# made again only when the generator or its options changed.  Installs
# tesseract when it is missing (this script only; the tests do not need it).
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
part=validation tesseract=1 out="" gen=()
while [ $# -gt 0 ]; do
  case $1 in
    --part) part=$2; shift 2 ;;
    --no-tesseract) tesseract=0; shift ;;
    --count|--pages|--kinds) gen+=("$1" "$2"); shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "measure-docs.sh: unknown option $1" >&2; exit 1 ;;
    *) out=$1; shift ;;
  esac
done
case $part in validation|tuning) ;; *) echo "measure-docs.sh: --part validation or tuning" >&2; exit 1 ;; esac
out=${out:-$build/docs}
py=/usr/bin/python3
procs=$(( jobs < 8 ? jobs : 8 ))

"$top/scripts/install-deps.sh"
if [ "$tesseract" = 1 ] && ! command -v tesseract > /dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq tesseract-ocr tesseract-ocr-eng
fi
zelk_build_targets zelk-read
digits=$(zelk_digits)

set_dir=$out/$part
stamp=$(cat "$top"/tools/docs/*.py "$top/methods/faces-heldout.txt" "$top/tools/faces.txt" \
  "$top/methods/faces-train.txt" | sha256sum | cut -c1-16)-${gen[*]:-default}
if [ "$(cat "$set_dir/stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -f "$set_dir/stamp"
  "$py" "$top/tools/docs/make_docs.py" --part "$part" --out "$set_dir" --digits "$digits" --jobs "$procs" "${gen[@]}"
  echo "$stamp" > "$set_dir/stamp"
fi
# the tags whose images are also scored apart, with and without
by=frame,led,unlit,glare,italic,ticks,dotted,label-above,receipt,colour,jpeg,dpi600
score=(--zelk-read "$build/app/zelk-read" --jobs "$procs" --out "$set_dir/scores" --by "$by")
[ "$tesseract" = 0 ] || score+=(--tesseract "$(command -v tesseract)")
mkdir -p "$set_dir/scores"
"$py" "$top/tools/docs/score_docs.py" "$set_dir/manifest.tsv" "${score[@]}" | tee "$set_dir/scores/table.md"
