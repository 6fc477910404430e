"""zelk.dask - the numbers of many files, read on a Dask cluster.

    import zelk.dask
    frame = zelk.dask.read_files(paths, client=client)   # a Dask DataFrame
    frame.compute()

Each task reads a partition of the files.  A worker process loads the
models once, on its first task, and keeps its reader for every task after
(one reader per method, models folder and database).  The files are read
where the worker runs (shared storage), or, with ``send_bytes=True``, read
by the client and sent to the workers with the tasks.

The rows are zelk-read's tab-separated rows for the same files, without the
boxes: one a number, with its page and line (from 1), its text byte for
byte, its confidence and its status ("ok", "uncertain", ...); a file without
numbers gets one row with status "no numbers", one that can't be read one
with "error: <zelk-read's message>" (page and line 0, confidence NaN, no
text there)."""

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


def _number(field, kind):
    return kind(field) if field else (0 if kind is int else math.nan)


def _rows_of(path, result):
    """zelk-read's rows for the file, less the boxes: one a number (one for
    a file without numbers)."""
    rows = []
    for row in result.to_tsv().splitlines():
        page, line, _x, _y, _width, _height, text, confidence, status = row.split("\t")[-9:]
        rows.append((path, _number(page, int), _number(line, int), text, _number(confidence, float), status))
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
        rows.extend(_rows_of(path, result))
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
