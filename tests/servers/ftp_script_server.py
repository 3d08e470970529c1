"""A scripted FTP server for faults a real server will not produce on demand.

usage: ftp_script_server.py SCRIPT.json PORTFILE LOGFILE

It listens on 127.0.0.1 at a port of the system's choice, writes that port to PORTFILE,
and plays the script with the first client. The script is a JSON list of steps:
  ["send", TEXT]            send TEXT on the control connection as it stands
  ["expect", PREFIX]        read one command line; it must begin with PREFIX
  ["data", {"from": ADDRESS, "size": N, "keep_open": BOOL, "drip": SECONDS}]
                            connect from ADDRESS to the address of the last PORT command
                            and send N pattern bytes (byte i is i mod 251), with "drip"
                            one byte at a time SECONDS apart, then close
  ["foreign", ADDRESS]      connect from ADDRESS to the PORT address and log whether the
                            client closed that connection without a byte
  ["pasv", CLAIMED]         open a passive port on 127.0.0.1 and answer 227 naming the
                            CLAIMED address ("10,0,0,1") with that port
  ["epsv"]                  open a passive port on 127.0.0.1 and answer 229 naming it
  ["pasv_data", {"size": N}]
                            accept the client on the passive port and send N bytes
  ["stream", TEXT, TOTAL]   send TEXT over and over on the control connection, up to
                            TOTAL bytes or until the client stops taking them
  ["drip", TEXT, SECONDS]   send TEXT on the control connection a byte at a time,
                            SECONDS apart
  ["sleep", SECONDS]        wait, keeping every connection open
  ["close"]                 close the control connection at once
After the script, commands are read and logged until the client closes (bounded).
Every received command is logged as "> COMMAND"; observations as plain lines.
"""
import json
import signal
import socket
import sys
import time

from script_session import ScriptSession, listen_and_announce, pattern

LIMIT_SECONDS = 60


class Session(ScriptSession):
    def __init__(self, control, log):
        super().__init__(control, log)
        self.control = control
        self.port_address = None
        self.kept = []

    def read_command(self):
        line = self.read_until(b"\r\n")
        if line is None:
            return None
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
        elif kind == "pasv":
            port = self.open_passive()
            self.control.sendall(("227 Entering Passive Mode (%s,%d,%d).\r\n"
                                  % (args[0], port // 256, port % 256)).encode())
        elif kind == "epsv":
            port = self.open_passive()
            self.control.sendall(("229 Entering Extended Passive Mode (|||%d|)\r\n"
                                  % port).encode())
        elif kind == "pasv_data":
            self.passive.settimeout(10)
            data, _ = self.passive.accept()
            self.note("passive accepted")
            self.send_on(data, args[0])
        elif kind == "stream":
            self.stream(self.control, args[0], args[1])
        elif kind == "drip":
            self.drip(self.control, args[0], args[1])
        elif kind == "sleep":
            time.sleep(args[0])
        elif kind == "close":
            self.control.close()
            self.control = None
        else:
            raise ValueError("unknown step " + kind)

    def open_passive(self):
        self.passive = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.passive.bind(("127.0.0.1", 0))
        self.passive.listen(1)
        return self.passive.getsockname()[1]

    def send_data(self, options):
        self.send_on(self.connect_data(options.get("from", "127.0.0.1")), options)

    def send_on(self, data, options):
        size = options.get("size", 0)
        block = pattern(251 * 256)
        try:
            sent = 0
            if "drip" in options:
                self.drip_data(data, size, options["drip"])
                sent = size
            while sent < size:
                # The block's length is a multiple of 251, so every piece stays aligned.
                piece = block[: min(len(block), size - sent)]
                data.sendall(piece)
                sent += len(piece)
            self.note("data sent %d" % sent)
        except OSError as error:
            self.note("data stopped: %s" % error.__class__.__name__)
        if options.get("keep_open"):
            self.kept.append(data)
        else:
            data.close()

    def drip_data(self, data, size, interval):
        for i in range(size):
            data.sendall(bytes([i % 251]))
            time.sleep(interval)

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
    listener = listen_and_announce(port_path, 1)
    control, _ = listener.accept()
    with open(log_path, "w") as log:
        session = Session(control, log)
        for step in script:
            session.step(*step)
        session.drain()


if __name__ == "__main__":
    main()
