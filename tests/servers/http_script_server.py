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
"""
import json
import socket
import sys
import time

from script_session import ScriptSession, listen_and_announce, pattern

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


def main():
    script_path, port_path, log_path = sys.argv[1:4]
    with open(script_path, encoding="utf-8") as f:
        connections = json.load(f)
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
