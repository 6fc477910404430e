"""Displays drawn from their parts: seven-segment digits and dot-matrix
characters, on LCD or LED panels, with or without a frame."""
import numpy as np
from PIL import Image, ImageDraw, ImageFilter

import draw
import texts

S = 4  # supersampling

SEGMENTS = {"0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg", "5": "acdfg",
            "6": "acdefg", "7": "abc", "8": "abcdefg", "9": "abcdfg", "-": "g", " ": ""}
# Other common shapes: a 6 and a 9 without their tails, a 7 with a hook.
VARIANTS = {"6": "cdefg", "7": "abcf", "9": "abcfg"}


def _segment(d, x0, y0, x1, y1, t, ends, fill):
    """One segment along the centre line (x0,y0)-(x1,y1), T thick."""
    h = t / 2
    if ends == "bevel":
        if y0 == y1:
            pts = [(x0, y0), (x0 + h, y0 - h), (x1 - h, y0 - h), (x1, y0), (x1 - h, y0 + h), (x0 + h, y0 + h)]
        else:
            pts = [(x0, y0), (x0 + h, y0 + h), (x0 + h, y1 - h), (x0, y1), (x0 - h, y1 - h), (x0 - h, y0 + h)]
        d.polygon(pts, fill=fill)
    else:
        box = [min(x0, x1) - (0 if y0 == y1 else h), min(y0, y1) - (h if y0 == y1 else 0),
               max(x0, x1) + (0 if y0 == y1 else h), max(y0, y1) + (h if y0 == y1 else 0)]
        if ends == "round":
            d.rounded_rectangle(box, radius=h, fill=fill)
        else:
            d.rectangle(box, fill=fill)


def _digit(d, ch, x, y, w, hgt, t, g, ends, variants, fill):
    segs = variants.get(ch, SEGMENTS[ch]) if ch in variants else SEGMENTS[ch]
    L, R, T, M, B = x + t / 2, x + w - t / 2, y + t / 2, y + hgt / 2, y + hgt - t / 2
    ends_h = g + (t / 2 if ends != "bevel" else 0)
    lines = {"a": (L, T, R, T), "g": (L, M, R, M), "d": (L, B, R, B),
             "f": (L, T, L, M), "b": (R, T, R, M), "e": (L, M, L, B), "c": (R, M, R, B)}
    for s in segs:
        x0, y0, x1, y1 = lines[s]
        if y0 == y1:
            _segment(d, x0 + ends_h, y0, x1 - ends_h, y1, t, ends, fill)
        else:
            _segment(d, x0, y0 + ends_h, x1, y1 - ends_h, t, ends, fill)


def _display_content(rng):
    """(positions, decimal point after index or None, colon after index or None)."""
    r = rng.random()
    if r < 0.25:  # a clock
        hh, mm = int(rng.integers(0, 24)), int(rng.integers(0, 60))
        s = f"{hh:2d}{mm:02d}" if rng.random() < 0.5 else f"{hh:02d}{mm:02d}"
        return list(s), None, 1
    n = int(rng.integers(3, 8))
    if r < 0.6:  # a reading with decimals
        dec = int(rng.integers(1, min(3, n - 1) + 1))
        whole = int(rng.integers(0, 10 ** int(rng.integers(1, n - dec + 1))))
        frac = int(rng.integers(0, 10 ** dec))
        s = f"{whole}{frac:0{dec}d}"
        neg = rng.random() < 0.15 and len(s) < n
        s = ("-" if neg else "") + s
        s = s.rjust(n)
        return list(s), n - dec - 1, None
    v = str(int(rng.integers(0, 10 ** int(rng.integers(1, n + 1)))))
    if rng.random() < 0.1 and len(v) < n:
        v = "-" + v
    return list(v.rjust(n)), None, None


def _text_of(pos, dp, colon):
    out = ""
    for i, c in enumerate(pos):
        out += c
        if i == dp:
            out += "."
        if i == colon:
            out += ":"
    return out.strip()


def _palette(rng):
    """(background, lit colour, unlit strength, bloom, LED-like)."""
    if rng.random() < 0.5:  # LCD: dark segments on a light panel
        bg = np.array([rng.uniform(150, 225), rng.uniform(170, 235), rng.uniform(140, 215)])
        if rng.random() < 0.4:
            bg[:] = bg.mean()
        lit = np.array([rng.uniform(10, 70)] * 3)
        return bg, lit, rng.uniform(0.03, 0.15) if rng.random() < 0.7 else 0.0, 0.0, False
    colours = [(255, 40, 30), (60, 255, 90), (255, 170, 30), (120, 230, 255), (240, 240, 240)]
    lit = np.array(colours[int(rng.integers(len(colours)))], dtype=float) * rng.uniform(0.75, 1.0)
    bg = np.array([rng.uniform(0, 35)] * 3)
    return bg, lit, rng.uniform(0.04, 0.14) if rng.random() < 0.6 else 0.0, rng.uniform(0.2, 0.6), True


def _compose(lit, unlit, rng, glyph_h, notes):
    """The display's pixels from its lit and unlit coverage (PIL L, final size)."""
    bg, colour, unlit_a, bloom, led = _palette(rng)
    notes.append("led" if led else "lcd")
    L = np.asarray(lit, dtype=np.float32) / 255
    Uu = np.asarray(unlit, dtype=np.float32) / 255
    a = np.maximum(L, unlit_a * Uu)
    if unlit_a:
        notes.append("unlit")
    if bloom:
        glow = np.asarray(lit.filter(ImageFilter.GaussianBlur(glyph_h * 0.06)), dtype=np.float32) / 255
        a = np.clip(a + bloom * glow, 0, 1)
        notes.append("bloom")
    v = bg[None, None, :] * (1 - a[:, :, None]) + colour[None, None, :] * a[:, :, None]
    H, W = a.shape
    if rng.random() < 0.3:  # glare: a bright patch from a lamp or window
        cx, cy = rng.uniform(0, W), rng.uniform(0, H)
        rx, ry = W * rng.uniform(0.1, 0.4), H * rng.uniform(0.2, 0.6)
        ys, xs = np.mgrid[0:H, 0:W].astype(np.float32)
        blob = np.exp(-(((xs - cx) / rx) ** 2 + ((ys - cy) / ry) ** 2))
        v = v + (255 - v) * (rng.uniform(0.25, 0.6) * blob)[:, :, None]
        notes.append("glare")
    return v, bg


def _frame(v, bg, rng, glyph_h, notes):
    """Margins round the display; with a frame, a bezel and the panel round it."""
    H, W = v.shape[:2]
    m = int(glyph_h * rng.uniform(0.2, 0.8)) + 2
    if rng.random() < 0.5:
        out = np.empty((H + 2 * m, W + 2 * m, 3), dtype=np.float32)
        out[:] = bg
        out[m:m + H, m:m + W] = v
        return out
    notes.append("frame")
    bez = int(glyph_h * rng.uniform(0.08, 0.4)) + 2
    outer = int(glyph_h * rng.uniform(0.3, 1.0)) + 2
    panel = np.array([rng.uniform(60, 240)] * 3)
    bezel = np.array([rng.uniform(0, 90)] * 3) if rng.random() < 0.7 else np.array([rng.uniform(150, 230)] * 3)
    tot = m + bez + outer
    out = np.empty((H + 2 * tot, W + 2 * tot, 3), dtype=np.float32)
    out[:] = panel
    out[outer:-outer, outer:-outer] = bezel
    out[outer + bez:-outer - bez, outer + bez:-outer - bez] = bg
    out[tot:tot + H, tot:tot + W] = v
    return out


def _finish(v, rng, glyph_h, notes):
    lk = draw.random_look(rng, glyph_h, colour=False)
    lk.colour = rng.random() < 0.7
    if lk.light:
        H, W = v.shape[:2]
        v = v * draw._light_field(lk, 0, H, W, H)[:, :, None]
    if lk.noise:
        v = v + rng.normal(0, lk.noise, size=v.shape[:2] + (1,))
    im = Image.fromarray(np.clip(v + 0.5, 0, 255).astype(np.uint8), "RGB")
    if lk.blur:
        im = im.filter(ImageFilter.GaussianBlur(lk.blur))
    if not lk.colour:
        im = im.convert("L")
    return im, lk


def seven_segment(rng):
    """A seven-segment display: the image, its text, its look, notes."""
    pos, dp, colon = _display_content(rng)
    gh = rng.uniform(24, 90)
    w = gh * rng.uniform(0.45, 0.62)
    t = gh * rng.uniform(0.08, 0.16)
    g = t * rng.uniform(0.04, 0.3)
    sp = w * rng.uniform(0.3, 0.6)
    ends = ["bevel", "round", "square"][int(rng.integers(3))]
    variants = {k: v for k, v in VARIANTS.items() if rng.random() < 0.3}
    slant = rng.uniform(0.05, 0.2) if rng.random() < 0.5 else 0.0
    extra_colon = t * 2.5 if colon is not None else 0
    W = len(pos) * w + (len(pos) - 1) * sp + extra_colon + slant * gh + t * 2
    Hh = gh + t
    lit, dl = draw._stroke_canvas(int(W) + 2, int(Hh) + 2)
    unlit, du = draw._stroke_canvas(int(W) + 2, int(Hh) + 2)
    x = t
    for i, c in enumerate(pos):
        X, Y = x * S, t / 2 * S
        _digit(dl, c, X, Y, w * S, gh * S, t * S, g * S, ends, variants, 255)
        _digit(du, "8", X, Y, w * S, gh * S, t * S, g * S, ends, {}, 255)
        x += w
        r = t * 0.6
        if i < len(pos) - 1:
            cx = x + sp / 2
            dot = [(cx - r) * S, (gh + t / 2 - 2 * r) * S, (cx + r) * S, (gh + t / 2) * S]
            (dl if i == dp else du).ellipse(dot, fill=255)
            if i == colon:
                cx += t * 1.25
                for yy in (gh * 0.3, gh * 0.72):
                    box = [(cx - r) * S, (yy - r) * S, (cx + r) * S, (yy + r) * S]
                    dl.rectangle(box, fill=255) if ends == "square" else dl.ellipse(box, fill=255)
                x += extra_colon
        x += sp
    size = (int(W) + 2, int(Hh) + 2)
    lit, unlit = draw._down(lit, *size), draw._down(unlit, *size)
    notes = [ends]
    if slant:
        lit, unlit = draw.shear(lit, slant), draw.shear(unlit, slant)
        notes.append("italic")
    v, bg = _compose(lit, unlit, rng, gh, notes)
    v = _frame(v, bg, rng, gh, notes)
    im, lk = _finish(v, rng, gh, notes)
    return im, _text_of(pos, dp, colon), lk, notes


# 5 x 7 dot-matrix characters, rows top to bottom.
MATRIX = {
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    ".": [".", ".", ".", ".", ".", ".", "#"],
    ",": ["..", "..", "..", "..", "..", ".#", "#."],
    ":": [".", ".", "#", ".", "#", ".", "."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    "/": [".....", "....#", "...#.", "..#..", ".#...", "#....", "....."],
    " ": ["...", "...", "...", "...", "...", "...", "..."],
}
PLAIN_ZERO = [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."]


def dot_matrix(rng):
    """Dot-matrix characters: receipts (dark dots on paper) and LED signs."""
    text = texts.bare_number(rng)
    led = rng.random() < 0.5
    pitch = rng.uniform(3, 9)
    dot = pitch * rng.uniform(0.55, 0.95)
    square = rng.random() < 0.4
    jitter = pitch * rng.uniform(0, 0.1)
    missing = rng.uniform(0, 0.04) if not led and rng.random() < 0.4 else 0.0
    shapes = dict(MATRIX)
    if rng.random() < 0.4:
        shapes["0"] = PLAIN_ZERO
    cols = sum(len(shapes[c][0]) + 1 for c in text) - 1
    W, H = int(cols * pitch + pitch) + 2, int(7 * pitch + pitch) + 2
    lit, dl = draw._stroke_canvas(W, H)
    unlit, du = draw._stroke_canvas(W, H)
    col = 0
    for c in text:
        rows = shapes[c]
        for r, row in enumerate(rows):
            for k, bit in enumerate(row):
                cx = (col + k + 1) * pitch + rng.uniform(-jitter, jitter)
                cy = (r + 1) * pitch + rng.uniform(-jitter, jitter)
                box = [(cx - dot / 2) * S, (cy - dot / 2) * S, (cx + dot / 2) * S, (cy + dot / 2) * S]
                on = bit == "#" and rng.random() >= missing
                target = dl if on else du
                target.rectangle(box, fill=255) if square else target.ellipse(box, fill=255)
        col += len(rows[0]) + 1
    lit, unlit = draw._down(lit, W, H), draw._down(unlit, W, H)
    notes = ["square" if square else "round"]
    if led:
        v, bg = _compose(lit, unlit, rng, 7 * pitch, notes)
        v = _frame(v, bg, rng, 7 * pitch, notes)
        im, lk = _finish(v, rng, 7 * pitch, notes)
    else:
        notes.append("receipt")
        lk = draw.random_look(rng, 7 * pitch)
        im = draw.finish(draw.pad(lit, *(int(pitch * rng.uniform(1, 4)) + 2 for _ in range(4))), lk, rng)
    return im, text.strip(), lk, notes
