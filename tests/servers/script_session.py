"""What the scripted test servers share: the listening socket whose port goes to the
port file, the pattern bytes, and a session that reads delimited units from a client
and logs what it sees."""
import os
import socket
import time


def pattern(n):
    """n pattern bytes: byte i is i mod 251."""
    return bytes(i % 251 for i in range(n))


def announce_port(port_path, port):
    """Writes the port, as a line, to port_path; the file appears whole, by a rename."""
    with open(port_path + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.replace(port_path + ".tmp", port_path)


def listen_and_announce(port_path, backlog):
    """Listens on 127.0.0.1 at a port of the system's choice and announces that port."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(backlog)
    announce_port(port_path, listener.getsockname()[1])
    return listener


class ScriptSession:
    """One client's connection and the log of what it sent."""

    def __init__(self, conn, log):
        self.conn = conn
        self.log = log
        self.buffer = b""

    def note(self, text):
        self.log.write(text + "\n")
        self.log.flush()

    def read_until(self, delimiter):
        """The bytes up to the delimiter (which is dropped), or None when the client
        closes first."""
        while delimiter not in self.buffer:
            chunk = self.conn.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        unit, self.buffer = self.buffer.split(delimiter, 1)
        return unit

    def stream(self, conn, text, total):
        """Sends TEXT over and over, up to TOTAL bytes or until the client stops taking
        them; notes how far it got."""
        unit = text.encode("latin-1")
        sent = 0
        try:
            while sent < total:
                conn.sendall(unit)
                sent += len(unit)
        except OSError as error:
            self.note("stream stopped after %d: %s" % (sent, error.__class__.__name__))
            return
        self.note("stream sent %d" % sent)

    def drip(self, conn, text, interval):
        """Sends TEXT one byte at a time, INTERVAL seconds apart, until it is all sent or
        the client closes."""
        for byte in text.encode("latin-1"):
            try:
                conn.sendall(bytes([byte]))
            except OSError:
                self.note("drip stopped")
                return
            time.sleep(interval)
        self.note("drip done")
