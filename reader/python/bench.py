#!/usr/bin/python3
"""Times the Python module beside the C++ library it calls.

(a) A single-digit PNG: zelk.read(path), Reader.read(path) and the C
    interface through ctypes, against Reader::read_file in C++
    (build/reader/library_bench); the Python call may add at most 0.3 ms.
(b) read_many over NumPy arrays of handwritten digits on 1, 2 and 4 threads:
    at least 10,000 digits a second on 4; and 1 and 4 Python threads each
    calling Reader.read, which scale as the GIL is let go while reading.

Usage: reader/python/bench.py [--build DIR] [--digits N]
Exits 1 when a target is missed.
"""
import argparse
import ctypes
import json
import os
import pathlib
import subprocess
import sys
import time

top = pathlib.Path(__file__).resolve().parents[2]
parser = argparse.ArgumentParser()
parser.add_argument("--build", default=os.environ.get("ZELK_BUILD", top / "build"), type=pathlib.Path)
parser.add_argument("--digits", default=4000, type=int, help="digits of the read_many runs")
args = parser.parse_args()
sys.path.insert(0, str(args.build / "python"))

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

import zelk  # noqa: E402

png = top / "scan/tests/fixtures/grey.png"
failed = False


def best_per_call(call, seconds=1.0, rounds=5):
    """The least mean time of a call over `rounds` rounds of about `seconds`/rounds each."""
    n = 1
    while True:
        start = time.perf_counter()
        for _ in range(n):
            call()
        if time.perf_counter() - start > 0.05:
            break
        n *= 2
    n = max(1, int(n * (seconds / rounds) / 0.05))
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(n):
            call()
        best = min(best, (time.perf_counter() - start) / n)
    return best


print(f"(a) one single-digit PNG ({png.name}) a call, in one process")
out = subprocess.run([str(args.build / "reader/library_bench"), str(png), "--benchmark_filter=BM_ReadFile",
                      "--benchmark_format=json", "--benchmark_repetitions=5", "--benchmark_min_time=0.2"],
                     check=True, stdout=subprocess.PIPE).stdout
runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
cpp = min(b["real_time"] for b in runs) * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[runs[0]["time_unit"]]

reader = zelk.Reader()
path = str(png)
zelk.read(path)
lib = ctypes.CDLL(str(args.build / "app/libzelk.so.1"))
lib.zelk_reader_new.restype = ctypes.c_void_p
lib.zelk_reader_new.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p]
lib.zelk_read_file.restype = ctypes.c_void_p
lib.zelk_read_file.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p]
lib.zelk_result_text.restype = ctypes.c_char_p
lib.zelk_result_text.argtypes = [ctypes.c_void_p]
lib.zelk_result_free.argtypes = [ctypes.c_void_p]
c_reader = lib.zelk_reader_new(0, None, None, None)
c_path = path.encode()


def through_ctypes():
    r = lib.zelk_read_file(c_reader, c_path, None, None)
    text = lib.zelk_result_text(r).decode()
    lib.zelk_result_free(r)
    return text


assert through_ctypes() == reader.read(path).text == zelk.read(path).text
calls = {
    "zelk.read(path)": lambda: zelk.read(path),
    "Reader.read(path)": lambda: reader.read(path),
    "ctypes, C interface": through_ctypes,
}
print(f"  {'C++ Reader::read_file':24} {cpp * 1e3:7.3f} ms")
for name, call in calls.items():
    t = best_per_call(call)
    extra = (t - cpp) * 1e3
    verdict = "yes" if extra <= 0.3 else "NO"
    if name == "zelk.read(path)" and verdict == "NO":
        failed = True
    print(f"  {name:24} {t * 1e3:7.3f} ms, {extra:+.3f} ms beside C++ (<= 0.3: {verdict})")

print(f"(b) read_many over {args.digits} NumPy arrays of handwritten digits")
digits_dir = args.build / "digits/mnist-train"
files = sorted(digits_dir.glob("*/*.pbm"))[: args.digits]
if not files:
    sys.exit(f"no digits in {digits_dir} (configure the build first)")
arrays = [np.asarray(Image.open(f).convert("L")) for f in files]
expected = [r.text for r in reader.read_many(arrays, threads=1)]
rates = {}
for threads in (1, 2, 4):
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        results = reader.read_many(arrays, threads=threads)
        best = min(best, time.perf_counter() - start)
    assert [r.text for r in results] == expected
    rates[threads] = len(arrays) / best
    print(f"  {threads} thread{'s' if threads > 1 else ' '}: {rates[threads]:9.0f} digits a second"
          f" ({rates[threads] / rates[1]:.2f} x one thread)")
# Python threads of their own, each calling Reader.read: the GIL is let go
# while a digit is read, so they too read in parallel.
import threading  # noqa: E402


def python_threads(count):
    chunks = [arrays[k::count] for k in range(count)]
    workers = [threading.Thread(target=lambda c=c: [reader.read(a) for a in c]) for c in chunks]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return len(arrays) / (time.perf_counter() - start)


one = python_threads(1)
for threads in (1, 4):
    rate = one if threads == 1 else python_threads(threads)
    print(f"  {threads} Python thread{'s' if threads > 1 else ' '} calling Reader.read: {rate:9.0f} digits a second"
          f" ({rate / one:.2f} x one)")
verdict = "yes" if rates[4] >= 10000 else "NO"
failed = failed or verdict == "NO"
print(f"  4 threads at least 10,000 a second: {verdict}")
sys.exit(1 if failed else 0)
