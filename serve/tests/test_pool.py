"""The pool of readers on its own: a read given up by its caller still
returns its reader to the pool, and a read over the timeout replaces it."""

import asyncio
import json
import sys

import numpy as np

from conftest import SAMPLES, TOP

sys.path.insert(0, str(TOP / "serve"))
from zelk_serve.pool import Busy, Pool, Timeout  # noqa: E402


def noise(side, seed=1):
    bits = np.packbits(np.random.default_rng(seed).random((side, side)) < 0.5, axis=1)
    return b"P4 %d %d\n" % (side, side) + bits.tobytes()


async def until_idle(pool):
    for _ in range(200):
        if not pool.idle.empty():
            return
        await asyncio.sleep(0.05)
    raise AssertionError("no reader came back to the pool")


async def scenario():
    pool = Pool(workers=1, queue=0, timeout=3, max_pixels=50_000_000)
    await pool.start()
    three = (SAMPLES / "three.pbm").read_bytes()
    try:
        # a caller that gives up: the reader is busy until it answers, then free
        given_up = asyncio.ensure_future(pool.read(noise(800), {}))
        await asyncio.sleep(0.05)
        given_up.cancel()
        await asyncio.sleep(0)
        busy = None
        try:
            await pool.read(three, {})
        except Busy:
            busy = True
        assert busy, "the reader was free again before it answered"
        await until_idle(pool)
        state, text = await pool.read(three, {})
        assert state == "ok" and json.loads(text)["text"] == "3"
        # over the timeout: answered Timeout, the reader replaced by a new one
        pool.timeout = 0.05
        first = next(iter(pool.all))
        timed_out = False
        try:
            await pool.read(noise(1500), {})
        except Timeout:
            timed_out = True
        assert timed_out and not first.process.is_alive()
        pool.timeout = 3
        await until_idle(pool)
        state, text = await pool.read(three, {"method": "combined"})
        assert state == "ok" and json.loads(text)["text"] == "3"
        assert len(pool.all) == 1
    finally:
        pool.close()


def test_pool_keeps_its_readers():
    asyncio.run(scenario())
