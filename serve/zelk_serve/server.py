"""server.py - the HTTP side of zelk-serve.

  POST /v1/read   an image (multipart field `image`, or the raw body) read by
                  the pool; the answer is zelk-read's JSON for one file
  GET  /healthz   200 once every reader has its models, 503 before
  GET  /v1/version
  GET  /          the page to try it

Every error is JSON {"error": message, "kind": word}.  Only the size of a
request, its time and its status are logged."""

import asyncio
import json
import logging
import math
import os
import signal
import time
from importlib import resources

from aiohttp import web

from . import VERSION
from .pool import METHODS, Busy, Failed, Pool, Timeout

log = logging.getLogger("zelk-serve")

# The HTTP status of each kind of reader error.
STATUS_OF_KIND = {
    "not_image": 415,
    "unsupported": 415,
    "unreadable": 400,
    "truncated": 400,
    "damaged": 400,
    "too_large": 413,
    "usage": 400,
    "no_storage": 503,
    "too_costly": 422,  # it would cost as much again: no use retrying
    "models": 500,
}
RETRY_AFTER = "1"
TRUE_WORDS = {"1", "true", "yes", "on"}
FALSE_WORDS = {"0", "false", "no", "off", ""}
THRESHOLDS = ("flattened", "otsu", "sauvola")


def error(status, kind, message, headers=None):
    return web.json_response({"error": message, "kind": kind}, status=status, headers=headers)


class BadRequest(Exception):
    pass


def _flag(name, value):
    word = value.strip().lower()
    if word in TRUE_WORDS:
        return True
    if word in FALSE_WORDS:
        return False
    raise BadRequest(f"{name} takes true or false, not '{value}'")


def read_options(query):
    """The reader's options from the query string; BadRequest for any that
    makes no sense, an unknown one included."""
    options = {}
    fields = []
    for name, value in query.items():
        if name == "method":
            if value not in METHODS:
                raise BadRequest(f"method is one of {', '.join(METHODS)}, not '{value}'")
            options["method"] = value
        elif name == "threshold":
            if value not in THRESHOLDS:
                raise BadRequest(f"threshold is one of {', '.join(THRESHOLDS)}, not '{value}'")
            options["threshold"] = value
        elif name in ("digits", "line"):
            options[name] = _flag(name, value)
        elif name == "min_confidence":
            try:
                level = float(value)
            except ValueError:
                level = math.nan
            if not 0 <= level <= 1:
                raise BadRequest(f"min_confidence is a number from 0 to 1, not '{value}'")
            options["min_confidence"] = level
        elif name == "page":
            if not value.isdigit() or int(value) < 1:
                raise BadRequest(f"page is a page number from 1, not '{value}'")
            options["page"] = int(value)
        elif name == "field":
            parts = value.split(",")
            if len(parts) != 4 or not all(p.strip().isdigit() for p in parts) or int(parts[2]) < 1 or int(parts[3]) < 1:
                raise BadRequest(f"field is X,Y,WIDTH,HEIGHT in pixels, not '{value}'")
            fields.append(tuple(int(p) for p in parts))
        else:
            raise BadRequest(f"unknown option '{name}'")
    if fields:
        options["fields"] = fields
    return options


async def _body(request, limit):
    """The image of the request: the multipart field `image` or the whole body;
    None when a multipart body has no such field.  Held in memory only."""
    if request.content_type.startswith("multipart/"):
        reader = await request.multipart()

        def within_limit():  # the whole body counts, other fields too
            if request.content.total_bytes > limit:
                raise web.HTTPRequestEntityTooLarge(max_size=limit, actual_size=request.content.total_bytes)

        while True:
            part = await reader.next()
            within_limit()
            if part is None:
                return None
            if part.name != "image":
                while await part.read_chunk(1 << 16):
                    within_limit()
                continue
            data = bytearray()
            while chunk := await part.read_chunk(1 << 16):
                data += chunk
                within_limit()
            return bytes(data)
    return await request.read()  # the application's client_max_size holds it


class Service:
    def __init__(self, args):
        self.args = args
        self.pool = Pool(args.workers, args.queue, args.timeout, args.max_pixels, models=args.models, db=args.db)
        self.stopping = False
        self.ready = False  # every reader loaded its models once
        self.page = resources.files(__package__).joinpath("static/index.html").read_bytes()

    # Requests

    async def read(self, request):
        if self.stopping:
            return error(503, "stopping", "the server is stopping", {"Retry-After": RETRY_AFTER, "Connection": "close"})
        try:
            options = read_options(request.query)
        except BadRequest as bad:
            return error(400, "usage", str(bad))
        length = request.content_length
        if length is not None and length > self.args.max_bytes:
            return error(413, "too_large", f"request body of {length} bytes; at most {self.args.max_bytes}",
                         {"Connection": "close"})
        try:
            data = await _body(request, self.args.max_bytes)
        except web.HTTPRequestEntityTooLarge:
            return error(413, "too_large", f"request body over {self.args.max_bytes} bytes", {"Connection": "close"})
        except ValueError as bad:  # a malformed multipart body
            return error(400, "usage", f"malformed multipart body: {bad}")
        if data is None:
            return error(400, "usage", "the multipart body has no field 'image'")
        if not data:
            return error(415, "not_image", "empty file")
        try:
            answer = await self.pool.read(data, options)
        except Busy:
            return error(503, "busy", "every reader is busy; try again", {"Retry-After": RETRY_AFTER})
        except Timeout:
            return error(503, "timeout", f"the read took over {self.args.timeout:g} s",
                         {"Retry-After": RETRY_AFTER})
        except Failed as failed:
            return error(500, "failed", str(failed))
        if answer[0] == "ok":
            return web.Response(text=answer[1], content_type="application/json")
        _, kind, message = answer
        return error(STATUS_OF_KIND.get(kind, 400), kind, message)

    async def healthz(self, request):
        pool = self.pool
        if pool.failure is not None:
            return web.json_response({"status": "failed", "error": pool.failure}, status=503)
        if self.stopping:
            return web.json_response({"status": "stopping"}, status=503)
        if not self.ready:
            return web.json_response({"status": "loading", "ready": pool.ready, "workers": pool.size}, status=503)
        return web.json_response({"status": "ready", "workers": pool.size})

    async def version(self, request):
        import zelk

        library = getattr(zelk, "__version__", None) or zelk.version()
        return web.json_response({"zelk-serve": VERSION, "zelk": library, "methods": list(METHODS)})

    async def index(self, request):
        return web.Response(body=self.page, content_type="text/html", charset="utf-8",
                            headers={"Content-Security-Policy": "default-src 'self'; img-src 'self' blob: data:; "
                                     "style-src 'unsafe-inline'; script-src 'unsafe-inline'"})

    # The log and JSON errors for everything

    @web.middleware
    async def middleware(self, request, handler):
        start = time.perf_counter()
        try:
            response = await handler(request)
        except web.HTTPRequestEntityTooLarge:
            response = error(413, "too_large", f"request body over {self.args.max_bytes} bytes",
                             {"Connection": "close"})
        except web.HTTPException as http:
            response = error(http.status, "http", http.reason)
        size = request.content_length if request.content_length is not None else request.content.total_bytes
        log.info("%d bytes %.1f ms %d", size, (time.perf_counter() - start) * 1000, response.status)
        return response

    # Life

    async def on_startup(self, app):
        self.starting = asyncio.ensure_future(self._start_pool())

    async def _start_pool(self):
        await self.pool.start()
        if self.pool.failure is not None:
            log.error("the models can't be loaded: %s", self.pool.failure)
            os.kill(os.getpid(), signal.SIGTERM)  # ends the server, with status 3
        else:
            self.ready = True
            log.info("ready: %d readers", self.pool.size)

    async def on_shutdown(self, app):
        self.stopping = True

    async def on_cleanup(self, app):
        self.pool.close()

    def app(self):
        app = web.Application(client_max_size=self.args.max_bytes, middlewares=[self.middleware])
        app.router.add_post("/v1/read", self.read)
        app.router.add_get("/healthz", self.healthz)
        app.router.add_get("/v1/version", self.version)
        app.router.add_get("/", self.index)
        app.on_startup.append(self.on_startup)
        app.on_shutdown.append(self.on_shutdown)
        app.on_cleanup.append(self.on_cleanup)
        return app
