"""A real FTP server for the TLS tests: pyftpdlib on 127.0.0.1 with one account and
anonymous read access, rooted in the given folder, either with explicit TLS (AUTH TLS,
TLS_FTPHandler) or without it (AUTH is an unknown command then). The server writes
to COMMANDLOG every command line it receives, each preceded by "secure" or "plain" for
the state of the control connection at that moment, and for every secured data
connection "DATA resumed" or "DATA new-session" for whether it resumed a TLS session.

usage: ftps_pyftpdlib_server.py PORT ROOT USER PASSWORD tls|plain CERT KEY COMMANDLOG
"""
import logging
import sys

from OpenSSL import SSL
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

command_log = None


def record(text):
    with open(command_log, "a") as out:
        out.write(text + "\n")


class LoggingMixin:
    def pre_process_command(self, line, cmd, arg):
        secure = getattr(self, "_ssl_established", False)
        record(("secure " if secure else "plain ") + line)
        super().pre_process_command(line, cmd, arg)


class SessionLoggingDTPHandler(TLS_DTPHandler):
    def handle_ssl_established(self):
        reused = SSL._lib.SSL_session_reused(self.socket._ssl) == 1
        record("DATA resumed" if reused else "DATA new-session")
        super().handle_ssl_established()


class LoggingTlsHandler(LoggingMixin, TLS_FTPHandler):
    dtp_handler = SessionLoggingDTPHandler


class LoggingPlainHandler(LoggingMixin, FTPHandler):
    pass


def main():
    global command_log
    port, root, user, password, mode, cert, key, command_log = sys.argv[1:9]
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmw")
    authorizer.add_anonymous(root)
    if mode == "tls":
        handler = LoggingTlsHandler
        handler.certfile = cert
        handler.keyfile = key
    else:
        handler = LoggingPlainHandler
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", int(port)), handler)
    server.max_cons = 64
    server.serve_forever()


if __name__ == "__main__":
    main()
