"""A scripted HTTP server for faults a real server will not produce on demand.

usage: http_script_server.py SCRIPT.json PORTFILE LOGFILE

It listens on 127.0.0.1 at a port of the system's choice, writes that port to PORTFILE,
and plays the script: a JSON list with one entry per connection, taken in turn by the
clients that connect. Each entry is a list of steps:
  ["request"]               read one request head (up to its empty line) and log it
  ["send", TEXT]            send TEXT as it stands (latin-1)
  ["pattern", N]            send N pattern bytes (byte i is i mod 251)
  ["stream", TEXT, TOTAL]   send TEXT over and over, up to TOTAL bytes or until the
                            client stops taking them
  ["drip", TEXT, SECONDS]   send TEXT a byte at a time, SECONDS apart
  ["sleep", SECONDS]        wait, keeping the connection open
  ["close"]                 close the connection at once
After the steps the connection is held until the client closes it (bounded), so a kept
connection stays usable for the client's next request only if the script says so.
Every request line and header is logged as "> LINE", each connection's start as
"connection N".

A script that is an object, {"serve": ROOT, "validators": MODE}, serves the files under
ROOT instead (GET and HEAD, byte ranges, kept connections, any number of clients, until
it is stopped), naming each file's version the way MODE says, for the faults of servers
whose validators cannot tell two versions apart:
  none              neither ETag nor Last-Modified
  weak-etag         only a weak ETag, W/"mtime-size"
  last-modified     only Last-Modified (the file's time); If-Range with that date is
                    honoured, any other If-Range gets the whole file
  ignores-if-range  a strong ETag made from the content; every range is answered with a
                    206, whatever If-Range says
Every answered request is logged as "METHOD STATUS RANGE" (RANGE "-" when none).
"""
import email.utils
import hashlib
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from script_session import ScriptSession, announce_port, listen_and_announce, pattern

LIMIT_SECONDS = 30


class Session(ScriptSession):
    def read_request(self):
        head = self.read_until(b"\r\n\r\n")
        if head is None:
            self.note("client closed")
            return False
        for line in head.decode("latin-1").split("\r\n"):
            self.note("> " + line)
        return True

    def hold_until_client_closes(self):
        deadline = time.monotonic() + LIMIT_SECONDS
        while time.monotonic() < deadline:
            try:
                if not self.conn.recv(65536):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def play(self, steps):
        for step in steps:
            kind = step[0]
            if kind == "request":
                if not self.read_request():
                    return
            elif kind == "send":
                self.conn.sendall(step[1].encode("latin-1"))
            elif kind == "pattern":
                self.conn.sendall(pattern(step[1]))
            elif kind == "stream":
                self.stream(self.conn, step[1], step[2])
            elif kind == "drip":
                self.drip(self.conn, step[1], step[2])
            elif kind == "sleep":
                time.sleep(step[1])
            elif kind == "close":
                return
        self.hold_until_client_closes()


class FileHandler(BaseHTTPRequestHandler):
    """Serves the files under the server's root with the validators of its mode."""

    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_GET(self):
        self.answer(send_body=True)

    def validators(self, path, content):
        mode = self.server.mode
        stat = os.stat(path)
        if mode == "weak-etag":
            return {"ETag": 'W/"%x-%x"' % (int(stat.st_mtime), stat.st_size)}
        if mode == "last-modified":
            return {"Last-Modified": email.utils.formatdate(stat.st_mtime, usegmt=True)}
        if mode == "ignores-if-range":
            return {"ETag": '"%s"' % hashlib.sha256(content).hexdigest()[:16]}
        return {}

    def wanted_range(self, size, validators):
        """The (first, last) byte the request asks for and may get, or None for all."""
        wanted = self.headers.get("Range", "")
        if not wanted.startswith("bytes="):
            return None
        if_range = self.headers.get("If-Range")
        if (if_range is not None and self.server.mode != "ignores-if-range"
                and (if_range.startswith("W/") or if_range not in validators.values())):
            return None
        first, _, last = wanted[len("bytes="):].partition("-")
        last = int(last) if last else size - 1
        return int(first), min(last, size - 1)

    def answer(self, send_body):
        path = os.path.join(self.server.root, self.path.split("?")[0].lstrip("/"))
        try:
            with open(path, "rb") as f:
                content = f.read()
        except OSError:
            self.send_error(404)
            return
        validators = self.validators(path, content)
        span = self.wanted_range(len(content), validators)
        if span is None:
            body, status = content, 200
        else:
            body, status = content[span[0]:span[1] + 1], 206
        self.server.note("%s %d %s" % (self.command, status, self.headers.get("Range", "-")))
        self.send_response(status)
        for name, value in validators.items():
            self.send_header(name, value)
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (span[0], span[1], len(content)))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if send_body:
            try:
                for at in range(0, len(body), 65536):
                    self.wfile.write(body[at:at + 65536])
            except OSError:
                self.close_connection = True


def serve_files(setup, port_path, log_path):
    server = ThreadingHTTPServer(("127.0.0.1", 0), FileHandler)
    server.daemon_threads = True
    server.root = setup["serve"]
    server.mode = setup["validators"]
    lock = threading.Lock()
    with open(log_path, "w", encoding="latin-1") as log:
        def note(text):
            with lock:
                log.write(text + "\n")
                log.flush()
        server.note = note
        announce_port(port_path, server.server_address[1])
        server.serve_forever()
    return 0


def main():
    script_path, port_path, log_path = sys.argv[1:4]
    with open(script_path, encoding="utf-8") as f:
        connections = json.load(f)
    if isinstance(connections, dict):
        return serve_files(connections, port_path, log_path)
    listener = listen_and_announce(port_path, 4)
    listener.settimeout(LIMIT_SECONDS)
    with open(log_path, "w", encoding="latin-1") as log:
        for number, steps in enumerate(connections, 1):
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                log.write("no client came\n")
                return 1
            conn.settimeout(LIMIT_SECONDS)
            log.write("connection %d\n" % number)
            log.flush()
            try:
                Session(conn, log).play(steps)
            except OSError as error:
                log.write("connection error %s\n" % error)
            finally:
                conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
