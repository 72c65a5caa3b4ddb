// The page of vorlan view. The tool does the heavy work (it reduces each
// channel's window to pixel columns, finds triggers, computes statistics
// and spectra); this script keeps the columns it was sent, draws them with
// uPlot, and sends the user's settings and commands.
"use strict";

const COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2",
                 "#17becf", "#bcbd22", "#7f7f7f"];
const colourOf = (channel) => COLOURS[channel % COLOURS.length];

const $ = (id) => document.getElementById(id);

// What the page knows; window.vorlanPanel lets tests and curious users look.
const state = {
  settings: null,      // as the tool last said
  settingsVersion: 0,
  cards: [],           // the tool's card list
  plots: [],           // per card: {plot, columns: [], capture: null, dirty}
  shown: [],           // channel -> shown
  paused: false,
  frames: 0,           // frames in which plots were drawn
  drawMs: 0,           // the time those frames' drawing took, all together
  updates: 0,          // updates received
  updateBytes: 0,      // their size, as sent
  lastLatencyMs: null, // from the newest block to its drawing
  sensor: [],          // [seconds, celsius-or-first-value]
  cursor: null,        // the last cursor reading
};
window.vorlanPanel = state;

async function post(path, fields) {
  const response = await fetch(path, {
    method: "POST",
    headers: {"Content-Type": "application/x-www-form-urlencoded"},
    body: new URLSearchParams(fields),
  });
  const body = await response.json().catch(() => ({}));
  if (!response.ok) {
    throw new Error(body.error || `${response.status} ${response.statusText}`);
  }
  return body;
}

// ---- cards -------------------------------------------------------------

function cell(text) {
  const td = document.createElement("td");
  td.textContent = text;
  return td;
}

function showCards(message) {
  state.cards = message.cards;
  $("simulated-banner").hidden = !message.simulated;
  const body = $("cards").tBodies[0];
  body.replaceChildren(...message.cards.map((card) => {
    const row = document.createElement("tr");
    row.append(cell(card.slot), cell(card.identity), cell(card.manufacturer), cell(card.product),
               cell(card.stateText || card.state), cell(card.reportRate), cell(card.values),
               cell(card.emptyPositions), cell(card.result), cell(card.info.join(" ")),
               cell(card.tailWords.join(" ")), cell(card.tailBytes.join(" ")));
    row.dataset.slot = card.slot;
    row.dataset.identity = card.identity;
    row.dataset.state = card.state;
    return row;
  }));
  // The statistics choose a plot; the spectrum and the commands name the
  // card by its identity, which a replug does not change (its slot may).
  const labels = message.cards.map((card) => `${card.identity} (slot ${card.slot})`);
  for (const id of ["stats-card", "spectrum-card", "command-card"]) {
    const select = $(id);
    const shown = Array.from(select.options, (option) => option.textContent);
    if (shown.join("\n") !== labels.join("\n")) {
      const chosen = select.value;
      select.replaceChildren(...message.cards.map((card, index) => {
        const option = document.createElement("option");
        option.value = id === "stats-card" ? index : card.identity;
        option.textContent = labels[index];
        return option;
      }));
      if (Array.from(select.options).some((option) => option.value === chosen)) select.value = chosen;
    }
  }
  showRecording(message.recording);
  if (!state.settings) {
    adoptSettings(message.settings);
  }
  state.settings = message.settings;
  ensurePlots();
}

function adoptSettings(settings) {
  $("window").value = String(settings.window);
  $("channels").value = settings.channels;
  $("rate").value = settings.rate;
  $("trigger-mode").value = settings.trigger.mode;
  $("trigger-edge").value = settings.trigger.edge;
  $("trigger-channel").value = settings.trigger.channel;
  $("trigger-level").value = settings.trigger.level;
  $("trigger-pre").value = Math.round(settings.trigger.pre * 100);
}

// ---- plots -------------------------------------------------------------

function channelCount() {
  return state.settings ? state.settings.channels : 8;
}

function showChannelToggles() {
  const n = channelCount();
  while (state.shown.length < n) state.shown.push(true);
  const box = $("channel-toggles");
  const labels = [...box.querySelectorAll("label")];
  if (labels.length === n) return;
  labels.forEach((label) => label.remove());
  for (let channel = 0; channel < n; ++channel) {
    const label = document.createElement("label");
    label.className = "channel-toggle";
    const input = document.createElement("input");
    input.type = "checkbox";
    input.checked = state.shown[channel];
    input.dataset.channel = channel;
    input.addEventListener("change", () => {
      state.shown[channel] = input.checked;
      for (const each of state.plots) each.plot.setSeries(channel + 1, {show: input.checked});
    });
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.dataset.colour = colourOf(channel);
    swatch.textContent = "\u25a0";
    label.append(input, swatch, ` ${channel}`);
    box.append(label);
  }
  // Colours set through the DOM, not inline markup (the page's content
  // security policy allows no inline styles).
  for (const swatch of box.querySelectorAll(".swatch")) swatch.style.color = swatch.dataset.colour;
}

function plotWidth() {
  return Math.max(400, Math.min(1600, $("plots").clientWidth - 20));
}

// A plot out of view is not drawn: with many cards a frame would draw
// every card's plot, and the ones on screen would lag. One that scrolls
// into view is drawn in the next frame.
const visibility = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    const each = state.plots.find((plot) => plot.container === entry.target);
    if (!each) continue;
    each.visible = entry.isIntersecting;
    if (each.visible) each.dirty = true;
  }
});

function makePlot(index) {
  const n = channelCount();
  const series = [{label: "time (s)", value: (u, v) => v == null ? "" : v.toFixed(4)}];
  for (let channel = 0; channel < n; ++channel) {
    series.push({label: `ch ${channel}`, stroke: colourOf(channel), width: 1,
                 show: state.shown[channel] !== false, spanGaps: false, points: {show: false}});
  }
  const container = document.createElement("div");
  container.className = "card-plot";
  container.dataset.card = index;
  const title = document.createElement("h3");
  const card = state.cards[index];
  title.textContent = `${card.identity}: ${card.manufacturer} ${card.product}`;
  const tools = document.createElement("div");
  tools.className = "plot-tools";
  const png = document.createElement("button");
  png.type = "button";
  png.textContent = "export PNG";
  png.addEventListener("click", () => exportPng(index));
  const csv = document.createElement("a");
  csv.href = `/api/window.csv?card=${encodeURIComponent(card.identity)}`;
  csv.textContent = "export window as CSV";
  csv.setAttribute("download", `vorlan-${card.identity.replace(/[^A-Za-z0-9._-]/g, "_")}-window.csv`);
  const readout = document.createElement("span");
  readout.className = "cursor-readout";
  tools.append(png, csv, readout);
  const area = document.createElement("div");
  area.className = "plot";
  container.append(title, tools, area);
  $("plots").append(container);
  const opts = {
    width: plotWidth(), height: 260, series,
    scales: {x: {time: false}, y: {auto: true}},
    axes: [{label: "seconds"}, {label: "value", size: 70}],
    legend: {live: true},
    cursor: {drag: {x: false, y: false}},
    hooks: {setCursor: [(u) => cursorMoved(index, u)]},
  };
  const plot = new uPlot(opts, [[], ...Array.from({length: n}, () => [])], area);
  visibility.observe(container);
  return {plot, columns: [], capture: null, dirty: true, visible: true, readout, container,
          triggerSample: null};
}

function ensurePlots() {
  showChannelToggles();
  const n = channelCount();
  const rebuild = state.plots.length !== state.cards.length ||
                  state.plots.some((each) => each.plot.series.length !== n + 1);
  if (!rebuild) return;
  for (const each of state.plots) {
    visibility.unobserve(each.container);
    each.plot.destroy();
    each.container.remove();
  }
  state.plots = state.cards.map((_, index) => makePlot(index));
}

function windowSeconds() {
  return state.settings ? state.settings.window : 5;
}

// Two points a column, its least then its greatest sample, so that the
// line covers every sample's value; a hole breaks every channel's line.
function plotData(columns, b, rate, n) {
  const x = [];
  const ys = Array.from({length: n}, () => []);
  for (const column of columns) {
    const first = column[0];
    if (column[1]) {
      x.push((first - 0.25 * b) / rate);
      for (const y of ys) y.push(null);
    }
    x.push(first / rate);
    for (let c = 0; c < n; ++c) ys[c].push(column[2 + 2 * c]);
    x.push((first + 0.5 * b) / rate);
    for (let c = 0; c < n; ++c) ys[c].push(column[3 + 2 * c]);
  }
  return [x, ...ys];
}

function takeUpdate(message) {
  state.updates += 1;
  if (message.settings !== state.settingsVersion) {
    state.settingsVersion = message.settings;
    for (const each of state.plots) {
      each.columns = [];
      each.capture = null;
    }
  }
  message.cards.forEach((card, index) => {
    const each = state.plots[index];
    if (!each) return;
    each.b = card.b;
    if (card.reset) each.columns = [];
    if (card.cols.length) {
      each.columns.push(...card.cols);
      each.dirty = true;
    }
    const rate = state.settings ? state.settings.rate : 3000;
    const keep = Math.ceil((windowSeconds() * rate) / card.b) + 1;
    if (each.columns.length > keep) each.columns.splice(0, each.columns.length - keep);
    if (card.capture) {
      each.capture = card.capture;
      each.triggerSample = card.capture.trigger;
      each.dirty = true;
    }
    each.armed = card.armed;
    each.stats = card.stats;
  });
  if (message.newestBlockMs) state.newestBlockMs = message.newestBlockMs;
  for (const reading of message.sensor) takeSensor(reading);
  showStatistics();
  showTriggerState();
}

function triggered() {
  return state.settings && state.settings.trigger.mode !== "off";
}

function draw() {
  requestAnimationFrame(draw);
  if (state.paused || !state.settings) return;
  const n = channelCount();
  const rate = state.settings.rate;
  const started = performance.now();
  let drew = false;
  for (const each of state.plots) {
    if (!each.dirty || !each.visible) continue;
    each.dirty = false;
    const columns = triggered() && each.capture ? each.capture.cols : each.columns;
    const data = plotData(columns, each.b || 1, rate, n);
    each.plot.setData(data, true);
    if (!$("autoscale").checked) {
      each.plot.setScale("y", {min: Number($("range-low").value), max: Number($("range-high").value)});
    }
    each.container.dataset.columns = columns.length;
    drew = true;
  }
  if (drew) {
    state.frames += 1;
    // uPlot draws in a microtask of its own, queued before this one.
    queueMicrotask(() => { state.drawMs += performance.now() - started; });
    if (state.newestBlockMs) state.lastLatencyMs = Date.now() - state.newestBlockMs;
  }
}

// ---- cursor ------------------------------------------------------------

let cursorTimer = null;
function cursorMoved(index, u) {
  const left = u.cursor.left;
  if (left == null || left < 0) return;
  const seconds = u.posToVal(left, "x");
  clearTimeout(cursorTimer);
  cursorTimer = setTimeout(() => readCursor(index, seconds), 40);
}

// The first channel shown, at the sample under the cursor: the tool says
// its exact value and where it came from.
async function readCursor(index, seconds) {
  const channel = Math.max(0, state.shown.findIndex((shown) => shown));
  return readSample(index, channel, Math.max(0, Math.round(seconds * state.settings.rate)));
}

async function readSample(index, channel, sample) {
  const each = state.plots[index];
  const identity = encodeURIComponent(state.cards[index].identity);
  const response = await fetch(`/api/sample?card=${identity}&channel=${channel}&sample=${sample}`);
  if (!response.ok) {
    each.readout.textContent = "no value kept there";
    return null;
  }
  const reading = await response.json();
  state.cursor = reading;
  each.readout.textContent =
      `ch ${reading.channel}: ${reading.value} at ${reading.time.toFixed(4)} s ` +
      `(sample ${reading.sample}; block ${reading.block}, position ${reading.position})`;
  Object.assign(each.readout.dataset, {
    channel: reading.channel, value: reading.value, sample: reading.sample,
    block: reading.block, position: reading.position, time: reading.time,
  });
  return reading;
}
window.vorlanReadSample = readSample;

// ---- statistics, trigger, spectrum, sensor ------------------------------

function showStatistics() {
  const index = Number($("stats-card").value || 0);
  const each = state.plots[index];
  if (!each || !each.stats) return;
  // The table is built again only when its figures changed (the tool
  // works them out ten times a second): every rebuild costs a layout.
  const shown = `${index}:${JSON.stringify(each.stats)}`;
  if (shown === state.statisticsShown) return;
  state.statisticsShown = shown;
  $("stats").tBodies[0].replaceChildren(...each.stats.map((s, channel) => {
    const row = document.createElement("tr");
    const format = (v) => v == null ? "" : Number(v).toFixed(1);
    row.append(cell(channel), cell(s[0] ?? ""), cell(s[1] ?? ""), cell(format(s[2])), cell(format(s[3])));
    return row;
  }));
}

function showTriggerState() {
  if (!triggered()) {
    $("trigger-state").textContent = "";
    return;
  }
  const each = state.plots[0];
  const parts = [];
  if (each && each.capture) {
    parts.push(each.capture.trigger == null ? "auto: no trigger, free window"
                                            : `triggered at sample ${each.capture.trigger}`);
    $("trigger-state").dataset.triggerSample = each.capture.trigger ?? "";
    $("trigger-state").dataset.firstSample = each.capture.cols.length ? each.capture.cols[0][0] : "";
    $("trigger-state").dataset.capture = each.capture.number;
  } else {
    parts.push("waiting for a trigger");
  }
  if (state.settings.trigger.mode === "single") parts.push(each && each.armed ? "armed" : "stopped");
  $("trigger-state").textContent = parts.join(", ");
}

let spectrumPlot = null;
async function refreshSpectrum() {
  setTimeout(refreshSpectrum, 250);
  if (!$("spectrum-on").checked || state.paused || !state.cards.length) return;
  const card = encodeURIComponent($("spectrum-card").value || state.cards[0].identity);
  const channel = $("spectrum-channel").value;
  const response = await fetch(`/api/spectrum?card=${card}&channel=${channel}&window=${$("spectrum-window").value}`);
  if (!response.ok) return;
  const spectrum = await response.json();
  // Point 0 (what is left of the mean) has no place on a log axis.
  const x = spectrum.db.map((_, k) => k * spectrum.binHertz).slice(1);
  const db = spectrum.db.slice(1);
  let peak = 0;
  for (let k = 1; k < db.length; ++k) if (db[k] > db[peak]) peak = k;
  const peakHz = x[peak] ?? 0;
  $("spectrum-peak").textContent = spectrum.samples
      ? `peak ${peakHz.toFixed(2)} Hz at ${db[peak].toFixed(1)} dB (${spectrum.samples} samples, ${spectrum.binHertz.toFixed(3)} Hz a point)`
      : "not enough samples yet";
  $("spectrum-peak").dataset.peakHz = peakHz;
  if (!spectrumPlot) {
    spectrumPlot = new uPlot({
      width: 560, height: 240,
      series: [{label: "Hz"}, {label: "dB", stroke: "#333", width: 1, points: {show: false}}],
      scales: {x: {time: false, distr: 3}},
      axes: [{label: "frequency (Hz), log scale"}, {label: "dB", size: 60}],
    }, [[], []], $("spectrum-plot"));
  }
  spectrumPlot.setData([x, db]);
}

let sensorPlot = null;
function takeSensor(reading) {
  const celsius = reading.values[0] / 100;
  const name = reading.name || "sensor";
  $("sensor-now").textContent = reading.result < 0
      ? `no reading (result ${reading.result})`
      : `${name}: ${celsius.toFixed(2)} (values ${reading.values.join(", ")}; raw, scaled by 100)`;
  if (reading.result < 0) return;
  state.sensor.push([reading.t, celsius]);
  if (state.sensor.length > 1800) state.sensor.shift();
  if (!sensorPlot) {
    sensorPlot = new uPlot({
      width: 420, height: 200,
      series: [{label: "s"}, {label: name, stroke: "#d62728", width: 1}],
      scales: {x: {time: false}},
      axes: [{label: "seconds"}, {label: "reading", size: 60}],
    }, [[], []], $("sensor-plot"));
  }
  sensorPlot.setData([state.sensor.map((r) => r[0]), state.sensor.map((r) => r[1])]);
}

// ---- settings ----------------------------------------------------------

async function sendSettings() {
  try {
    const message = await post("/api/settings", {
      window: $("window").value,
      channels: $("channels").value,
      rate: $("rate").value,
      columns: plotWidth(),
      trigger: $("trigger-mode").value,
      edge: $("trigger-edge").value,
      triggerChannel: $("trigger-channel").value,
      level: $("trigger-level").value,
      pre: Number($("trigger-pre").value) / 100,
    });
    state.settings = message.settings;
    ensurePlots();
  } catch (error) {
    alert(error.message);
  }
}

for (const id of ["window", "channels", "rate", "trigger-mode", "trigger-edge", "trigger-channel",
                  "trigger-level", "trigger-pre"]) {
  $(id).addEventListener("change", sendSettings);
}
$("autoscale").addEventListener("change", () => {
  for (const each of state.plots) {
    each.plot.scales.y.auto = $("autoscale").checked;
    each.dirty = true;
  }
});
for (const id of ["range-low", "range-high"]) {
  $(id).addEventListener("change", () => state.plots.forEach((each) => { each.dirty = true; }));
}
$("pause").addEventListener("click", () => {
  state.paused = !state.paused;
  $("pause").textContent = state.paused ? "run" : "pause";
  if (!state.paused) state.plots.forEach((each) => { each.dirty = true; });
});
$("arm").addEventListener("click", () => post("/api/arm", {}));
$("sensor-on").addEventListener("change", () => post("/api/sensor", {on: $("sensor-on").checked ? 1 : 0}));
$("stats-card").addEventListener("change", showStatistics);

// ---- commands ----------------------------------------------------------

function showResult(output, result) {
  const more = [result.warning, result.note].filter(Boolean).join("; ");
  output.textContent = `result ${result.result}: ${result.meaning}` + (more ? ` (${more})` : "");
  output.dataset.result = result.result;
  output.className = result.success ? "ok" : "failed";
}

function command(formId, path, fields, output, after) {
  $(formId).addEventListener("submit", async (event) => {
    event.preventDefault();
    output.textContent = "...";
    try {
      const result = await post(path, {card: $("command-card").value, ...fields()});
      showResult(output, result);
      if (after) after(result);
    } catch (error) {
      output.textContent = error.message;
      output.className = "failed";
    }
  });
}

command("param-form", "/api/param", () => ({code: $("param-code").value, data: $("param-data").value}),
        $("param-result"));
command("raw-write-form", "/api/raw-write", () => ({data: $("raw-data").value}), $("raw-write-result"));
command("raw-read-form", "/api/raw-read", () => ({}), $("raw-read-result"), (result) => {
  const rows = [];
  for (let i = 0; i < 64; i += 16) rows.push(result.values.slice(i, i + 16).join(" "));
  $("raw-read-values").textContent = rows.join("\n");
});

// ---- recording ---------------------------------------------------------

function showRecording(recording) {
  const running = recording != null;
  $("record-start").disabled = running;
  $("record-stop").disabled = !running;
  const output = $("record-state");
  if (!running) {
    if (output.dataset.running === "1") output.textContent = "stopped";
    output.dataset.running = "0";
    return;
  }
  output.dataset.running = "1";
  const size = recording.bytes >= 1048576 ? `${(recording.bytes / 1048576).toFixed(1)} MB`
                                          : `${(recording.bytes / 1024).toFixed(1)} KB`;
  output.textContent = recording.error ? `failed: ${recording.error}`
                                       : `recording ${recording.name}: ${size}, ${recording.seconds.toFixed(1)} s`;
}

$("record-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    showRecording(await post("/api/record/start", {name: $("record-name").value, format: $("record-format").value}));
  } catch (error) {
    $("record-state").textContent = error.message;
  }
});
$("record-stop").addEventListener("click", async () => {
  await post("/api/record/stop", {});
  showRecording(null);
});

// ---- export ------------------------------------------------------------

function exportPng(index) {
  const each = state.plots[index];
  const source = each.plot.ctx.canvas;
  const canvas = document.createElement("canvas");
  canvas.width = source.width;
  canvas.height = source.height;
  const ctx = canvas.getContext("2d");
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(source, 0, 0);
  const link = document.createElement("a");
  link.download = `vorlan-slot${state.cards[index].slot}.png`;
  link.href = canvas.toDataURL("image/png");
  link.click();
}

// ---- connection --------------------------------------------------------

function connect() {
  const events = new EventSource("/events");
  events.addEventListener("open", () => {
    $("connection").textContent = "live";
    $("connection").className = "state live";
  });
  events.addEventListener("error", () => {
    $("connection").textContent = "disconnected: is vorlan view still running?";
    $("connection").className = "state lost";
  });
  events.addEventListener("cards", (event) => showCards(JSON.parse(event.data)));
  events.addEventListener("update", (event) => {
    state.updateBytes += event.data.length;
    if (!state.settings) return;
    takeUpdate(JSON.parse(event.data));
  });
}

fetch("/api/state").then((r) => r.json()).then((message) => {
  showCards(message);
  sendSettings();
  connect();
  requestAnimationFrame(draw);
  refreshSpectrum();
});
