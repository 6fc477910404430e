"""__main__.py - zelk-serve's command line."""

import argparse
import logging
import os
import socket
import sys

from aiohttp import web

from . import VERSION
from .server import Service


def positive(kind):
    def parse(text):
        value = kind(text)
        if value <= 0:
            raise argparse.ArgumentTypeError(f"must be above 0, not {text}")
        return value

    return parse


def arguments(argv):
    parser = argparse.ArgumentParser(prog="zelk-serve", description="Reads the numbers of images sent over HTTP.")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=8088, help="port (default 8088)")
    parser.add_argument("--workers", type=positive(int), default=min(4, os.cpu_count() or 1),
                        help="reader processes, each with the models loaded (default: 4, or fewer processors)")
    parser.add_argument("--queue", type=int, default=None,
                        help="requests that may wait for a reader before 503 (default 8 per reader)")
    parser.add_argument("--max-bytes", type=positive(int), default=20 * 1000 * 1000,
                        help="largest request body in bytes (default 20000000)")
    parser.add_argument("--max-pixels", type=positive(int), default=50 * 1000 * 1000,
                        help="largest image in pixels (default 50000000, the loader's own limit)")
    parser.add_argument("--timeout", type=positive(float), default=10.0,
                        help="seconds a read may take before 503 (default 10)")
    parser.add_argument("--models", default=None, help="folder of the model files (default: the installation's)")
    parser.add_argument("--db", default=None, help="profile database of the methods profiles and combined")
    parser.add_argument("--version", action="version", version=f"zelk-serve {VERSION}")
    args = parser.parse_args(argv)
    if args.queue is None:
        args.queue = 8 * args.workers
    if args.queue < 0:
        parser.error("--queue must be 0 or more")
    return args


def main(argv=None):
    args = arguments(sys.argv[1:] if argv is None else argv)
    logging.basicConfig(level=logging.INFO, format="zelk-serve: %(message)s", stream=sys.stderr)
    try:
        listener = socket.create_server((args.host, args.port),
                                        family=socket.AF_INET6 if ":" in args.host else socket.AF_INET)
    except OSError as error:
        print(f"zelk-serve: can't listen on {args.host}:{args.port}: {error.strerror or error}", file=sys.stderr)
        return 2
    service = Service(args)
    print(f"zelk-serve: listening on http://{args.host}:{args.port}/", file=sys.stderr, flush=True)
    web.run_app(service.app(), sock=listener, print=None, access_log=None, shutdown_timeout=args.timeout + 5)
    return 3 if service.pool.failure is not None else 0


if __name__ == "__main__":
    sys.exit(main())
