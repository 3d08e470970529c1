"""A real FTP server for the tests: pyftpdlib on 127.0.0.1 with one account and anonymous
read access, both rooted in the given folder.

usage: ftp_pyftpdlib_server.py PORT ROOT USER PASSWORD [NAME=VALUE]...
  log=commands      log every command and transfer (to standard error, the test's log)
  throttle=N        send at most N bytes per second on each data connection
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    port, root, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    options = dict(argument.split("=", 1) for argument in sys.argv[5:])
    logging.basicConfig(level=logging.DEBUG if options.get("log") == "commands" else logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmw")
    authorizer.add_anonymous(root)
    handler = FTPHandler
    handler.authorizer = authorizer
    if "throttle" in options:
        dtp = ThrottledDTPHandler
        dtp.read_limit = int(options["throttle"])
        dtp.write_limit = int(options["throttle"])
        handler.dtp_handler = dtp
    server = FTPServer(("127.0.0.1", port), handler)
    server.max_cons = 64
    server.serve_forever()


if __name__ == "__main__":
    main()
