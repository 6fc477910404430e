#!/usr/bin/python3
"""Makes the document images of one part and their manifest, the same bytes on
every run.

  make_docs.py --part validation|tuning --out DIR [options]

DIR/<kind>/<NNNN>.png|.jpg and DIR/manifest.tsv, one row per image: path
(relative to DIR), part, kind, face ("handwritten" for handwritten numbers,
"seven-segment" and "dot-matrix" for drawn displays), the expected output
(its lines joined by " | ", empty for none) and how the image was drawn.
"""
import argparse
import hashlib
import multiprocessing
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import draw  # noqa: E402
import kinds  # noqa: E402
import number_rule  # noqa: E402
import sources  # noqa: E402

COLUMNS = ["path", "part", "kind", "face", "expected", "look"]
LINE_JOIN = " | "
DEFAULT_COUNT = 200
DEFAULT_PAGES = 60
BIG = ("page", "photo")  # the slow kinds

_ctx = None


def seed_of(seed, part, kind, index):
    """The random seed of one image: its own, so an image does not depend on
    which others are made or in which order."""
    h = hashlib.sha256(f"{seed}:{part}:{kind}:{index}".encode()).digest()
    return int.from_bytes(h[:8], "little")


def _init(part, digits):
    global _ctx
    _ctx = kinds.Context(part, digits)


def make_one(task):
    """Draws image INDEX of KIND; writes it and returns its manifest row."""
    out, seed, kind, index = task
    import numpy as np

    rng = np.random.default_rng(seed_of(seed, _ctx.part, kind, index))
    sample = kinds.KINDS[kind][0](_ctx, rng)
    data, ext = draw.encode(sample.image, sample.look)
    rel = f"{kind}/{index:04d}{ext}"
    with open(os.path.join(out, rel), "wb") as f:
        f.write(data)
    expected = LINE_JOIN.join(number_rule.output_lines(sample.lines))
    look = ",".join([sample.look.describe()] + sample.notes)
    return kind, index, [rel, _ctx.part, kind, sample.face, expected, look]


def tsv_field(s):
    return s.replace("\t", " ").replace("\n", " ")


def make(part, out, digits, counts, seed=1, jobs=8, log=sys.stderr):
    """Makes COUNTS[kind] images of each kind into OUT; returns the rows."""
    os.makedirs(out, exist_ok=True)
    for kind in counts:
        shutil.rmtree(os.path.join(out, kind), ignore_errors=True)
        os.makedirs(os.path.join(out, kind))
    # the slow pages first, so that they do not finish last
    tasks = [(out, seed, k, i) for k in sorted(counts, key=lambda k: k not in BIG) for i in range(counts[k])]
    rows = {}
    start = time.time()
    with multiprocessing.get_context("fork").Pool(jobs, _init, (part, digits)) as pool:
        for kind, index, row in pool.imap_unordered(make_one, tasks, chunksize=1):
            rows[(kind, index)] = row
    order = list(kinds.KINDS)
    ordered = [rows[k] for k in sorted(rows, key=lambda k: (order.index(k[0]), k[1]))]
    tmp = os.path.join(out, "manifest.tsv.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\t".join(COLUMNS) + "\n")
        for row in ordered:
            f.write("\t".join(tsv_field(c) for c in row) + "\n")
    os.replace(tmp, os.path.join(out, "manifest.tsv"))
    if log:
        print(f"{len(ordered)} images of the {part} part in {out} ({time.time() - start:.0f} s)", file=log)
    return ordered


def read_manifest(path):
    """The rows of a manifest as dicts; 'expected' as a list of lines."""
    rows = []
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        if header[:len(COLUMNS)] != COLUMNS:
            raise SystemExit(f"{path}: not a manifest of make_docs.py")
        for ln in f:
            cells = ln.rstrip("\n").split("\t")
            row = dict(zip(header, cells))
            row["expected"] = row["expected"].split(LINE_JOIN) if row["expected"] else []
            rows.append(row)
    return rows


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--part", required=True, choices=sources.PARTS,
                    help="validation: held-out faces and validation digits; tuning: training ones")
    ap.add_argument("--out", required=True, help="folder of the images and manifest.tsv")
    ap.add_argument("--digits", help="handwritten digits (folders 0 to 9; default: the build's)")
    ap.add_argument("--count", type=int, default=DEFAULT_COUNT, help="images of each kind but pages")
    ap.add_argument("--pages", type=int, default=DEFAULT_PAGES, help="A4 pages (and half as many photos)")
    ap.add_argument("--kinds", help="comma-separated kinds (default all): " + ",".join(kinds.KINDS))
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    a = ap.parse_args(argv)
    chosen = a.kinds.split(",") if a.kinds else list(kinds.KINDS)
    unknown = [k for k in chosen if k not in kinds.KINDS]
    if unknown:
        ap.error("unknown kind " + ", ".join(unknown))
    counts = {k: a.count for k in chosen}
    counts.update({k: n for k, n in (("page", a.pages), ("photo", a.pages // 2)) if k in counts})
    counts = {k: n for k, n in counts.items() if n > 0}
    make(a.part, a.out, a.digits or sources.find_digits(), counts, a.seed, max(1, a.jobs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
