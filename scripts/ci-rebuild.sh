#!/usr/bin/env bash
# Rebuilds the shipped profile database and the methods' models from what
# the repository holds (the training digits' archive, the font packages of
# scripts/install-deps.sh) into a temporary folder, and checks that each is
# byte for byte the committed file in data/ (the glyph kind model too); and the aspect table of
# scan/src/number.cpp (tools/make-width-table.sh --check).
#
# ZELK_BUILD and ZELK_JOBS as for build.sh.  ZELK_MNIST is ignored: the
# check is about the repository's own digits.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
unset ZELK_MNIST
work=$(mktemp -d)
trap 'kill $(jobs -p) 2> /dev/null || true; rm -rf "$work"' EXIT

start=$SECONDS
zelk_deps fonts
# The programs first, once; then the database, the models, the aspect table
# and the kind model at the same time, each with a log of its own, shown when it fails.
zelk_build_targets train-methods zelk-render-digits zelk-mkdb zelk-make-scans zelk-train-kinds
ZELK_DATA=$work/data "$top/tools/make-prof-db.sh" "$work/prof.db" > "$work/prof-db.log" 2>&1 &
prof_db=$!
"$top/methods/make-models.sh" "$work/models" > "$work/models.log" 2>&1 &
models=$!
"$top/tools/make-width-table.sh" --check > "$work/width-table.log" 2>&1 &
width_table=$!

# The glyph kind model, without its report on the held-out faces.
"$top/methods/make-kinds.sh" --no-check "$work/kinds.dat" > "$work/kinds.log" 2>&1 &
kinds=$!

failed=0
wait $kinds || { cat "$work/kinds.log"; echo "FAILED: methods/make-kinds.sh"; failed=1; }
wait $prof_db || { cat "$work/prof-db.log"; echo "FAILED: tools/make-prof-db.sh"; failed=1; }
wait $models || { cat "$work/models.log"; echo "FAILED: methods/make-models.sh"; failed=1; }
for pair in prof.db:prof.db deficiency.dat:models/deficiency.dat templates.dat:models/templates.dat \
  combination.txt:models/combination.txt kinds.dat:kinds.dat; do
  shipped=$top/data/${pair%%:*} made=$work/${pair#*:}
  if cmp -s "$shipped" "$made"; then
    echo "ok: data/${pair%%:*} rebuilt byte for byte ($(stat -c %s "$made") bytes)"
  else
    echo "FAILED: data/${pair%%:*} differs from the rebuilt file: $(cmp "$shipped" "$made" 2>&1 | head -1)"
    [ "${pair%%:*}" = kinds.dat ] &&
      echo "  (the kind model learns from glyphs cut by binarize_scan and find_glyphs: after changing them, run methods/make-kinds.sh)"
    failed=1
  fi
done
# The aspect table of read_line, made again from the training digits.
wait $width_table || failed=1
cat "$work/width-table.log"
echo "rebuild: $((SECONDS - start)) s"
exit $failed
