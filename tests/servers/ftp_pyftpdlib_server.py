"""A real FTP server for the tests: pyftpdlib with one account and anonymous read access,
both rooted in the given folder.

usage: ftp_pyftpdlib_server.py PORT ROOT USER PASSWORD [ADDRESS] [--refuse-active]
                              [--bytes-per-second=N]

ADDRESS is the loopback address to listen on (127.0.0.1 unless given, or ::1).
--refuse-active answers PORT and EPRT with 500, as a server that allows no active mode.
--bytes-per-second=N makes every data connection send at most N bytes a second.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class RefusingActiveHandler(FTPHandler):
    def ftp_PORT(self, line):
        self.respond("500 Permission denied.")

    def ftp_EPRT(self, line):
        self.respond("500 Permission denied.")


def main():
    port, root, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    options = sys.argv[5:]
    refuse_active = "--refuse-active" in options
    addresses = [o for o in options if not o.startswith("--")]
    address = addresses[0] if addresses else "127.0.0.1"
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmw")
    authorizer.add_anonymous(root)
    handler = RefusingActiveHandler if refuse_active else FTPHandler
    handler.authorizer = authorizer
    limits = [int(o.split("=", 1)[1]) for o in options if o.startswith("--bytes-per-second=")]
    if limits and limits[0] > 0:
        ThrottledDTPHandler.write_limit = limits[0]
        handler.dtp_handler = ThrottledDTPHandler
    server = FTPServer((address, port), handler)
    server.max_cons = 64
    server.serve_forever()


if __name__ == "__main__":
    main()
