// The simulated board, live: one event stream brings frames of the board's
// state (at most about 30 a second); the controls post back to the board.
"use strict";

const LED_BOARD = [[7, 4], [11, 17], [15, 22], [19, 10], [21, 9], [23, 11]]; // header pin, GPIO
const SINGLE_LED = [33, 13];
const POWER = { 1: "3V3", 17: "3V3", 2: "5V", 4: "5V" };
const WINDOW_US = 10e6;       // the logic analyser's span
const READINGS_KEPT = 600;
const CONSOLE_KEPT = 1000;

// What the page knows; the browser tests read it too.
const vexo = window.vexo = {
  frame: 0, time_us: 0, pins: [], header: [], sensor: null,
  changes: [],   // [t_us, gpio, "0"|"1"|"z"] over the analyser's window
  readings: [],  // [t_us, "rh"|"t", value|null]
  ledLog: [],    // [t_us, gpio] each time an LED of the board lit
  console: [],   // the lines the sketch printed
  outputOrder: [], // GPIOs in the order they became outputs
  inputLog: [],  // [t_us, gpio, "0"|"1"] each time an input's level changed
  inputOrder: [], // GPIOs in the order they became inputs
  frames: 0,     // frames received
  streams: 0,    // streams opened (a new one after each end of the last)
};

const $ = (id) => document.getElementById(id);
const panel = $("panel").getContext("2d");
const panelImage = panel.createImageData(128, 64);

function post(path, body) {
  return fetch(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) })
    .then((r) => r.json());
}

// ---- The panel: lit pixels in the glass's colour, dark ones black.
function drawPanel(p) {
  const bits = atob(p.bits), rowBytes = (p.width + 7) >> 3;
  if (panelImage.width !== p.width || panelImage.height !== p.height) return;
  const d = panelImage.data;
  for (let y = 0; y < p.height; y++) {
    for (let x = 0; x < p.width; x++) {
      const on = (bits.charCodeAt(y * rowBytes + (x >> 3)) >> (7 - (x & 7))) & 1;
      const i = (y * p.width + x) * 4;
      d[i] = on ? 205 : 3; d[i + 1] = on ? 238 : 4; d[i + 2] = on ? 255 : 5; d[i + 3] = 255;
    }
  }
  panel.putImageData(panelImage, 0, 0);
}

// The panel at the largest whole-number scale its card has room for (up to
// 4): a fractional one would blur or drop pixel rows.
function fitPanel() {
  const card = $("panel").closest(".card");
  const room = card.clientWidth - 2 * 16 - 2 * 14 - 2 * 6;  // the card's, module's and glass's padding
  const scale = Math.max(1, Math.min(4, Math.floor(room / 128)));
  $("panel").style.width = 128 * scale + "px";
  $("panel").style.height = 64 * scale + "px";
}
fitPanel();
window.addEventListener("resize", fitPanel);

// ---- The LEDs.
function makeLed(parent, header, gpio, single) {
  const el = document.createElement("div");
  el.className = "led" + (single ? " single" : "");
  el.dataset.gpio = gpio;
  el.innerHTML = "<i></i>pin " + header + "<br>GPIO " + gpio;
  parent.appendChild(el);
}
LED_BOARD.forEach(([h, g]) => makeLed($("ledboard"), h, g, false));
makeLed($("single"), SINGLE_LED[0], SINGLE_LED[1], true);

function drawLeds() {
  document.querySelectorAll(".led").forEach((el) => {
    const pin = vexo.pins[el.dataset.gpio];
    el.classList.toggle("lit", !!pin && pin.mode === "output" && pin.level === 1);
  });
}

// ---- The 40-pin header: odd pins on the left, even on the right.
let headerBuilt = false;
function buildHeader() {
  const box = $("header");
  box.textContent = "";
  for (let row = 0; row < 20; row++) {
    for (const h of [2 * row + 1, 2 * row + 2]) {
      const gpio = vexo.header[h - 1];
      const name = document.createElement("span");
      name.className = "name" + (h % 2 ? " left" : "");
      name.textContent = gpio >= 0 ? "GPIO " + gpio : (POWER[h] || "GND");
      const pin = document.createElement("span");
      pin.className = "pin " + (gpio >= 0 ? "" : POWER[h] ? "pwr" : "gnd");
      pin.id = "h" + h;
      pin.textContent = h;
      pin.title = "pin " + h + (gpio >= 0 ? ", GPIO " + gpio : "");
      if (h % 2) box.append(name, pin); else box.append(pin, name);
    }
  }
  headerBuilt = true;
}

function drawHeader() {
  vexo.header.forEach((gpio, i) => {
    if (gpio < 0) return;
    const el = $("h" + (i + 1)), pin = vexo.pins[gpio];
    el.className = "pin";
    if (pin.mode === "output") el.classList.add(pin.level ? "out1" : "out0");
    else if (pin.mode === "input") el.classList.add("in", pin.level ? "high" : "low");
    el.title = "pin " + (i + 1) + ", GPIO " + gpio + ": " + (pin.mode || "not set") + (pin.mode ? (pin.level ? ", high" : ", low") : "");
  });
}

// ---- A button for each pin the sketch made an input: it drives digitalRead.
function drawInputs() {
  const box = $("inputs");
  const inputs = vexo.pins.filter((p) => p.mode === "input");
  const key = vexo.readOnly + ";" + inputs.map((p) => p.gpio + ":" + p.level).join(",");
  if (box.dataset.key === key || box.querySelector(".push.held")) return;
  box.dataset.key = key;
  box.textContent = "";
  if (!inputs.length) {
    box.innerHTML = '<p class="note">The sketch has made no pin an input.</p>';
    return;
  }
  for (const p of inputs) {
    if (vexo.readOnly) {
      const level = document.createElement("span");
      level.id = "in" + p.gpio;
      level.className = "level" + (p.level ? " high" : "");
      level.textContent = "GPIO " + p.gpio + ": " + (p.level ? "HIGH" : "LOW");
      box.appendChild(level);
      continue;
    }
    // A toggle that stays where it is put, and a push button that holds
    // the other level only while it is pressed.
    const pair = document.createElement("span");
    pair.className = "pair";
    const b = document.createElement("button");
    b.type = "button";
    b.id = "in" + p.gpio;
    b.className = p.level ? "high" : "";
    b.textContent = "GPIO " + p.gpio + ": " + (p.level ? "HIGH" : "LOW");
    b.addEventListener("click", () => post("/pin", { gpio: p.gpio, level: p.level ? 0 : 1 }));
    const push = document.createElement("button");
    push.type = "button";
    push.id = "push" + p.gpio;
    push.className = "push";
    push.textContent = "press";
    push.title = "held at " + (p.level ? "LOW" : "HIGH") + " while pressed";
    const rest = p.level;
    let held = false;
    const press = (e) => { e.preventDefault(); held = true; push.classList.add("held"); post("/pin", { gpio: p.gpio, level: rest ? 0 : 1 }); };
    const release = () => { if (!held) return; held = false; post("/pin", { gpio: p.gpio, level: rest }); };
    push.addEventListener("pointerdown", press);
    for (const end of ["pointerup", "pointerleave", "pointercancel"]) push.addEventListener(end, release);
    pair.append(b, push);
    box.appendChild(pair);
  }
}

// ---- Pause and resume: while paused, the sketch waits at its next call
// and no frames come, so the button follows the server's replies too.
function showPaused(paused) {
  vexo.paused = !!paused;
  $("pause").textContent = vexo.paused ? "resume" : "pause";
  $("pause").classList.toggle("paused", vexo.paused);
}
$("pause").addEventListener("click", () => post(vexo.paused ? "/resume" : "/pause", {}).then((s) => showPaused(s.paused)));

// ---- The console: what the sketch printed.
function drawConsole() {
  const box = $("console");
  const atEnd = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  box.textContent = vexo.console.join("\n");
  if (atEnd) box.scrollTop = box.scrollHeight;
}

// ---- The sensor's controls.
const rh = $("rh"), t = $("t");
let sensorTouched = 0; // while the user drags, the board's values do not move the sliders
function sendSensor(body) {
  sensorTouched = Date.now();
  post("/sensor", body).then((s) => { vexo.lastSensorReply = s; });
}
function throttled(fn, ms) {
  let due = 0, timer = null;
  return () => {
    const now = Date.now();
    clearTimeout(timer);
    if (now >= due) { due = now + ms; fn(); } else timer = setTimeout(() => { due = Date.now() + ms; fn(); }, due - now);
  };
}
rh.addEventListener("input", throttled(() => { $("rh-out").textContent = (+rh.value).toFixed(2); sendSensor({ rh: +rh.value }); }, 50));
t.addEventListener("input", throttled(() => { $("t-out").textContent = (+t.value).toFixed(2); sendSensor({ t: +t.value }); }, 50));
document.querySelectorAll("input[name=fault]").forEach((r) =>
  r.addEventListener("change", () => sendSensor({ fault: r.value || null })));
$("sensor-reset").addEventListener("click", () => sendSensor({ rh: null, t: null, fault: null }));

function drawSensor() {
  const s = vexo.sensor;
  if (!s || Date.now() - sensorTouched < 1500) return;
  if (s.rh !== null) { rh.value = s.rh; $("rh-out").textContent = s.rh.toFixed(2); }
  if (s.t !== null) { t.value = s.t; $("t-out").textContent = s.t.toFixed(2); }
  const fault = s.set.fault || "";
  document.querySelectorAll("input[name=fault]").forEach((r) => { r.checked = r.value === fault; });
}

// ---- The readings the sketch took, humidity and temperature on their own scales.
// A canvas drawn at the width it is shown at, so that its text is as large
// on a phone as anywhere.
function fitCanvas(c) {
  const w = Math.max(1, Math.round(c.clientWidth));
  if (c.width !== w) c.width = w;
}

// Humidity's scale in the left margin, temperature's in the right, board
// time along the bottom: no label lies over the plot.
function drawPlot() {
  const c = $("plot");
  fitCanvas(c);
  const g = c.getContext("2d"), w = c.width, h = c.height;
  g.clearRect(0, 0, w, h);
  g.font = "11px system-ui, sans-serif";
  const series = { rh: [], t: [] };
  for (const [time, kind, value] of vexo.readings) series[kind].push([time, value]);
  if (!vexo.readings.length) return;
  const left = 44, right = w - 44, top = 8, bottom = h - 18;
  const t0 = vexo.readings[0][0], t1 = Math.max(vexo.readings[vexo.readings.length - 1][0], t0 + 1);
  const xOf = (time) => left + (right - left) * (time - t0) / (t1 - t0);
  g.strokeStyle = "#2f3640"; g.strokeRect(left, top, right - left, bottom - top);
  // The time axis: a tick about every 80 px, at whole seconds.
  const span = (t1 - t0) / 1e6, steps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200];
  const step = steps.find((s) => s * (right - left) / span >= 80) || 3600;
  g.fillStyle = "#8a939f"; g.textAlign = "center";
  for (let s = Math.ceil(t0 / 1e6 / step) * step; s <= t1 / 1e6; s += step) {
    const x = xOf(s * 1e6);
    g.fillRect(x, bottom, 1, 4);
    g.fillText(s + " s", x, h - 3);
  }
  const colours = { rh: "#4aa3ff", t: "#ff9f0a" };
  for (const kind of ["rh", "t"]) {
    const values = series[kind].map((p) => p[1]).filter((v) => v !== null);
    if (!values.length) continue;
    let lo = Math.min(...values), hi = Math.max(...values);
    if (hi - lo < 1) { lo -= 0.5; hi += 0.5; }
    g.strokeStyle = colours[kind]; g.fillStyle = colours[kind]; g.lineWidth = 1.5;
    g.beginPath();
    let pen = false;
    for (const [time, v] of series[kind]) {
      const x = xOf(time);
      if (v === null) { pen = false; g.fillRect(x - 1, bottom - 6, 2, 6); continue; } // a failed reading
      const y = bottom - 4 - (bottom - top - 8) * (v - lo) / (hi - lo);
      if (pen) g.lineTo(x, y); else g.moveTo(x, y);
      pen = true;
    }
    g.stroke();
    g.textAlign = kind === "rh" ? "right" : "left";
    const at = kind === "rh" ? left - 4 : right + 4;
    g.fillText(hi.toFixed(1), at, top + 10);
    g.fillText(lo.toFixed(1), at, bottom - 2);
  }
  g.textAlign = "start";
  const last = (kind) => { const s = series[kind]; return s.length ? s[s.length - 1][1] : undefined; };
  const fmt = (v) => v === undefined ? "–" : v === null ? "nan" : v.toFixed(2);
  $("last-reading").textContent = "last: " + fmt(last("rh")) + " %RH, " + fmt(last("t")) + " °C";
}

// ---- The logic analyser: each output pin's level over the last seconds,
// then each input's.
function drawAnalyser() {
  const c = $("analyser");
  fitCanvas(c);
  const g = c.getContext("2d");
  // In the order they became outputs, as VEXO_VCD and the terminal view have them.
  const outputs = vexo.outputOrder.filter((gpio) => vexo.pins[gpio].mode === "output");
  const inputs = vexo.inputOrder.filter((gpio) => vexo.pins[gpio].mode === "input");
  const lanes = [...outputs.map((gpio) => [gpio, vexo.changes, "#34c759", ""]),
    ...inputs.map((gpio) => [gpio, vexo.inputLog, "#4aa3ff", " in"])];
  const laneH = 22, labelW = 64, height = Math.max(1, lanes.length) * laneH + 18;
  if (c.height !== height) c.height = height;
  const w = c.width, end = vexo.time_us, start = end - WINDOW_US;
  g.clearRect(0, 0, w, c.height);
  g.font = "11px system-ui, sans-serif";
  const x = (time) => labelW + (w - labelW - 4) * (time - start) / WINDOW_US;
  lanes.forEach(([gpio, log, color, kind], lane) => {
    const top = lane * laneH + 4, hi = top + 3, lo = top + laneH - 5;
    g.fillStyle = "#8a939f"; g.fillText("GPIO " + gpio + kind, 4, top + 12);
    // The level at the window's start, then every change inside it.
    let level = null;
    for (const [time, pin, v] of log) if (pin === gpio && time <= start) level = v;
    g.strokeStyle = color; g.lineWidth = 1.5; g.beginPath();
    let px = x(start);
    const yOf = (v) => (v === "1" ? hi : lo);
    if (level !== null) g.moveTo(px, yOf(level));
    for (const [time, pin, v] of log) {
      if (pin !== gpio || time <= start) continue;
      const cx = x(time);
      if (level !== null) { g.lineTo(cx, yOf(level)); g.lineTo(cx, yOf(v)); } else g.moveTo(cx, yOf(v));
      level = v; px = cx;
    }
    if (level !== null) g.lineTo(x(end), yOf(level));
    g.stroke();
  });
  g.fillStyle = "#8a939f";
  for (let s = 0; s <= 10; s += 2) g.fillText("-" + (10 - s) + " s", x(start + s * 1e6) - 10, c.height - 3);
}

// ---- One frame of the event stream. The first frame of a stream (it has
// the header's table) brings the windows whole: they replace what the page
// had, so that a stream opened again repeats nothing, and a new run on the
// same port starts the page afresh.
function applyFrame(f) {
  vexo.frames++;
  vexo.time_us = f.time_us;
  const first = !!f.header;
  if (first) {
    vexo.header = f.header;
    vexo.changes = []; vexo.readings = []; vexo.ledLog = []; vexo.console = []; vexo.outputOrder = [];
    vexo.inputLog = []; vexo.inputOrder = [];
    headerBuilt = false;
    if (!f.panel) { panel.clearRect(0, 0, 128, 64); vexo.frame = 0; }
  }
  vexo.pins = f.pins;
  vexo.sensor = f.sensor;
  // The real kit: shown as the library drives it, with no controls.
  vexo.readOnly = !!f.read_only;
  document.body.classList.toggle("read-only", vexo.readOnly);
  showPaused(f.paused);
  $("board-name").textContent = vexo.readOnly ? "the kit, read-only" : "simulated board";
  if (f.lost) vexo.changes = [];
  // An output whose start fell out of the window goes last.
  for (const p of f.pins) {
    const known = vexo.outputOrder.includes(p.gpio) || f.changes.some((c) => c[1] === p.gpio);
    if (p.mode === "output" && !known) vexo.outputOrder.push(p.gpio);
  }
  for (const c of f.changes) {
    vexo.changes.push(c);
    if (c[2] !== "z" && !vexo.outputOrder.includes(c[1])) vexo.outputOrder.push(c[1]);
    if (c[2] === "1" && LED_BOARD.some(([, g]) => g === c[1])) vexo.ledLog.push([c[0], c[1]]);
  }
  // An input's changes carry no level ("z"): its level is the frame's, at
  // the time of its last change in the frame.
  for (const p of f.pins) {
    if (p.mode !== "input") continue;
    const level = p.level ? "1" : "0";
    const last = vexo.inputLog.filter((c) => c[1] === p.gpio).pop();
    if (last && last[2] === level) continue;
    const moved = f.changes.filter((c) => c[1] === p.gpio).pop();
    vexo.inputLog.push([moved ? moved[0] : f.time_us, p.gpio, level]);
    if (!vexo.inputOrder.includes(p.gpio)) vexo.inputOrder.push(p.gpio);
  }
  // Keep the window, and the last change before it (the level it starts at).
  const start = f.time_us - WINDOW_US;
  const windowed = (log) => {
    const before = new Map();
    for (const c of log) if (c[0] <= start) before.set(c[1], c);
    return [...before.values(), ...log.filter((c) => c[0] > start)];
  };
  vexo.changes = windowed(vexo.changes);
  vexo.inputLog = windowed(vexo.inputLog);
  vexo.readings.push(...f.readings);
  if (vexo.readings.length > READINGS_KEPT) vexo.readings.splice(0, vexo.readings.length - READINGS_KEPT);
  vexo.console.push(...f.console);
  if (vexo.console.length > CONSOLE_KEPT) vexo.console.splice(0, vexo.console.length - CONSOLE_KEPT);
  if (f.panel) { drawPanel(f.panel); vexo.frame = f.frame; }
  $("frame").textContent = f.frame;
  $("time").textContent = (f.time_us / 1e6).toFixed(3) + " s";
  // The sensor's card once the sketch has used the sensor.
  $("sensor-card").hidden = !vexo.readings.length && !(f.sensor && f.sensor.rh !== null);
  if (!headerBuilt) buildHeader();
  drawLeds(); drawHeader(); drawInputs(); drawSensor(); drawPlot(); drawAnalyser();
  if (first || f.console.length) drawConsole();
}

// ---- The stream, opened again whenever it ends: after a full server (503)
// or the end of the program, until a run answers on this port again.
function link(text, live) { $("link").textContent = text; $("link").className = "link" + (live ? " live" : ""); }
function connect() {
  const events = new EventSource("/events");
  vexo.streams++;
  vexo.dropStream = () => { events.close(); connect(); };  // as a dropped stream is opened again
  events.addEventListener("frame", (e) => applyFrame(JSON.parse(e.data)));
  events.addEventListener("open", () => link("live", true));
  events.addEventListener("error", () => {
    // The browser opens a dropped stream again by itself, but not one the
    // server refused (503): that one is opened again here.
    const refused = events.readyState === EventSource.CLOSED;
    if (refused) events.close();
    fetch("/state").then((r) => r.ok, () => false).then((up) => {
      if (!up) link("the program has ended (waiting for a new run on this port)");
      else link(refused ? "the server is full: trying again…" : "reconnecting…");
      if (refused) setTimeout(connect, 1000);
    });
  });
}
connect();
