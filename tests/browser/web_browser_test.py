#!/usr/bin/python3
"""The web view in a real browser: Debian's chromium, headless, driven by
chromedriver through Selenium, against the demo programs running on the real
clock.  web_browser_test.py BUILD_DIR [unittest arguments]"""
import io
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

try:
    from PIL import Image
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
except ImportError as e:
    sys.exit(f"web_browser_test: {e}; install python3-selenium and python3-pil (tools/install-deps does)")

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build"
CHROMEDRIVER = "/usr/bin/chromedriver"
URL_LINE = re.compile(r"^libVexoDuino: web view at (http://127\.0\.0\.1:(\d+)/)$")


class Program:
    """A demo on the simulated board with the web view, its stdout and stderr read as they come."""

    def __init__(self, name, env=None, args=()):
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("VEXO_")}
        full_env.update({"VEXO_BOARD": "sim", "VEXO_VIEW": "web"})
        full_env.update(env or {})
        self.proc = subprocess.Popen([os.path.join(BUILD, name), *args], env=full_env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lines, self.err = [], []
        self.port = 0
        self.url = None
        got_url = threading.Event()

        def read_err():
            for line in self.proc.stderr:
                self.err.append(line)
                m = URL_LINE.match(line.rstrip("\n"))
                if m and not self.url:
                    self.url, self.port = m.group(1), int(m.group(2))
                    got_url.set()
            got_url.set()

        def read_out():
            for line in self.proc.stdout:
                self.lines.append((time.monotonic(), line.rstrip("\n")))

        threading.Thread(target=read_err, daemon=True).start()
        threading.Thread(target=read_out, daemon=True).start()
        if not got_url.wait(30) or not self.url:
            self.stop()
            raise AssertionError(f"{name} printed no web view line: {self.err}")

    def get(self, path):
        with urllib.request.urlopen(self.url + path.lstrip("/"), timeout=10) as r:
            return r.read(), dict(r.headers)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(30)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode


def browser():
    if not os.path.exists(CHROMEDRIVER):
        raise AssertionError("chromedriver missing: install chromium and chromium-driver (tools/install-deps does)")
    options = Options()
    for arg in ["--headless=new", "--disable-gpu", "--window-size=1400,1300"]:
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def wait_until(what, timeout=20, every=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = what()
        if value:
            return value
        time.sleep(every)
    return None


class WebViewInABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.driver = browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()

    def open(self, program):
        self.driver.get(program.url)
        self.assertTrue(wait_until(lambda: self.driver.execute_script("return window.vexo && window.vexo.frames > 0")),
                        "the page got no frame")

    def lit_leds_over_time(self, count=60, every=0.04):
        """The GPIOs of the LED board's LEDs the page draws lit, sampled count times."""
        samples = []
        for _ in range(count):
            samples.append(self.driver.execute_script(
                "return [...document.querySelectorAll('#ledboard .led.lit')].map(e => +e.dataset.gpio);"))
            time.sleep(every)
        return samples

    def assert_moves_on_in_order(self, seen, order):
        """The LED seen lit moves on in order, one step at a time, round all of them."""
        steps = [(order.index(b) - order.index(a)) % 6 for a, b in zip(seen, seen[1:]) if a != b]
        self.assertGreaterEqual(len(steps), 10)
        self.assertTrue(all(step in (1, 2) for step in steps), steps)  # 2: a sample missed one on a loaded machine
        self.assertEqual(set(seen), set(order))

    def test_ticker_panel_as_drawn_equals_panel_png(self):
        program = Program("ticker")
        try:
            self.open(program)
            # Paused from the page, the board stays on one frame, which the page
            # and /panel.png both come to show however late a loaded machine
            # draws it: compare a picture of the page with it, for three frames
            # past setup's blank panel (the title, the number, the marker).
            pause = self.driver.find_element("id", "pause")

            def frame_on_both():
                png, headers = program.get("/panel.png")
                drawn = self.driver.execute_script("""
                    const c = document.getElementById('panel'), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
                    const lit = [];
                    for (let i = 0; i < d.length; i += 4) lit.push(d[i] > 128 ? 1 : 0);
                    return [window.vexo.frame, c.width, c.height, lit.join('')];""")
                return (png, drawn) if str(drawn[0]) == headers["X-Vexo-Frame"] else None

            compared = []
            for _ in range(20):
                pause.click()
                self.assertTrue(wait_until(lambda: pause.text == "resume"), "the board did not pause")
                both = wait_until(frame_on_both)
                self.assertTrue(both, "the page never showed the frame /panel.png had")
                png, drawn = both
                image = Image.open(io.BytesIO(png))
                self.assertEqual((drawn[1], drawn[2]), image.size)
                expected = "".join("1" if v > 128 else "0" for v in image.getdata())
                self.assertEqual(drawn[3], expected, f"frame {drawn[0]}")
                if expected.count("1") > 100 and drawn[0] not in compared:
                    compared.append(drawn[0])
                pause.click()
                self.assertTrue(wait_until(lambda: pause.text == "pause"), "the board did not resume")
                if len(compared) == 3:
                    break
                time.sleep(0.2)  # on to other frames
            self.assertEqual(len(compared), 3, f"frames compared past setup's: {compared}")
            # True aspect: 128 x 64 square pixels, scaled up.
            w, h = self.driver.execute_script(
                "const r = document.getElementById('panel').getBoundingClientRect(); return [r.width, r.height];")
            self.assertAlmostEqual(w / h, 2.0, places=2)
            self.assertGreaterEqual(w, 256)
        finally:
            self.assertEqual(program.stop(), -15)

    def test_chaser_leds_follow_the_chase(self):
        program = Program("chaser")
        try:
            self.open(program)
            order = [4, 17, 22, 10, 9, 11]
            # The pin strip has them in the order they became outputs.
            self.assertEqual(self.driver.execute_script("return window.vexo.outputOrder"), order)
            samples = self.lit_leds_over_time()
            log = wait_until(lambda: self.driver.execute_script("return window.vexo.ledLog.length >= 14 && window.vexo.ledLog"))
            self.assertTrue(log, "fewer than 14 LEDs lit in the log")
            lit = [gpio for _, gpio in log]
            start = order.index(lit[0])
            self.assertEqual(lit, [order[(start + i) % 6] for i in range(len(lit))])
            # The drawn LEDs: one lit at a time, moving on in the chase's order.
            seen = [s[0] for s in samples if len(s) == 1]
            self.assertGreater(len(seen), 30)
            self.assert_moves_on_in_order(seen, order)
        finally:
            self.assertEqual(program.stop(), -15)

    def test_a_sweep_that_never_waits_shows_one_led_lit_at_a_time(self):
        # Paced by millis() alone: the board never waits, and the view still
        # gets the pins about 30 times a second, each LED as it was lit for
        # most of the frame, not all dark between one LED's LOW and the next
        # one's HIGH. On the real clock a sketch that a loaded machine (or a
        # sanitizer) stops between the two for half a frame was dark for
        # most of it, and is shown so: a few such frames, never two lit.
        program = Program("sweep")
        try:
            self.open(program)
            samples = self.lit_leds_over_time()
            first = next((i for i, s in enumerate(samples) if s), None)
            self.assertIsNotNone(first, "no LED ever shown lit")
            self.assertTrue(all(len(s) <= 1 for s in samples[first:]), samples)
            self.assertLessEqual(sum(1 for s in samples[first:] if not s), len(samples) // 10, samples)
            self.assert_moves_on_in_order([s[0] for s in samples[first:] if s], [4, 17, 22, 10, 9, 11])
        finally:
            self.assertEqual(program.stop(), -15)

    def test_a_pin_lit_most_of_the_time_is_published_lit(self):
        # GPIO 13 lit 900 us of every 1.3 ms of board time: every state says
        # lit, however the machine shares out its time.
        program = Program("sweep", {"VEXO_CLOCK": "virtual"}, ["dim"])
        try:
            # From the first frame that shows it lit: the one that shows the
            # pin just made an output shows it low, as it then was.
            pin = lambda: json.loads(program.get("/state")[0])["pins"][13]
            self.assertTrue(wait_until(lambda: pin()["mode"] == "output" and pin()["level"] == 1))
            levels = []
            for _ in range(40):
                levels.append(json.loads(program.get("/state")[0])["pins"][13]["level"])
                time.sleep(0.02)
            self.assertEqual(levels, [1] * 40)
        finally:
            self.assertEqual(program.stop(), -15)

    def test_climate_prints_the_temperature_set_on_the_page(self):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "trace")
            program = Program("climate", {"VEXO_TRACE": trace})
            try:
                self.open(program)
                self.assertTrue(wait_until(lambda: len(program.lines) >= 1))
                before = len(program.lines)
                self.assertNotIn("Temperature(C): -12.50", program.lines[-1][1])
                self.driver.execute_script("""
                    const t = document.getElementById('t');
                    t.value = -12.5;
                    t.dispatchEvent(new Event('input'));""")
                reply = wait_until(lambda: self.driver.execute_script("return window.vexo.lastSensorReply"))
                self.assertTrue(reply, "the page got no answer to its POST")
                self.assertEqual(reply["sensor"]["t"], -12.5)
                set_at_us = reply["time_us"]
                self.assertTrue(wait_until(lambda: any("Temperature(C): -12.50" in l for _, l in program.lines[before:])),
                                "climate never printed the temperature set on the page")
                # The faults: no answer, then a broken checksum, then none again.
                faults_from = len(program.lines)
                for fault, line in (("nack", "Humidity(%RH): nan     Temperature(C): nan"),
                                    ("crc", "Humidity(%RH): nan     Temperature(C): nan"),
                                    ("", "Temperature(C): -12.50")):
                    count = len(program.lines)
                    self.driver.find_element("css selector", f"input[name=fault][value='{fault}']").click()
                    self.assertTrue(wait_until(lambda: any(line in l for _, l in program.lines[count:])),
                                    f"no line with {line!r} after fault {fault!r}: {program.lines[count:]}")
            finally:
                self.assertEqual(program.stop(), -15)
            # Every line whose temperature was read after the setting shows it.
            with open(trace) as f:
                reads = [int(l.split()[0]) for l in f if " Vexo_SHT2x::GetTemperature" in l]
            lines = [l for _, l in program.lines]
            self.assertEqual(len(reads), len(lines))
            after = [l for at, l in list(zip(reads, lines))[:faults_from] if at > set_at_us]
            self.assertTrue(after)
            for line in after:
                self.assertRegex(line, r"^Humidity\(%RH\): \d+\.\d\d     Temperature\(C\): -12\.50$")
            # and the first one is the next line climate printed.
            first_after = reads.index(next(at for at in reads if at > set_at_us))
            self.assertLessEqual(first_after, before + 1)

    def test_a_button_drives_what_digital_read_returns(self):
        program = Program("button")
        try:
            self.open(program)
            self.assertTrue(wait_until(lambda: program.lines), "the sketch printed nothing")
            self.assertEqual(program.lines[0][1], "gpio5=0")
            button = wait_until(lambda: self.driver.find_elements("id", "in5"))
            self.assertTrue(button, "no button for the input pin")
            self.assertEqual(self.driver.find_elements("id", "in6"), [])  # an output gets none
            for level in (1, 0, 1):
                self.driver.find_element("id", "in5").click()
                self.assertTrue(wait_until(lambda: program.lines[-1][1] == f"gpio5={level}"),
                                f"digitalRead never gave {level}: {program.lines}")
                # The page shows the input's level, and the sketch's answer on GPIO 6.
                self.assertTrue(wait_until(lambda: self.driver.execute_script(
                    "const p = window.vexo.pins; return p[5].level === arguments[0] && p[6].level === arguments[0];",
                    level)))
                self.assertTrue(wait_until(lambda: ("HIGH" if level else "LOW") in self.driver.find_element("id", "in5").text))
            self.assertEqual([l for _, l in program.lines], ["gpio5=0", "gpio5=1", "gpio5=0", "gpio5=1"])
            # The input's lane in the pin strip has each level it read.
            self.assertEqual(self.driver.execute_script(
                "return window.vexo.inputLog.filter((c) => c[1] === 5).map((c) => c[2]);"), ["0", "1", "0", "1"])
            # Paused and resumed from the page: a level set meanwhile is read once resumed.
            self.driver.find_element("id", "pause").click()
            self.assertTrue(wait_until(lambda: self.driver.find_element("id", "pause").text == "resume"))
            self.driver.find_element("id", "in5").click()
            self.driver.find_element("id", "pause").click()
            self.assertTrue(wait_until(lambda: program.lines[-1][1] == "gpio5=0"), program.lines)
            self.assertEqual(self.driver.find_element("id", "pause").text, "pause")
        finally:
            self.assertEqual(program.stop(), -15)

    def test_the_push_button_holds_the_other_level_while_pressed(self):
        program = Program("button")
        try:
            self.open(program)
            self.assertTrue(wait_until(lambda: self.driver.find_elements("id", "push5")), "no push button")
            push = self.driver.find_element("id", "push5")
            actions = ActionChains(self.driver)
            actions.click_and_hold(push).perform()
            self.assertTrue(wait_until(lambda: program.lines[-1][1] == "gpio5=1"), program.lines)
            time.sleep(0.3)
            self.assertEqual(program.lines[-1][1], "gpio5=1")  # held, not latched
            actions.release(push).perform()
            self.assertTrue(wait_until(lambda: program.lines[-1][1] == "gpio5=0"), program.lines)
            self.assertEqual([l for _, l in program.lines], ["gpio5=0", "gpio5=1", "gpio5=0"])
        finally:
            self.assertEqual(program.stop(), -15)

    def test_the_console_shows_what_the_sketch_printed_and_a_new_run_starts_the_page_afresh(self):
        program = Program("climate")
        port = program.port
        try:
            self.open(program)
            self.assertTrue(wait_until(lambda: len(program.lines) >= 2), "climate printed nothing")
            shown = wait_until(lambda: self.driver.find_element("id", "console").text.splitlines()[:2]
                               if len(self.driver.find_element("id", "console").text.splitlines()) >= 2 else None)
            self.assertEqual(shown, [l for _, l in program.lines[:2]])
            body, headers = program.get("/stdout")
            self.assertTrue(headers["Content-Type"].startswith("text/plain"))
            self.assertEqual(body.decode().splitlines()[:2], [l for _, l in program.lines[:2]])
            self.assertTrue(self.driver.find_element("id", "sensor-card").is_displayed())
        finally:
            program.stop()
        # Another program on the same port: the page follows it, with
        # nothing left of the last run.
        self.assertTrue(wait_until(lambda: "ended" in self.driver.find_element("id", "link").text))
        chaser = Program("chaser", {"VEXO_WEB": str(port)})
        try:
            self.assertTrue(wait_until(lambda: self.driver.execute_script(
                "return window.vexo.pins.some((p) => p.mode === 'output')"), timeout=30), "the page never saw chaser")
            self.assertEqual(self.driver.execute_script("return window.vexo.readings.length"), 0)
            self.assertEqual(self.driver.execute_script("return window.vexo.console.length"), 0)
            self.assertFalse(self.driver.find_element("id", "sensor-card").is_displayed())
        finally:
            chaser.stop()

    def test_a_stream_opened_again_repeats_no_reading(self):
        program = Program("climate")
        try:
            self.open(program)
            self.assertTrue(wait_until(lambda: self.driver.execute_script("return window.vexo.readings.length >= 4")))
            before = self.driver.execute_script("return window.vexo.streams")
            # The server ends every stream it has when it is full: a page's
            # stream drops and is opened again.
            self.driver.execute_script("window.vexo.dropStream()")
            self.assertTrue(wait_until(lambda: self.driver.execute_script("return window.vexo.streams") > before))
            self.assertTrue(wait_until(lambda: self.driver.execute_script("return window.vexo.readings.length >= 6")))
            readings = self.driver.execute_script("return window.vexo.readings")
            times = [r[0] for r in readings if r[1] == "t"]
            self.assertEqual(times, sorted(set(times)), "a reading came twice")
        finally:
            program.stop()

    def test_the_layout_fits_1280_by_720_and_a_390_px_phone(self):
        program = Program("button")
        try:
            for width, height, mobile in ((1280, 720, False), (390, 844, True)):
                self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                            {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
                self.open(program)
                self.assertTrue(wait_until(lambda: self.driver.find_elements("id", "push5")))
                inner, scroll = self.driver.execute_script(
                    "return [window.innerWidth, document.documentElement.scrollWidth]")
                self.assertLessEqual(scroll, inner, f"{width} px: the page scrolls sideways")
                scale = self.driver.execute_script(
                    "return document.getElementById('panel').getBoundingClientRect().width / 128")
                self.assertEqual(scale, int(scale), f"{width} px: the panel at a scale of {scale}")
                if width == 1280:
                    # The panel, the LEDs, the inputs and the console without scrolling.
                    for part in ("panel", "ledboard", "single", "inputs", "console"):
                        bottom = self.driver.execute_script(
                            "return document.getElementById(arguments[0]).getBoundingClientRect().bottom", part)
                        self.assertLessEqual(bottom, height, f"{part} is below the fold at 1280 x 720")
                shot = Image.open(io.BytesIO(self.driver.get_screenshot_as_png()))
                self.assertEqual(shot.size, (width, height))
        finally:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
            program.stop()

    def test_ten_streams_and_vanishing_clients_change_nothing_for_the_sketch(self):
        with tempfile.TemporaryDirectory() as folder:
            vcd = os.path.join(folder, "chase.vcd")
            program = Program("chaser", {"VEXO_RUN_MS": "2500", "VEXO_VCD": vcd})
            streams = []
            for _ in range(10):
                s = socket.create_connection(("127.0.0.1", program.port))
                s.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{program.port}\r\n\r\n".encode())
                streams.append(s)
            for s in streams:
                s.settimeout(10)
                got = b""
                while b"event: frame" not in got:
                    chunk = s.recv(65536)
                    self.assertTrue(chunk, got)
                    got += chunk
            time.sleep(0.5)
            for s in streams[:5]:  # gone without a word, mid-stream
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                s.close()
            program.proc.wait(30)
            self.assertEqual(program.stop(), 0, "".join(program.err))  # ended by its run limit, not SIGPIPE
            for s in streams[5:]:
                s.close()
            # The chase, whole and in order, in the pin trace.
            names, lit = {}, []
            with open(vcd) as f:
                trace = f.read().splitlines()
            for line in trace:
                m = re.match(r"\$var wire 1 (\S) gpio(\d+) \$end", line)
                if m:
                    names[m.group(1)] = int(m.group(2))
                elif line.startswith("1") and line[1:2] in names:
                    lit.append(names[line[1]])
            self.assertEqual(lit, [[4, 17, 22, 10, 9, 11][i % 6] for i in range(len(lit))])
            self.assertGreaterEqual(len(lit), 24)


if __name__ == "__main__":
    # Chromium leaves folders of its own in the temporary folder: it gets one
    # of ours, which goes when the tests are done.
    with tempfile.TemporaryDirectory(prefix="vexo-browser-") as scratch:
        os.environ["TMPDIR"] = scratch
        result = unittest.main(verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
