import hashlib
import os

import numpy as np
import pytest
from PIL import Image

import draw
import kinds
import make_docs
import sources


def test_handwritten_parts_split_every_fifth_digit(fake_digits):
    val = sources.Handwritten(fake_digits, "validation")
    tun = sources.Handwritten(fake_digits, "tuning")
    for d in range(10):
        names = [os.path.basename(p) for p in val.by_digit[d]]
        assert names == [f"{d * 100 + 4:05d}.pbm", f"{d * 100 + 9:05d}.pbm"]
        assert len(tun.by_digit[d]) == 8
        assert not set(val.by_digit[d]) & set(tun.by_digit[d])
    rng = np.random.default_rng(5)
    picked = {val.pick(3, rng)[0] for _ in range(50)}
    assert picked == set(val.by_digit[3])


def test_parts_share_no_face_or_family():
    faces = {p: set(sources.text_faces(p).all()) | set(sources.display_faces(p).all()) for p in sources.PARTS}
    assert faces["validation"] and faces["tuning"]
    assert not faces["validation"] & faces["tuning"]
    fams = {p: {sources.family_of(f) for f in faces[p]} for p in sources.PARTS}
    assert not fams["validation"] & fams["tuning"]
    heldout = set(sources.part_faces("validation"))
    assert faces["validation"] <= heldout


def test_display_faces_are_kept_out_of_text_faces():
    for p in sources.PARTS:
        assert sources.display_faces(p).all()
        assert not set(sources.display_faces(p).all()) & set(sources.text_faces(p).all())


def test_drawable_drops_what_the_face_lacks():
    face = "opentype/ocr-b/OCRB.otf"
    assert "\u00b0" not in sources.face_chars(face)
    assert sources.drawable(face, "-42 \u00b0C") == "-42 C"


def test_a_face_with_bitmap_strikes_draws_at_every_size():
    # tuning faces whose bitmap strikes lack the blank at these sizes
    for face, size in (("truetype/ocr-a/OCRA.ttf", 100), ("truetype/ocr-a/OCRAItalic.ttf", 29)):
        assert draw.text_piece(face, "12 34", 20, sources.font(face, size)).ink.getbbox()
    assert sources.digit_height_ratio(face) > 0.3


def digest(folder):
    h = hashlib.sha256()
    for dirpath, _, names in sorted(os.walk(folder)):
        for n in sorted(names):
            h.update(n.encode())
            with open(os.path.join(dirpath, n), "rb") as f:
                h.update(f.read())
    return h.hexdigest()


@pytest.fixture(scope="module")
def small_set(tmp_path_factory, fake_digits):
    counts = {k: 2 for k in kinds.KINDS if k not in make_docs.BIG}
    counts["page"] = 1  # the first validation page is a 150-dpi one
    out = tmp_path_factory.mktemp("set")
    rows = make_docs.make("validation", str(out), fake_digits, counts, jobs=4, log=None)
    return out, counts, rows


def test_same_bytes_on_every_run(small_set, tmp_path, fake_digits):
    out, counts, _ = small_set
    again = tmp_path / "again"
    make_docs.make("validation", str(again), fake_digits, counts, jobs=2, log=None)
    assert digest(out) == digest(again)


def test_an_image_does_not_depend_on_the_others(small_set, tmp_path, fake_digits):
    out, _, _ = small_set
    alone = tmp_path / "alone"
    make_docs.make("validation", str(alone), fake_digits, {"skewed": 2}, jobs=1, log=None)
    for name in os.listdir(alone / "skewed"):
        assert (alone / "skewed" / name).read_bytes() == (out / "skewed" / name).read_bytes()


def test_manifest_rows(small_set):
    out, counts, rows = small_set
    read = make_docs.read_manifest(out / "manifest.tsv")
    assert len(read) == sum(counts.values())
    heldout = set(sources.part_faces("validation"))
    drawn = {"handwritten", "seven-segment", "dot-matrix"}
    for r in read:
        assert r["part"] == "validation"
        assert r["face"] in heldout | drawn, r
        for note in r["look"].split(","):
            if note.startswith("label="):
                assert note[len("label="):] in heldout
        with Image.open(out / r["path"]) as im:
            assert im.mode in ("L", "RGB") and im.width > 8 and im.height > 8
            assert im.format == ("JPEG" if r["path"].endswith(".jpg") else "PNG")
        if r["kind"] == "text-only":
            assert r["expected"] == []
        else:
            assert r["expected"], r
        if r["kind"] in ("label-number", "skewed", "small-print", "seven-segment", "dot-matrix"):
            assert len(r["expected"]) == 1 or r["kind"] == "skewed"


def test_expected_lines_follow_the_text(fake_digits):
    ctx = kinds.Context("validation", fake_digits)
    for seed in range(20):
        s = kinds.multi_line(ctx, np.random.default_rng(seed))
        assert 2 <= len(s.lines) <= 5
        exp = make_docs.number_rule.output_lines(s.lines)
        assert 1 <= len(exp) <= len(s.lines)


def test_turned_images_are_turned(fake_digits):
    ctx = kinds.Context("validation", fake_digits)
    for seed in range(30):
        s = kinds.turned(ctx, np.random.default_rng(seed))
        angle = int([n for n in s.notes if n.startswith("turned")][0][len("turned"):])
        if len(s.lines) == 1 and angle in (90, 270):
            assert s.image.height > s.image.width


def test_pages_are_a4_at_their_resolution(small_set):
    out, _, rows = small_set
    r = [r for r in make_docs.read_manifest(out / "manifest.tsv") if r["kind"] == "page"][0]
    dpi = int([n for n in r["look"].split(",") if n.startswith("dpi")][0][3:])
    with Image.open(out / r["path"]) as im:
        assert im.size == (round(8.27 * dpi), round(11.69 * dpi))
    assert len(r["expected"]) >= 3


def test_finish_shades_the_paper_not_the_ink():
    ink = Image.new("L", (40, 10), 0)
    ink.paste(255, (0, 0, 10, 10))
    shade = Image.new("L", (40, 10), 255)
    shade.paste(128, (20, 0, 40, 10))
    lk = draw.Look()
    lk.paper, lk.ink = (240, 240, 240), (20, 20, 20)
    a = np.asarray(draw.finish(ink, lk, np.random.default_rng(0), shade))
    assert (a[:, :10] == 20).all()
    assert (a[:, 10:20] == 240).all()
    assert (a[:, 20:] == 120).all()


def test_word_lines_hold_a_long_word():
    rng = np.random.default_rng(2)
    for _ in range(300):
        line = make_docs.kinds.texts.words_line(rng, 1, 3)
        assert not make_docs.number_rule.numbers_of_line(line)
        assert any(sum(c.isalpha() for c in w) >= 4 for w in line.split()), line
