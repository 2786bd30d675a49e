#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for the tests: answers every request with the flag document "1", or a
redirect for a path given with --redirect, logs each request head it reads, and writes its port to the
ready file once it listens."""
import argparse
import os
import socket
import ssl
import threading


def serve(connection, context, log_path, redirects, lock):
    try:
        with context.wrap_socket(connection, server_side=True) as tls:
            tls.settimeout(10)
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                piece = tls.recv(4096)
                if not piece:
                    return
                head += piece
            with lock, open(log_path, "ab") as log:
                log.write(head[:head.index(b"\r\n\r\n") + 4])
            path = head.split(b" ", 2)[1].decode("latin-1") if head.count(b" ") >= 2 else ""
            if path in redirects:
                tls.sendall(b"HTTP/1.1 302 Found\r\nLocation: " + redirects[path].encode() +
                            b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nCache-Control: no-store\r\n"
                        b"Connection: close\r\n\r\n1")
    except (OSError, ssl.SSLError):
        pass  # a client that refuses the certificate ends the handshake


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--max-version", choices=["1.0", "1.1", "1.2", "1.3"], default=None,
                        help="the newest TLS version offered; any from 1.0 up is then accepted")
    parser.add_argument("--redirect", action="append", default=[], metavar="PATH=LOCATION",
                        help="answer PATH with a 302 to LOCATION, where {port} stands for this server's port (repeatable)")
    options = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    # Weak keys and old versions are served on purpose: the client is the one to refuse them.
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    if options.max_version:
        versions = {"1.0": ssl.TLSVersion.TLSv1, "1.1": ssl.TLSVersion.TLSv1_1,
                    "1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = versions[options.max_version]
    context.load_cert_chain(options.cert, options.key)
    listener = socket.create_server(("127.0.0.1", 0))
    temporary = options.ready_file + ".tmp"
    with open(temporary, "w") as ready:
        ready.write(f"{listener.getsockname()[1]}\n")
    os.replace(temporary, options.ready_file)
    port = str(listener.getsockname()[1])
    redirects = {path: location.replace("{port}", port)
                 for path, location in (entry.split("=", 1) for entry in options.redirect)}
    lock = threading.Lock()
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, context, options.log, redirects, lock), daemon=True).start()


if __name__ == "__main__":
    main()
