"""A TLS server on 127.0.0.1 that ends its answers in the two ways a TLS stream can end:
with close_notify, or cut off (the TCP connection closed without it, as an attacker on
the path can do). The request path chooses:

  /length-cut     Content-Length: 1000, 400 bytes, cut off
  /length-notify  Content-Length: 1000, 400 bytes, close_notify
  /close-cut      no length (the body ends with the connection), 400 bytes, cut off
  /close-notify   no length, 400 bytes, close_notify

usage: tls_cut_server.py PORTFILE CERT KEY
"""
import os
import socket
import ssl
import sys

BODY = b"x" * 400


def answer(path):
    if path.startswith("/length-"):
        head = b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n"
    else:
        head = b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"
    return head + BODY, path.endswith("-notify")


def serve(connection):
    request = b""
    while b"\r\n\r\n" not in request:
        more = connection.recv(4096)
        if not more:
            return
        request += more
    path = request.split(b" ")[1].decode()
    data, notify = answer(path)
    connection.sendall(data)
    if notify:
        connection.unwrap()  # sends close_notify


def main():
    port_file, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    with open(port_file + ".tmp", "w") as out:
        out.write("%d\n" % listener.getsockname()[1])
    os.rename(port_file + ".tmp", port_file)
    while True:
        raw, _ = listener.accept()
        try:
            connection = context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            raw.close()
            continue
        try:
            serve(connection)
        except (ssl.SSLError, OSError):
            pass
        finally:
            # Closing the socket itself sends no close_notify.
            connection.close()


if __name__ == "__main__":
    main()
