"""A real FTP server for the tests: pyftpdlib with one account and anonymous read access,
both rooted in the given folder.

usage: ftp_pyftpdlib_server.py PORT ROOT USER PASSWORD [ADDRESS] [--refuse-active] [--no-mdtm]
                               [NAME=VALUE]...

ADDRESS is the loopback address to listen on (127.0.0.1 unless given, or ::1).
--refuse-active answers PORT and EPRT with 500, as a server that allows no active mode.
--no-mdtm leaves MDTM out (500, not understood), as a server that names no file times.
log=commands logs every command and transfer (to standard error, the test's log).
throttle=N sends at most N bytes per second on each data connection.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import ThreadedFTPServer


class RefusingActiveHandler(FTPHandler):
    def ftp_PORT(self, line):
        self.respond("500 Permission denied.")

    def ftp_EPRT(self, line):
        self.respond("500 Permission denied.")


def main():
    port, root, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    options = sys.argv[5:]
    refuse_active = "--refuse-active" in options
    settings = dict(o.split("=", 1) for o in options if "=" in o)
    addresses = [o for o in options if not o.startswith("--") and "=" not in o]
    address = addresses[0] if addresses else "127.0.0.1"
    logging.basicConfig(level=logging.DEBUG if settings.get("log") == "commands" else logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmw")
    authorizer.add_anonymous(root)
    handler = type("Handler", (RefusingActiveHandler if refuse_active else FTPHandler,), {})
    if "--no-mdtm" in options:
        handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "MDTM"}
    handler.authorizer = authorizer
    if "throttle" in settings:
        dtp = ThrottledDTPHandler
        dtp.read_limit = int(settings["throttle"])
        dtp.write_limit = int(settings["throttle"])
        handler.dtp_handler = dtp
    # A thread and a poller for each session: in one shared poller, a throttled data
    # connection's delayed wake-up can land on a socket number the kernel has meanwhile
    # given to the next session, which is then never read (seen when a waiting client
    # connected the moment the previous one quit).
    server = ThreadedFTPServer((address, port), handler)
    server.max_cons = 64
    server.serve_forever()


if __name__ == "__main__":
    main()
