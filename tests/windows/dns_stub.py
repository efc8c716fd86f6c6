#!/usr/bin/env python3
"""A name server on 127.0.0.1:53 that holds the queries for NAME until
RELEASE_FILE exists, then answers each A query for it with 127.0.0.1; any
other name does not exist. Writes READY_FILE when listening and the number
of queries held to HELD_FILE as they come.
Usage: dns_stub.py NAME READY_FILE RELEASE_FILE HELD_FILE"""
import os
import socket
import struct
import sys
import time

name, ready_file, release_file, held_file = sys.argv[1:5]
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(("127.0.0.1", 53))
server.settimeout(0.1)
open(ready_file, "w").close()


def asked_name(query):
    labels, i = [], 12
    while query[i]:
        labels.append(query[i + 1:i + 1 + query[i]].decode("ascii", "replace"))
        i += 1 + query[i]
    return ".".join(labels).lower()


def answer(query, found=True):
    header, question = query[:12], query[12:]
    end = question.index(b"\0") + 5
    ident = struct.unpack("!H", header[:2])[0]
    qtype = struct.unpack("!H", question[end - 4:end - 2])[0]
    answers = 1 if found and qtype == 1 else 0
    flags = 0x8180 if found else 0x8183
    reply = struct.pack("!HHHHHH", ident, flags, 1, answers, 0, 0) + question[:end]
    if answers:
        reply += struct.pack("!HHHLH", 0xC00C, 1, 1, 60, 4) + socket.inet_aton("127.0.0.1")
    return reply


held = []
deadline = time.monotonic() + 110
while time.monotonic() < deadline:
    try:
        query, peer = server.recvfrom(512)
        if asked_name(query) != name:
            server.sendto(answer(query, found=False), peer)
            continue
        held.append((query, peer))
        with open(held_file, "w") as out:
            out.write("%d\n" % len(held))
    except socket.timeout:
        pass
    if os.path.exists(release_file):
        for query, peer in held:
            server.sendto(answer(query), peer)
        held = []
