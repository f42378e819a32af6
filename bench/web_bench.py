#!/usr/bin/python3
"""The web view's cost: bench/web_bench.py BUILD_DIR

- CPU: ticker for 10 s on the real clock, without the web view and then with
  it and one headless chromium showing the page; the difference in the
  process's CPU time (user + system, from wait4), as a share of one core.
- Latency: from display() (the board time the frame was published at) to the
  frame leaving the server on the event stream, over the frames of 5 s."""
import json
import os
import re
import socket
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

build = sys.argv[1] if len(sys.argv) > 1 else "build"
RUN_MS = 10000


def run_ticker(web):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VEXO_")}
    env.update({"VEXO_BOARD": "sim", "VEXO_VIEW": "web" if web else "none", "VEXO_RUN_MS": str(RUN_MS)})
    proc = subprocess.Popen([os.path.join(build, "ticker")], env=env, stderr=subprocess.PIPE, text=True)
    driver = None
    if web:
        port = int(re.search(r":(\d+)/$", proc.stderr.readline().strip()).group(1))
        o = Options()
        for a in ["--headless=new", "--disable-gpu"] + (["--no-sandbox"] if os.geteuid() == 0 else []):
            o.add_argument(a)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
        driver.get(f"http://127.0.0.1:{port}/")
    _, status, usage = os.wait4(proc.pid, 0)
    if driver:
        driver.quit()
    return usage.ru_utime + usage.ru_stime


def latency():
    env = {k: v for k, v in os.environ.items() if not k.startswith("VEXO_")}
    env.update({"VEXO_BOARD": "sim", "VEXO_VIEW": "web", "VEXO_RUN_MS": "6000"})
    proc = subprocess.Popen([os.path.join(build, "ticker")], env=env, stderr=subprocess.PIPE, text=True)
    port = int(re.search(r":(\d+)/$", proc.stderr.readline().strip()).group(1))
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    got, delays, last_frame = b"", [], 0
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        chunk = s.recv(1 << 16)
        if not chunk:
            break
        got += chunk
        while b"\n\n" in got:
            event, got = got.split(b"\n\n", 1)
            for line in event.split(b"\n"):
                if line.startswith(b"data: "):
                    f = json.loads(line[6:])
                    if "panel" in f and f["frame"] != last_frame and last_frame:
                        delays.append((f["time_us"] - f["published_us"]) / 1000)
                    last_frame = f["frame"]
    s.close()
    proc.wait()
    delays.sort()
    return delays


base = run_ticker(False)
with_web = run_ticker(True)
print(f"ticker {RUN_MS / 1000:.0f} s: CPU {base * 1000:.0f} ms without the web view, {with_web * 1000:.0f} ms with it "
      f"and one browser: the web view costs {(with_web - base) / (RUN_MS / 1000) * 100:.2f} % of one core")
d = latency()
print(f"display() to frame on the event stream, {len(d)} frames: median {d[len(d) // 2]:.1f} ms, "
      f"95th percentile {d[int(len(d) * 0.95)]:.1f} ms, worst {d[-1]:.1f} ms")
