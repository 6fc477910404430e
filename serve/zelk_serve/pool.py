"""pool.py - a bounded pool of reader processes.

Each worker process loads the models once (a zelk.Reader per method, the
default one at start, the others on first use) and then reads the images
sent to it, one at a time, over a pipe.  The server hands a request to an
idle worker; when none is idle the request waits in a queue of bounded
length, and beyond it is refused.  A read that outlasts the timeout is ended
by killing its worker, and a fresh one takes its place, so a costly image
holds a worker no longer than the timeout."""

import asyncio
import io
import multiprocessing
import os
import signal
import threading
from concurrent.futures import ThreadPoolExecutor

METHODS = ("templates", "deficiencies", "profiles", "combined")
# Bodies up to this many bytes are written to a worker's pipe at once, from
# the event loop; larger ones from a thread, so the loop never waits on a pipe.
kSmall = 32 * 1024


class Busy(Exception):
    """Every worker is reading and the queue is full."""


class Timeout(Exception):
    """The read outlasted the timeout."""


class Failed(Exception):
    """A worker ended without answering, or its models can't be loaded."""


def image_size(data):
    """Width and height told by the image's header, without decoding it; None
    when the header library doesn't know the format (the reader's own limits
    still hold then)."""
    from PIL import Image

    Image.MAX_IMAGE_PIXELS = None  # the limit is ours, not the library's
    try:
        with Image.open(io.BytesIO(data)) as image:
            return image.size
    except Exception:
        return None


def _worker_main(conn, method, models, db, max_pixels):
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # the server ends its workers itself
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    import zelk

    readers = {}

    def reader_for(name):
        if name not in readers:
            readers[name] = zelk.Reader(method=name, models=models, db=db)
        return readers[name]

    try:
        reader_for(method)
    except zelk.Error as error:
        conn.send(("failed", str(error)))
        return
    conn.send(("ready", None))
    while True:
        try:
            options = conn.recv()
            data = conn.recv_bytes()
        except (EOFError, OSError):
            return
        try:
            size = image_size(data)
            if size is not None and size[0] * size[1] > max_pixels:
                conn.send(("error", "too_large",
                           f"image too large ({size[0]} x {size[1]} pixels; at most {max_pixels} pixels)"))
                continue
            name = options.pop("method", method)
            result = reader_for(name).read(data, **options)
            conn.send(("ok", result.to_json()))
        except zelk.Error as error:
            conn.send(("error", getattr(error, "kind", "error"), str(error)))
        except (TypeError, ValueError) as error:
            conn.send(("error", "usage", str(error)))
        except MemoryError:
            conn.send(("error", "no_storage", "out of storage"))


class Worker:
    def __init__(self, context, method, models, db, max_pixels):
        self.conn, child = context.Pipe()
        self.process = context.Process(target=_worker_main, args=(child, method, models, db, max_pixels),
                                       daemon=True)
        self.process.start()
        child.close()

    def kill(self):
        if self.process.is_alive():
            self.process.kill()
        self.process.join()
        self.conn.close()


class Pool:
    """`workers` reader processes and a queue of at most `queue` waiting
    requests."""

    def __init__(self, workers, queue, timeout, max_pixels, method="templates", models=None, db=None):
        self.size = workers
        self.queue_limit = queue
        self.timeout = timeout
        self.args = (method, models, db, max_pixels)
        self.context = multiprocessing.get_context("spawn")
        self.threads = ThreadPoolExecutor(max_workers=workers + 2, thread_name_prefix="pool")
        self.idle = asyncio.Queue()
        self.waiting = 0
        self.ready = 0
        self.failure = None
        self.closing = False
        self.all = set()

    async def start(self):
        """Starts the workers; returns once they are ready (or one failed)."""
        await asyncio.gather(*(self._add() for _ in range(self.size)))

    async def _add(self):
        loop = asyncio.get_running_loop()
        worker = Worker(self.context, *self.args)
        self.all.add(worker)
        try:
            state, message = await loop.run_in_executor(self.threads, worker.conn.recv)
        except (EOFError, OSError):
            state, message = "failed", "a reader process ended while loading its models"
        if state != "ready":
            self.failure = message
            self.all.discard(worker)
            worker.kill()
            return
        self.ready += 1
        if self.closing:
            self._retire(worker)
        else:
            self.idle.put_nowait(worker)

    def _retire(self, worker):
        self.all.discard(worker)
        try:  # before the pipe closes, or a later pipe of the same number goes unwatched
            asyncio.get_running_loop().remove_reader(worker.conn.fileno())
        except (RuntimeError, OSError, ValueError):
            pass
        worker.kill()

    async def _exchange(self, loop, worker, data, options):
        """Sends a request to a worker and waits for its answer without a
        thread: the loop watches the pipe."""
        conn = worker.conn
        if len(data) <= kSmall:
            conn.send(options)
            conn.send_bytes(data)  # an idle worker's pipe takes it without waiting
        else:
            def send():
                conn.send(options)
                conn.send_bytes(data)

            await loop.run_in_executor(self.threads, send)
        answered = loop.create_future()

        def readable():
            loop.remove_reader(conn.fileno())
            if answered.done():
                return
            try:
                answered.set_result(conn.recv())
            except (EOFError, OSError) as error:
                answered.set_exception(error)

        loop.add_reader(conn.fileno(), readable)
        try:
            return await answered
        finally:
            if not conn.closed:
                loop.remove_reader(conn.fileno())

    async def read(self, data, options):
        """The JSON text of the result, or ("error", kind, message)."""
        if self.failure is not None:
            raise Failed(self.failure)
        if self.idle.empty() and self.waiting >= self.queue_limit:
            raise Busy()
        self.waiting += 1
        try:
            worker = await self.idle.get()
        finally:
            self.waiting -= 1
        loop = asyncio.get_running_loop()
        deadline = loop.time() + self.timeout
        exchange = asyncio.ensure_future(self._exchange(loop, worker, data, options))
        try:
            answer = await asyncio.wait_for(asyncio.shield(exchange), self.timeout)
        except asyncio.CancelledError:
            # The client went away: the worker returns to the pool once it
            # has answered, or is replaced at the deadline.
            asyncio.ensure_future(self._settle(worker, exchange, deadline))
            raise
        except asyncio.TimeoutError:
            exchange.cancel()
            self._replace(worker)
            raise Timeout() from None
        except (EOFError, OSError):
            self._replace(worker)
            raise Failed("the reader process ended while reading") from None
        self.idle.put_nowait(worker)
        return answer

    def _replace(self, worker):
        """Ends a worker whose read is not wanted any more and starts another."""
        self.ready -= 1
        self._retire(worker)
        if not self.closing:
            asyncio.ensure_future(self._add())

    async def _settle(self, worker, exchange, deadline):
        loop = asyncio.get_running_loop()
        try:
            await asyncio.wait_for(exchange, max(0.0, deadline - loop.time()))
        except (asyncio.TimeoutError, EOFError, OSError):
            self._replace(worker)
            return
        self.idle.put_nowait(worker)

    def close(self):
        self.closing = True
        for worker in list(self.all):
            self._retire(worker)
        self.threads.shutdown(wait=False, cancel_futures=True)
