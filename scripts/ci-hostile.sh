#!/usr/bin/env bash
# Replays hostile inputs against the built programs: one section a case, each
# printing "case NAME held" or "case NAME FAILED"; fails when any failed.
#
#   ZELK_BUILD   the build whose app/ folder is checked (default build)
#
# Needs netpbm (pamdepth, pnminvert, pnmpad) and GNU time.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
app=$(cd "$build" && pwd)/app
[ -x "$app/zelk" ] || { echo "no $app/zelk: build first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-hostile-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$top/data/prof.db" "$work/prof.db"
cd "$work" || exit 1

held=0
failed=()
# verdict NAME STATUS: STATUS 0 is held.
verdict() {
  if [ "$2" -eq 0 ]; then
    echo "case $1 held"
    held=$((held + 1))
  else
    echo "case $1 FAILED"
    failed+=("$1")
  fi
}

# run_limited OUT ERR PROGRAM ARGS...: runs the program, keeps its streams
# in OUT and ERR, its status in $status, its wall time (s) in $seconds and
# its peak memory (kB) in $peak_kb.
run_limited() {
  local out=$1 err=$2
  shift 2
  /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" > "$out" 2> "$err"
  status=$?
  read -r seconds peak_kb < <(tail -n 1 "$work/time.txt")
}

# within SECONDS KB: the last run_limited took at most that long and that much.
within() {
  awk -v s="$seconds" -v m="$peak_kb" -v S="$1" -v M="$2" 'BEGIN { exit !(s <= S && m <= M) }'
}

# ---- 1. one bad file in a batch --------------------------------------------
# A colour map behind a comment line: zelk and the method programs end with
# the library's colour report (status 2); the tools give the file its status
# line and go on with the rest of the batch.
printf '#c\nP6\n1 1\n255\nabc' > c.pbm
cp "$top/samples/three.pbm" three.pbm

ok=0
run_limited out.txt err.txt "$app/zelk" c.pbm
[ "$status" -eq 2 ] && grep -q 'System library ABORT 0: Colour image' err.txt || ok=1
for program in zorivoriruziz zirazuvedovu; do
  run_limited out2.txt err2.txt "$app/$program" c.pbm
  [ "$status" -eq 2 ] && cmp -s err.txt err2.txt || ok=1
done
verdict "1-zelk-colour-behind-comment" $ok

run_limited out.txt err.txt "$app/zelk-eval" --db prof.db --recognize three.pbm c.pbm
ok=0
grep -q $'^three.pbm\t3\t' out.txt && grep -q $'^c.pbm\t-1\t.*colour' out.txt || ok=1
verdict "1-zelk-eval-batch-with-colour-map" $ok

mkdir -p train/3 train/5
cp "$top/samples/three.pbm" train/3/a.pbm
cp c.pbm train/3/b.pbm
cp "$top/samples/five-plain.pbm" train/5/a.pbm
run_limited out.txt err.txt "$app/zelk-mkdb" -o mkdb.db train
ok=0
[ "$status" -eq 0 ] && grep -q '3 images read, 2 coded, 1 colour' out.txt err.txt || ok=1
verdict "1-zelk-mkdb-colour-map-in-training-folder" $ok

# ---- 2. tiny headers that ask for huge images --------------------------------
# Refused up front with newimage's message, within a second and 100 MB; a
# real 20000 x 20000 scan is still read.
printf 'P5\n0 2147483647\n255\n' > rows.pgm
printf 'P5\n100000 100000\n255\n' > square.pgm
printf 'P5\n40000 40000\n255\n\001' > one-byte.pgm
for f in rows.pgm square.pgm one-byte.pgm; do
  ok=0
  run_limited out.txt err.txt "$app/zelk" "$f"
  [ "$status" -eq 2 ] && grep -q '^Out of storage in NEWIMAGE\.$' out.txt && within 1 102400 || ok=1
  echo "  zelk $f: status $status, ${seconds} s, ${peak_kb} kB"
  run_limited out.txt err.txt "$app/zelk-eval" --db prof.db --recognize "$f"
  grep -q "too large" out.txt && within 1 102400 || ok=1
  echo "  zelk-eval $f: ${seconds} s, ${peak_kb} kB"
  verdict "2-header-${f%.pgm}-refused" $ok
done

pnmpad -white -width 20000 -height 20000 three.pbm > scan.pbm
run_limited out.txt err.txt "$app/zelk" scan.pbm
ok=0
[ "$status" -eq 3 ] && grep -q '^THE NUMBER WAS 3  (method 1) $' out.txt || ok=1
echo "  zelk 20000 x 20000: status $status, ${seconds} s, ${peak_kb} kB"
verdict "2-scan-20000-by-20000-read" $ok
rm -f scan.pbm

# ---- 7. 16-bit grey maps -----------------------------------------------------
# Two bytes a sample, most significant first: the same digit as the bit map.
pamdepth 65535 three.pbm | pnminvert > three16.pgm
ok=0
for program in zelk zorivoriruziz zirazuvedovu; do
  "$app/$program" three.pbm > bits.txt 2> /dev/null
  want=$?
  "$app/$program" three16.pgm > wide.txt 2> /dev/null
  got=$?
  [ "$want" -eq 3 ] && [ "$got" -eq "$want" ] && cmp -s bits.txt wide.txt || ok=1
  echo "  $program: $want on the bit map, $got on the 16-bit grey map"
done
"$app/zelk-eval" --db prof.db --recognize three16.pgm > out.txt 2> /dev/null
grep -q $'^three16.pgm\t3\t' out.txt || ok=1
verdict "7-grey-map-16-bit" $ok

echo "hostile cases: $held held, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]}" >&2; exit 1; }
