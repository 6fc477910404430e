"""zelk.dask - the numbers of many files, read on a Dask cluster.

    import zelk.dask
    frame = zelk.dask.read_files(paths, client=client)   # a Dask DataFrame
    frame.compute()

Each task reads a partition of the files.  A worker process loads the
models once, on its first task, and keeps its reader for every task after
(one reader per method, models folder and database).  The files are read
where the worker runs (shared storage), or, with ``send_bytes=True``, read
by the client and sent to the workers with the tasks.

The rows: one for each line of the text zelk-read prints for a file, with
the page and line it came from (from 1), the text byte for byte, the
confidence of its least sure digit (NaN when it has none) and zelk-read's
status of the file ("ok", "no digits", "error: ...").  A file that can't be
read gives one row, page and line 0, no text."""

import math
import os
import threading

import zelk

COLUMNS = ("path", "page", "line", "text", "confidence", "status")
DEFAULT_PARTITION = 256

_readers = {}
_readers_lock = threading.Lock()
_loads = 0


def reader_loads():
    """How many readers this process has loaded (models loaded once each)."""
    return _loads


def _reader(method, models, db):
    global _loads
    key = (method, models, db)
    reader = _readers.get(key)
    if reader is None:
        with _readers_lock:
            reader = _readers.get(key)
            if reader is None:
                reader = zelk.Reader(method=method, models=models, db=db)
                _readers[key] = reader
                _loads += 1
    return reader


def _fields(result):
    """Text, confidences and status of zelk-read's tab-separated line."""
    if hasattr(result, "to_tsv"):
        text, confidences, status = result.to_tsv().rstrip("\n").split("\t")[-3:]
        return text, confidences, status
    digits = getattr(result, "digits", None) or []
    confidences = ",".join(f"{d.confidence:.3f}" for d in digits)
    return result.text, confidences, "ok" if result.text else "no digits"


def _least(confidences):
    values = [float(v) for v in confidences.split(",") if v]
    return min(values) if values else math.nan


def _rows_of(path, result, page):
    text, confidences, status = _fields(result)
    lines = text.split("\n")
    # the page and line of each line of the text, when the result's lines
    # are as many
    places = [(getattr(p, "number", 1), number, line)
              for p in getattr(result, "pages", None) or [] for number, line in enumerate(p.lines, 1)]
    rows = []
    for index, line in enumerate(lines):
        if len(places) == len(lines) > 1:
            page_number, line_number, found = places[index]
            numbers = getattr(found, "numbers", None) or []
            confidence = min((n.confidence for n in numbers), default=math.nan)
        else:
            page_number, line_number, confidence = page or 1, index + 1, _least(confidences)
        rows.append((path, page_number, line_number, line, confidence, status))
    return rows


def _error_row(path, message):
    return (path, 0, 0, "", math.nan, "error: " + message)


def read_partition(items, config, options, sent):
    """The rows of a partition: paths, or (path, bytes or error) pairs when
    the client read the files."""
    import pandas

    reader = _reader(*config)
    rows = []
    for item in items:
        if sent:
            path, data = item
            if isinstance(data, str):  # the client could not read it
                rows.append(_error_row(path, data))
                continue
            source = data
        else:
            path = source = item
        try:
            result = reader.read(source, **options)
        except zelk.Error as error:
            rows.append(_error_row(path, str(error)))
            continue
        rows.extend(_rows_of(path, result, options.get("page")))
    frame = pandas.DataFrame.from_records(rows, columns=list(COLUMNS))
    return frame.astype(_dtypes())


def _dtypes():
    return {"path": object, "page": "int64", "line": "int64", "text": object, "confidence": "float64",
            "status": object}


def _meta():
    import pandas

    return pandas.DataFrame({name: pandas.Series(dtype=kind) for name, kind in _dtypes().items()})


def _read_local(path):
    """A file's bytes, or zelk-read's message when it can't be read."""
    if os.path.isdir(path):
        return "is a folder, not a file"
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as error:
        return "can't open: " + (error.strerror or str(error))


def read_files(paths, client=None, method="templates", models=None, db=None, send_bytes=False,
               partition_size=DEFAULT_PARTITION, **options):
    """A Dask DataFrame of the numbers in the files: columns path, page, line,
    text, confidence, status.

    client: a distributed Client; the partitions are started on it at once
        (persisted).  None: a lazy frame for the default scheduler.
    method, models, db: the reader's, as zelk.Reader takes them.
    send_bytes: the client reads the files and sends their bytes with the
        tasks (for workers that don't see the client's files); otherwise each
        worker opens the paths itself.
    partition_size: files read by one task.
    options: those of zelk.read (threshold, digits, line, fields, page,
        min_confidence)."""
    import dask
    import dask.dataframe as dd

    paths = [os.fspath(p) for p in paths]
    if partition_size < 1:
        raise ValueError("partition_size must be 1 or more")
    config = (method, models, db)
    parts = []
    for start in range(0, len(paths), partition_size):
        chunk = paths[start:start + partition_size]
        if send_bytes:
            chunk = [(p, _read_local(p)) for p in chunk]
        parts.append(dask.delayed(read_partition, pure=False)(chunk, config, dict(options), send_bytes))
    if not parts:
        return dd.from_pandas(_meta(), npartitions=1)
    frame = dd.from_delayed(parts, meta=_meta(), verify_meta=False)
    return client.persist(frame) if client is not None else frame
