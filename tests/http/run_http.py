#!/usr/bin/env python3
"""Runs one language test script against an HTTP server on 127.0.0.1.

The server runs in this process on a free port; the script finds it in the
environment: QEL_HTTP is the server's base URL, QEL_HTTP_CLOSED the URL of
a port nobody listens on. The script's output is checked by tests/lang/run.py.

What the server answers, by path:
    /redirect      302 to /final
    /headers       a fixed answer whose header lines test the header map
    /missing       404 with a short body
    /last          the record of the request before this one
    /script.qel    a script with a header, as text/plain
    /typed         the text "typed" as text/x-typed
    /odd-headers   a fixed answer with header lines that are no headers,
                   a folded line and a value that is not UTF-8
    /endless       a chunked body of zeros that never ends
    /huge          a length past 2 GiB announced, then zeros without end
    /loop          302 to itself; /loops answers how often it was asked
    /latin         the Latin-1 bytes of "café", as text/plain
    /to-ftp        302 to an ftp:// URL whose port a plain listener holds
    /ftp-visits    how often anyone connected to that listener
    anything else  the record of this request
A record is the request line's method and path, each header line but Host
(its port changes from run to run) in the order received, and the body in
brackets: "body [...]".
"""
import http.server
import os
import socket
import subprocess
import sys
import threading

HEADERS_ANSWER = (
    b"HTTP/1.1 200 OK\r\n"
    b"X-Twice: a\r\n"
    b"X-Once: one\r\n"
    b"X-Twice: b\r\n"
    b"X-Tight:tight\r\n"
    b"X-Spaced:   spaced\r\n"
    b"X-Empty:\r\n"
    b"Content-Length: 4\r\n"
    b"Connection: close\r\n"
    b"\r\n"
    b"a\r\nb"
)

ODD_HEADERS_ANSWER = (
    b"HTTP/1.1 200 OK\r\n"
    b"X Spaced Name: dropped\r\n"
    b"X[1]: dropped\r\n"
    b"X/Y: dropped\r\n"
    b"\xc3\xa9t\xc3\xa9: dropped\r\n"
    b"\xff: dropped\r\n"
    b" continues a dropped line\r\n"
    b"X-Folded: first\r\n"
    b"  second\r\n"
    b"\tthird\r\n"
    b"X-Latin: caf\xe9\r\n"
    b"X-Utf: caf\xc3\xa9\r\n"
    b"Content-Length: 2\r\n"
    b"Connection: close\r\n"
    b"\r\n"
    b"ok"
)

SCRIPT = b'Qel [Title: "Remote"]\nprint ["remote" system/script/header/title mold system/script/args]\n6 * 7\n'


ZEROS = bytes(1 << 20)


class OtherScheme:
    """A listener for a scheme other than HTTP: it counts who connects,
    greets as an FTP server that is closing, and hangs up."""

    def __init__(self):
        self.visits = 0
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            conn, _ = self.sock.accept()
            self.visits += 1
            try:
                conn.sendall(b"421 closing\r\n")
            except OSError:
                pass
            conn.close()


class Recorder(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    last = b""
    loops = 0
    other = None

    def stream_zeros(self, head, chunked):
        """Sends head, then zeros until the client hangs up."""
        piece = b"%x\r\n%s\r\n" % (len(ZEROS), ZEROS) if chunked else ZEROS
        try:
            self.wfile.write(head)
            while True:
                self.wfile.write(piece)
        except OSError:
            pass
        self.close_connection = True

    def answer(self, status, body, content_type=None):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        # Header lines as their bytes came (the parser read them as Latin-1).
        lines = [f"{self.command} {self.path}".encode()]
        lines += [f"{k}: {v}".encode("latin-1") for k, v in self.headers.items() if k.lower() != "host"]
        record = b"\n".join(lines) + b"\nbody [" + body + b"]"
        before, Recorder.last = Recorder.last, record
        if self.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/final")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/headers":
            self.wfile.write(HEADERS_ANSWER)
            self.close_connection = True
        elif self.path == "/missing":
            self.answer(404, b"not here")
        elif self.path == "/last":
            self.answer(200, before)
        elif self.path == "/script.qel":
            self.answer(200, SCRIPT, "text/plain")
        elif self.path == "/typed":
            self.answer(200, b"typed", "text/x-typed; charset=utf-8")
        elif self.path == "/odd-headers":
            self.wfile.write(ODD_HEADERS_ANSWER)
            self.close_connection = True
        elif self.path == "/endless":
            self.stream_zeros(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", True)
        elif self.path == "/huge":
            self.stream_zeros(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % (1 << 40), False)
        elif self.path == "/loop":
            Recorder.loops += 1
            self.send_response(302)
            self.send_header("Location", "/loop")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/loops":
            self.answer(200, str(Recorder.loops).encode())
        elif self.path == "/latin":
            self.answer(200, "café".encode("latin-1"), "text/plain")
        elif self.path == "/to-ftp":
            self.send_response(302)
            self.send_header("Location", f"ftp://127.0.0.1:{Recorder.other.port}/f")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/ftp-visits":
            self.answer(200, str(Recorder.other.visits).encode())
        else:
            self.answer(200, record)

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any

    def log_message(self, *args):
        pass


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    qel, script = sys.argv[1], sys.argv[2]
    Recorder.other = OtherScheme()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # A proxy from the environment would stand between qel and the server.
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env.update(QEL_HTTP=f"http://127.0.0.1:{server.server_address[1]}",
               QEL_HTTP_CLOSED=f"http://127.0.0.1:{closed_port()}")
    runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lang", "run.py")
    # An endless body is read up to the 2 GiB a value holds, which takes a
    # while where memory is slow to come.
    result = subprocess.run([sys.executable, runner, "--qel", qel, "--timeout", "600", script], env=env)
    server.shutdown()
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
