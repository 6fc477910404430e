#!/usr/bin/python3
"""The calibration of zelk-read's number confidences, from a part's documents.

Reads the part's images with zelk-read --json, pairs each number read with the
expected one (in order when a file gives as many numbers as expected, else by
whether the text is among the expected ones), and prints the isotonic fit of
being right on the raw confidence (the geometric mean of the number's glyph
confidences) as blocks of pooled numbers, from which the knots of
reader/src/document.cpp's calibrated() are read.  Then, on the calibrated
confidences zelk-read gives now, the share of printed numbers answered at a
given error rate above each minimum confidence.

    tools/docs/calibrate.py build/docs/tuning/manifest.tsv build/app/zelk-read [KIND,...]
"""
import json
import math
import subprocess
import sys

LINE_KINDS = "label-number,label-number-hand,multi-line,face-text,small-print,turned,skewed,underline"


def pairs_of(manifest, zelk_read, kinds):
    base = manifest.rsplit("/", 1)[0]
    rows = [line.rstrip("\n").split("\t") for line in open(manifest, encoding="utf-8")][1:]
    rows = [r for r in rows if r[2] in kinds]
    listing = "\n".join(base + "/" + r[0] for r in rows)
    out = subprocess.run([zelk_read, "--json", "-"], input=listing, capture_output=True, text=True).stdout
    pairs = []
    for r, answer in zip(rows, json.loads(out)):
        expected = [n for line in r[4].split(" | ") if line for n in line.split(" ")] if r[4] else []
        got = [n for p in answer.get("pages", []) for line in p["lines"] for n in line["numbers"]]
        hand = r[3] == "handwritten" or r[2].endswith("-hand")
        for k, n in enumerate(got):
            right = n["text"] == expected[k] if len(got) == len(expected) else n["text"] in expected
            glyphs = [g["confidence"] for g in n["glyphs"]]
            raw = math.prod(glyphs) ** (1 / len(glyphs))
            pairs.append((raw, n["confidence"], right, hand))
    return pairs


def isotonic(points):
    blocks = []  # [right, count, lowest, highest]
    for x, y in sorted(points):
        blocks.append([y, 1, x, x])
        while len(blocks) > 1 and blocks[-2][0] / blocks[-2][1] > blocks[-1][0] / blocks[-1][1]:
            b = blocks.pop()
            blocks[-1][0] += b[0]
            blocks[-1][1] += b[1]
            blocks[-1][3] = b[3]
    return blocks


def main():
    manifest, zelk_read = sys.argv[1], sys.argv[2]
    kinds = set((sys.argv[3] if len(sys.argv) > 3 else LINE_KINDS).split(","))
    pairs = pairs_of(manifest, zelk_read, kinds)
    print("raw confidence      numbers  right")
    for right, count, low, high in isotonic([(raw, 1.0 if ok else 0.0) for raw, _, ok, _ in pairs]):
        if count >= 5:
            print(f"{low:.3f} to {high:.3f}  {count:7d}  {right / count:.3f}")
    for hand in (False, True):
        chosen = [(c, ok) for _, c, ok, h in pairs if h == hand]
        print("handwritten" if hand else "printed", len(chosen), "numbers")
        for level in (0.5, 0.7, 0.8, 0.9, 0.95, 0.99):
            above = [ok for c, ok in chosen if c >= level]
            if above:
                wrong = 100 * (1 - sum(above) / len(above))
                print(f"  confidence >= {level}: {len(above)} numbers, {wrong:.2f} % of them wrong")


if __name__ == "__main__":
    main()
