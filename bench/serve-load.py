#!/usr/bin/python3
"""serve-load.py - zelk-serve under load on localhost: REQUESTS requests,
CONCURRENCY at a time, single digits and A4 pages mixed, against a server
this script starts on a free port of 127.0.0.1 and stops again.  Prints the
errors, p50 and p99 latency by kind of image, requests a second and the
memory of the server and its readers before and after.  Bounded: it stops
sending at --max-seconds.

  bench/serve-load.py [--requests 10000] [--concurrency 32] [--workers 8]
                      [--pages 0.1] [--max-seconds 900]

ZELK_BUILD names the build (its app/zelk-serve); the zelk Python module must
be importable (PYTHONPATH)."""

import argparse
import asyncio
import io
import os
import random
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import aiohttp
import numpy as np
from PIL import Image

TOP = Path(__file__).resolve().parents[1]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kib(pid):
    """Resident memory of a process and all its descendants."""
    total = 0
    children = [pid]
    while children:
        p = children.pop()
        try:
            status = Path(f"/proc/{p}/status").read_text()
            total += int(next(l for l in status.splitlines() if l.startswith("VmRSS:")).split()[1])
            for task in Path(f"/proc/{p}/task").iterdir():
                children += [int(c) for c in (task / "children").read_text().split()]
        except (FileNotFoundError, StopIteration, ProcessLookupError):
            pass
    return total


def images():
    """Single digits (the samples, as they are) and A4 pages at 300 dpi, grey,
    with numbers of those digits pasted on them, PNG-encoded."""
    singles = [(TOP / "samples" / n).read_bytes() for n in ("three.pbm", "seven.pbm", "five-plain.pbm")]
    singles += [(TOP / "scan/tests/fixtures" / n).read_bytes() for n in ("colour.png", "grey.jpg", "grey.png")]
    rng = np.random.default_rng(7)
    glyphs = []
    for name in ("three.pbm", "seven.pbm"):
        with Image.open(TOP / "samples" / name) as g:
            glyphs.append(np.array(g.convert("L")))
    pages = []
    for seed in range(3):
        page = np.full((3508, 2480), 235, np.uint8) + rng.integers(0, 15, (3508, 2480), dtype=np.uint8)
        for row in range(6):
            y = 300 + row * 500
            for k in range(4 + seed):
                g = glyphs[(row + k) % 2]
                x = 300 + k * (g.shape[1] + 10)
                page[y:y + g.shape[0], x:x + g.shape[1]] = np.minimum(page[y:y + g.shape[0], x:x + g.shape[1]], g)
        out = io.BytesIO()
        Image.fromarray(page).save(out, "PNG")
        pages.append(out.getvalue())
    return singles, pages


async def load(url, singles, pages, count, concurrency, page_share, deadline, pid=None):
    rng = random.Random(1)
    plan = [("page", rng.choice(pages)) if rng.random() < page_share else ("digit", rng.choice(singles))
            for _ in range(count)]
    latencies = {"digit": [], "page": []}
    errors = []
    memory = []  # after each tenth of the requests
    it = iter(plan)
    async with aiohttp.ClientSession(connector=aiohttp.TCPConnector(limit=concurrency)) as session:

        async def one():
            for kind, body in it:
                if time.monotonic() > deadline:
                    return
                start = time.perf_counter()
                try:
                    async with session.post(url, data=body, headers={"Content-Type": "application/octet-stream"}) as r:
                        await r.read()
                        if r.status != 200:
                            errors.append(r.status)
                except aiohttp.ClientError as e:
                    errors.append(repr(e))
                latencies[kind].append(time.perf_counter() - start)
                done = len(latencies["digit"]) + len(latencies["page"])
                if pid is not None and done % max(1, count // 10) == 0:
                    memory.append(rss_kib(pid))

        start = time.perf_counter()
        await asyncio.gather(*(one() for _ in range(concurrency)))
        elapsed = time.perf_counter() - start
    return latencies, errors, elapsed, memory


def percentile(values, p):
    return 1000 * float(np.percentile(values, p)) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--requests", type=int, default=10000)
    parser.add_argument("--concurrency", type=int, default=32)
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--pages", type=float, default=0.1, help="share of A4 pages among the requests")
    parser.add_argument("--max-seconds", type=float, default=900)
    args = parser.parse_args()
    build = Path(os.environ.get("ZELK_BUILD", TOP / "build"))
    serve = build / "app" / "zelk-serve"
    singles, pages = images()
    port = free_port()
    server = subprocess.Popen([sys.executable, str(serve), "--port", str(port), "--workers", str(args.workers),
                               "--queue", str(4 * args.concurrency)], stderr=subprocess.DEVNULL)
    url = f"http://127.0.0.1:{port}"
    try:
        for _ in range(600):
            try:
                import urllib.request
                with urllib.request.urlopen(url + "/healthz", timeout=1) as r:
                    if r.status == 200:
                        break
            except OSError:
                time.sleep(0.1)
        deadline = time.monotonic() + args.max_seconds
        # a first round so every reader has read each kind once
        asyncio.run(load(url + "/v1/read", singles, pages, 4 * args.workers, args.workers, 0.5, deadline))
        before = rss_kib(server.pid)
        latencies, errors, elapsed, memory = asyncio.run(
            load(url + "/v1/read", singles, pages, args.requests, args.concurrency, args.pages, deadline,
                 server.pid))
        after = rss_kib(server.pid)
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(60)
    done = len(latencies["digit"]) + len(latencies["page"])
    every = latencies["digit"] + latencies["page"]
    print(f"{done} requests ({len(latencies['digit'])} single digits, {len(latencies['page'])} A4 pages), "
          f"{args.concurrency} at a time, {args.workers} readers, {elapsed:.1f} s")
    print(f"errors: {len(errors)}" + (f" {sorted(set(map(str, errors)))[:5]}" if errors else ""))
    print(f"requests a second: {done / elapsed:.0f}")
    for kind, values in (("all", every), ("digit", latencies["digit"]), ("page", latencies["page"])):
        print(f"latency {kind:5}: p50 {percentile(values, 50):7.1f} ms  p99 {percentile(values, 99):7.1f} ms")
    print(f"memory of server and readers: before {before / 1024:.0f} MiB, after {after / 1024:.0f} MiB; "
          f"after each tenth: {' '.join(f'{m / 1024:.0f}' for m in memory)} MiB")
    if done < args.requests:
        print(f"stopped at --max-seconds after {done} of {args.requests}")
    return 1 if errors or done < args.requests else 0


if __name__ == "__main__":
    sys.exit(main())
