#!/usr/bin/python3
"""serve-frameworks.py - the two HTTP servers zelk-serve could stand on, timed
with the same trivial handler (a POSTed body in, a small JSON answer out), so
that only the servers' own cost per request shows.  Localhost only."""
import asyncio
import os
import signal
import socket
import subprocess
import sys
import time

import aiohttp

AIOHTTP_APP = """
from aiohttp import web
async def read(request):
    body = await request.read()
    return web.json_response({"size": len(body)})
app = web.Application(client_max_size=20 << 20)
app.router.add_post("/v1/read", read)
web.run_app(app, host="127.0.0.1", port=PORT, print=None, access_log=None)
"""
FASTAPI_APP = """
import uvicorn
from fastapi import FastAPI, Request
app = FastAPI()
@app.post("/v1/read")
async def read(request: Request):
    body = await request.body()
    return {"size": len(body)}
uvicorn.run(app, host="127.0.0.1", port=PORT, log_level="warning", access_log=False)
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


async def hammer(port, count, concurrency, body):
    url = f"http://127.0.0.1:{port}/v1/read"
    async with aiohttp.ClientSession() as session:
        for _ in range(100):  # until it answers
            try:
                async with session.post(url, data=body) as r:
                    await r.read()
                break
            except aiohttp.ClientError:
                await asyncio.sleep(0.05)
        left = count

        async def one():
            nonlocal left
            while left > 0:
                left -= 1
                async with session.post(url, data=body, headers={"Content-Type": "image/png"}) as r:
                    assert r.status == 200
                    await r.read()

        start = time.perf_counter()
        await asyncio.gather(*(one() for _ in range(concurrency)))
        return count / (time.perf_counter() - start)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    body = os.urandom(2000)
    for name, app in (("aiohttp", AIOHTTP_APP), ("fastapi+uvicorn", FASTAPI_APP)):
        port = free_port()
        proc = subprocess.Popen([sys.executable, "-c", app.replace("PORT", str(port))])
        try:
            rate = asyncio.run(hammer(port, count, 32, body))
            print(f"{name:16} {rate:8.0f} requests/s  ({count} requests of 2000 bytes, 32 at a time)")
        finally:
            proc.send_signal(signal.SIGINT)
            proc.wait(10)


if __name__ == "__main__":
    main()
