"""Servers started by the tests on free ports, and the paths they need."""

import os
import signal
import socket
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

import pytest

TOP = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("ZELK_BUILD", TOP / "build"))
if not BUILD.is_absolute():
    BUILD = TOP / BUILD
SERVE = Path(os.environ.get("ZELK_SERVE", TOP / "serve" / "zelk-serve"))
ZELK_READ = Path(os.environ.get("ZELK_READ", BUILD / "app" / "zelk-read"))
FIXTURES = TOP / "scan" / "tests" / "fixtures"
SAMPLES = TOP / "samples"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """zelk-serve on a free port of 127.0.0.1, with its standard error kept."""

    def __init__(self, tmp_path, *options):
        self.port = free_port()
        self.url = f"http://127.0.0.1:{self.port}"
        self.log = tmp_path / f"serve-{self.port}.log"
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen([sys.executable, str(SERVE), "--port", str(self.port), *options],
                                            stdout=log, stderr=subprocess.STDOUT, cwd=tmp_path)

    def wait_ready(self, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError(f"zelk-serve ended with {self.process.returncode}: {self.log.read_text()}")
            try:
                with urllib.request.urlopen(self.url + "/healthz", timeout=2) as answer:
                    if answer.status == 200:
                        return self
            except OSError:
                pass
            time.sleep(0.05)
        raise AssertionError("zelk-serve not ready in time: " + self.log.read_text())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


@pytest.fixture(scope="session")
def server(tmp_path_factory):
    # a read of noise(5000) takes about a second, every other one well under 0.1 s
    s = Server(tmp_path_factory.mktemp("main"), "--workers", "2", "--timeout", "0.5").wait_ready()
    yield s
    s.stop()


@pytest.fixture(scope="session")
def tight(tmp_path_factory):
    """One reader, no queue, small limits."""
    s = Server(tmp_path_factory.mktemp("tight"), "--workers", "1", "--queue", "0", "--max-bytes", "100000",
               "--max-pixels", "1000000").wait_ready()
    yield s
    s.stop()
