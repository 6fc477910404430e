"""zelk_serve - reading numbers over HTTP: a pool of reader processes behind
an asynchronous server."""

VERSION = "1.0"
