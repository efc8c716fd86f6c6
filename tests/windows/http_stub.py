#!/usr/bin/env python3
"""Serves one HTTP request on 127.0.0.1:PORT with a fixed reply, writing the
request's bytes to a file. Usage: http_stub.py PORT REPLY REQUEST_FILE READY_FILE"""
import socket
import sys

port, reply, request_file, ready_file = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(1)
listener.settimeout(60)
open(ready_file, "w").close()
connection, _ = listener.accept()
connection.settimeout(20)
request = b""
while b"\n\n" not in request and b"\r\n\r\n" not in request:
    chunk = connection.recv(4096)
    if not chunk:
        break
    request += chunk
with open(request_file, "wb") as out:
    out.write(request)
connection.sendall(reply.encode("latin-1"))
connection.close()
