import os
import sys

import numpy as np
import pytest
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.fixture(scope="session")
def fake_digits(tmp_path_factory):
    """Ten folders of ten small bit maps each, every image a different blob, so
    that which image was taken shows in the result."""
    root = tmp_path_factory.mktemp("digits")
    for d in range(10):
        (root / str(d)).mkdir()
        for k in range(10):
            a = np.full((28, 28), 255, dtype=np.uint8)
            a[4:24, 8 + k % 3:18 + d % 4] = 0  # black is ink in a bit map
            Image.fromarray(a).convert("1").save(root / str(d) / f"{d * 100 + k:05d}.pbm")
    return str(root)
