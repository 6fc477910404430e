#!/usr/bin/env bash
# Replays hostile inputs against the built programs: one section a case, each
# printing "case NAME held" or "case NAME FAILED"; fails when any failed.
#
#   ZELK_BUILD   the build whose app/ folder is checked (default build)
#
# Needs netpbm (pamdepth, pnminvert, pnmpad, pnmtojpeg, pnmtopng, pamtotiff),
# python3, GNU time and util-linux (prlimit, setpriv).
set -uo pipefail
. "$(dirname "$0")/lib.sh"
app=$(cd "$build" && pwd)/app
[ -x "$app/zelk" ] || { echo "no $app/zelk: build first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-hostile-XXXXXX")
# Small file systems mounted for the full-disk cases are unmounted on the
# way out too.
mounts=()
clean_up() {
  local m
  for m in "${mounts[@]}"; do umount "$m" 2> /dev/null; done
  rm -rf "$work"
}
trap clean_up EXIT
# small_disk VAR DIR SIZE: a tmpfs of SIZE mounted at DIR when this user may
# mount one (root), VAR set to "tmpfs"; otherwise DIR an ordinary folder and
# VAR "limit" (the case then fills it with a file size limit).
small_disk() {
  mkdir -p "$2"
  if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size="$3" tmpfs "$2" 2> /dev/null; then
    mounts+=("$2")
    printf -v "$1" tmpfs
  else
    printf -v "$1" limit
  fi
}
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
grep -q $'^three.pbm\t3\t' out.txt && grep -q $'^c.pbm\t-1\t' out.txt || ok=1
verdict "1-zelk-eval-batch-with-colour-map" $ok

# A FIFO (no writer ever comes) and a folder among the files of a batch:
# refused at once, the rest answered.
mkfifo pipe.pbm
mkdir -p folder.pbm
timeout 20 "$app/zelk-eval" --db prof.db --recognize pipe.pbm folder.pbm three.pbm > out.txt 2> err.txt
ok=0
grep -q $'^pipe.pbm\t-1\t.*unreadable' out.txt && grep -q $'^folder.pbm\t-1\t' out.txt &&
  grep -q $'^three.pbm\t3\t' out.txt || ok=1
verdict "1-zelk-eval-fifo-and-folder-in-batch" $ok

# Storage running out: an image of 20000 x 20000 (a header and one byte,
# repeated over the raster) under an address-space limit of 512 MiB.  zelk
# ends as the library says (a row that can't be had: status 1); zelk-eval
# gives the file its status and answers the next one.
printf 'P5\n20000 20000\n255\n\001' > ink.pgm
ok=0
run_limited out.txt err.txt prlimit --as=536870912 "$app/zelk" ink.pgm
[ "$status" -eq 1 ] && grep -q '^Out of storage. Newimage - row [0-9]*$' out.txt || ok=1
run_limited out.txt err.txt prlimit --as=536870912 "$app/zelk-eval" --db prof.db --recognize ink.pgm three.pbm
grep -q $'^ink.pgm\t-1\t.*\(too large\|no code\)$' out.txt && grep -q $'^three.pbm\t3\t' out.txt || ok=1
verdict "1-storage-runs-out" $ok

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
run_limited out.txt err.txt "$app/zelk-eval" --db prof.db --recognize scan.pbm
grep -q $'^scan.pbm\t3\t' out.txt || ok=1
echo "  zelk-eval 20000 x 20000: ${seconds} s, ${peak_kb} kB"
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

# ---- 3. zirazuvedovu on a full disk -----------------------------------------
# The installation folder on a small file system that is then filled: the
# old salida.txt stays whole, the reason is on standard error, the status is
# 10 (no digit), and no temporary file is left.  Root mounts a tmpfs; anyone
# else gets a file size limit instead (the same failing writes).
disk="$work/disk"
small_disk full_disk "$disk" 8m
cp "$app/zirazuvedovu" "$app/templates.dat" "$disk/"
cp "$top/samples/seven.pbm" seven.pbm
"$disk/zirazuvedovu" "$work/three.pbm" > /dev/null 2>&1
cp "$disk/salida.txt" old-salida.txt
ok=0
if [ "$full_disk" = tmpfs ]; then
  dd if=/dev/zero of="$disk/fill" bs=64k 2> /dev/null
  "$disk/zirazuvedovu" "$work/seven.pbm" > out.txt 2> err.txt
  status=$?
  rm -f "$disk/fill"
else
  # The report fits in the limit, the report after its path line doesn't.
  limit=$("$disk/zirazuvedovu" "$work/seven.pbm" 2> /dev/null | wc -c)
  cp old-salida.txt "$disk/salida.txt"
  sh -c 'trap "" XFSZ; exec prlimit --fsize="$0" "$1" "$2"' "$limit" "$disk/zirazuvedovu" "$work/seven.pbm" \
    > out.txt 2> err.txt
  status=$?
fi
[ "$status" -eq 10 ] && cmp -s old-salida.txt "$disk/salida.txt" && grep -q "the old one is kept" err.txt || ok=1
leftovers=$(find "$disk" -name '.salida.txt.*' | wc -l)
[ "$leftovers" -eq 0 ] || ok=1
echo "  full disk ($full_disk): status $status, old salida.txt kept: $(cmp -s old-salida.txt "$disk/salida.txt" && echo yes || echo no), $leftovers temporary files; $(head -c 200 err.txt | tr '\n' ' ')"
verdict "3-zirazuvedovu-full-disk-keeps-salida" $ok

ok=0
"$disk/zirazuvedovu" "$work/seven.pbm" > /dev/full 2> err.txt
status=$?
[ "$status" -eq 10 ] && grep -q "can't write standard output" err.txt && [ "$(head -n 1 "$disk/salida.txt")" = "$work/seven.pbm" ] || ok=1
echo "  standard output on /dev/full: status $status; salida.txt names $(head -n 1 "$disk/salida.txt")"
verdict "3-zirazuvedovu-output-unwritable" $ok

# Runs stopped by SIGTERM or SIGINT at random moments leave no temporary file
# and never a torn salida.txt.
ok=0
want=$("$disk/zirazuvedovu" "$work/seven.pbm" 2> /dev/null; echo x)
stopped=0
# A child stopped between fork and exec would still run the script's EXIT
# trap (and remove the work folder): no trap while the children run.
trap - EXIT
for i in $(seq 1 200); do
  "$disk/zirazuvedovu" "$work/seven.pbm" > /dev/null 2>&1 &
  pid=$!
  sleep "0.00$((RANDOM % 6))"
  kill -s "$([ $((i % 2)) -eq 0 ] && echo TERM || echo INT)" "$pid" 2> /dev/null
  wait "$pid"
  [ $? -gt 128 ] && stopped=$((stopped + 1))
  [ "$(cat "$disk/salida.txt"; echo x)" = "$work/seven.pbm"$'\n'"${want}" ] || ok=1
done
trap clean_up EXIT
leftovers=$(find "$disk" -name '.salida.txt.*' | wc -l)
[ "$leftovers" -eq 0 ] || ok=1
echo "  200 runs, $stopped stopped by a signal, $leftovers temporary files left"
verdict "3-zirazuvedovu-stopped-runs-leave-nothing" $ok
[ "$full_disk" = tmpfs ] && umount "$disk"

# ---- 8. the window and hanging children -----------------------------------
# The runner's and the main window's Qt Test cases: children that never end,
# write without end, close their output and keep running, ignore SIGTERM,
# kill themselves; the window answers meanwhile and says that it waits.
if [ -x "$build/frontend/brivane_runner_tests" ] && [ -x "$build/frontend/brivane_form1_tests" ]; then
  ok=0
  QT_QPA_PLATFORM=offscreen "$build/frontend/brivane_runner_tests" endings stopped_by_the_caller \
    > out.txt 2>&1 || ok=1
  grep -E '^Totals' out.txt | sed 's/^/  runner: /'
  QT_QPA_PLATFORM=offscreen "$build/frontend/brivane_form1_tests" hanging_children \
    a_newer_command_ends_the_running_one > out.txt 2>&1 || ok=1
  grep -E '^Totals' out.txt | sed 's/^/  window: /'
  verdict "8-window-hanging-children" $ok
else
  echo "  8: skipped (built without the window program or its tests)"
fi

# ---- 6. models copied over while the method programs run ---------------------
# For 10 s the models of a private installation are replaced over and over,
# by copying over the old file in place (as cp and careless installs do) and
# by a new file renamed over it, while both programs read the digit again
# and again: every run must answer with the digit.
inst=$work/models-install
mkdir -p "$inst/spare"
for f in zorivoriruziz zirazuvedovu deficiency.dat templates.dat; do cp "$app/$f" "$inst/$f"; done
cp "$app/deficiency.dat" "$app/templates.dat" "$inst/spare/"
cp "$top/samples/three.pbm" "$work/three.pbm"
replacer() {
  local end=$((SECONDS + 10)) i=0
  while [ $SECONDS -lt $end ]; do
    for m in deficiency.dat templates.dat; do
      if [ $((i % 2)) -eq 0 ]; then
        cp "$inst/spare/$m" "$inst/$m"
      else
        cp "$inst/spare/$m" "$inst/.$m.new" && mv -f "$inst/.$m.new" "$inst/$m"
      fi
    done
    i=$((i + 1))
    sleep 0.01
  done
  echo "$i" > "$work/replacements.txt"
}
replacer &
replacing=$!
runs=0
lost=0
while kill -0 "$replacing" 2> /dev/null; do
  for program in zorivoriruziz zirazuvedovu; do
    "$inst/$program" "$work/three.pbm" > "$work/run.txt" 2> /dev/null
    status=$?
    runs=$((runs + 1))
    if [ "$status" -ne 3 ] || ! grep -q 'THE NUMBER WAS 3' "$work/run.txt"; then
      lost=$((lost + 1))
      echo "  $program: status $status: $(grep -m 1 -E 'ERROR|THE NUMBER' "$work/run.txt")"
    fi
  done
done
wait "$replacing"
echo "  $runs runs while the models were replaced $(cat "$work/replacements.txt") times, $lost lost"
ok=0
[ "$runs" -gt 0 ] && [ "$lost" -eq 0 ] || ok=1
verdict "6-models-copied-over-while-running" $ok

# ---- 9. damaged models --------------------------------------------------------
# A model with a flipped bit, cut short or empty is refused as damaged: the
# program says so and ends with status 2, without an answer.
ok=0
for m in deficiency.dat templates.dat; do
  for damage in flip cut empty; do
    cp "$inst/spare/$m" "$inst/$m"
    size=$(stat -c %s "$inst/$m")
    case $damage in
      flip) printf '\x55' | dd of="$inst/$m" bs=1 seek=$((size / 2)) conv=notrunc status=none ;;
      cut) truncate -s $((size - 9)) "$inst/$m" ;;
      empty) : > "$inst/$m" ;;
    esac
    program=zorivoriruziz
    [ "$m" = templates.dat ] && program=zirazuvedovu
    "$inst/$program" "$work/three.pbm" > "$work/run.txt" 2> /dev/null
    status=$?
    echo "  $m $damage: status $status: $(head -n 1 "$work/run.txt")"
    [ "$status" -eq 2 ] && grep -q "is damaged" "$work/run.txt" && ! grep -q 'THE NUMBER' "$work/run.txt" || ok=1
  done
  cp "$inst/spare/$m" "$inst/$m"
done
verdict "9-damaged-models-refused" $ok

# ---- 11. the cache folder ----------------------------------------------------
# An installation folder the user can't write sends salida.txt to
# $XDG_CACHE_HOME/zelk, made with mode 0700; one that is a symbolic link, no
# folder or another user's is refused (status 10, nothing written through
# it).  Root runs the program as the user nobody.
install="$work/installed"
mkdir -p "$install"
cp "$app/zirazuvedovu" "$app/templates.dat" "$install/"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 755 "$work" "$install"
  chmod 644 "$work/seven.pbm"
else
  chmod 555 "$install"
fi
# cache_run NAME: runs the installed program with the cache base NAME.
cache_run() {
  env XDG_CACHE_HOME="$work/$1" HOME="$work/$1" "${as_user[@]}" "$install/zirazuvedovu" "$work/seven.pbm" \
    > out.txt 2> err.txt
  status=$?
}
new_cache() {
  rm -rf "$work/$1"
  mkdir -p "$work/$1"
  [ ${#as_user[@]} -eq 0 ] || chown 65534:65534 "$work/$1"
}
ok=0
new_cache fresh
cache_run fresh
[ "$status" -eq 7 ] && [ "$(stat -c %a "$work/fresh/zelk")" = 700 ] && [ -f "$work/fresh/zelk/salida.txt" ] \
  && [ ! -e "$install/salida.txt" ] || ok=1
echo "  fresh cache: status $status, mode $(stat -c %a "$work/fresh/zelk" 2> /dev/null)"
verdict "11-cache-folder-made-0700" $ok

for kind in symlink file other-user shared; do
  ok=0
  new_cache "$kind"
  mkdir -p "$work/target-$kind"
  chmod 777 "$work/target-$kind"
  case $kind in
    symlink) ln -s "$work/target-$kind" "$work/$kind/zelk"; text='is a symbolic link' ;;
    file) echo no > "$work/$kind/zelk"; chmod 666 "$work/$kind/zelk"; text='is not a folder' ;;
    other-user)
      mkdir "$work/$kind/zelk"
      chmod 777 "$work/$kind/zelk"
      text='belongs to another user'
      if [ ${#as_user[@]} -gt 0 ]; then chown 0:0 "$work/$kind/zelk"; else text=skip; fi ;;
    shared)
      mkdir "$work/$kind/zelk"
      [ ${#as_user[@]} -eq 0 ] || chown 65534:65534 "$work/$kind/zelk"
      chmod 777 "$work/$kind/zelk"
      text='may be written by other users' ;;
  esac
  if [ "$text" = skip ]; then
    echo "  $kind: skipped (only root can give a folder to another user)"
    continue
  fi
  cache_run "$kind"
  [ "$status" -eq 10 ] && grep -q "$text" err.txt && [ -z "$(ls -A "$work/target-$kind")" ] \
    && [ ! -e "$work/$kind/zelk/salida.txt" ] || ok=1
  echo "  $kind: status $status; $(head -n 1 err.txt | grep -o 'the cache folder.*')"
  verdict "11-cache-folder-$kind-refused" $ok
done
chmod 755 "$install"  # for the clean-up

# ---- 4, 5. the tools' outputs on a full disk ---------------------------------
# zelk-eval checks standard output and every picture at its end: a failed
# write is status 3, and no empty or torn picture is left.  zelk-mkdb and the
# trainer write through a temporary file made exclusively beside the target:
# on a full disk the old database stays, and a link planted at a guessable
# temporary name is never written through.  Root mounts a small tmpfs; anyone
# else gets a file size limit of 64 bytes instead.
tools_disk="$work/tools-disk"
small_disk tools_full "$tools_disk" 1m
# on_full_disk ERR PROGRAM ARGS...: runs the program with the small disk full
# (or under the size limit), its standard error in ERR (a pipe, so that the
# limit doesn't cut it), its status in $status.
on_full_disk() {
  local err=$1
  shift
  if [ "$tools_full" = tmpfs ]; then
    dd if=/dev/zero of="$tools_disk/fill" bs=64k 2> /dev/null
    "$@" 2>&1 > /dev/null | cat > "$err"
    status=${PIPESTATUS[0]}
    rm -f "$tools_disk/fill"
  else
    sh -c 'trap "" XFSZ; exec prlimit --fsize=64 "$@"' sh "$@" 2>&1 > /dev/null | cat > "$err"
    status=${PIPESTATUS[0]}
  fi
}

ok=0
for args in "--recognize three.pbm c.pbm" "--recognize --json three.pbm" "--split all train"; do
  # shellcheck disable=SC2086
  "$app/zelk-eval" --db prof.db $args > /dev/full 2> err.txt
  status=$?
  [ "$status" -eq 3 ] && grep -q "can't write the standard output" err.txt || ok=1
  echo "  zelk-eval $args > /dev/full: status $status"
done
verdict "4-zelk-eval-standard-output-full" $ok

ok=0
for picture in --png --curve; do
  on_full_disk err.txt "$app/zelk-eval" --db prof.db --split all "$picture" "$tools_disk/picture.png" train
  left=$(find "$tools_disk" -name '*picture.png*' | wc -l)
  [ "$status" -eq 3 ] && [ "$left" -eq 0 ] && grep -q "picture.png" err.txt || ok=1
  echo "  zelk-eval $picture on a full disk ($tools_full): status $status, $left files left; $(head -c 120 err.txt)"
done
verdict "4-zelk-eval-pictures-on-full-disk" $ok

ok=0
cp "$top/data/prof.db" "$tools_disk/prof.db"
on_full_disk err.txt "$app/zelk-mkdb" -q --method first -o "$tools_disk/prof.db" train
left=$(find "$tools_disk" -name '.prof.db.*' | wc -l)
[ "$status" -eq 3 ] && cmp -s "$top/data/prof.db" "$tools_disk/prof.db" && [ "$left" -eq 0 ] || ok=1
echo "  zelk-mkdb on a full disk ($tools_full): status $status, old database kept: $(cmp -s "$top/data/prof.db" "$tools_disk/prof.db" && echo yes || echo no), $left temporary files; $(head -c 120 err.txt)"
verdict "5-zelk-mkdb-full-disk-keeps-database" $ok
[ "$tools_full" = tmpfs ] && umount "$tools_disk"

ok=0
# A small set of all ten digits: the trainer's pairwise decisions need them all.
digits=$(zelk_digits)
mkdir -p models
for d in 0 1 2 3 4 5 6 7 8 9; do
  mkdir -p "tiny/$d"
  for f in $(ls "$digits/$d" | sort | head -n 3); do cp "$digits/$d/$f" "tiny/$d/$f"; done
done
echo keep > victim
for model in templates.dat deficiency.dat; do
  ln -s "$work/victim" "models/$model.tmp"
  ln -s "$work/victim" "models/.$model.tmp"
done
"$build/tools/train-methods" --handwritten tiny --no-distortions --out models > out.txt 2> err.txt
status=$?
[ "$status" -eq 0 ] && [ "$(cat victim)" = keep ] && [ -s models/templates.dat ] && [ -s models/deficiency.dat ] || ok=1
echo "  train-methods beside planted links: status $status, victim $(cat victim)"
verdict "5-trainer-temporary-files-exclusive" $ok

# ---- 10. what is no database ------------------------------------------------
# Refused when it is no regular file (status 2, within a second even for a
# pipe nobody writes to); warned with status 5 when it yields no entry.
mkfifo no-writer.db
head -c 4096 "$app/zelk" > binary.db
ok=0
for db in "$work" /dev/zero no-writer.db binary.db; do
  want=2
  [ "$db" = binary.db ] && want=5
  run_limited out.txt err.txt timeout 5 "$app/zelk-eval" --db "$db" --recognize three.pbm
  [ "$status" -eq "$want" ] && within 1 102400 || ok=1
  [ "$want" -eq 2 ] && { grep -q "no regular file" err.txt || ok=1; }
  [ "$want" -eq 5 ] && { grep -q "holds no entry" err.txt || ok=1; }
  echo "  zelk-eval --db $(basename "$db"): status $status, ${seconds} s"
done
verdict "10-zelk-eval-no-database-refused" $ok

# ---- 12. the tools' standard error -------------------------------------------
# No longer the null device: whatever a sanitizer or the toolkit writes there
# is seen.  The tool waits for its file names on standard input meanwhile.
ok=0
mkfifo names
"$app/zelk-eval" --db prof.db --recognize - < names > out.txt 2> tool-err.txt &
pid=$!
exec 7> names
sleep 0.5
err_of_tool=$(readlink "/proc/$pid/fd/2")
echo "$work/three.pbm" >&7
exec 7>&-
wait "$pid"
status=$?
[ "$status" -eq 0 ] && [ "$err_of_tool" = "$work/tool-err.txt" ] && grep -q $'three.pbm\t3\t' out.txt || ok=1
for tool in zelk-mkdb zelk-render-digits; do
  "$app/$tool" --bogus > /dev/null 2> tool-err.txt
  grep -q "unknown" tool-err.txt || ok=1
done
echo "  zelk-eval's standard error: $err_of_tool"
verdict "12-tools-standard-error-kept" $ok

# ---- 6. the installation repeated while the recognizers run ----------------
# An installation of its own, installed again and again for 10 s while four
# loops run the three recognizers on the sample in a folder without a
# database (so zelk reads the installed one): `cmake --install` replaces the
# database and the models by renaming new copies over them, so no run may
# fail or die, zelk's included (it reads prof.db as a text file).
inst=$work/install-loop
mkdir -p "$work/loop"
cmake --install "$build" --prefix "$inst" > /dev/null 2>&1
end=$((SECONDS + 10))
( installs=0
  while [ $SECONDS -lt $end ]; do
    cmake --install "$build" --prefix "$inst" > /dev/null 2>&1 || { echo "install failed" > "$work/loop/installer"; exit 1; }
    installs=$((installs + 1))
  done
  echo "$installs" > "$work/loop/installs" ) &
installer=$!
for runner in 1 2 3 4; do
  ( mkdir -p "$work/loop/$runner" && cd "$work/loop/$runner" || exit 1
    runs=0 lost=0
    while [ $SECONDS -lt $end ]; do
      for program in zelk zorivoriruziz zirazuvedovu; do
        "$inst/lib/zelk/$program" "$top/samples/three.pbm" > /dev/null 2>&1
        status=$?
        runs=$((runs + 1))
        [ "$status" -eq 3 ] || { lost=$((lost + 1)); echo "$program: status $status" >> ../lost.txt; }
      done
    done
    echo "$runs $lost" > ../runner-$runner ) &
done
wait
runs=0 lost=0
for runner in 1 2 3 4; do
  read -r r l < "$work/loop/runner-$runner"
  runs=$((runs + r)) lost=$((lost + l))
done
ok=0
[ "$lost" -eq 0 ] && [ "$runs" -gt 0 ] && [ ! -e "$work/loop/installer" ] || ok=1
echo "  $(cat "$work/loop/installs" 2> /dev/null || echo 0) installs, $runs runs, $lost lost$( [ -f "$work/loop/lost.txt" ] && echo ": $(sort "$work/loop/lost.txt" | uniq -c | tr '\n' ' ')")"
verdict "6-install-repeated-during-runs" $ok

# The image decoders' libraries are opened only when a file of their format
# comes: with libpng hidden (a private mount namespace, /dev/null bound over
# it), a PNG file is refused with the reason, and a bit map and a JPEG file
# are still answered.
libpng=$(readlink -f "$(ldconfig -p | awk '$1 == "libpng16.so.16" { print $NF; exit }')")
if [ "$(id -u)" -eq 0 ] && [ -f "$libpng" ] && command -v unshare > /dev/null; then
  pnmtopng "$top/samples/seven.pbm" > seven.png 2> /dev/null
  pnmtojpeg "$top/samples/seven.pbm" > seven.jpg 2> /dev/null
  unshare -m sh -c 'mount --bind /dev/null "$1" && shift &&
    "$@" seven.png > png.out 2> png.err; echo $? > png.status
    "$@" seven.jpg > jpg.out 2> /dev/null; echo $? > jpg.status
    "$@" "'"$top"'/samples/seven.pbm" > pbm.out 2> /dev/null; echo $? > pbm.status' sh "$libpng" "$app/zirazuvedovu"
  ok=0
  [ "$(cat png.status)" -eq 2 ] && grep -q "seven.png: PNG files need libpng (libpng16.so.16), which can't be loaded" png.err &&
    [ "$(cat jpg.status)" -eq 7 ] && [ "$(cat pbm.status)" -eq 7 ] || ok=1
  echo "  libpng hidden: PNG status $(cat png.status) ($(head -1 png.err)), JPEG status $(cat jpg.status), bit map status $(cat pbm.status)"
  verdict "decoder-library-missing" $ok
else
  echo "case decoder-library-missing skipped (needs root and unshare for a private mount namespace)"
fi

# ---- 13. the readers' files ---------------------------------------------------
# Files made here (none is committed): large scans of three.pbm padded to
# 7000 x 7000 (PNG, JPEG, uncompressed and LZW TIFF), a progressive JPEG with
# one scan repeated 10,000 times, a 1 x 1 PNG whose image data inflates to
# 5 GiB of zeros, JPEGs cut or zeroed inside, a BMP with a colour index past
# its palette, a PNG 40000 pixels wide.
pnmpad -white -width 7000 -height 7000 three.pbm | pamdepth 255 > page.pgm 2> /dev/null
pnmtojpeg page.pgm > page.jpg
pnmtojpeg --progressive page.pgm > progressive.jpg
pnmtopng -compression 1 page.pgm > page.png
pamtotiff -lzw page.pgm > page.tif 2> /dev/null
pamtotiff page.pgm > big.tif 2> /dev/null
pnmtojpeg three.pbm > three.jpg
rm -f page.pgm
python3 - <<'PY'
import struct, zlib

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

def png(width, height, idat):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")

# A zlib stream of n zeros: one 64 MiB block, flushed so that its bytes
# stand for every later one, repeated; the sum of zeros is (n mod 65521) << 16 | 1.
block = 64 << 20
c = zlib.compressobj(9)
head = c.compress(bytes(block)) + c.flush(zlib.Z_FULL_FLUSH)
again = c.compress(bytes(block)) + c.flush(zlib.Z_FULL_FLUSH)
tail = c.flush()[:-4]
count = 5 * (1 << 30) // block
total = count * block
stream = head + again * (count - 1) + tail + struct.pack(">I", (total % 65521) << 16 | 1)
open("bomb.png", "wb").write(png(1, 1, stream))
open("wide.png", "wb").write(png(40000, 46, zlib.compress(b"")))

# One scan of a progressive JPEG repeated until the file holds 10,000.
b = open("progressive.jpg", "rb").read()
at, scans = 2, []
while b[at + 1] != 0xD9:
    length = struct.unpack(">H", b[at + 2:at + 4])[0]
    end = at + 2 + length
    if b[at + 1] == 0xDA:  # scan data runs to the next marker
        while not (b[end] == 0xFF and b[end + 1] not in (0, *range(0xD0, 0xD8))):
            end += 1
        scans.append((at, end))
    at = end
first, last = scans[-1]
open("scans.jpg", "wb").write(b[:last] + b[first:last] * (10000 - len(scans)) + b"\xff\xd9")

j = open("three.jpg", "rb").read()
open("cut.jpg", "wb").write(j[: len(j) * 4 // 10] + b"\xff\xd9")
middle = len(j) // 2
open("zeroed.jpg", "wb").write(j[:middle] + bytes(200) + j[middle + 200:])

# 8-bit indices, a palette of two grey levels, and the index 7.
pixels = bytes([0, 1, 7, 1])
offset = 14 + 40 + 8
bmp = b"BM" + struct.pack("<IHHI", offset + 4, 0, 0, offset)
bmp += struct.pack("<IiiHHIIiiII", 40, 4, 1, 1, 8, 0, 4, 2835, 2835, 2, 0)
bmp += b"\0\0\0\0" + b"\xff\xff\xff\0" + pixels
open("past-palette.bmp", "wb").write(bmp)
PY

# Files cut while the reader reads them, and swapped for a FIFO: the file is
# read once, from the descriptor opened first, and decoded from those bytes.
ok=0
line=""
for program in zelk-read zirazuvedovu; do
  for run in 1 2 3; do
    cp big.tif cut.tif
    "$app/$program" cut.tif > out.txt 2> err.txt &
    pid=$!
    sleep 0.08
    truncate -s 100000 cut.tif
    wait "$pid"
    status=$?
    [ "$status" -lt 128 ] || ok=1
    line+=" $program $status"
  done
done
echo "  7000 x 7000 TIFF cut to 100 KB 80 ms into the run: statuses$line"
verdict "13-tiff-cut-while-read" $ok

ok=0
cp big.tif swapped.tif
timeout 30 "$app/zelk-read" swapped.tif > out.txt 2> err.txt &
pid=$!
sleep 0.08
mv swapped.tif gone.tif && mkfifo swapped.tif
wait "$pid"
status=$?
[ "$status" -ne 124 ] && [ "$status" -lt 128 ] || ok=1
echo "  swapped for a FIFO 80 ms into the run: status $status"
verdict "13-tiff-swapped-for-fifo" $ok

# Storage that runs out: each of the three large scans under an address-space
# limit of 160 MiB gets its "no storage" line; the next file is answered.
ok=0
for f in page.png page.jpg page.tif; do
  run_limited out.txt err.txt prlimit --as=$((160 << 20)) "$app/zelk-read" --threads 1 "$f" three.pbm
  [ "$status" -eq 2 ] && grep -q $'^'"$f"$'\t.*error: no storage for the image$' out.txt &&
    grep -q $'^three.pbm\t.*\t3\t.*ok$' out.txt || ok=1
  echo "  $f under 160 MiB: status $status, $(grep -o 'error: .*' out.txt | head -n 1)"
done
verdict "13-reader-storage-runs-out" $ok

# Sixteen of the large JPEG files on fifteen threads: with a budget that holds
# one, the peak is one file's; and under an address-space limit where one file
# fits beside fifteen threads, all sixteen fit (glibc's arenas, 64 MiB of
# address space each, limited to two).
ok=0
for i in $(seq 1 16); do cp page.jpg "many-$i.jpg"; done
run_limited out.txt err.txt "$app/zelk-read" --threads 15 page.jpg
one_kb=$peak_kb
run_limited out.txt err.txt env ZELK_MEMORY_BUDGET=600 "$app/zelk-read" --threads 15 many-*.jpg
answered=$(grep -c $'\t3\t.*ok$' out.txt)
[ "$status" -eq 0 ] && [ "$answered" -eq 16 ] && [ "$peak_kb" -le $((one_kb * 3 / 2)) ] || ok=1
echo "  one file ${one_kb} kB; sixteen on 15 threads with a budget of 600 MiB: ${peak_kb} kB, ${seconds} s, $answered answered"
run_limited out.txt err.txt env MALLOC_ARENA_MAX=2 prlimit --as=$((1 << 30)) "$app/zelk-read" --threads 15 many-*.jpg
answered=$(grep -c $'\t3\t.*ok$' out.txt)
[ "$status" -eq 0 ] && [ "$answered" -eq 16 ] || ok=1
echo "  sixteen on 15 threads under 1 GiB of address space: status $status, $answered answered, ${peak_kb} kB"
rm -f many-*.jpg
verdict "13-reader-memory-budget" $ok

# Bounded work: the repeated scans and the inflating image data stop early.
ok=0
run_limited out.txt err.txt timeout 30 "$app/zelk-read" scans.jpg
[ "$status" -eq 2 ] && grep -q "too costly to decode (more than 200 scans)" err.txt && within 20 1048576 || ok=1
echo "  $(stat -c %s scans.jpg)-byte JPEG of 10,000 scans: status $status, ${seconds} s; $(cat err.txt)"
run_limited out.txt err.txt timeout 30 "$app/zelk-read" bomb.png
[ "$status" -eq 2 ] && grep -q "more image data than the image can hold" err.txt && within 2 204800 || ok=1
echo "  $(stat -c %s bomb.png)-byte 1 x 1 PNG of 5 GiB of image data: status $status, ${seconds} s, ${peak_kb} kB"
verdict "13-reader-bounded-work" $ok

# Damage the libraries step over, and sizes: each is the file's error line.
ok=0
for case in "cut.jpg:damaged JPEG data (Corrupt JPEG data" "zeroed.jpg:damaged JPEG data (Corrupt JPEG data" \
  "past-palette.bmp:damaged BMP data (a colour index past the palette of 2)" "wide.png:image too large (40000 x 46 pixels"; do
  f=${case%%:*} text=${case#*:}
  run_limited out.txt err.txt "$app/zelk-read" "$f"
  [ "$status" -eq 2 ] && grep -qF "$text" err.txt || ok=1
  echo "  $f: status $status; $(cat err.txt)"
done
verdict "13-reader-damage-and-size" $ok

# The database as a FIFO: named with --db, or prof.db in the working folder
# with the methods that read it; refused at once (status 3).
ok=0
mkdir -p fifo-folder
mkfifo fifo-folder/prof.db
for args in "--method profiles" "--method combined" "--db $work/fifo-folder/prof.db --method profiles"; do
  # shellcheck disable=SC2086 # the options are words
  (cd fifo-folder && run_limited ../out.txt ../err.txt timeout 5 "$app/zelk-read" $args "$work/three.pbm"
   echo "$status $seconds" > ../fifo-status.txt)
  read -r status seconds < fifo-status.txt
  [ "$status" -eq 3 ] && grep -q "prof.db' (no regular file, or unreadable)" err.txt && within 1 1048576 || ok=1
  echo "  zelk-read $args: status $status, ${seconds} s"
done
verdict "13-reader-database-fifo-refused" $ok

# The tools' outputs: a link planted at the output path is replaced, never
# followed; a FIFO there is refused at once; a closed standard output is a
# failure of its own (status 3).
ok=0
echo keep > victim
ln -sf "$work/victim" planted.db
ln -sf "$work/victim" planted.png
ln -sf "$work/victim" planted-curve.png
mkfifo out.fifo
mkdir -p evalset/3 evalset/5
cp three.pbm evalset/3/a.pbm
cp "$top/samples/five-plain.pbm" evalset/5/a.pbm
run_limited out.txt err.txt "$app/zelk-mkdb" -o planted.db evalset
[ "$status" -eq 0 ] && [ ! -L planted.db ] && [ -s planted.db ] || ok=1
run_limited out.txt err.txt "$app/zelk-eval" --db prof.db --split all --png planted.png --curve planted-curve.png evalset
[ "$status" -eq 0 ] && [ ! -L planted.png ] && [ ! -L planted-curve.png ] || ok=1
[ "$(cat victim)" = keep ] || ok=1
echo "  planted links: zelk-mkdb and zelk-eval status $status, victim $(cat victim)"
run_limited out.txt err.txt timeout 5 "$app/zelk-mkdb" -o out.fifo evalset
[ "$status" -eq 3 ] && grep -q "can't write out.fifo: not a regular file" err.txt || ok=1
echo "  zelk-mkdb -o FIFO: status $status"
for option in --png --curve; do
  run_limited out.txt err.txt timeout 5 "$app/zelk-eval" --db prof.db --split all "$option" out.fifo evalset
  [ "$status" -eq 3 ] && grep -q "not a regular file" err.txt || ok=1
  echo "  zelk-eval $option FIFO: status $status"
done
"$app/zelk-mkdb" -o closed.db evalset >&- 2> err.txt
status=$?
[ "$status" -eq 3 ] && grep -q "can't write the report" err.txt || ok=1
"$app/zelk-eval" --db prof.db --recognize three.pbm >&- 2> err.txt
status2=$?
[ "$status2" -eq 3 ] && grep -q "can't write the standard output" err.txt || ok=1
echo "  closed standard output: zelk-mkdb status $status, zelk-eval status $status2"
verdict "13-tools-outputs-links-fifos-closed" $ok

# zelk-read's own output: a full device, a closed standard output and a
# full disk mid-batch each end with status 5 and the reason, never 0.
ok=0
for to in "> /dev/full" ">&-"; do
  sh -c "'$app/zelk-read' three.pbm $to" 2> err.txt
  status=$?
  [ "$status" -eq 5 ] && grep -q "zelk-read: can't write the output" err.txt || ok=1
  echo "  zelk-read $to: status $status"
done
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p small-disk
  mount -t tmpfs -o size=64k tmpfs small-disk
  for i in $(seq 500); do echo three.pbm; done > many.txt
  "$app/zelk-read" --json --threads 4 - < many.txt > small-disk/out.json 2> err.txt
  status=$?
  [ "$status" -eq 5 ] && grep -q "No space left on device" err.txt || ok=1
  echo "  zelk-read of 500 files onto a full disk: status $status"
  umount small-disk
fi
verdict "13-reader-output-fails" $ok

# The window opening a FIFO, a folder or /dev/zero: the unreadable-file
# sentence at once (the Qt Test case, with a time limit).
form1_tests=$build/frontend/brivane_form1_tests
if [ -x "$form1_tests" ]; then
  ok=0
  QT_QPA_PLATFORM=offscreen timeout 60 "$form1_tests" open_unreadable_image_file > out.txt 2>&1 || ok=1
  echo "  $(grep -c '^PASS' out.txt) Qt Test functions passed"
  verdict "13-window-opens-special-files" $ok
else
  echo "case 13-window-opens-special-files skipped (no window program in this build)"
fi

echo "hostile cases: $held held, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ] || { echo "failed: ${failed[*]}" >&2; exit 1; }
