#!/usr/bin/python3
"""What hostile clients cost the sketch: bench/web_hostile_bench.py BUILD_DIR

chaser for 6 s on the real clock with the web view, once left alone and once
while clients post chunked 8 MB bodies again and again, dribble their
requests a byte at a time, hold 100 idle connections and 8 streams they
never read. The figure is how late each delay(100) returns (the board time
of the call after it, from VEXO_TRACE, less the delay's start and length)."""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
RUN_MS = 6000


def attack(port, stop):
    host = f"Host: 127.0.0.1:{port}\r\n".encode()
    held = []

    def connect():
        s = socket.create_connection(("127.0.0.1", port))
        held.append(s)
        return s

    def large():
        chunk = b"100000\r\n" + b" " * 0x100000 + b"\r\n"
        while not stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", port)) as s:
                    s.sendall(b"POST /sensor HTTP/1.1\r\n" + host +
                              b"Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
                    for _ in range(8):
                        s.sendall(chunk)
                    s.sendall(b"0\r\n\r\n")
                    s.recv(100)
            except OSError:
                time.sleep(0.01)

    def slow():
        while not stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", port)) as s:
                    for byte in b"POST /sensor HTTP/1.1\r\n" + host + b"Content-Type: application/json\r\n":
                        if stop.is_set():
                            break
                        s.send(bytes([byte]))
                        time.sleep(0.02)
            except OSError:
                time.sleep(0.01)

    try:
        for _ in range(100):
            connect()
        for _ in range(8):
            s = connect()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
            s.sendall(b"GET /events HTTP/1.1\r\n" + host + b"\r\n")
    except OSError:
        pass
    threads = [threading.Thread(target=large, daemon=True) for _ in range(4)]
    threads += [threading.Thread(target=slow, daemon=True) for _ in range(20)]
    for t in threads:
        t.start()
    stop.wait()
    for s in held:
        s.close()


def lateness(hostile):
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEXO_")}
        env.update({"VEXO_BOARD": "sim", "VEXO_VIEW": "web", "VEXO_RUN_MS": str(RUN_MS), "VEXO_TRACE": trace})
        proc = subprocess.Popen([os.path.join(build, "chaser")], env=env, stderr=subprocess.PIPE, text=True)
        port = int(re.search(r":(\d+)/$", proc.stderr.readline().strip()).group(1))
        stop = threading.Event()
        if hostile:
            threading.Thread(target=attack, args=(port, stop), daemon=True).start()
        proc.stderr.read()
        proc.wait()
        stop.set()
        late, waiting = [], None
        with open(trace) as f:
            for line in f:
                at, name = line.split()[:2]
                if waiting is not None:
                    late.append(int(at) - waiting)
                    waiting = None
                if name == "delay":
                    waiting = int(at) + int(line.split()[2]) * 1000
        late.sort()
        return late


for hostile in (False, True):
    late = lateness(hostile)
    print(f"{'hostile clients' if hostile else 'no clients':16}: delay(100) late by median {late[len(late) // 2]} us, "
          f"p99 {late[len(late) * 99 // 100]} us, worst {late[-1]} us ({len(late)} delays)")
