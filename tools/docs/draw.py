"""Drawing: ink pieces, lines and blocks of them, and the finished image.

Everything is drawn as ink coverage first (a PIL "L" image, 255 where the
ink is full), so that pieces combine by taking the darker ink, turn and skew
without touching the paper, and get their paper, ink colour and the damage
of scans and photos only at the end.
"""
import io
import math

import numpy as np
from PIL import Image, ImageChops, ImageDraw, ImageFilter

import sources

SUPER = 4  # supersampling of drawn strokes


class Piece:
    """An ink image and the row of its baseline."""

    def __init__(self, ink, baseline):
        self.ink = ink
        self.baseline = baseline

    @property
    def width(self):
        return self.ink.width

    @property
    def height(self):
        return self.ink.height


def blank(width, height):
    return Image.new("L", (max(1, int(width)), max(1, int(height))), 0)


def put(canvas, ink, x, y):
    """Adds INK to CANVAS with its corner at (X, Y), keeping the darker ink."""
    x, y = int(round(x)), int(round(y))
    box = (x, y, x + ink.width, y + ink.height)
    region = canvas.crop(box)
    canvas.paste(ImageChops.lighter(region, ink), box)


def text_piece(face, text, height, font=None):
    """TEXT in FACE with digits about HEIGHT pixels high."""
    f = font or sources.font_for_height(face, height)
    box = f.getbbox(text, anchor="ls")
    w = max(box[2], int(f.getlength(text))) - min(0, box[0]) + 2
    top = min(box[1], -int(height))
    h = max(box[3], 1) - top + 2
    im = blank(w, h)
    ImageDraw.Draw(im).text((1 - min(0, box[0]), 1 - top), text, font=f, fill=255, anchor="ls")
    return Piece(im, 1 - top)


def _stroke_canvas(w, h):
    im = blank(w * SUPER, h * SUPER)
    return im, ImageDraw.Draw(im)


def _down(im, w, h):
    return im.resize((max(1, int(w)), max(1, int(h))), Image.LANCZOS)


def hand_separator(c, height, rng):
    """A separator as a hand draws it: a dot, comma, slash, hyphen or colon."""
    t = max(2.0, height * rng.uniform(0.09, 0.15))  # stroke width
    widths = {".": 0.3, ",": 0.3, ":": 0.3, "-": 0.55, "/": 0.55}
    w = max(3, int(height * widths[c] + t))
    below = int(height * 0.3)
    h = int(height) + below + 2
    im, d = _stroke_canvas(w, h)
    s = SUPER
    base = height + 1
    wob = lambda: rng.uniform(-0.06, 0.06) * height  # noqa: E731

    def dot(cx, cy, r):
        d.ellipse([(cx - r) * s, (cy - r) * s, (cx + r) * s, (cy + r) * s], fill=255)

    def line(x0, y0, x1, y1):
        d.line([x0 * s, y0 * s, x1 * s, y1 * s], fill=255, width=max(1, int(t * s)))
        dot(x0, y0, t / 2)
        dot(x1, y1, t / 2)

    cx = w / 2
    r = t * rng.uniform(0.55, 0.8)
    if c == ".":
        dot(cx, base - r, r)
    elif c == ",":
        dot(cx, base - r, r)
        line(cx + r * 0.5, base - r, cx - r * 1.5 + wob() * 0.3, base + height * 0.22)
    elif c == ":":
        dot(cx, base - r, r)
        dot(cx + wob() * 0.3, base - height * rng.uniform(0.5, 0.65), r)
    elif c == "-":
        y = base - height * rng.uniform(0.4, 0.55)
        line(t / 2 + 1, y + wob() * 0.3, w - t / 2 - 1, y + wob() * 0.3)
    elif c == "/":
        line(t / 2 + 1 + wob() * 0.2, base, w - t / 2 - 1, base - height * rng.uniform(0.95, 1.1))
    return Piece(_down(im, w, h), base)


def hand_piece(hw, text, height, rng):
    """TEXT (digits, separators, blanks) written by hand: the digits are
    handwritten digit images, the separators drawn strokes.  Returns the
    piece and the paths of the digit images used."""
    glyphs, used = [], []
    for c in text:
        if c.isdigit():
            path, ink = hw.pick(int(c), rng)
            used.append(path)
            gh = height * rng.uniform(0.88, 1.1)
            gw = ink.shape[1] * gh / ink.shape[0]
            im = Image.fromarray((ink * 255).astype(np.uint8)).resize(
                (max(1, round(gw)), max(1, round(gh))), Image.LANCZOS)
            lift = height * rng.uniform(-0.05, 0.05)
            glyphs.append(Piece(im, im.height + int(lift)))
        elif c == " ":
            glyphs.append(None)
        else:
            glyphs.append(hand_separator(c, height, rng))
    gaps = []
    for g in glyphs[1:]:
        if g is None:
            gaps.append(None)
        elif rng.random() < 0.1:
            gaps.append(-height * 0.04)  # touching neighbours
        else:
            gaps.append(height * rng.uniform(0.05, 0.3))
    parts, spacing = [], []
    pending = 0.0
    for i, g in enumerate(glyphs):
        if g is None:
            pending += height * 0.6
            continue
        if parts:
            gap = gaps[i - 1] if gaps[i - 1] is not None else 0.0
            spacing.append(gap + pending)
        pending = 0.0
        parts.append(g)
    return hstack(parts, spacing), used


def hstack(pieces, gaps):
    """PIECES side by side on one baseline, GAPS pixels between them."""
    above = max(p.baseline for p in pieces)
    below = max(p.height - p.baseline for p in pieces)
    xs, x = [], 0.0
    for i, p in enumerate(pieces):
        if i:
            x += gaps[i - 1]
        xs.append(x)
        x += p.width
    left = min(xs)
    width = max(x0 + p.width for x0, p in zip(xs, pieces)) - left
    im = blank(width + 1, above + below)
    for x0, p in zip(xs, pieces):
        put(im, p.ink, x0 - left, above - p.baseline)
    return Piece(im, above)


def vstack(pieces, gaps, lefts):
    """PIECES as lines one below the other; returns the block and the
    (top, bottom) rows of each line."""
    width = max(l + p.width for l, p in zip(lefts, pieces))
    height = sum(p.height for p in pieces) + sum(gaps)
    im = blank(width, height)
    y, rows = 0, []
    for i, p in enumerate(pieces):
        if i:
            y += gaps[i - 1]
        put(im, p.ink, lefts[i], y)
        rows.append((y, y + p.height))
        y += p.height
    return im, rows


def pad(ink, left, top, right, bottom):
    im = blank(ink.width + left + right, ink.height + top + bottom)
    im.paste(ink, (int(left), int(top)))
    return im


def rotate(ink, degrees):
    """INK turned by DEGREES counter-clockwise, the canvas grown to hold it."""
    d = degrees % 360
    if d in (90, 180, 270):
        return ink.transpose({90: Image.ROTATE_90, 180: Image.ROTATE_180, 270: Image.ROTATE_270}[d])
    return ink.rotate(degrees, resample=Image.BICUBIC, expand=True, fillcolor=0)


def shear(ink, slant):
    """INK slanted right by SLANT (the top moves SLANT pixels per row of height)."""
    h = ink.height
    extra = int(math.ceil(abs(slant) * h))
    c = -slant * h if slant > 0 else 0.0
    return ink.transform((ink.width + extra, h), Image.AFFINE, (1, slant, c, 0, 1, 0),
                         resample=Image.BICUBIC, fillcolor=0)


# --- the finished image ---------------------------------------------------

class Look:
    """Paper, ink and damage of one image."""

    def __init__(self):
        self.paper = (255, 255, 255)
        self.ink = (0, 0, 0)
        self.colour = False
        self.blur = 0.0
        self.noise = 0.0
        self.light = None  # (strength, kind, angle)
        self.specks = 0.0
        self.jpeg = None
        self.notes = []

    def describe(self):
        parts = ["colour" if self.colour else "grey"]
        if self.blur:
            parts.append(f"blur{self.blur:.1f}")
        if self.noise:
            parts.append(f"noise{self.noise:.0f}")
        if self.light:
            parts.append(f"light{self.light[0]:.2f}")
        if self.specks:
            parts.append("specks")
        if self.jpeg:
            parts.append(f"jpeg{self.jpeg}")
        return ",".join(parts + self.notes)


def random_look(rng, height, damaged=None, colour=None):
    """A look for an image whose glyphs are about HEIGHT pixels: clean grey
    print, or (DAMAGED) some of blur, noise, uneven light and JPEG; a few in
    colour."""
    lk = Look()
    if damaged is None:
        damaged = rng.random() < 0.4
    if colour is None:
        colour = rng.random() < 0.12
    p = int(rng.integers(225, 256))
    i = int(rng.integers(0, 70))
    lk.paper, lk.ink = (p, p, p), (i, i, i)
    if colour:
        lk.colour = True
        lk.paper = tuple(int(v) for v in rng.integers(200, 256, 3))
        hue = [(20, 30, 120), (10, 60, 20), (110, 10, 10), (30, 30, 30), (60, 20, 80)]
        base = hue[rng.integers(len(hue))]
        lk.ink = tuple(int(min(255, v + rng.integers(0, 30))) for v in base)
    if damaged:
        if rng.random() < 0.5:
            lk.blur = float(rng.uniform(0.4, 1.0) * max(1.0, height / 30))
        if rng.random() < 0.5:
            lk.noise = float(rng.uniform(3, 14))
        if rng.random() < 0.5:
            lk.light = (float(rng.uniform(0.2, 0.5)), int(rng.integers(2)), float(rng.uniform(0, 2 * math.pi)))
        if rng.random() < 0.45:
            lk.jpeg = int(rng.integers(70, 96))
        if not (lk.blur or lk.noise or lk.light or lk.jpeg):
            lk.blur = float(rng.uniform(0.4, 1.0) * max(1.0, height / 30))
    return lk


def _light_field(lk, y0, y1, width, height):
    strength, kind, angle = lk.light
    ys = np.arange(y0, y1, dtype=np.float32)[:, None] / max(1, height)
    xs = np.arange(width, dtype=np.float32)[None, :] / max(1, width)
    if kind == 0:  # a shadow falling off across the image
        t = (xs - 0.5) * math.cos(angle) + (ys - 0.5) * math.sin(angle) + 0.5
        t = np.clip(t, 0, 1)
    else:  # a lamp: bright spot, darker round it
        cx, cy = 0.5 + 0.3 * math.cos(angle), 0.5 + 0.3 * math.sin(angle)
        t = np.clip(np.sqrt((xs - cx) ** 2 + (ys - cy) ** 2) / 0.9, 0, 1)
    return 1.0 - strength * t


def finish(ink, lk, rng, shade=None):
    """The image: paper and ink colour over the coverage INK, then the look's
    damage.  SHADE (an L image of INK's size, 255 for the paper's own colour)
    darkens the paper where other things than paper are seen.  Returns a PIL
    image (L or RGB)."""
    if lk.blur:
        ink = ink.filter(ImageFilter.GaussianBlur(lk.blur))
    width, height = ink.size
    channels = 3 if lk.colour else 1
    paper = np.array(lk.paper[:channels], dtype=np.float32)
    inkc = np.array(lk.ink[:channels], dtype=np.float32)
    out = np.empty((height, width, channels), dtype=np.uint8)
    cover = np.asarray(ink)
    band = 1024
    for y0 in range(0, height, band):
        y1 = min(height, y0 + band)
        a = cover[y0:y1].astype(np.float32)[:, :, None] / 255.0
        under = paper
        if shade is not None:
            under = paper * (np.asarray(shade.crop((0, y0, width, y1)), dtype=np.float32)[:, :, None] / 255.0)
        v = under * (1 - a) + inkc * a
        if lk.light:
            v *= _light_field(lk, y0, y1, width, height)[:, :, None]
        if lk.noise:
            v += rng.normal(0, lk.noise, size=(y1 - y0, width, 1)).astype(np.float32)
        out[y0:y1] = np.clip(v + 0.5, 0, 255).astype(np.uint8)
    im = Image.fromarray(out[:, :, 0] if channels == 1 else out, "L" if channels == 1 else "RGB")
    if lk.specks:
        specks(im, lk, rng)
    return im


def specks(im, lk, rng):
    """Paper noise: dark specks and short hairs, about LK.specks per megapixel."""
    d = ImageDraw.Draw(im)
    w, h = im.size
    n = int(lk.specks * w * h / 1e6)
    dark = lk.ink if lk.colour else lk.ink[0]
    for _ in range(n):
        x, y = rng.uniform(0, w), rng.uniform(0, h)
        r = rng.uniform(0.5, 1.6) * max(1.0, w / 2500)
        if rng.random() < 0.85:
            d.ellipse([x - r, y - r, x + r, y + r], fill=dark)
        else:
            a = rng.uniform(0, math.pi)
            ln = r * rng.uniform(3, 8)
            d.line([x, y, x + ln * math.cos(a), y + ln * math.sin(a)], fill=dark, width=max(1, int(r / 2)))


def encode(im, lk):
    """The file's bytes and its extension."""
    buf = io.BytesIO()
    if lk.jpeg:
        im.save(buf, "JPEG", quality=lk.jpeg)
        return buf.getvalue(), ".jpg"
    im.save(buf, "PNG")
    return buf.getvalue(), ".png"
