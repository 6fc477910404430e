"""zelk.dask on a local cluster of 4 worker processes: over 20,000 files
made here, every row is what zelk-read prints for the same file, the models
are loaded once per worker, and files sent as bytes read the same."""

import math
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

distributed = pytest.importorskip("distributed")
import zelk.dask  # noqa: E402

TOP = Path(__file__).resolve().parents[3]
BUILD = Path(os.environ.get("ZELK_BUILD", TOP / "build"))
ZELK_READ = BUILD / "app" / "zelk-read"
FILES = int(os.environ.get("ZELK_DASK_FILES", 20000))


def training_digits():
    folder = BUILD / "digits" / "mnist-train"
    return [np.array(Image.open(p).convert("L")) == 0 for p in sorted(folder.glob("?/*.pbm"))[:2000]]


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """Numbers of 1 to 4 training digits side by side, as bit maps, grey
    maps and PNG files, and a few files that can't be read."""
    out = tmp_path_factory.mktemp("files")
    digits = training_digits()
    rng = np.random.default_rng(24)
    paths = []
    for i in range(FILES):
        glyphs = [digits[k] for k in rng.integers(0, len(digits), rng.integers(1, 5))]
        height = max(g.shape[0] for g in glyphs)
        gap = int(rng.integers(2, 12))
        ink = np.zeros((height + 8, sum(g.shape[1] + gap for g in glyphs) + 8), bool)
        x = 4
        for g in glyphs:
            ink[4:4 + g.shape[0], x:x + g.shape[1]] = g
            x += g.shape[1] + gap
        grey = np.where(ink, 30, 255).astype(np.uint8)
        folder = out / f"{i // 1000:02d}"
        folder.mkdir(exist_ok=True)
        kind = i % 3
        if kind == 0:
            path = folder / f"{i}.pbm"
            Image.fromarray(~ink).save(path)  # mode "1": False is black
        elif kind == 1:
            path = folder / f"{i}.pgm"
            Image.fromarray(grey).save(path)
        else:
            path = folder / f"{i}.png"
            Image.fromarray(grey).save(path)
        paths.append(str(path))
    (out / "text.png").write_bytes(b"no image at all")
    (out / "cut.png").write_bytes(Path(paths[2]).read_bytes()[:60])
    (out / "empty.pbm").write_bytes(b"")
    (out / "folder.png").mkdir()
    paths += [str(out / n) for n in ("text.png", "cut.png", "empty.pbm", "folder.png", "missing.png")]
    return paths


def number(field, kind):
    return kind(field) if field else (0 if kind is int else math.nan)


@pytest.fixture(scope="module")
def expected(files):
    """zelk-read's rows for each file, less the boxes: (page, line, text,
    confidence, status)."""
    out = subprocess.run([str(ZELK_READ), "--threads", "8", "-"], input="\n".join(files) + "\n",
                         capture_output=True, text=True).stdout
    rows = {}
    for row in out.splitlines():
        path, page, line, _x, _y, _w, _h, text, confidence, status = row.split("\t")
        rows.setdefault(path, []).append((number(page, int), number(line, int), text,
                                          number(confidence, float), status))
    assert list(rows) == files
    return rows


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None,
                                  worker_dashboard_address=None) as cluster, distributed.Client(cluster) as c:
        yield c


def same(a, b):
    return a == b or (isinstance(a, float) and math.isnan(a) and math.isnan(b))


def check(frame, expected, paths):
    rows = frame.compute()
    assert list(rows.columns) == list(zelk.dask.COLUMNS)
    got = {}
    for row in rows.itertuples(index=False):
        got.setdefault(row.path, []).append((row.page, row.line, row.text, row.confidence, row.status))
    assert list(got) == paths  # in the order of the paths
    for path in paths:
        want = expected[path]
        assert len(got[path]) == len(want) and all(
            same(g, w) for gr, wr in zip(got[path], want) for g, w in zip(gr, wr)), (path, got[path], want)


def test_local_cluster_matches_zelk_read(client, files, expected):
    frame = zelk.dask.read_files(files, client=client, partition_size=500)
    assert frame.npartitions == math.ceil(len(files) / 500)
    check(frame, expected, files)
    read = [rows[0][4] for rows in expected.values()]
    assert read.count("ok") > 0.8 * len(files)  # the numbers were found, not just errors matched
    assert sum(len(rows) for rows in expected.values()) > len(files)  # and files of several numbers
    # every worker took tasks, and loaded its models once for all of them
    loads = client.run(zelk.dask.reader_loads)
    assert len(loads) == 4 and set(loads.values()) == {1}, loads


def test_sent_as_bytes(client, files, expected):
    some = files[:1500] + files[-5:]
    check(zelk.dask.read_files(some, client=client, send_bytes=True, partition_size=200), expected, some)


def test_default_scheduler_and_empty(files, expected):
    some = files[:50]
    check(zelk.dask.read_files(some, partition_size=7), expected, some)
    assert len(zelk.dask.read_files([]).compute()) == 0
