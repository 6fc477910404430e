"""Read the numbers of scans, photos and documents.

    >>> import zelk
    >>> zelk.read("seven.png").text
    '7'

``zelk.read`` takes a path (str or os.PathLike), the bytes of an image file
(or a binary file object),
a NumPy uint8 array (grey H x W, or H x W x 3 RGB / x 4 RGBA, any strides) or
a PIL image, and returns a :class:`Result`: ``.text`` is exactly what
``zelk-read`` prints for the file, ``.numbers`` and ``.lines`` carry boxes
and confidences.  A :class:`Reader` keeps its models loaded; it reads from
many threads at once (the GIL is released while it reads) and
``read_many`` reads a list on threads of its own.

Errors are :class:`Error` subclasses with zelk-read's message and ``.kind``.
"""

import os
import threading

from . import _zelk
from ._zelk import Box, Glyph, Line, Number, Page, Result

__version__ = _zelk.__version__

__all__ = [
    "read", "Reader", "Result", "Page", "Line", "Number", "Glyph", "Box",
    "Error", "UnreadableError", "NotImageError", "UnsupportedError", "TruncatedError",
    "DamagedError", "TooLargeError", "NoStorageError", "TooCostlyError", "ModelsError",
    "UsageError",
]


class Error(Exception):
    """A source that could not be read, or models that could not be loaded.

    ``str(error)`` is zelk-read's message; ``kind`` names the reason
    ("unreadable", "not_image", "unsupported", "truncated", "damaged",
    "too_large", "no_storage", "too_costly", "models" or "usage")."""

    kind = "error"

    def __reduce__(self):
        return (_error_of_kind, (self.kind, str(self)))


class UnreadableError(Error):
    """The file can't be opened or read (missing, a folder, no permission)."""
    kind = "unreadable"


class NotImageError(Error):
    """The data is no image file (or is empty)."""
    kind = "not_image"


class UnsupportedError(Error):
    """An image of a format that is not read (GIF, WebP, PDF, ...)."""
    kind = "unsupported"


class DamagedError(Error):
    """The image file is damaged."""
    kind = "damaged"


class TruncatedError(DamagedError):
    """The image file ends before its image does."""
    kind = "truncated"


class TooLargeError(Error):
    """The image or file is beyond the size limits."""
    kind = "too_large"


class NoStorageError(Error, MemoryError):
    """Memory ran out while reading."""
    kind = "no_storage"


class TooCostlyError(Error):
    """Reading the file would take too long."""
    kind = "too_costly"


class ModelsError(Error):
    """The models (or the profile database) could not be loaded."""
    kind = "models"


class UsageError(Error, ValueError):
    """Options or a source that make no sense (an unknown method, 2 channels, ...)."""
    kind = "usage"


_ERRORS = {cls.kind: cls for cls in (
    UnreadableError, NotImageError, UnsupportedError, TruncatedError, DamagedError, TooLargeError,
    NoStorageError, TooCostlyError, ModelsError, UsageError)}
_zelk._errors.update(_ERRORS)


def _error_of_kind(kind, message):
    error = _ERRORS.get(kind, Error)(message)
    error.kind = kind
    return error


def _pil_pixels(image):
    """The pixels of a PIL image as a buffer the reader takes."""
    mode = image.mode
    if mode.startswith("I"):
        # 16-bit samples ("I;16", and "I" as PNG's open), scaled to 8 bits as the loader scales them.
        image = image.convert("I").point(lambda v: v / 257).convert("L")
        mode = "L"
    elif mode not in ("L", "RGB", "RGBA"):
        image = image.convert("RGBA" if "A" in mode or mode in ("P", "PA") else "L")
        mode = image.mode
    channels = {"L": 1, "RGB": 3, "RGBA": 4}[mode]
    width, height = image.size
    data = memoryview(image.tobytes())
    return data.cast("B", (height, width) if channels == 1 else (height, width, channels))


def _source(source):
    """A source as the reader takes it: str path, bytes-like or pixel buffer."""
    if isinstance(source, (str, bytes, bytearray, memoryview)):
        return source
    if hasattr(source, "__fspath__"):
        return os.fsdecode(os.fspath(source))
    if hasattr(source, "tobytes") and hasattr(source, "mode") and hasattr(source, "size"):
        return _pil_pixels(source)
    if hasattr(source, "read") and not hasattr(source, "__array_interface__"):
        data = source.read()  # a file opened for binary reading, io.BytesIO
        if not isinstance(data, (bytes, bytearray)):
            raise UsageError("a file object must be opened for binary reading")
        return data
    return source


def _options(threshold="flattened", digits=False, line=False, fields=None, page=None, min_confidence=None):
    if fields is not None:
        fields = [tuple(int(v) for v in f) for f in fields]
    return _zelk._options(threshold, bool(digits), bool(line), fields, page, min_confidence)


class Reader:
    """A reader with its models loaded once.

    method: "templates" (default), "deficiencies", "profiles" or "combined".
    models: folder of the model files (default: $ZELK_MODELS, else the
    installation's).  db: the profile database of the methods profiles and
    combined (default: prof.db of the working folder, else the models
    folder's).  Raises ModelsError when the models can't be loaded.
    """

    def __init__(self, method="templates", models=None, db=None):
        self._reader = _zelk._Reader(method, None if models is None else os.fsdecode(models),
                                     None if db is None else os.fsdecode(db))

    @property
    def method(self):
        return self._reader.method

    @property
    def models(self):
        return self._reader.models

    def read(self, source, **options):
        """Reads one source; see zelk.read for the sources and options."""
        return self._reader.read(_source(source), _options(**options))

    def read_many(self, sources, threads=None, errors="return", **options):
        """Reads every source on `threads` threads (default: the processors)
        and returns a list of Results in the order of the sources.

        errors="return" puts the Error of a source that can't be read in its
        place in the list; errors="raise" raises the first of them (in the
        order of the sources) once all are read."""
        if errors not in ("return", "raise"):
            raise UsageError("errors is 'return' or 'raise', not %r" % (errors,))
        if threads is None:
            threads = os.cpu_count() or 1
        return self._reader.read_many([_source(s) for s in sources], int(threads), _options(**options),
                                      errors == "raise")

    def __repr__(self):
        return "Reader(method=%r, models=%r)" % (self.method, self.models)


_readers = {}
_readers_lock = threading.Lock()


def _shared_reader(method, models, db):
    key = (method, models, db)
    with _readers_lock:
        reader = _readers.get(key)
        if reader is None:
            reader = _readers[key] = Reader(method, models, db)
        return reader


def read(source, method="templates", threshold="flattened", digits=False, line=False, fields=None, page=None,
         min_confidence=None, models=None, db=None):
    """Reads the numbers of one image.

    source: a path (str or os.PathLike), the bytes of an image file (netpbm,
    PNG, JPEG, TIFF or BMP) or a file object opened for binary reading, a NumPy uint8 array (H x W grey, H x W x 3 RGB,
    H x W x 4 RGBA; any strides) or a PIL image.
    method: "templates", "deficiencies", "profiles" or "combined".
    threshold: "flattened" (default), "otsu" or "sauvola": how grey becomes ink.
    digits: numbers as their digits alone.  line: the image is one line.
    fields: (x, y, width, height) boxes, each read as a line of its own.
    page: the page to read (1 the first; default every page).
    min_confidence: below it a number's status is "uncertain".
    models, db: as for Reader.  The reader of each method is loaded once and
    kept for later calls.
    """
    reader = _shared_reader(method, None if models is None else os.fsdecode(models),
                            None if db is None else os.fsdecode(db))
    return reader.read(source, threshold=threshold, digits=digits, line=line, fields=fields, page=page,
                       min_confidence=min_confidence)
