"""The demo's vendor server: writes an update set (update.ini naming a zip of definition
files) into ROOT and serves it read-only over FTP on ADDRESS:PORT (127.0.0.1 unless
given), sending at most RATE bytes a second so that the transfer can be watched.

usage: demo-server.py ROOT PORT RATE [ADDRESS]
       (PORT 0: write the update set and end, for another server to serve it)
"""
import logging
import os
import sys
import time
import zipfile

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

FOLDER = "pub/antivirus/datfiles/4.x"
DESCRIPTOR = (
    "[zip]\r\n"
    "filename=dat-5000.zip\r\n"
    "filepath=/pub/antivirus/datfiles/4.x/\r\n"
    "[SuperDat-IA32]\r\n"
    "filename=sdat5000.exe\r\n"
    "DATVersion=5000\r\n"
    "EngineVersion=4400\r\n"
)


def make_update_set(root):
    folder = os.path.join(root, FOLDER)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "update.ini"), "w", encoding="gbk", newline="") as ini:
        ini.write(DESCRIPTOR)
    archive = os.path.join(folder, "dat-5000.zip")
    if os.path.exists(archive):
        return
    random = os.urandom(1 << 20)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("avvscan.dat", random * 3)
        z.writestr("avvnames.dat", random[: 700 * 1024])
        # Large and compressible: its extraction takes long enough to be watched.
        z.writestr("avvclean.dat", bytes(128 << 20))
        z.writestr("docs/说明.txt", "病毒库 5000，杀毒引擎 4400。\n".encode("utf-8"))


def paced_dtp_handler(rate):
    """A data connection that sends small pieces at an even pace, so that the window's
    progress moves smoothly. The stock throttle sends a second's worth at once and then
    waits, which a picture taken between two bursts shows as a stalled transfer. The
    pause holds up the whole server, which serves only the demo's one client."""
    piece = 16384

    class PacedDTPHandler(DTPHandler):
        def send(self, data):
            sent = super().send(data[:piece])
            if sent:
                time.sleep(sent / rate)
            return sent

    return PacedDTPHandler


def main():
    root, port, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    address = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
    logging.basicConfig(level=logging.WARNING)
    make_update_set(root)
    if port == 0:
        print("ready", flush=True)
        return
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root)
    handler = FTPHandler
    handler.authorizer = authorizer
    if rate > 0:
        handler.dtp_handler = paced_dtp_handler(rate)
        handler.use_sendfile = False  # sendfile would pass the file by the pacing
    server = FTPServer((address, port), handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
