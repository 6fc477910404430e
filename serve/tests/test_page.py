"""The page in a real browser: headless chromium, driven over its debugging
protocol, chooses an image, waits for the boxes and reads the number shown.
The screenshot is kept (ZELK_SCREENSHOTS names the folder, default the
test's own temporary one)."""

import asyncio
import base64
import json
import os
import shutil
import subprocess
import time
from pathlib import Path

import aiohttp
import pytest

from conftest import FIXTURES, SAMPLES

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
pytestmark = pytest.mark.skipif(CHROMIUM is None and not os.environ.get("CI"), reason="no chromium")


class Browser:
    def __init__(self, profile):
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                 "--remote-debugging-port=0", "--window-size=1200,800"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.profile = profile
        self.process = subprocess.Popen([CHROMIUM, *flags, "about:blank"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.next_id = 0

    async def connect(self, session):
        port_file = self.profile / "DevToolsActivePort"
        deadline = time.monotonic() + 30
        while not port_file.exists() or len(port_file.read_text().split()) < 2:
            assert time.monotonic() < deadline, "chromium gave no debugging port"
            await asyncio.sleep(0.1)
        port = port_file.read_text().split()[0]
        async with session.get(f"http://127.0.0.1:{port}/json/list") as answer:
            page = next(t for t in await answer.json() if t["type"] == "page")
        self.ws = await session.ws_connect(page["webSocketDebuggerUrl"], max_msg_size=0)

    async def call(self, method, **params):
        self.next_id += 1
        await self.ws.send_json({"id": self.next_id, "method": method, "params": params})
        while True:
            message = json.loads((await self.ws.receive()).data)
            if message.get("id") == self.next_id:
                assert "error" not in message, message
                return message["result"]

    async def evaluate(self, expression):
        result = await self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result["result"].get("value")

    async def wait_for(self, expression, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = await self.evaluate(expression)
            if value:
                return value
            await asyncio.sleep(0.1)
        raise AssertionError(f"not seen in {seconds} s: {expression}")

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


async def try_page(url, images, shots):
    """Each image chosen in turn; what the page shows for each."""
    profile = shots / "profile"
    profile.mkdir()
    browser = Browser(profile)
    seen = []
    try:
        async with aiohttp.ClientSession() as session:
            await browser.connect(session)
            await browser.call("Page.enable")
            await browser.call("Page.navigate", url=url)
            await browser.wait_for("document.body && document.body.dataset.state === 'idle'")
            for image in images:
                document = await browser.call("DOM.getDocument")
                node = await browser.call("DOM.querySelector", nodeId=document["root"]["nodeId"], selector="#file")
                await browser.evaluate("document.body.dataset.state = 'choosing'")
                await browser.call("DOM.setFileInputFiles", nodeId=node["nodeId"], files=[str(image)])
                state = await browser.wait_for(
                    "['done', 'error'].includes(document.body.dataset.state) && document.body.dataset.state")
                shown = await browser.evaluate(
                    "({state: document.body.dataset.state, status: document.getElementById('status').textContent,"
                    " result: document.getElementById('result').textContent,"
                    " boxes: +document.getElementById('canvas').dataset.boxes,"
                    " width: document.getElementById('canvas').width,"
                    " table: document.getElementById('numbers').innerText})")
                shot = await browser.call("Page.captureScreenshot", format="png")
                path = shots / f"page-{image.stem}.png"
                path.write_bytes(base64.b64decode(shot["data"]))
                seen.append((state, shown, path))
    finally:
        browser.close()
    return seen


def test_page_reads_chosen_images(server, tmp_path):
    shots = Path(os.environ.get("ZELK_SCREENSHOTS", tmp_path))
    shots.mkdir(parents=True, exist_ok=True)
    work = tmp_path / "work"
    work.mkdir()
    images = [SAMPLES / "three.pbm", FIXTURES / "colour.png", FIXTURES / "g4.tif"]
    seen = asyncio.run(try_page(server.url + "/", images, work))
    for _, _, path in seen:
        if shots != tmp_path:
            shutil.copy(path, shots / path.name)
    (state3, three, shot3), (state7, seven, shot7), (state_tif, tif, _) = seen
    assert state3 == "done", three
    assert three["result"] == "3" and three["boxes"] == 1 and three["width"] >= 92
    assert "3" in three["table"] and "%" in three["table"]
    assert state7 == "done" and seven["result"] == "7" and seven["boxes"] == 1
    assert state_tif == "done" and tif["boxes"] >= 1
    assert shot3.stat().st_size > 5000
