"""The Python module: every way in gives zelk-read's answer, options,
threads, read_many, errors with zelk-read's kinds and messages, pickling."""
import io
import json
import pathlib
import pickle
import threading

import numpy as np
import pytest
from PIL import Image

import zelk
from conftest import SOURCE, zelk_read

FILES = [
    "samples/three.pbm",
    "scan/tests/fixtures/colour.png",
    "scan/tests/fixtures/grey.jpg",
    "scan/tests/fixtures/palette.bmp",
    "scan/tests/fixtures/fax.tif",
    "reader/tests/fixtures/number.png",
]


def glyphs(result):
    return [(g.answer, g.confidence, g.runner_up, tuple(g.box)) for line in result.lines for g in line.glyphs]


def padded(array, extra):
    """The array as a view into a wider one: each row `extra` pixels longer."""
    h, w = array.shape[:2]
    big = np.full((h, w + extra) + array.shape[2:], 0, np.uint8)  # ink in the padding must not be read
    big[:, :w] = array
    return big[:, :w]


@pytest.mark.parametrize("name", FILES)
def test_every_way_in_gives_what_zelk_read_prints(name):
    path = SOURCE / name
    by_path = zelk.read(str(path))
    assert by_path.text + "\n" == zelk_read(path)
    assert json.loads(zelk_read("--json", path)) == [json.loads(by_path.to_json())]
    assert by_path.numbers and by_path.numbers[0].digits == by_path.text

    ways = {
        "PathLike": pathlib.Path(path),
        "bytes": path.read_bytes(),
        "bytearray": bytearray(path.read_bytes()),
        "binary file": io.BytesIO(path.read_bytes()),
    }
    image = Image.open(path)
    ways["PIL"] = image
    rgb = np.asarray(image.convert("RGB"))
    grey = np.asarray(image.convert("L"))
    ways["RGB, odd row stride"] = padded(rgb, 3)
    ways["RGBA"] = np.asarray(image.convert("RGBA"))
    ways["RGB, column-major"] = np.asfortranarray(rgb)
    ways["grey, odd row stride"] = padded(grey, 5)
    ways["grey, every other column of a wider array"] = np.repeat(grey, 2, axis=1)[:, ::2]
    for way, src in ways.items():
        result = zelk.read(src)
        assert result.text == by_path.text, way
        if way in ("PathLike", "bytes", "bytearray", "binary file") or name.endswith(("pbm", "png", "bmp")):
            # Decoded to the same grey, the same glyphs and confidences.
            assert glyphs(result) == glyphs(by_path), way


@pytest.mark.parametrize("name", ["grey16.png", "grey16.tif", "bits.png", "palette.png", "alpha.png"])
def test_pil_images_of_every_mode(name):
    """16-bit, bilevel, palette and transparent images read as from their files."""
    path = SOURCE / "scan/tests/fixtures" / name
    assert zelk.read(Image.open(path)).text == zelk.read(path).text == "7"


def test_result_structure_and_options():
    path = SOURCE / "reader/tests/fixtures/number.png"
    r = zelk.read(path)
    assert r.path == str(path) and r.format == "PNG" and r.pages_in_file == 1
    (page,) = r.pages
    assert (page.number, page.width, page.height) == (1, 158, 56)
    (line,) = r.lines
    assert line.text == "357" and [g.answer for g in line.glyphs] == ["3", "5", "7"]
    (number,) = r.numbers
    assert number.status == "ok" and 0 < number.confidence <= 1
    box = number.box
    assert all(box.x <= g.box.x and g.box.x + g.box.width <= box.x + box.width for g in number.glyphs)

    assert zelk.read(path, min_confidence=1.0).numbers[0].status == "uncertain"
    assert zelk.read(path, min_confidence=0.0).numbers[0].status == "ok"
    assert zelk.read(path, line=True, digits=True).text == "357"
    # The cells of the 5 and the 7: the fixture's digits each stand in a
    # 46-pixel square, 5 pixels from the top, at x = 5, 56 and 107.
    seven = zelk.read(path, line=True).lines[0].glyphs[2].box
    fields = [(56, 5, 46, 46), (107, 5, 46, 46)]
    f = zelk.read(path, fields=fields)
    assert f.text == "5\n7" and [l.text for l in f.lines] == ["5", "7"]
    assert tuple(f.lines[1].glyphs[0].box) == tuple(seven)

    tif = SOURCE / "scan/tests/fixtures/pages.tif"
    assert zelk.read(tif).pages_in_file == 2
    assert [p.number for p in zelk.read(tif).pages] == [1, 2]
    assert zelk.read(tif).text == zelk.read(tif, page=1).text + "\n" + zelk.read(tif, page=2).text
    with pytest.raises(zelk.DamagedError):
        zelk.read(tif, page=3)


@pytest.mark.parametrize("method", ["templates", "deficiencies", "profiles", "combined"])
def test_every_method_agrees_with_zelk_read(method):
    files = [SOURCE / f for f in FILES]
    reader = zelk.Reader(method)
    assert reader.method == method
    expected = zelk_read("--method", method, *files)
    assert "".join(r.to_tsv() for r in reader.read_many(files, threads=3)) == expected


def test_one_reader_on_many_threads():
    reader = zelk.Reader("combined")
    sources = [SOURCE / f for f in FILES]
    expected = [reader.read(s).to_json() for s in sources]
    wrong = []

    def work(k):
        for i in range(30):
            j = (k + i) % len(sources)
            if reader.read(sources[j]).to_json() != expected[j]:
                wrong.append((k, j))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []
    many = reader.read_many(sources * 20, threads=8)
    assert [r.to_json() for r in many] == expected * 20


def test_read_many_puts_errors_in_place_or_raises_the_first():
    reader = zelk.Reader()
    good = SOURCE / "samples/seven.pbm"
    sources = [good, b"not an image", "/nonexistent.png", np.zeros((4, 4, 2), np.uint8), good]
    out = reader.read_many(sources, threads=2)
    assert [type(x) for x in out] == [zelk.Result, zelk.NotImageError, zelk.UnreadableError, zelk.UsageError,
                                      zelk.Result]
    assert out[0].text == out[4].text == "7"
    with pytest.raises(zelk.NotImageError):
        reader.read_many(sources, threads=2, errors="raise")
    assert reader.read_many([]) == []


BROKEN = [
    ("empty.pgm", b"", zelk.NotImageError, "not_image"),
    ("text.png", b"hello, world\n", zelk.NotImageError, "not_image"),
    ("tiny.gif", b"GIF89a\x01\x00\x01\x00", zelk.UnsupportedError, "unsupported"),
    ("cut.png", None, zelk.TruncatedError, "truncated"),
    ("flat.pgm", b"P5\n0 10\n255\n", zelk.DamagedError, "damaged"),
    ("huge.pgm", b"P5\n40000 40000\n255\n", zelk.TooLargeError, "too_large"),
]


@pytest.mark.parametrize("name,data,cls,kind", BROKEN)
def test_errors_carry_zelk_reads_kind_and_message(tmp_path, name, data, cls, kind):
    if data is None:
        png = (SOURCE / "scan/tests/fixtures/grey.png").read_bytes()
        data = png[: len(png) // 2]
    path = tmp_path / name
    path.write_bytes(data)
    line = zelk_read(path, path).splitlines()[0]
    message = line.split("\t")[9].removeprefix("error: ")
    for src in (path, data):
        with pytest.raises(cls) as caught:
            zelk.read(src)
        assert isinstance(caught.value, zelk.Error)
        assert caught.value.kind == kind
        assert str(caught.value) == message


def test_errors_of_files_options_and_models(tmp_path):
    with pytest.raises(zelk.UnreadableError, match="^can't open: No such file or directory$"):
        zelk.read(tmp_path / "missing.png")
    with pytest.raises(zelk.UnreadableError, match="^is a folder, not a file$"):
        zelk.read(tmp_path)
    for bad in (np.zeros((4, 4), np.float32), np.zeros((4, 4, 2), np.uint8), np.zeros((2, 2, 2, 2), np.uint8), 42):
        with pytest.raises(zelk.UsageError):
            zelk.read(bad)
    with pytest.raises(zelk.UsageError):
        zelk.read(SOURCE / "samples/three.pbm", threshold="median")
    with open(SOURCE / "samples/five-plain.pbm") as text_file, pytest.raises(zelk.UsageError):
        zelk.read(text_file)
    with pytest.raises(zelk.UsageError):
        zelk.Reader("neural")
    with pytest.raises(zelk.ModelsError) as caught:
        zelk.Reader(models=tmp_path)
    assert str(tmp_path) in str(caught.value) and caught.value.kind == "models"
    with pytest.raises(zelk.ModelsError):
        zelk.Reader("profiles", db=tmp_path / "missing.db")


def test_results_and_errors_pickle():
    r = zelk.read(SOURCE / "reader/tests/fixtures/number.png")
    back = pickle.loads(pickle.dumps(r))
    assert back.to_json() == r.to_json() and back.text == r.text
    assert glyphs(back) == glyphs(r) and back.numbers[0].status == r.numbers[0].status
    assert back.pages[0].width == r.pages[0].width
    try:
        zelk.read(b"")
    except zelk.Error as e:
        again = pickle.loads(pickle.dumps(e))
        assert type(again) is zelk.NotImageError and again.kind == "not_image" and str(again) == str(e)
