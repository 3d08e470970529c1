"""A scripted FTP server for faults a real server will not produce on demand.

usage: ftp_script_server.py SCRIPT.json PORTFILE LOGFILE

It listens on 127.0.0.1 at a port of the system's choice, writes that port to PORTFILE,
and plays the script with the first client. The script is a JSON list of steps:
  ["send", TEXT]            send TEXT on the control connection as it stands
  ["expect", PREFIX]        read one command line; it must begin with PREFIX
  ["data", {"from": ADDRESS, "size": N, "keep_open": BOOL}]
                            connect from ADDRESS to the address of the last PORT command
                            and send N pattern bytes (byte i is i mod 251), then close
  ["foreign", ADDRESS]      connect from ADDRESS to the PORT address and log whether the
                            client closed that connection without a byte
  ["sleep", SECONDS]        wait, keeping every connection open
  ["close"]                 close the control connection at once
After the script, commands are read and logged until the client closes (bounded).
Every received command is logged as "> COMMAND"; observations as plain lines.
"""
import json
import os
import signal
import socket
import sys
import time

LIMIT_SECONDS = 60


class Session:
    def __init__(self, control, log):
        self.control = control
        self.log = log
        self.buffer = b""
        self.port_address = None
        self.kept = []

    def note(self, text):
        self.log.write(text + "\n")
        self.log.flush()

    def read_command(self):
        while b"\r\n" not in self.buffer:
            chunk = self.control.recv(4096)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        text = line.decode("latin-1")
        self.note("> " + text)
        if text.upper().startswith("PORT "):
            numbers = [int(n) for n in text[5:].split(",")]
            self.port_address = (".".join(map(str, numbers[:4])), numbers[4] * 256 + numbers[5])
        return text

    def connect_data(self, source):
        data = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        data.bind((source, 0))
        data.settimeout(10)
        data.connect(self.port_address)
        return data

    def step(self, kind, *args):
        if kind == "send":
            self.control.sendall(args[0].encode("latin-1"))
        elif kind == "expect":
            command = self.read_command()
            if command is None or not command.upper().startswith(args[0].upper()):
                self.note("! expected " + args[0])
                sys.exit(1)
        elif kind == "data":
            self.send_data(args[0])
        elif kind == "foreign":
            self.foreign(args[0])
        elif kind == "sleep":
            time.sleep(args[0])
        elif kind == "close":
            self.control.close()
            self.control = None
        else:
            raise ValueError("unknown step " + kind)

    def send_data(self, options):
        data = self.connect_data(options.get("from", "127.0.0.1"))
        size = options.get("size", 0)
        pattern = bytes(i % 251 for i in range(251 * 256))
        try:
            sent = 0
            while sent < size:
                # The pattern's length is a multiple of 251, so every piece stays aligned.
                piece = pattern[: min(len(pattern), size - sent)]
                data.sendall(piece)
                sent += len(piece)
            self.note("data sent %d" % sent)
        except OSError as error:
            self.note("data stopped: %s" % error.__class__.__name__)
        if options.get("keep_open"):
            self.kept.append(data)
        else:
            data.close()

    def foreign(self, source):
        data = self.connect_data(source)
        try:
            closed = data.recv(1) == b""
        except OSError:
            closed = True
        self.note("foreign closed" if closed else "foreign kept")
        data.close()

    def drain(self):
        if self.control is None:
            return
        self.control.settimeout(10)
        try:
            while self.read_command() is not None:
                pass
        except OSError:
            pass
        self.note("client closed")


def main():
    script_path, port_path, log_path = sys.argv[1:4]
    signal.alarm(LIMIT_SECONDS)
    with open(script_path) as f:
        script = json.load(f)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(port_path + ".tmp", "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    os.rename(port_path + ".tmp", port_path)
    control, _ = listener.accept()
    with open(log_path, "w") as log:
        session = Session(control, log)
        for step in script:
            session.step(*step)
        session.drain()


if __name__ == "__main__":
    main()
