"""The kinds of validation images and how each is drawn.

Each kind is a function (ctx, rng) -> Sample: the finished image, the text
lines it shows top to bottom (the expected output follows from them by the
number rule), the face, and notes on how it was drawn.
"""
import math

import numpy as np
from PIL import Image, ImageDraw

import displays
import draw
import number_rule
import sources
import texts
from draw import Piece


class Sample:
    def __init__(self, image, lines, face, look, notes=()):
        self.image = image
        self.lines = lines
        self.face = face
        self.look = look
        self.notes = list(notes)


class Context:
    """What one part draws on; the faces and digits are loaded once per process."""

    def __init__(self, part, digits_folder):
        self.part = part
        self.digits_folder = digits_folder
        self._text = self._display = self._hw = None

    @property
    def text_faces(self):
        if self._text is None:
            self._text = sources.text_faces(self.part)
        return self._text

    @property
    def display_faces(self):
        if self._display is None:
            self._display = sources.display_faces(self.part)
        return self._display

    @property
    def hw(self):
        if self._hw is None:
            self._hw = sources.Handwritten(self.digits_folder, self.part)
        return self._hw


def U(rng, lo, hi):
    return float(rng.uniform(lo, hi))


def margins(rng, ink, h):
    m = [int(h * U(rng, 0.3, 1.5)) + 2 for _ in range(4)]
    return draw.pad(ink, *m)


def finish(ink, rng, h, face, lines, notes=(), look=None, **kw):
    lk = look or draw.random_look(rng, h, **kw)
    im = draw.finish(ink, lk, rng)
    return Sample(im, lines, face, lk, notes)


def printed_line(ctx, rng, h, text=None, face=None):
    face = face or ctx.text_faces.pick(rng)
    text = sources.drawable(face, text if text is not None else texts.labelled(rng)).strip()
    return draw.text_piece(face, text, h), text, face


def mixed_line(ctx, rng, h, face):
    """A printed label with a handwritten number: the piece and its text."""
    hand_h = h * U(rng, 1.0, 1.7)
    space = h * 0.35
    pieces, gaps, text, pending = [], [], "", 0.0
    for what, s in texts.labelled_parts(rng):
        if what == "label":
            s = sources.drawable(face, s)
        text += s
        body = s.strip()
        if not body:
            pending += space * len(s)
            continue
        lead, trail = len(s) - len(s.lstrip()), len(s) - len(s.rstrip())
        if what == "label":
            p = draw.text_piece(face, body, h)
        else:
            p, _ = draw.hand_piece(ctx.hw, body, hand_h, rng)
        if pieces:
            gaps.append(pending + space * lead + (h * U(rng, 0.0, 0.4) if what == "number" else 0.0))
        pieces.append(p)
        pending = space * trail
    return draw.hstack(pieces, gaps), text.strip()


# --- issue 22: lines, blocks, pages -----------------------------------------

def label_number(ctx, rng):
    h = U(rng, 18, 60)
    p, text, face = printed_line(ctx, rng, h)
    return finish(margins(rng, p.ink, h), rng, h, face, [text])


def label_number_hand(ctx, rng):
    h = U(rng, 16, 40)
    face = ctx.text_faces.pick(rng)
    p, text = mixed_line(ctx, rng, h, face)
    return finish(margins(rng, p.ink, h * 1.3), rng, h, "handwritten", [text], [f"label={face}"])


def text_only(ctx, rng):
    h = U(rng, 16, 60)
    face = ctx.text_faces.pick(rng)
    p, text, face = printed_line(ctx, rng, h, texts.words_line(rng), face)
    return finish(margins(rng, p.ink, h), rng, h, face, [text])


def block(ctx, rng, n, h, face, numbers_only=False):
    pieces, lines = [], []
    for i in range(n):
        r = rng.random()
        if numbers_only or r < 0.7:
            t = texts.labelled(rng)
        elif r < 0.9:
            t = texts.bare_number(rng)
        else:
            t = texts.words_line(rng, 1, 4)
        lh = h * U(rng, 0.75, 1.3)
        p, t, _ = printed_line(ctx, rng, lh, t, face)
        pieces.append(p)
        lines.append(t)
    if not any(texts_have_number(t) for t in lines):
        return block(ctx, rng, n, h, face, True)
    gaps = [int(h * U(rng, 0.4, 1.2)) for _ in range(n - 1)]
    indent = rng.random() < 0.5
    lefts = [int(h * U(rng, 0, 3)) if indent else 0 for _ in range(n)]
    ink, _ = draw.vstack(pieces, gaps, lefts)
    return ink, lines


def texts_have_number(t):
    return bool(number_rule.numbers_of_line(t))


def multi_line(ctx, rng):
    h = U(rng, 18, 50)
    face = ctx.text_faces.pick(rng)
    ink, lines = block(ctx, rng, int(rng.integers(2, 6)), h, face)
    return finish(margins(rng, ink, h), rng, h, face, lines)


def turned(ctx, rng):
    h = U(rng, 18, 50)
    face = ctx.text_faces.pick(rng)
    if rng.random() < 0.7:
        p, text, face = printed_line(ctx, rng, h, None, face)
        ink, lines = p.ink, [text]
    else:
        ink, lines = block(ctx, rng, int(rng.integers(2, 4)), h, face)
    angle = [90, 180, 270][int(rng.integers(3))]
    ink = draw.rotate(margins(rng, ink, h), angle)
    return finish(ink, rng, h, face, lines, [f"turned{angle}"])


def skewed(ctx, rng):
    h = U(rng, 18, 50)
    face = ctx.text_faces.pick(rng)
    if rng.random() < 0.8:
        p, text, face = printed_line(ctx, rng, h, None, face)
        ink, lines = p.ink, [text]
    else:
        ink, lines = block(ctx, rng, int(rng.integers(2, 4)), h, face)
    angle = U(rng, -30, 30)
    ink = draw.rotate(margins(rng, ink, h), angle)
    return finish(ink, rng, h, face, lines, [f"skew{angle:+.1f}"])


def small_print(ctx, rng):
    h = U(rng, 10, 20)
    p, text, face = printed_line(ctx, rng, h)
    lk = draw.random_look(rng, h)
    lk.blur = min(lk.blur, 0.8)
    return finish(margins(rng, p.ink, h), rng, h, face, [text], [f"height{h:.0f}"], look=lk)


def face_line(faces, ctx, rng):
    h = U(rng, 18, 60)
    face = faces.pick(rng)
    t = texts.bare_number(rng) if rng.random() < 0.6 else texts.labelled(rng)
    p, text, face = printed_line(ctx, rng, h, t, face)
    return finish(margins(rng, p.ink, h), rng, h, face, [text])


def face_display(ctx, rng):
    return face_line(ctx.display_faces, ctx, rng)


def face_text(ctx, rng):
    return face_line(ctx.text_faces, ctx, rng)


A4_INCHES = (8.27, 11.69)


def page(ctx, rng):
    dpi = [150, 300, 300, 150, 600][int(rng.integers(5))]
    W, H = round(A4_INCHES[0] * dpi), round(A4_INCHES[1] * dpi)
    face = ctx.text_faces.pick(rng)
    pt = U(rng, 9, 12)
    h = pt / 72 * dpi * 0.7
    margin = int(dpi * U(rng, 0.5, 1.0))
    ink = draw.blank(W, H)
    placed = []  # (top, text)
    y = margin + int(h * U(rng, 0, 4))

    def place(text, height, x=None, align="left"):
        nonlocal y
        text = sources.drawable(face, text).strip()
        p = draw.text_piece(face, text, height)
        room = W - 2 * margin
        if p.width > room:
            return False
        if y + p.height > H - margin:
            return False
        if x is None:
            x = margin if align == "left" else (W - margin - p.width if align == "right"
                                                 else margin + int(rng.uniform(0, room - p.width)))
        draw.put(ink, p.ink, x, y)
        placed.append((y, text))
        y += p.height
        return True

    place(texts.words_line(rng, 1, 3).upper(), h * U(rng, 1.6, 2.6))
    y += int(h * U(rng, 1, 4))
    n_fields = int(rng.integers(4, 11))
    n_par = int(rng.integers(1, 4))
    items = ["field"] * n_fields + ["par"] * n_par
    rng.shuffle(items)
    avg_char = draw.text_piece(face, "abcdefghij klmnopqrs", h).width / 20
    for it in items:
        if it == "field":
            align = ["left", "left", "right", "any"][int(rng.integers(4))]
            place(texts.labelled(rng), h * U(rng, 0.9, 1.3), align=align)
            y += int(h * U(rng, 0.6, 3.0))
        else:
            chars = int((W - 2 * margin) / avg_char * U(rng, 0.75, 0.95))
            for _ in range(int(rng.integers(3, 9))):
                if not place(texts.paragraph_line(rng, chars, rng.random() < 0.2), h):
                    break
                y += int(h * U(rng, 0.45, 0.8))
            y += int(h * U(rng, 1.0, 3.0))
        if rng.random() < 0.15:
            y += int(H * U(rng, 0.05, 0.2))  # a blank area
    if rng.random() < 0.5:  # a page number in the bottom corner
        y = max(y + int(h), H - margin - int(2 * h))
        place(f"Page {int(rng.integers(1, 5))} of {int(rng.integers(5, 9))}", h,
              align=["left", "right"][int(rng.integers(2))])
    lk = draw.random_look(rng, h, damaged=False, colour=rng.random() < 0.1)
    paper = int(rng.integers(205, 250))
    if not lk.colour:
        lk.paper = (paper,) * 3
    lk.specks = float(rng.uniform(20, 150))
    if rng.random() < 0.6:
        lk.light = (float(rng.uniform(0.2, 0.45)), 0, float(rng.uniform(0, 2 * math.pi)))
    lk.blur = float(rng.uniform(0, 0.6)) * dpi / 300
    if dpi < 600:
        lk.noise = float(rng.uniform(2, 7))
    if rng.random() < 0.3:
        lk.jpeg = int(rng.integers(75, 92))
    notes = [f"dpi{dpi}"]
    if rng.random() < 0.3:
        angle = U(rng, -2, 2)
        ink = ink.rotate(angle, resample=Image.BILINEAR, expand=False, fillcolor=0)
        notes.append(f"skew{angle:+.1f}")
    lines = [t for _, t in sorted(placed)]
    im = draw.finish(ink, lk, rng)
    return Sample(im, lines, face, lk, notes)


def photo(ctx, rng):
    """A photo of 6000 x 4000 pixels (either way up): a label of one to three
    lines on a card somewhere in it, turned a little, things round it, blur,
    noise, a lamp's light and JPEG."""
    W, H = (6000, 4000) if rng.random() < 0.6 else (4000, 6000)
    face = ctx.text_faces.pick(rng)
    h = U(rng, 40, 250)
    if rng.random() < 0.6:
        p, text, face = printed_line(ctx, rng, h, None, face)
        ink, lines = p.ink, [text]
    else:
        ink, lines = block(ctx, rng, int(rng.integers(2, 4)), h, face)
    ink = margins(rng, ink, h * 1.5)
    while ink.width > W * 0.9 or ink.height > H * 0.9:
        ink = ink.resize((ink.width // 2, ink.height // 2), Image.LANCZOS)
    angle = U(rng, -10, 10)
    card = draw.rotate(Image.new("L", ink.size, 255), angle)
    ink = draw.rotate(ink, angle)
    x, y = int(rng.uniform(0, W - ink.width)), int(rng.uniform(0, H - ink.height))
    canvas = draw.blank(W, H)
    canvas.paste(ink, (x, y))
    k = 8  # the surroundings are soft: drawn small, then enlarged
    shade = Image.new("L", (W // k, H // k), int(rng.integers(70, 200)))
    d = ImageDraw.Draw(shade)
    for _ in range(int(rng.integers(2, 7))):
        x0, y0 = rng.uniform(0, W // k), rng.uniform(0, H // k)
        box = [x0, y0, x0 + rng.uniform(50, W // k), y0 + rng.uniform(50, H // k)]
        (d.rectangle if rng.random() < 0.6 else d.ellipse)(box, fill=int(rng.integers(30, 235)))
    small = card.resize((max(1, card.width // k), max(1, card.height // k)), Image.BILINEAR)
    shade.paste(int(rng.integers(225, 256)), (x // k, y // k), mask=small)
    shade = shade.resize((W, H), Image.BILINEAR)
    lk = draw.random_look(rng, h, damaged=False, colour=rng.random() < 0.7)
    lk.blur = U(rng, 0.8, 2.5)
    lk.noise = U(rng, 3, 9)
    lk.light = (U(rng, 0.2, 0.5), 1, U(rng, 0, 2 * math.pi))
    lk.jpeg = int(rng.integers(80, 94))
    im = draw.finish(canvas, lk, rng, shade)
    return Sample(im, lines, face, lk, [f"{W}x{H}", f"height{h:.0f}", f"turn{angle:+.1f}"])


# --- issue 23: fields, tables, displays -------------------------------------

FIELD_LABELS = ["Account number", "Postcode", "Date of birth", "Amount", "Customer No.", "Reference",
                "Phone", "Quantity", "ID", "Code", "Member", "Policy", "Zip", "Year", "Total"]


def field_number(rng, boxes=False):
    """The content of a field; with BOXES, blanks stand for empty boxes."""
    r = rng.random()
    if boxes and r < 0.25:
        d, m, y = int(rng.integers(1, 29)), int(rng.integers(1, 13)), int(rng.integers(1950, 2030))
        return f"{d:02d} {m:02d} {y}"
    if not boxes and r < 0.3:
        return texts.bare_number(rng)
    return texts.digits(rng, 3, 10 if boxes else 8)


def digit_ink(ctx, rng, c, h, face, hand):
    """One glyph for a box: a handwritten digit or a printed character."""
    if hand and c.isdigit():
        _, ink = ctx.hw.pick(int(c), rng)
        gw = ink.shape[1] * h / ink.shape[0]
        return Image.fromarray((ink * 255).astype(np.uint8)).resize(
            (max(1, round(gw)), max(1, round(h))), Image.LANCZOS)
    p = draw.text_piece(face, c, h)
    box = p.ink.getbbox() or (0, 0, 1, 1)
    return p.ink.crop(box)


def with_label(ctx, rng, field_ink, field_text, face, lh):
    """The field with a printed label left of it or above it."""
    label = sources.drawable(face, FIELD_LABELS[int(rng.integers(len(FIELD_LABELS)))] +
                             (":" if rng.random() < 0.4 else "")).strip()
    lp = draw.text_piece(face, label, lh)
    if rng.random() < 0.5:
        gap = int(lh * U(rng, 0.5, 2))
        hgt = max(lp.height, field_ink.height)
        im = draw.blank(lp.width + gap + field_ink.width, hgt)
        draw.put(im, lp.ink, 0, (hgt - lp.height) // 2)
        draw.put(im, field_ink, lp.width + gap, (hgt - field_ink.height) // 2)
        return im, [f"{label} {field_text}"], "left"
    gap = int(lh * U(rng, 0.3, 1.0))
    x = int(rng.uniform(0, max(1, field_ink.width - lp.width))) if rng.random() < 0.3 else 0
    im, _ = draw.vstack([lp, Piece(field_ink, field_ink.height)], [gap], [x, 0])
    return im, [label, field_text], "above"


def boxed_field(ctx, rng, style, hand):
    """Digits in separate boxes (style "boxes") or in a comb (touching boxes, or a
    base line with ticks)."""
    face = ctx.text_faces.pick(rng)
    content = field_number(rng, boxes=True)
    trailing = int(rng.integers(0, 3)) if rng.random() < 0.3 else 0
    cells = list(content) + [" "] * trailing
    bh = U(rng, 28, 70)
    bw = bh * U(rng, 0.75, 1.1)
    lw = max(1, int(round(bh * U(rng, 0.02, 0.07))))
    level = int(rng.integers(110, 256))  # box lines are often lighter than the ink
    ticks = style == "comb" and rng.random() < 0.4
    gap = bw * U(rng, 0.15, 0.6) if style == "boxes" else 0.0
    W = int(len(cells) * bw + (len(cells) - 1) * gap + lw + 2)
    H = int(bh + lw + 2)
    ink = draw.blank(W, H)
    d = ImageDraw.Draw(ink)
    for i in range(len(cells)):
        x0 = 1 + i * (bw + gap)
        if ticks:
            d.line([x0, H - 1 - lw / 2, x0 + bw, H - 1 - lw / 2], fill=level, width=lw)
            th = bh * U(rng, 0.3, 0.6)
            for xx in (x0, x0 + bw):
                d.line([xx, H - 1, xx, H - 1 - th], fill=level, width=lw)
        else:
            d.rectangle([x0, 1, x0 + bw, 1 + bh], outline=level, width=lw)
    glyphs = draw.blank(W, H)
    for i, c in enumerate(cells):
        if c == " ":
            continue
        gh = bh * (U(rng, 0.55, 0.9) if hand else U(rng, 0.5, 0.7))
        g = digit_ink(ctx, rng, c, gh, face, hand)
        if g.width > bw * 0.9:  # a wide glyph is written smaller, not into the next box
            f = bw * 0.9 / g.width
            g = g.resize((max(1, round(g.width * f)), max(1, round(g.height * f))), Image.LANCZOS)
        x0 = 1 + i * (bw + gap)
        jx = bw * (U(rng, -0.12, 0.12) if hand else U(rng, -0.04, 0.04))
        jy = bh * (U(rng, -0.1, 0.12) if hand else U(rng, -0.03, 0.03))
        draw.put(glyphs, g, x0 + (bw - g.width) / 2 + jx, 1 + (bh - g.height) / 2 + jy)
    draw.put(ink, glyphs, 0, 0)
    text = "".join(cells).rstrip()
    im, lines, where = with_label(ctx, rng, ink, text, face, bh * U(rng, 0.3, 0.5))
    notes = [f"label-{where}", "ticks" if ticks else f"lines{lw}"]
    return finish(margins(rng, im, bh * 0.5), rng, bh * 0.6, "handwritten" if hand else face, lines,
                  notes + ([f"label={face}"] if hand else []))


def underline_field(ctx, rng, hand):
    face = ctx.text_faces.pick(rng)
    content = field_number(rng)
    h = U(rng, 18, 50)
    if hand:
        p, _ = draw.hand_piece(ctx.hw, content, h, rng)
    else:
        p = draw.text_piece(face, sources.drawable(face, content), h)
    ext_l, ext_r = int(h * U(rng, 0, 3)), int(h * U(rng, 0.3, 4))
    below = int(h * (U(rng, -0.05, 0.12) if hand else U(rng, 0.05, 0.25)))
    lw = max(1, int(round(h * U(rng, 0.04, 0.1))))
    W = ext_l + p.width + ext_r
    Hh = max(p.height, p.baseline + below + lw + 2)
    ink = draw.blank(W, Hh)
    d = ImageDraw.Draw(ink)
    y = p.baseline + below + lw / 2
    dotted = rng.random() < 0.5
    if dotted:
        step = lw * U(rng, 2.0, 4.5)
        dash = step * (U(rng, 0.3, 0.7) if rng.random() < 0.6 else 0.5)
        x = 0.0
        while x < W:
            if rng.random() < 0.5:
                d.ellipse([x, y - lw / 2, x + max(lw, 1), y + lw / 2], fill=255)
            else:
                d.line([x, y, min(W, x + dash), y], fill=255, width=lw)
            x += step
    else:
        d.line([0, y, W, y], fill=255, width=lw)
    draw.put(ink, p.ink, ext_l, 0)
    im, lines, where = with_label(ctx, rng, ink, content, face, h * U(rng, 0.6, 1.0))
    notes = [f"label-{where}", "dotted" if dotted else "solid"]
    return finish(margins(rng, im, h), rng, h, "handwritten" if hand else face, lines,
                  notes + ([f"label={face}"] if hand else []))


TABLE_HEADS = ["Item", "Qty", "Price", "Total", "Code", "Date", "Weight", "Size", "Room", "Lot", "Ref", "Amount"]


def table(ctx, rng, hand):
    face = ctx.text_faces.pick(rng)
    rows, cols = int(rng.integers(2, 5)), int(rng.integers(2, 5))
    header = rng.random() < 0.6
    label_col = rng.random() < 0.5
    h = U(rng, 16, 40)
    grid = []  # rows of (piece, text)
    for r in range(rows + (1 if header else 0)):
        row = []
        for c in range(cols):
            if header and r == 0:
                t = TABLE_HEADS[int(rng.integers(len(TABLE_HEADS)))]
                p = draw.text_piece(face, t, h)
            elif label_col and c == 0:
                t = sources.drawable(face, texts.words_line(rng, 1, 2))
                p = draw.text_piece(face, t, h)
            else:
                t = texts.bare_number(rng) if rng.random() < 0.5 else texts.digits(rng, 1, 5)
                if hand:
                    p, _ = draw.hand_piece(ctx.hw, t, h * U(rng, 1.0, 1.4), rng)
                else:
                    t = sources.drawable(face, t)
                    p = draw.text_piece(face, t, h)
            row.append((p, t))
        grid.append(row)
    padx, pady = int(h * U(rng, 0.4, 1.2)), int(h * U(rng, 0.25, 0.8))
    colw = [max(grid[r][c][0].width for r in range(len(grid))) + 2 * padx for c in range(cols)]
    rowh = [max(p.height for p, _ in row) + 2 * pady for row in grid]
    lw = max(1, int(round(h * U(rng, 0.04, 0.12))))
    W, H = sum(colw) + lw + 1, sum(rowh) + lw + 1
    ink = draw.blank(W, H)
    d = ImageDraw.Draw(ink)
    all_lines = rng.random() < 0.6
    level = int(rng.integers(120, 256))
    ys = np.cumsum([0] + rowh)
    xs = np.cumsum([0] + colw)
    for yy in ys:
        d.line([0, yy + lw / 2, W, yy + lw / 2], fill=level, width=lw)
    for i, xx in enumerate(xs):
        if all_lines or i in (0, len(xs) - 1):
            d.line([xx + lw / 2, 0, xx + lw / 2, H], fill=level, width=lw)
    right = rng.random() < 0.5
    lines = []
    for r, row in enumerate(grid):
        base = max(p.baseline for p, _ in row)
        for c, (p, _) in enumerate(row):
            x = xs[c] + padx if not right or (label_col and c == 0) else xs[c + 1] - padx - p.width
            draw.put(ink, p.ink, x + lw, ys[r] + pady + base - p.baseline + lw)
        lines.append("   ".join(t for _, t in row))
    notes = ["grid" if all_lines else "rows"] + ([f"label={face}"] if hand else [])
    return finish(margins(rng, ink, h), rng, h, "handwritten" if hand else face, lines, notes)


def seven_segment(ctx, rng):
    im, text, lk, notes = displays.seven_segment(rng)
    return Sample(im, [text], "seven-segment", lk, notes)


def dot_matrix(ctx, rng):
    im, text, lk, notes = displays.dot_matrix(rng)
    return Sample(im, [text], "dot-matrix", lk, notes)


# name -> (maker, tesseract page segmentation mode)
KINDS = {
    "label-number": (label_number, 7),
    "label-number-hand": (label_number_hand, 7),
    "text-only": (text_only, 7),
    "multi-line": (multi_line, 6),
    "page": (page, 3),
    "photo": (photo, 3),
    "turned": (turned, 1),
    "skewed": (skewed, 6),
    "boxes": (lambda c, r: boxed_field(c, r, "boxes", False), 6),
    "boxes-hand": (lambda c, r: boxed_field(c, r, "boxes", True), 6),
    "comb": (lambda c, r: boxed_field(c, r, "comb", False), 6),
    "comb-hand": (lambda c, r: boxed_field(c, r, "comb", True), 6),
    "underline": (lambda c, r: underline_field(c, r, False), 6),
    "underline-hand": (lambda c, r: underline_field(c, r, True), 6),
    "table": (lambda c, r: table(c, r, False), 6),
    "table-hand": (lambda c, r: table(c, r, True), 6),
    "seven-segment": (seven_segment, 7),
    "dot-matrix": (dot_matrix, 7),
    "face-display": (face_display, 7),
    "face-text": (face_text, 7),
    "small-print": (small_print, 7),
}
