#!/usr/bin/python3
"""Scores zelk-read and tesseract on the images of a manifest of make_docs.py.

  score_docs.py MANIFEST --zelk-read PROGRAM [--tesseract PROGRAM] [options]

Each image is read by one process of each program, --jobs at a time.
zelk-read's printed lines are its answer; tesseract's text gives its answer
by the same number rule that made the expected output.  An image is right
when its answer has exactly the expected lines (blanks between numbers
counted as one).  Prints exact-match, per-number recall and files a second
per kind, and writes every answer (results.tsv) and the wrong ones
(failures.tsv) into --out.
"""
import argparse
import collections
import concurrent.futures
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kinds  # noqa: E402
import number_rule  # noqa: E402
from make_docs import LINE_JOIN, read_manifest  # noqa: E402

TIMEOUT = 120  # seconds for one image

# The aims of the issues on each kind, as printed beside the figures.
AIMS = {
    "label-number": "98 %", "label-number-hand": "90 %", "text-only": "99.5 % no digit",
    "multi-line": "95 %", "page": "90 % page-exact", "turned": "97 %", "skewed": "97 %",
    "boxes": "98 %", "boxes-hand": "90 %", "comb": "98 %", "comb-hand": "90 %",
    "seven-segment": "98 %", "dot-matrix": "98 %", "face-display": "face-text - 5",
    "small-print": "> tesseract",
}


def zelk_answer(stdout):
    """zelk-read's lines, blanks normalised, empty lines dropped."""
    return [" ".join(ln.split()) for ln in stdout.splitlines() if ln.strip()]


def tesseract_answer(stdout):
    return number_rule.output_of_text(stdout)


class Reader:
    def __init__(self, name, command, answer, env=None):
        self.name = name
        self.command = command  # path, kind -> argv
        self.answer = answer
        self.env = env

    def read(self, path, kind):
        start = time.perf_counter()
        try:
            p = subprocess.run(self.command(path, kind), capture_output=True, timeout=TIMEOUT, env=self.env,
                               stdin=subprocess.DEVNULL)
            out = p.stdout.decode("utf-8", "replace")
            status = p.returncode
        except subprocess.TimeoutExpired:
            out, status = "", "timeout"
        return self.answer(out), status, time.perf_counter() - start


def zelk_reader(program, options=()):
    """zelk-read with OPTIONS before the file."""
    return Reader("zelk-read", lambda path, kind: [program, *options, path], zelk_answer)


def psm_of(kind, modes=None):
    """tesseract's page segmentation mode for KIND: MODES (kind -> mode) or the kind's own."""
    return (modes or {}).get(kind, kinds.KINDS[kind][1])


def tesseract_reader(program, modes=None):
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    return Reader("tesseract", lambda path, kind: [program, path, "stdout", "--psm", str(psm_of(kind, modes))],
                  tesseract_answer, env)


def recall(expected, got):
    """Expected numbers found in the answer (each found once), and their count."""
    want = collections.Counter(n for ln in expected for n in ln.split())
    have = collections.Counter(n for ln in got for n in ln.split())
    return sum(min(c, have[n]) for n, c in want.items()), sum(want.values())


def score(rows, base, readers, jobs):
    """Reads every row with every reader; returns {reader: {kind: stats}} and the answers."""
    by_kind = collections.OrderedDict()
    for r in rows:
        by_kind.setdefault(r["kind"], []).append(r)
    stats = {rd.name: collections.OrderedDict() for rd in readers}
    answers = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for rd in readers:
            for kind, krows in by_kind.items():
                start = time.perf_counter()
                futures = [pool.submit(rd.read, os.path.join(base, r["path"]), kind) for r in krows]
                results = [f.result() for f in futures]
                wall = time.perf_counter() - start
                s = {"images": len(krows), "exact": 0, "found": 0, "numbers": 0, "wall": wall}
                for r, (got, status, secs) in zip(krows, results):
                    ok = got == r["expected"]
                    f, n = recall(r["expected"], got)
                    s["exact"] += ok
                    s["found"] += f
                    s["numbers"] += n
                    answers.append((rd.name, r, got, status, secs, ok))
                stats[rd.name][kind] = s
    return stats, answers


def pct(a, b):
    return f"{100.0 * a / b:.1f} %" if b else "-"


def table(stats, out=None, modes=None):
    out = out or sys.stdout
    names = list(stats)
    kinds_seen = list(next(iter(stats.values())))
    head = ["kind", "images", "aim"]
    for n in names:
        head += [f"{n} exact", f"{n} numbers"]
    head += [f"{n} files/s" for n in names]
    if "tesseract" in names:
        head.append("tesseract --psm")
    print("| " + " | ".join(head) + " |", file=out)
    print("|" + "---|" * len(head), file=out)
    totals = {n: collections.Counter() for n in names}
    for k in kinds_seen:
        first = stats[names[0]][k]
        row = [k, str(first["images"]), AIMS.get(k, "")]
        for n in names:
            s = stats[n][k]
            row += [pct(s["exact"], s["images"]), pct(s["found"], s["numbers"])]
            totals[n].update({key: s[key] for key in ("images", "exact", "found", "numbers", "wall")})
        row += [f"{stats[n][k]['images'] / stats[n][k]['wall']:.0f}" for n in names]
        if "tesseract" in names:
            row.append(str(psm_of(k, modes)))
        print("| " + " | ".join(row) + " |", file=out)
    t0 = totals[names[0]]
    row = ["all", str(t0["images"]), ""]
    for n in names:
        t = totals[n]
        row += [pct(t["exact"], t["images"]), pct(t["found"], t["numbers"])]
    row += [f"{totals[n]['images'] / totals[n]['wall']:.0f}" for n in names]
    if "tesseract" in names:
        row.append("")
    print("| " + " | ".join(row) + " |", file=out)


def has_tag(look, tag):
    """Whether the look column names TAG, alone or with a number after it (jpeg85)."""
    for entry in look.split(","):
        if entry == tag or (entry.startswith(tag) and entry[len(tag):].lstrip("+-").replace(".", "").isdigit()):
            return True
    return False


def tag_table(answers, tags, names, out=None):
    """Exact-match of each kind split by the tags of its looks, for the kinds
    where a tag marks some images but not all."""
    out = out or sys.stdout
    cells = collections.OrderedDict()
    for name, r, got, status, secs, ok in answers:
        for tag in tags:
            key = (r["kind"], tag, has_tag(r.get("look", ""), tag))
            cells.setdefault(key, collections.Counter())
            cells[key][name, "n"] += 1
            cells[key][name, "ok"] += ok
    rows = []
    for (kind, tag, on), c in cells.items():
        if not on or (kind, tag, False) not in cells:
            continue
        for flag in (True, False):
            cc = cells[(kind, tag, flag)]
            rows.append([kind, ("" if flag else "no ") + tag, str(cc[names[0], "n"])] +
                        [pct(cc[n, "ok"], cc[n, "n"]) for n in names])
    if not rows:
        return
    head = ["kind", "images with", "images"] + [f"{n} exact" for n in names]
    print("| " + " | ".join(head) + " |", file=out)
    print("|" + "---|" * len(head), file=out)
    for row in rows:
        print("| " + " | ".join(row) + " |", file=out)


def write_answers(answers, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    cols = ["reader", "path", "kind", "face", "right", "expected", "got", "status", "seconds", "look"]
    with open(os.path.join(out_dir, "results.tsv"), "w", encoding="utf-8") as res, \
            open(os.path.join(out_dir, "failures.tsv"), "w", encoding="utf-8") as fail:
        for f in (res, fail):
            f.write("\t".join(cols) + "\n")
        for name, r, got, status, secs, ok in answers:
            line = "\t".join([name, r["path"], r["kind"], r["face"], "1" if ok else "0",
                              LINE_JOIN.join(r["expected"]), LINE_JOIN.join(got).replace("\t", " "),
                              str(status), f"{secs:.4f}", r.get("look", "")]) + "\n"
            res.write(line)
            if not ok:
                fail.write(line)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("manifest")
    ap.add_argument("--zelk-read", help="the zelk-read program")
    ap.add_argument("--tesseract", help="the tesseract program (left out when not given)")
    ap.add_argument("--zelk-option", action="append", default=[], metavar="OPTION",
                    help="an option given to zelk-read before the file (repeatable), e.g. --zelk-option=--digits")
    ap.add_argument("--psm", action="append", default=[], metavar="KIND=N",
                    help="tesseract's page segmentation mode for a kind instead of its own (repeatable)")
    ap.add_argument("--kinds", help="comma-separated kinds to score (default: all of the manifest)")
    ap.add_argument("--limit", type=int, default=0, help="score only the first N images of each kind")
    ap.add_argument("--jobs", type=int, default=8, help="processes at once (default 8)")
    ap.add_argument("--out", help="folder for results.tsv and failures.tsv (default: beside the manifest)")
    ap.add_argument("--by", help="comma-separated tags of the look column (frame, led, jpeg, ...): "
                    "exact-match of each kind with and without each")
    a = ap.parse_args(argv)
    modes = {}
    for m in a.psm:
        kind, _, n = m.partition("=")
        if kind not in kinds.KINDS or not n.isdigit():
            ap.error(f"--psm {m}: KIND=N with a kind of " + ",".join(kinds.KINDS))
        modes[kind] = int(n)
    readers = []
    if a.zelk_read:
        readers.append(zelk_reader(os.path.abspath(a.zelk_read), a.zelk_option))
    if a.tesseract:
        readers.append(tesseract_reader(a.tesseract, modes))
    if not readers:
        ap.error("give --zelk-read, --tesseract or both")
    for prog in (a.zelk_read, a.tesseract):
        if prog and not shutil.which(prog):
            ap.error(f"{prog}: no such program")
    try:
        rows = read_manifest(a.manifest)
    except OSError as e:
        ap.error(f"{a.manifest}: {e.strerror}")
    if a.kinds:
        wanted = a.kinds.split(",")
        rows = [r for r in rows if r["kind"] in wanted]
    if a.limit:
        seen = collections.Counter()
        kept = []
        for r in rows:
            seen[r["kind"]] += 1
            if seen[r["kind"]] <= a.limit:
                kept.append(r)
        rows = kept
    if not rows:
        ap.error("no image to score")
    stats, answers = score(rows, os.path.dirname(os.path.abspath(a.manifest)), readers, max(1, a.jobs))
    part = rows[0]["part"]
    out = a.out or os.path.join(os.path.dirname(os.path.abspath(a.manifest)), "scores")
    write_answers(answers, out)  # first, so that the answers are kept whatever becomes of standard output
    print(f"{len(rows)} images of the {part} part, {a.jobs} processes at once\n")
    table(stats, modes=modes)
    if a.by:
        print()
        tag_table(answers, a.by.split(","), [rd.name for rd in readers])
    print(f"\nanswers: {os.path.join(out, 'results.tsv')}, the wrong ones: {os.path.join(out, 'failures.tsv')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
