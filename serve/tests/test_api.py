"""The HTTP interface: every input form against zelk-read's own answer, and
every error status."""

import concurrent.futures
import json
import re
import signal
import socket
import struct
import subprocess
import time
import urllib.error
import urllib.request
import uuid

import numpy as np
import pytest

from conftest import FIXTURES, SAMPLES, ZELK_READ, Server


def post(url, body, content_type="application/octet-stream", headers=None, timeout=30):
    request = urllib.request.Request(url, data=body, method="POST",
                                     headers={"Content-Type": content_type, **(headers or {})})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=30) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


def multipart(fields):
    """A multipart/form-data body of (name, filename, bytes) fields."""
    boundary = uuid.uuid4().hex
    body = b""
    for name, filename, data in fields:
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; filename=\"{filename}\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n").encode() + data + b"\r\n"
    return body + f"--{boundary}--\r\n".encode(), f"multipart/form-data; boundary={boundary}"


def zelk_read_json(path, *options):
    out = subprocess.run([str(ZELK_READ), "--json", *options, str(path)], capture_output=True, check=False).stdout
    answer = json.loads(out)
    return answer[0] if isinstance(answer, list) else answer


def without_path(answer):
    return {k: v for k, v in answer.items() if k != "file"}


def noise(side, seed=1):
    bits = np.packbits(np.random.default_rng(seed).random((side, side)) < 0.5, axis=1)
    return b"P4 %d %d\n" % (side, side) + bits.tobytes()


# Each form of input gives what zelk-read --json gives for the same file.
READS = [
    ("raw pbm", SAMPLES / "three.pbm", "image/x-portable-bitmap", "raw", ""),
    ("raw png", FIXTURES / "colour.png", "image/png", "raw", ""),
    ("raw jpeg", FIXTURES / "grey.jpg", "image/jpeg", "raw", ""),
    ("raw tiff", FIXTURES / "g4.tif", "image/tiff", "raw", ""),
    ("raw bmp", FIXTURES / "palette.bmp", "image/bmp", "raw", ""),
    ("raw pam", FIXTURES / "seven-bw.pam", "image/x-portable-anymap", "raw", ""),
    ("no content type", FIXTURES / "grey16.png", "", "raw", ""),
    ("multipart", FIXTURES / "colour.jpg", None, "multipart", ""),
    ("multipart with other fields", SAMPLES / "seven.pbm", None, "multipart+", ""),
    ("method combined", SAMPLES / "three.pbm", "image/x-portable-bitmap", "raw", "method=combined"),
    ("method deficiencies", FIXTURES / "colour.png", "image/png", "raw", "method=deficiencies"),
    ("threshold otsu", FIXTURES / "grey.png", "image/png", "raw", "threshold=otsu"),
]


@pytest.mark.parametrize("name,path,content_type,form,query", READS, ids=[r[0] for r in READS])
def test_read_matches_zelk_read(server, name, path, content_type, form, query):
    data = path.read_bytes()
    if form == "raw":
        status, headers, body = post(f"{server.url}/v1/read?{query}", data, content_type)
    else:
        fields = [("image", path.name, data)]
        if form == "multipart+":
            fields = [("note", "a.txt", b"not the image")] + fields + [("other", "b.bin", b"\0" * 10)]
        body_bytes, content_type = multipart(fields)
        status, headers, body = post(f"{server.url}/v1/read?{query}", body_bytes, content_type)
    assert status == 200, body
    assert headers["Content-Type"].startswith("application/json")
    options = [o for q in query.split("&") if q for o in ("--" + q.split("=")[0], q.split("=")[1])]
    expected = zelk_read_json(path, *options)
    assert without_path(json.loads(body)) == without_path(expected)
    assert json.loads(body)["text"] != ""


# Every error: its status, its kind, and a message that says why.
def truncated_png():
    return (FIXTURES / "colour.png").read_bytes()[:100]


def damaged_png():
    data = (FIXTURES / "colour.png").read_bytes()
    return data[:100] + bytes(b ^ 0x55 for b in data[100:120]) + data[120:]


ERRORS = [
    ("text file", lambda: b"hello, this is no image\n", "text/plain", "", 415, "not_image"),
    ("empty body", lambda: b"", "image/png", "", 415, "not_image"),
    ("gif", lambda: (FIXTURES / "tiny.gif").read_bytes(), "image/gif", "", 415, "unsupported"),
    ("truncated png", truncated_png, "image/png", "", 400, ("truncated", "damaged")),
    ("damaged png", damaged_png, "image/png", "", 400, ("damaged",)),
    ("over the loader's pixel limit", lambda: b"P5 40000 40000 255\n" + b"\0" * 1000, "image/x-portable-graymap",
     "", 413, "too_large"),
    ("unknown method", lambda: (SAMPLES / "three.pbm").read_bytes(), "image/x-portable-bitmap", "method=magic",
     400, "usage"),
    ("unknown option", lambda: (SAMPLES / "three.pbm").read_bytes(), "image/x-portable-bitmap", "colour=1",
     400, "usage"),
    ("min_confidence out of range", lambda: b"P1 1 1 1", "image/x-portable-bitmap", "min_confidence=2", 400, "usage"),
    ("field not four numbers", lambda: b"P1 1 1 1", "image/x-portable-bitmap", "field=1,2,3", 400, "usage"),
    ("digits not a flag", lambda: b"P1 1 1 1", "image/x-portable-bitmap", "digits=maybe", 400, "usage"),
    ("a read over the timeout", lambda: noise(5000), "image/x-portable-bitmap", "", 503, "timeout"),
]


@pytest.mark.parametrize("name,make,content_type,query,status,kind", ERRORS, ids=[e[0] for e in ERRORS])
def test_errors(server, name, make, content_type, query, status, kind):
    got, headers, body = post(f"{server.url}/v1/read?{query}", make(), content_type)
    answer = json.loads(body)
    assert got == status, answer
    assert set(answer) == {"error", "kind"} and answer["error"]
    assert answer["kind"] in (kind if isinstance(kind, tuple) else (kind,))
    if status == 503:
        assert headers["Retry-After"]


@pytest.mark.parametrize("name,make", [("truncated", truncated_png), ("damaged", damaged_png),
                                       ("text", lambda: b"no image")])
def test_error_message_is_zelk_reads(server, tmp_path, name, make):
    data = make()
    path = tmp_path / "image"
    path.write_bytes(data)
    expected = subprocess.run([str(ZELK_READ), str(path)], capture_output=True, text=True).stderr
    _, _, body = post(f"{server.url}/v1/read", data)
    assert expected.strip() == f"zelk-read: {path}: {json.loads(body)['error']}"


def test_multipart_without_image(server):
    body, content_type = multipart([("picture", "a.png", (FIXTURES / "colour.png").read_bytes())])
    status, _, answer = post(f"{server.url}/v1/read", body, content_type)
    assert status == 400 and "image" in json.loads(answer)["error"]


def test_timeout_frees_the_reader(server):
    """After a read killed by the timeout, the pool reads again."""
    assert post(f"{server.url}/v1/read", noise(5000, seed=2), "image/x-portable-bitmap")[0] == 503
    for _ in range(4):
        status, _, body = post(f"{server.url}/v1/read", (SAMPLES / "three.pbm").read_bytes())
        assert status == 200 and json.loads(body)["text"] == "3"


@pytest.mark.parametrize("name,size,chunked", [
    ("declared length", 100001, False),
    ("chunked, no length", 100001, True),
])
def test_body_over_max_bytes(tight, name, size, chunked):
    data = b"P5 100 100 255\n" + b"\x80" * size
    if chunked:
        body = iter([data[i:i + 8192] for i in range(0, len(data), 8192)])
        request = urllib.request.Request(f"{tight.url}/v1/read", data=body, method="POST",
                                         headers={"Content-Type": "image/x-portable-graymap",
                                                  "Transfer-Encoding": "chunked"})
        try:
            urllib.request.urlopen(request, timeout=30)
            status, answer = 200, b"{}"
        except urllib.error.HTTPError as error:
            status, answer = error.code, error.read()
    else:
        status, _, answer = post(f"{tight.url}/v1/read", data, "image/x-portable-graymap")
    assert status == 413 and json.loads(answer)["kind"] == "too_large"
    # multipart: the image too large, or another field before it
    for fields in ([("image", "big.pgm", data)], [("note", "a.txt", data), ("image", "small.pbm", b"P1 1 1 1")]):
        multi, content_type = multipart(fields)
        if chunked:
            body = iter([multi[i:i + 8192] for i in range(0, len(multi), 8192)])
            request = urllib.request.Request(f"{tight.url}/v1/read", data=body, method="POST",
                                             headers={"Content-Type": content_type, "Transfer-Encoding": "chunked"})
            try:
                urllib.request.urlopen(request, timeout=30)
                status = 200
            except urllib.error.HTTPError as error:
                status = error.code
        else:
            status = post(f"{tight.url}/v1/read", multi, content_type)[0]
        assert status == 413, fields[0][0]


def test_over_max_pixels(tight):
    header_only = b"P5 1001 1000 255\n" + b"\0" * 100
    status, _, body = post(f"{tight.url}/v1/read", header_only, "image/x-portable-graymap")
    assert status == 413 and json.loads(body)["kind"] == "too_large"
    assert "1001 x 1000" in json.loads(body)["error"]
    # at the limit it is read (and found truncated)
    status, _, body = post(f"{tight.url}/v1/read", b"P5 1000 1000 255\n" + b"\0" * 100, "image/x-portable-graymap")
    assert status == 400


def test_busy_pool_answers_503_with_retry_after(tmp_path):
    """One reader and no queue: of requests sent at once while it reads,
    those it can't take are refused at once, and it still reads the rest."""
    lone = Server(tmp_path, "--workers", "1", "--queue", "0").wait_ready()
    try:
        slow = noise(3000, seed=5)  # a few tenths of a second
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            answers = list(pool.map(lambda _: post(f"{lone.url}/v1/read", slow, "image/x-portable-bitmap"), range(8)))
        statuses = [a[0] for a in answers]
        assert 200 in statuses and 503 in statuses, statuses
        for status, headers, body in answers:
            if status == 503:
                assert json.loads(body)["kind"] == "busy" and headers["Retry-After"] == "1"
        assert post(f"{lone.url}/v1/read", (SAMPLES / "three.pbm").read_bytes())[0] == 200
    finally:
        assert lone.stop() == 0


@pytest.mark.parametrize("path,status,key,value", [
    ("/healthz", 200, "status", "ready"),
    ("/v1/version", 200, "zelk-serve", "1.0"),
    ("/nowhere", 404, "kind", "http"),
])
def test_get(server, path, status, key, value):
    got, headers, body = get(server.url + path)
    assert got == status and json.loads(body)[key] == value


def test_wrong_method_is_json(server):
    got, _, body = get(server.url + "/v1/read")
    assert got == 405 and set(json.loads(body)) == {"error", "kind"}


def test_page_is_served_whole(server):
    got, headers, body = get(server.url + "/")
    assert got == 200 and headers["Content-Type"].startswith("text/html")
    page = body.decode()
    assert "/v1/read" in page
    for outside in ("http://", "https://", "<link", "src=\"http", "@import"):
        assert outside not in page


def test_log_holds_size_time_status_only(server):
    secret = b"P1 4 4 " + b"1 " * 16 + b" #secret-bytes"
    post(f"{server.url}/v1/read?method=profiles&field=1,1,2,2", secret, "image/x-portable-bitmap")
    post(f"{server.url}/v1/read?secret-option=1", secret, "image/x-portable-bitmap")
    lines = server.log.read_text().splitlines()
    requests = [line for line in lines if not re.match(r"zelk-serve: (listening on|ready:) ", line)]
    assert len(requests) >= 2
    for line in requests:
        assert re.fullmatch(r"zelk-serve: \d+ bytes \d+\.\d ms \d{3}", line), line


def test_models_missing_ends_with_status_3(tmp_path):
    s = Server(tmp_path, "--workers", "1", "--models", str(tmp_path / "none"))
    try:
        assert s.process.wait(60) == 3
    finally:
        s.stop()  # not left running when it didn't end
    assert "models" in s.log.read_text()


def test_sigterm_finishes_requests_in_flight(tmp_path):
    s = Server(tmp_path, "--workers", "1", "--timeout", "20").wait_ready()
    try:
        slow = noise(5000, seed=3)  # about a second
        with concurrent.futures.ThreadPoolExecutor(1) as pool:
            pending = pool.submit(post, f"{s.url}/v1/read", slow, "image/x-portable-bitmap")
            time.sleep(0.3)  # the read has begun
            s.process.send_signal(signal.SIGTERM)
            status, _, body = pending.result(60)
        assert status == 200 and "status" in json.loads(body)
        assert s.process.wait(30) == 0
        with pytest.raises(OSError):
            urllib.request.urlopen(s.url + "/healthz", timeout=5)
    finally:
        s.stop()


def test_client_gone_mid_read_frees_the_reader(tight):
    """A client that hangs up while its image is read doesn't cost the pool
    its reader: the only one reads again once it has answered."""
    slow = noise(800, seed=4)
    for _ in range(2):
        with socket.create_connection(("127.0.0.1", tight.port)) as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))  # closed with a reset
            s.sendall(b"POST /v1/read HTTP/1.1\r\nHost: x\r\nContent-Type: image/x-portable-bitmap\r\n"
                      b"Content-Length: %d\r\n\r\n" % len(slow) + slow)
            time.sleep(0.05)  # the read has begun
    deadline = time.monotonic() + 10
    while True:
        status, _, body = post(f"{tight.url}/v1/read", (SAMPLES / "three.pbm").read_bytes())
        if status == 200 or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    assert status == 200, body
