"""What the documents are made from: font faces and handwritten digits.

The validation part draws only on the held-out faces and the validation
digits (every fifth digit of each class, by sorted file name); the tuning
part only on the training faces and the other digits.
"""
import functools
import os

import numpy as np
from PIL import Image, ImageFont

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FONT_ROOT = "/usr/share/fonts"
PARTS = ("validation", "tuning")

# Faces of each part: the plain text faces, and faces drawn like displays or
# machine print (square, wide, monospaced, stencil, OCR designs).
FACE_LISTS = {
    "validation": (os.path.join(REPO, "methods", "faces-heldout.txt"),),
    "tuning": (os.path.join(REPO, "tools", "faces.txt"), os.path.join(REPO, "methods", "faces-train.txt")),
}
DISPLAY_FACE_LISTS = {
    "validation": os.path.join(REPO, "methods", "faces-heldout.txt"),
    "tuning": os.path.join(REPO, "methods", "faces-train.txt"),
}
# Substrings of the display-like face files of each part.
DISPLAY_FACES = {
    "validation": ("ocr-b/", "anonymous-pro/", "JetBrainsMono-", "OxygenMono-"),
    "tuning": ("ocr-a/", "allerta_stencil", "millimetre/", "LeagueMono-Wide", "routed-gothic-wide",
               "beteckna/", "Monoid-", "hermit/", "agave/"),
}


def read_face_list(path):
    with open(path, encoding="utf-8") as f:
        return [ln.strip() for ln in f if ln.strip() and not ln.startswith("#")]


def family_of(face):
    """A face's family: the folder of its file (whole families are kept apart)."""
    return os.path.dirname(face)


class Faces:
    """The faces of one part, grouped by family so that a family of many
    faces is not drawn more often than one of few."""

    def __init__(self, faces, needed):
        usable = [f for f in faces if os.path.exists(os.path.join(FONT_ROOT, f)) and needed <= face_chars(f)]
        if not usable:
            raise SystemExit("no font face of the list is installed (scripts/install-deps.sh installs them)")
        self.families = {}
        for f in usable:
            self.families.setdefault(family_of(f), []).append(f)
        self.names = sorted(self.families)

    def pick(self, rng):
        fam = self.families[self.names[rng.integers(len(self.names))]]
        return fam[rng.integers(len(fam))]

    def all(self):
        return [f for n in self.names for f in self.families[n]]


# What every text face must draw: the labels and numbers.
NEEDED = frozenset("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,:/-%#")


def part_faces(part):
    """Every face of PART's lists, once each, in the order listed."""
    seen = {}
    for path in FACE_LISTS[part]:
        for f in read_face_list(path):
            seen.setdefault(f, None)
    return list(seen)


def text_faces(part):
    display = DISPLAY_FACES[part]
    return Faces([f for f in part_faces(part) if not any(d in f for d in display)], NEEDED)


def display_faces(part):
    faces = read_face_list(DISPLAY_FACE_LISTS[part])
    return Faces([f for f in faces if any(d in f for d in DISPLAY_FACES[part])], frozenset("0123456789.,:/-"))


@functools.lru_cache(maxsize=None)
def face_chars(face):
    """The characters a face draws."""
    import logging

    from fontTools.ttLib import TTFont

    logging.getLogger("fontTools").setLevel(logging.ERROR)  # notes on odd tables of some faces
    with TTFont(os.path.join(FONT_ROOT, face), lazy=True, fontNumber=0) as t:
        cmap = t.getBestCmap() or {}
    return frozenset(chr(c) for c in cmap)


def drawable(face, text):
    """TEXT less the characters FACE has no glyph for (blanks stay)."""
    chars = face_chars(face)
    return "".join(c for c in text if c == " " or c in chars)


@functools.lru_cache(maxsize=512)
def font(face, size):
    """FACE at SIZE pixels, or at the next size that draws: faces with bitmap
    strikes (OCR-A) fail at the sizes of strikes that lack glyphs."""
    size = int(size)
    for s in range(size, size + 8):
        f = ImageFont.truetype(os.path.join(FONT_ROOT, face), s)
        try:
            f.getmask("0 Aa")
            return f
        except OSError:
            continue
    raise SystemExit(f"{face}: FreeType draws no glyph of it at {size} to {size + 7} pixels")


@functools.lru_cache(maxsize=None)
def digit_height_ratio(face):
    """Height of the face's digits above the baseline per unit of font size."""
    f = font(face, 200)
    box = f.getbbox("0123456789", anchor="ls")
    return max(1.0, -box[1]) / 200.0


def font_for_height(face, height):
    """The face at the size whose digits are about HEIGHT pixels high."""
    return font(face, max(4, round(height / digit_height_ratio(face))))


def split_of(index, part):
    """Whether the INDEXth digit of a class (sorted by name) is in PART."""
    return (index % 5 == 4) == (part == "validation")


class Handwritten:
    """The handwritten digits of one part, each cropped to its ink."""

    def __init__(self, folder, part):
        self.folder = folder
        self.by_digit = []
        for d in range(10):
            sub = os.path.join(folder, str(d))
            names = sorted(n for n in os.listdir(sub) if n.endswith((".pbm", ".pgm", ".png")))
            chosen = [os.path.join(sub, n) for k, n in enumerate(names) if split_of(k, part)]
            if not chosen:
                raise SystemExit(f"{sub}: no handwritten digits of the {part} part")
            self.by_digit.append(chosen)

    def pick(self, digit, rng):
        """(path, ink) of a digit D: ink is a float array, 1 where ink is."""
        paths = self.by_digit[digit]
        path = paths[rng.integers(len(paths))]
        return path, load_ink(path)


@functools.lru_cache(maxsize=4096)
def load_ink(path):
    with Image.open(path) as im:
        a = np.asarray(im.convert("L"), dtype=np.float32)
    # bit maps are read as 0 for ink and 255 for paper
    ink = 1.0 - a / 255.0 if path.endswith(".pbm") else a / 255.0
    ys, xs = np.nonzero(ink > 0.1)
    if len(ys) == 0:
        return ink
    return ink[ys.min():ys.max() + 1, xs.min():xs.max() + 1]


def find_digits(build=None):
    """The folder of handwritten digits: ZELK_MNIST, the build's unpacked archive,
    or the shared copy."""
    env = os.environ.get("ZELK_MNIST")
    if env:
        return env
    build = build or os.environ.get("ZELK_BUILD") or os.path.join(REPO, "build")
    for cand in (os.path.join(build, "digits", "mnist-train"),
                 os.path.join(REPO, "..", "..", "shared", "digits", "mnist-train")):
        if os.path.isdir(os.path.join(cand, "0")):
            return cand
    raise SystemExit("no handwritten digits: configure a build (it unpacks data/digits/mnist-train.tar.xz) "
                     "or give --digits")
