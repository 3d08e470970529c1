"""A real FTP server for the tests: pyftpdlib on 127.0.0.1 with one account and anonymous
read access, both rooted in the given folder.

usage: ftp_pyftpdlib_server.py PORT ROOT USER PASSWORD [BYTES_PER_SECOND]

With BYTES_PER_SECOND above 0, every data connection sends at most that many bytes a
second.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    port, root, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmw")
    authorizer.add_anonymous(root)
    handler = FTPHandler
    handler.authorizer = authorizer
    limit = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    if limit > 0:
        ThrottledDTPHandler.write_limit = limit
        handler.dtp_handler = ThrottledDTPHandler
    server = FTPServer(("127.0.0.1", port), handler)
    server.max_cons = 64
    server.serve_forever()


if __name__ == "__main__":
    main()
