"""Where the tests find zelk-read and the fixtures: from CTest's
environment, else the build tree beside the sources."""
import os
import pathlib
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(os.environ.get("ZELK_SOURCE", pathlib.Path(__file__).resolve().parents[3]))
BUILD = pathlib.Path(os.environ.get("ZELK_BUILD", SOURCE / "build"))
ZELK_READ = os.environ.get("ZELK_READ", str(BUILD / "app" / "zelk-read"))
if "zelk" not in sys.modules and str(BUILD / "python") not in sys.path:
    sys.path.insert(0, str(BUILD / "python"))


def zelk_read(*args):
    """zelk-read's standard output for the arguments."""
    return subprocess.run([ZELK_READ, *map(str, args)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          check=False).stdout.decode()


@pytest.fixture
def source():
    return SOURCE
