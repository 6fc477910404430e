#!/usr/bin/python3
"""dask-scaling.py - files a second read by zelk.dask on a local cluster of
1, 2 and 4 worker processes, beside zelk-read's own threads on the same
files, and the cost of a task (a partition of one file against partitions
of --partition files).

  bench/dask-scaling.py [--files 12000] [--partition 500] [--workers 1,2,4]

Scaling is the rate over n times the rate of one (1.00: linear); CPU/file
the processor time of the readers (zelk-read's process, the Dask workers)
for each file, which the host's other load leaves alone.

ZELK_BUILD names the build (its app/zelk-read and training digits); the zelk
module must be importable (PYTHONPATH).  Makes its files in a temporary
folder and removes them."""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from PIL import Image

TOP = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("ZELK_BUILD", TOP / "build"))


def make_files(folder, count):
    """Numbers of 1 to 4 handwritten training digits, as PNG, PGM and PBM."""
    digits = [np.array(Image.open(p).convert("L")) == 0
              for p in sorted((BUILD / "digits" / "mnist-train").glob("?/*.pbm"))[:2000]]
    rng = np.random.default_rng(5)
    paths = []
    for i in range(count):
        glyphs = [digits[k] for k in rng.integers(0, len(digits), rng.integers(1, 5))]
        ink = np.zeros((max(g.shape[0] for g in glyphs) + 8, sum(g.shape[1] + 6 for g in glyphs) + 8), bool)
        x = 4
        for g in glyphs:
            ink[4:4 + g.shape[0], x:x + g.shape[1]] = g
            x += g.shape[1] + 6
        path = folder / f"{i}.{('pbm', 'pgm', 'png')[i % 3]}"
        Image.fromarray(~ink if i % 3 == 0 else np.where(ink, 30, 255).astype(np.uint8)).save(path)
        paths.append(str(path))
    return paths


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def cpu_seconds(usage):
    return usage.ru_utime + usage.ru_stime


def worker_cpu():
    import resource

    return cpu_seconds(resource.getrusage(resource.RUSAGE_SELF))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--files", type=int, default=12000)
    parser.add_argument("--partition", type=int, default=500)
    parser.add_argument("--workers", default="1,2,4")
    args = parser.parse_args()
    import distributed
    import zelk.dask

    counts = [int(w) for w in args.workers.split(",")]
    print(f"load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")
    with tempfile.TemporaryDirectory() as tmp:
        paths = make_files(Path(tmp), args.files)
        listing = "\n".join(paths) + "\n"
        print(f"{len(paths)} files of 1 to 4 handwritten digits; partitions of {args.partition} files")
        print(f"{'':10} {'zelk-read --threads':>22} {'scaling':>8} {'CPU/file':>9} "
              f"{'zelk.dask workers':>20} {'scaling':>8} {'CPU/file':>9}")
        base = read_base = None
        for n in counts:
            children = cpu_seconds(resource.getrusage(resource.RUSAGE_CHILDREN))
            read = timed(lambda: subprocess.run([str(BUILD / "app" / "zelk-read"), "--threads", str(n), "-"],
                                                input=listing, capture_output=True, text=True, check=False))
            read_cpu = cpu_seconds(resource.getrusage(resource.RUSAGE_CHILDREN)) - children
            with distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True, dashboard_address=None,
                                          worker_dashboard_address=None) as cluster, \
                    distributed.Client(cluster) as client:
                client.run(lambda: __import__("zelk.dask"))
                # a first round loads every worker's models
                zelk.dask.read_files(paths[:n * 20], client=client, partition_size=20).compute()
                before = sum(client.run(worker_cpu).values())
                dask_time = timed(lambda: zelk.dask.read_files(paths, partition_size=args.partition,
                                                               client=client).compute())
                dask_cpu = sum(client.run(worker_cpu).values()) - before
                if n == counts[-1]:
                    some = paths[:2000]
                    one = timed(lambda: zelk.dask.read_files(some, client=client, partition_size=1).compute())
                    big = timed(lambda: zelk.dask.read_files(some, client=client,
                                                             partition_size=args.partition).compute())
            rate, read_rate = len(paths) / dask_time, len(paths) / read
            base = base or rate / n
            read_base = read_base or read_rate / n
            print(f"{n} worker{'s' if n > 1 else ' '}  {read_rate:17.0f} /s {read_rate / (read_base * n):8.2f} "
                  f"{1000 * read_cpu / len(paths):6.2f} ms {rate:15.0f} /s {rate / (base * n):8.2f} "
                  f"{1000 * dask_cpu / len(paths):6.2f} ms")
        tasks = len(some)
        print(f"cost of a task: {1000 * (one - big) / (tasks - (tasks + args.partition - 1) // args.partition):.2f} ms "
              f"({len(some)} files as {tasks} one-file tasks in {one:.2f} s, "
              f"as tasks of {args.partition} in {big:.2f} s, {counts[-1]} workers)")


if __name__ == "__main__":
    sys.exit(main())
