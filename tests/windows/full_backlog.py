#!/usr/bin/env python3
"""Listens on 127.0.0.1:PORT with a queue of one that a first client fills,
and never accepts: the kernel drops later connection requests without an
answer. A second client's request stays pending. Writes READY_FILE once so,
then, until killed, keeps checking that the queue is still full; at the end
writes "still full" or "freed" to STATE_FILE when STOP_FILE appears.
Usage: full_backlog.py PORT READY_FILE STOP_FILE STATE_FILE"""
import os
import select
import socket
import sys
import time

port, ready_file, stop_file, state_file = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(0)
first = socket.create_connection(("127.0.0.1", port), timeout=10)
waiting = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
waiting.setblocking(False)
waiting.connect_ex(("127.0.0.1", port))
open(ready_file, "w").close()
deadline = time.monotonic() + 110
while not os.path.exists(stop_file) and time.monotonic() < deadline:
    time.sleep(0.1)
_, writable, _ = select.select([], [waiting], [], 0)
with open(state_file, "w") as out:
    out.write("freed\n" if writable else "still full\n")
