// The page of vorlan view. The tool does the heavy work (it reduces each
// channel's window to pixel columns, finds triggers, computes statistics
// and spectra); this script keeps the columns it was sent, draws them with
// uPlot, and sends the user's settings and commands.
"use strict";

const COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2",
                 "#17becf", "#bcbd22", "#7f7f7f"];
const colourOf = (channel) => COLOURS[channel % COLOURS.length];

const $ = (id) => document.getElementById(id);

// The token comes once in the address the tool printed (?token=). The tab
// keeps it in its session storage, out of the address bar, and sends it in
// a header with every request for data: never in a cookie, which the
// browser would hand to every other server on this host.
const TOKEN_KEY = `vorlan-panel-token-${location.port}`;
{
  const given = new URLSearchParams(location.search).get("token");
  if (given) {
    sessionStorage.setItem(TOKEN_KEY, given);
    history.replaceState(null, "", "/");
  }
}
const TOKEN = sessionStorage.getItem(TOKEN_KEY) || "";
const api = (path, options = {}) =>
  fetch(path, {...options, headers: {...(options.headers || {}), "X-Vorlan-Token": TOKEN}});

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
  spectrum: {plot: null, last: null},  // the spectrum's plot and the tool's last spectrum
  runSeconds: null,    // the run's clock at its newest block, as the tool said
  markers: [],         // {t, text, source}: the run's markers, oldest first
};
window.vorlanPanel = state;

async function post(path, fields) {
  const response = await api(path, {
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
  const show = $("show-card");
  const kept = show.value || show.dataset.kept || "";
  if (show.options.length !== message.cards.length + 1) {
    show.replaceChildren(show.options[0], ...message.cards.map((card) => {
      const option = document.createElement("option");
      option.value = card.identity;
      option.textContent = `${card.identity} (slot ${card.slot})`;
      return option;
    }));
    if (Array.from(show.options).some((option) => option.value === kept)) show.value = kept;
  }
  showFormats(message.formats);
  showRecording(message.recording);
  if (!state.settings) {
    adoptSettings(message.settings);
  }
  state.settings = message.settings;
  applyRanges(message.ranges);
  takeLayout(message.layout);
  ensurePlots();
  showCardStates();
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

// The fields' limits are the tool's own ranges, the ones it checks a
// setting against: the page sets them, it never brings a value into them.
function applyRanges(ranges) {
  if (!ranges) return;
  state.rangesSeen = ranges;
  const limit = (id, low, high) => {
    $(id).min = low;
    $(id).max = high;
  };
  limit("channels", ranges.channels[0], ranges.channels[1]);
  $("rate").max = ranges.rateMost;
  limit("trigger-channel", ranges.triggerChannel[0], ranges.triggerChannel[1]);
  limit("trigger-pre", ranges.pre[0] * 100, ranges.pre[1] * 100);
  limit("spectrum-channel", ranges.triggerChannel[0], ranges.triggerChannel[1]);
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
      if (lanesOn()) rescale();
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

// The plot's pixel columns as the tool takes them (its own range).
function plotColumns() {
  const ranges = state.rangesSeen || {columns: [100, 4000]};
  // Beyond 1600 columns a line looks no different, and costs the tool more.
  const columns = Math.min(1600, Math.round(plotWidth()));
  return Math.max(ranges.columns[0], Math.min(ranges.columns[1], columns));
}

// With many cards the plots stand side by side, small (an overview in
// which a card that is silent or gone shows at once); "show" picks one
// card to see on its own, full width.
const GRID_CELL_LEAST = 420;
const GRID_GAP = 8;
function gridded() {
  const layout = $("layout").value;
  if ($("show-card").value !== "") return false;
  return layout === "grid" || (layout === "auto" && state.cards.length > 2);
}

function gridColumns() {
  const room = $("plots").clientWidth;
  return Math.max(1, Math.floor((room + GRID_GAP) / (GRID_CELL_LEAST + GRID_GAP)));
}

// The plots fill the width of the page (or of their cell), and their
// height leaves room for the controls above them on a laptop's screen.
function plotWidth() {
  const room = $("plots").clientWidth;
  if (gridded()) {
    const columns = gridColumns();
    return Math.max(200, Math.floor((room - (columns - 1) * GRID_GAP) / columns) - 18);
  }
  return Math.max(200, Math.min(2400, room - 24));
}

// In the overview every row of plots fits the screen below the controls,
// where they leave room enough (16 cards at full HD do).
function plotHeight() {
  if (gridded()) {
    const rows = Math.ceil(state.cards.length / gridColumns());
    const top = $("plots").getBoundingClientRect().top + window.scrollY;
    // What a plot's box takes beyond the plot itself: its title line,
    // border and margins, as the first one has them.
    const first = state.plots.find((each) => !each.container.hidden);
    const chrome = first && first.plot.root.offsetHeight
        ? first.container.offsetHeight - first.plot.root.offsetHeight + GRID_GAP : 56;
    const room = (window.innerHeight - top - 8) / Math.max(1, rows) - chrome;
    return Math.round(Math.max(90, Math.min(170, room)));
  }
  if (lanesOn()) {
    // Room for each lane: 40 px or more each.
    const lanes = laneOf(0).lanes;
    return Math.round(Math.max(160, Math.min(640, Math.max(window.innerHeight * 0.38, 40 * lanes))));
  }
  return Math.round(Math.max(160, Math.min(260, window.innerHeight * 0.38)));
}

function arrangePlots() {
  const grid = gridded();
  const box = $("plots");
  box.classList.toggle("grid", grid);
  box.style.gridTemplateColumns = grid ? `repeat(${gridColumns()}, minmax(0, 1fr))` : "";
  const chosen = $("show-card").value;
  for (const each of state.plots) {
    each.container.hidden = chosen !== "" && each.container.dataset.identity !== chosen;
    const title = each.container.querySelector("h3");
    title.textContent = grid ? each.container.dataset.identity : title.dataset.full;
    title.title = title.dataset.full;
  }
  showCardStates();
  sizeFitted = "";
  fitPlots();
}

// The width of a panel of the analysis row (spectrum, sensor).
function sideWidth(element, most) {
  return Math.max(200, Math.min(most, element.clientWidth || most));
}

// A resize gives each plot its new size at once, and the tool the new
// pixel columns once the resizing has stopped.
let resizeTimer = null;
let columnsSent = null;
let sizeFitted = "";
function fitPlots() {
  // The page's height changes with its tables; only a new width or a new
  // window height sizes the plots again.
  const size = `${plotWidth()}x${plotHeight()}x${gridded()}`;
  if (size === sizeFitted) return;
  if (gridded()) $("plots").style.gridTemplateColumns = `repeat(${gridColumns()}, minmax(0, 1fr))`;
  sizeFitted = size;
  for (const each of state.plots) each.plot.setSize({width: plotWidth(), height: plotHeight()});
  if (state.spectrum.plot) {
    state.spectrum.plot.setSize({width: sideWidth($("spectrum-plot"), 560), height: 240});
  }
  if (sensorPlot) sensorPlot.setSize({width: sideWidth($("sensor-plot"), 420), height: 200});
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    if (state.settings && columnsSent !== null && plotColumns() !== columnsSent) sendSettings();
  }, 400);
}
new ResizeObserver(fitPlots).observe(document.body);
window.addEventListener("resize", fitPlots);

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

// The fixed range the user set, or null when autoscale is on (or the
// range is no range).
function fixedRange() {
  if ($("autoscale").checked) return null;
  const low = Number($("range-low").value);
  const high = Number($("range-high").value);
  return $("range-low").value !== "" && $("range-high").value !== "" && Number.isFinite(low) &&
         Number.isFinite(high) && low < high ? [low, high] : null;
}

// The value axis: the fixed range, or the data's with a margin.
function valueRange(u, min, max) {
  const fixed = fixedRange();
  if (fixed) return fixed;
  if (min == null || max == null) return [0, 65535];
  return uPlot.rangeNum(min, max, 0.1, true);
}

function newestOf(values) {
  for (let i = values.length - 1; i >= 0; --i) if (values[i] != null) return values[i];
  return null;
}

function legendValue(u, si, v, idx, digits) {
  const value = idx == null ? newestOf(u.data[si] || []) : v;
  if (value == null) return "";
  return si > 0 ? formatValue(si - 1, value) : value.toFixed(digits);
}

// ---- channel layout --------------------------------------------------------

// The channels' names, units and scales, when the tool was given a layout
// (--layout FILE): the plots, legends and statistics show physical values
// (raw * scale + offset); the card's raw integers stay what is recorded
// and exported.
let layoutVersion = 0;
function takeLayout(layout) {
  const text = JSON.stringify(layout || null);
  if (text === state.layoutText) return;
  state.layoutText = text;
  state.layout = layout && Array.isArray(layout.channels) ? layout : null;
  layoutVersion += 1;
}

function channelInfo(channel) {
  return (state.layout && state.layout.channels[channel]) || null;
}

function channelLabel(channel) {
  const info = channelInfo(channel);
  if (!info) return `ch ${channel}`;
  return info.unit ? `${info.name} (${info.unit})` : info.name;
}

function physical(channel, raw) {
  const info = channelInfo(channel);
  return raw == null || !info ? raw : raw * info.scale + info.offset;
}

function scaled(channel) {
  const info = channelInfo(channel);
  return info != null && (info.scale !== 1 || info.offset !== 0);
}

function formatValue(channel, value) {
  if (value == null || !Number.isFinite(value)) return "";
  return scaled(channel) ? Number(value.toPrecision(5)).toString() : value.toFixed(0);
}

// The value axis of overlaid channels: their one unit, if they share one.
function valueAxisLabel() {
  if (!state.layout) return "value";
  const units = new Set();
  for (let c = 0; c < channelCount(); ++c) units.add(channelInfo(c) ? channelInfo(c).unit : "");
  return units.size === 1 && [...units][0] ? [...units][0] : "value";
}

// ---- lanes ---------------------------------------------------------------

// Lanes: each channel shown in a band of its own, on a scale of its own
// (its data's range, or the fixed range), top to bottom in channel order.
function lanesOn() {
  return $("lanes").checked;
}

function laneOf(channel) {
  const shown = [];
  for (let c = 0; c < channelCount(); ++c) if (state.shown[c] !== false) shown.push(c);
  return {lane: Math.max(0, shown.indexOf(channel)), lanes: Math.max(1, shown.length)};
}

function laneRange(channel) {
  return (u, min, max) => {
    const fixed = fixedRange();
    let [low, high] = fixed || (min == null || max == null ? [0, 65535] : [min, max]);
    if (high <= low) {
      low -= 1;
      high += 1;
    }
    const {lane, lanes} = laneOf(channel);
    const pad = 0.12 / lanes;
    const bottom = (lanes - 1 - lane) / lanes + pad;
    const top = (lanes - lane) / lanes - pad;
    const whole = (high - low) / (top - bottom);
    const from = low - bottom * whole;
    return [from, from + whole];
  };
}

// Each lane's name and range at its left, a line between lanes.
function drawLanes(u) {
  if (!u.vorlanLanes) return;
  const ctx = u.ctx;
  const {left, top, width, height} = u.bbox;
  const ratio = devicePixelRatio;
  ctx.save();
  ctx.font = `${11 * ratio}px system-ui, sans-serif`;
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
  for (let channel = 0; channel < channelCount(); ++channel) {
    if (state.shown[channel] === false) continue;
    const {lane, lanes} = laneOf(channel);
    const bandTop = top + (height * lane) / lanes;
    if (lane > 0) {
      ctx.strokeStyle = "#ccc";
      ctx.lineWidth = ratio;
      ctx.beginPath();
      ctx.moveTo(left, bandTop);
      ctx.lineTo(left + width, bandTop);
      ctx.stroke();
    }
    const scale = u.scales[`y${channel}`];
    const {lanes: count} = laneOf(channel);
    const pad = 0.12 / count;
    // The values at the band's data edges, from the scale's own range.
    const at = (share) => scale.min + (scale.max - scale.min) * share;
    const low = at((count - 1 - lane) / count + pad);
    const high = at((count - lane) / count - pad);
    const text = `${channelLabel(channel)}  ${formatValue(channel, high)} … ${formatValue(channel, low)}`;
    ctx.fillStyle = "rgba(255, 255, 255, 0.8)";
    ctx.fillRect(left + 2 * ratio, bandTop + 2 * ratio, ctx.measureText(text).width + 4 * ratio, 13 * ratio);
    ctx.fillStyle = colourOf(channel);
    ctx.fillText(text, left + 4 * ratio, bandTop + 12 * ratio);
  }
  ctx.restore();
}

// ---- panning ---------------------------------------------------------------

// A paused or captured plot moves along its time axis by a share of what
// it shows, within the samples it holds (a live one rolls on by itself).
function pan(index, share) {
  const each = state.plots[index];
  if (!each || !each.drawn || !each.drawn.length) return;
  const {min, max} = each.plot.scales.x;
  if (min == null || max == null) return;
  const first = Math.min(each.drawn[0][2], each.wholeX ? each.wholeX[0] : Infinity);
  const last = Math.max(each.drawn[each.drawn.length - 1][3], each.wholeX ? each.wholeX[1] : -Infinity);
  const span = max - min;
  let from = min + share * span;
  from = Math.max(first, Math.min(from, last - span));
  each.plot.setScale("x", {min: from, max: from + span});
}

function makePlot(index) {
  const n = channelCount();
  const lanes = lanesOn();
  // The legend reads the point under the cursor, and the newest point
  // when the cursor is elsewhere (uPlot would show "--").
  const series = [{label: "time (s)", value: (u, v, _, idx) => legendValue(u, 0, v, idx, 4)}];
  for (let channel = 0; channel < n; ++channel) {
    series.push({label: channelLabel(channel), stroke: colourOf(channel), width: 1,
                 value: (u, v, si, idx) => legendValue(u, si, v, idx, 0),
                 show: state.shown[channel] !== false, spanGaps: false, points: {show: false},
                 ...(lanes ? {scale: `y${channel}`} : {})});
  }
  const scales = {x: {time: false}, y: {range: valueRange}};
  if (lanes) for (let channel = 0; channel < n; ++channel) scales[`y${channel}`] = {range: laneRange(channel)};
  const container = document.createElement("div");
  container.className = "card-plot";
  container.dataset.card = index;
  const title = document.createElement("h3");
  const card = state.cards[index];
  container.dataset.identity = card.identity;
  title.textContent = `${card.identity}: ${card.manufacturer} ${card.product}`;
  title.dataset.full = title.textContent;
  const badge = document.createElement("span");
  badge.className = "card-state";
  const tools = document.createElement("div");
  tools.className = "plot-tools";
  const png = document.createElement("button");
  png.type = "button";
  png.textContent = "export PNG";
  png.addEventListener("click", () => exportPng(index));
  const csv = document.createElement("button");
  csv.type = "button";
  csv.className = "export-csv";
  csv.textContent = "export shown as CSV";
  csv.addEventListener("click", () => exportCsv(index));
  const readout = document.createElement("span");
  readout.className = "cursor-readout";
  const marksReadout = document.createElement("span");
  marksReadout.className = "marks-readout";
  const earlier = document.createElement("button");
  earlier.type = "button";
  earlier.className = "pan-earlier";
  earlier.textContent = "◀";
  earlier.title = "earlier (←, on a paused or captured plot)";
  earlier.addEventListener("click", () => pan(index, -0.25));
  const later = document.createElement("button");
  later.type = "button";
  later.className = "pan-later";
  later.textContent = "▶";
  later.title = "later (→, on a paused or captured plot)";
  later.addEventListener("click", () => pan(index, 0.25));
  tools.append(png, csv, earlier, later, readout, marksReadout);
  const area = document.createElement("div");
  area.className = "plot";
  container.append(title, badge, tools, area);
  $("plots").append(container);
  const opts = {
    width: plotWidth(), height: plotHeight(), series,
    scales,
    axes: [{label: "seconds"},
           // Lanes: each one's name and range inside it, no shared axis.
           lanes ? {scale: "y0", show: false} : {label: valueAxisLabel(), size: 70}],
    legend: {live: true},
    // Dragging across a paused or captured plot zooms into that span (a
    // live plot rolls on and shows its whole window again); a double
    // click shows the whole window.
    // A double click shows the whole window (not the data's span, which
    // may be more or less than the window).
    cursor: {drag: {x: true, y: false, setScale: true},
             bind: {dblclick: (u, target, handler) => (event) => {
               const each = state.plots[index];
               if (!each || !each.wholeX || each.wholeX[0] == null) return handler(event);
               u.setScale("x", {min: each.wholeX[0], max: each.wholeX[1]});
               return null;
             }}},
    hooks: {setCursor: [(u) => cursorMoved(index, u)], draw: [(u) => drawLanes(u), (u) => drawMarks(index, u)]},
  };
  const plot = new uPlot(opts, [[], ...Array.from({length: n}, () => [])], area);
  plot.vorlanLanes = lanes;
  // ← and → pan the plot under the mouse.
  plot.over.tabIndex = 0;
  plot.over.addEventListener("mouseenter", () => { state.hoveredPlot = index; });
  plot.over.addEventListener("mouseleave", () => { if (state.hoveredPlot === index) state.hoveredPlot = null; });
  // A click (not a drag) sets cursor A, the next one B, the next A again.
  plot.over.addEventListener("click", (event) => markAt(index, plot.posToVal(event.offsetX, "x")));
  visibility.observe(container);
  return {plot, columns: [], capture: null, dirty: true, visible: true, readout, container, marksReadout, badge,
          layoutShown: layoutVersion,
          marks: [],
          triggerSample: null, shown: null};
}

function ensurePlots() {
  showChannelToggles();
  const n = channelCount();
  const rebuild = state.plots.length !== state.cards.length ||
                  state.plots.some((each) => each.plot.series.length !== n + 1 ||
                                             each.plot.vorlanLanes !== lanesOn() ||
                                             each.layoutShown !== layoutVersion);
  if (!rebuild) return;
  for (const each of state.plots) {
    visibility.unobserve(each.container);
    each.plot.destroy();
    each.container.remove();
  }
  const before = state.plots;
  state.plots = state.cards.map((_, index) => makePlot(index));
  // Plots made anew (lanes, a layout) keep what the old ones held.
  if (before.length === state.plots.length && before.every((each) => each.plot.series.length === n + 1)) {
    before.forEach((old, index) => {
      for (const key of ["columns", "capture", "drawn", "b", "wholeX", "stats", "armed", "triggerSample"]) {
        state.plots[index][key] = old[key];
      }
    });
  }
  arrangePlots();
}

// Each plot's badge: its card's state, in words and colour.
function showCardStates() {
  state.plots.forEach((each, index) => {
    const card = state.cards[index];
    if (!card || !each.badge) return;
    // In the overview, the state and how long it lasted (the words in
    // full in its tooltip and in the card table).
    const lasted = card.state !== "reading" && card.stateSeconds != null ? ` ${Math.round(card.stateSeconds)} s` : "";
    each.badge.textContent = gridded() ? `${card.state}${lasted}` : card.stateText || card.state;
    each.badge.title = card.stateText || card.state;
    each.badge.dataset.state = card.state;
  });
}

function windowSeconds() {
  return state.settings ? state.settings.window : 5;
}

// A column as the tool sends it: [first sample, gap, its first sample's
// time, its last sample's time, then each channel's least and greatest].
const COLUMN_VALUES = 4;

// Two points a column, its least then its greatest sample, so that the
// line covers every sample's value; a hole, a silence or any time without
// values breaks every channel's line. The times are the run's clock, the
// same for every card.
function plotData(columns, n, b, rate) {
  const x = [];
  const ys = Array.from({length: n}, () => []);
  const takes = b / rate;  // a column's time at the rate set
  let last = null;
  for (const column of columns) {
    const from = column[2];
    const to = column[3];
    if (column[1] && to - from > 4 * takes + 0.05) {
      // The break lies inside the column (its samples straddle a
      // silence): its least before the break, its greatest after it.
      x.push(from, (from + to) / 2, to);
      for (let c = 0; c < n; ++c) {
        ys[c].push(physical(c, column[COLUMN_VALUES + 2 * c]), null, physical(c, column[COLUMN_VALUES + 1 + 2 * c]));
      }
      last = to;
      continue;
    }
    // A jump in time the tool did not flag still breaks the line.
    const late = last != null && from - last > 0.25 + 4 * Math.max(to - from, 0);
    if ((column[1] || late) && last != null && from > last) {
      x.push((last + from) / 2);
      for (const y of ys) y.push(null);
    }
    x.push(from);
    for (let c = 0; c < n; ++c) ys[c].push(physical(c, column[COLUMN_VALUES + 2 * c]));
    x.push(to > from ? (from + to) / 2 : from);
    for (let c = 0; c < n; ++c) ys[c].push(physical(c, column[COLUMN_VALUES + 1 + 2 * c]));
    last = to;
  }
  return [x, ...ys];
}

// The sample of a plot's columns at a time on its axis: the column that
// holds that time, and the sample in it by its share of the column.
function sampleAt(each, seconds) {
  const columns = each.drawn || [];
  if (!columns.length) return null;
  let low = 0;
  let high = columns.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (columns[mid][2] <= seconds) low = mid; else high = mid - 1;
  }
  const column = columns[low];
  const b = low + 1 < columns.length ? columns[low + 1][0] - column[0] : (each.b || 1);
  const span = column[3] - column[2];
  const share = span > 0 ? Math.min(1, Math.max(0, (seconds - column[2]) / span)) : 0;
  return column[0] + Math.round(share * Math.max(0, b - 1));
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
  // Every live plot's axis ends at the run's newest block: a card that
  // sends nothing shows its silence as an empty stretch.
  if (message.runSeconds != null && message.runSeconds !== state.runSeconds) {
    state.runSeconds = message.runSeconds;
    for (const each of state.plots) each.dirty = true;
  }
  if (message.markers && message.markers.length) {
    state.markers.push(...message.markers);
    if (state.markers.length > 1000) state.markers.splice(0, state.markers.length - 1000);
    for (const each of state.plots) each.dirty = true;
    showMarkers();
  }
  for (const reading of message.sensor) takeSensor(reading, message.time);
  showStatistics();
  showTriggerState();
}

function triggered() {
  return state.settings && state.settings.trigger.mode !== "off";
}

function draw() {
  requestAnimationFrame(draw);
  if (state.paused || !state.settings) return;
  drawPlots(false);
}

// again: the columns drawn last (a paused page's plots made anew).
function drawPlots(again) {
  const n = channelCount();
  const started = performance.now();
  let drew = false;
  for (const each of state.plots) {
    if (!each.dirty || !each.visible) continue;
    each.dirty = false;
    const captured = triggered() && each.capture;
    const columns = again && each.drawn ? each.drawn : captured ? each.capture.cols : each.columns;
    const data = plotData(columns, n, each.b || 1, state.settings.rate);
    each.drawn = columns.slice();  // the live columns change on while paused
    // The whole span: a capture's own, or the live window ending at the
    // run's newest block. (uPlot applies a scale later, in a microtask.)
    const x = data[0];
    each.wholeX = captured || state.runSeconds == null
        ? [x.length ? x[0] : null, x.length ? x[x.length - 1] : null]
        : [state.runSeconds - windowSeconds(), state.runSeconds];
    each.plot.setData(data, false);
    if (each.wholeX[0] != null && each.wholeX[1] > each.wholeX[0]) {
      each.plot.setScale("x", {min: each.wholeX[0], max: each.wholeX[1]});
    }
    // The legend's newest values, for the eye: four times a second.
    if (each.plot.cursor.idx == null && started - (each.legendAt || 0) > 250) {
      each.legendAt = started;
      each.plot.setLegend({idx: null});
    }
    // The samples on screen, for the export: a capture's own span, or the
    // running columns'.
    each.shown = !columns.length ? null
        : captured ? {from: columns[0][0], to: each.capture.end}
                   : {from: columns[0][0], to: columns[columns.length - 1][0] + (each.b || 1)};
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
  const sample = sampleAt(state.plots[index], seconds);
  if (sample == null) return null;
  return readSample(index, channel, sample);
}

// A card's integer as the page says it: in the channel's unit, with the
// raw integer beside it, where a layout scales it.
function valueWords(channel, raw) {
  return scaled(channel) ? `${formatValue(channel, physical(channel, raw))} (raw ${raw})` : `${raw}`;
}

async function readSample(index, channel, sample) {
  const each = state.plots[index];
  const identity = encodeURIComponent(state.cards[index].identity);
  const response = await api(`/api/sample?card=${identity}&channel=${channel}&sample=${sample}`);
  if (!response.ok) {
    each.readout.textContent = "no value kept there";
    return null;
  }
  const reading = await response.json();
  state.cursor = reading;
  each.readout.textContent =
      `${channelLabel(reading.channel)}: ${valueWords(reading.channel, reading.value)} at ${reading.time.toFixed(4)} s ` +
      `(sample ${reading.sample}; block ${reading.block}, position ${reading.position})`;
  Object.assign(each.readout.dataset, {
    channel: reading.channel, value: reading.value, sample: reading.sample,
    block: reading.block, position: reading.position, time: reading.time,
  });
  return reading;
}
window.vorlanReadSample = readSample;

// ---- two cursors ----------------------------------------------------------

// Cursors A and B on the first channel shown, each at a sample's exact
// value as the tool keeps it, and what lies between them.
async function markAt(index, seconds) {
  const each = state.plots[index];
  const channel = Math.max(0, state.shown.findIndex((shown) => shown));
  const sample = sampleAt(each, seconds);
  if (sample == null) return;
  const response = await api(`/api/sample?card=${encodeURIComponent(state.cards[index].identity)}` +
                             `&channel=${channel}&sample=${sample}`);
  if (!response.ok) return;
  const reading = await response.json();
  each.marks = each.marks.length >= 2 ? [reading] : [...each.marks, reading];
  const [a, b] = each.marks;
  // On the run's clock, as the tool timed the two samples.
  const dt = b ? b.time - a.time : 0;
  const text = (name, r) => `${name}: ${channelLabel(r.channel)} ${valueWords(r.channel, r.value)} at ${r.time.toFixed(4)} s`;
  const dvalue = b && scaled(a.channel)
      ? `${formatValue(a.channel, physical(a.channel, b.value) - physical(a.channel, a.value))} (raw ${b.value - a.value})`
      : b ? `${b.value - a.value}` : "";
  each.marksReadout.textContent = b
      ? `${text("A", a)}; ${text("B", b)}; Δt ${dt.toFixed(4)} s, Δvalue ${dvalue}`
      : `${text("A", a)}; click again for B`;
  Object.assign(each.marksReadout.dataset, b
      ? {a: a.sample, b: b.sample, dt, dvalue: b.value - a.value, va: a.value, vb: b.value, ta: a.time,
         tb: b.time}
      : {a: a.sample, b: "", dt: "", dvalue: ""});
  each.plot.redraw(false);
}

// The run's markers on a plot: a vertical line at each one's time, with
// its text.
function drawRunMarkers(u) {
  const {min, max} = u.scales.x;
  if (min == null || max == null) return;
  const ctx = u.ctx;
  const {top, height} = u.bbox;
  const ratio = devicePixelRatio;
  ctx.save();
  ctx.lineWidth = 1.5 * ratio;
  ctx.strokeStyle = "#b35900";
  ctx.fillStyle = "#b35900";
  ctx.font = `${11 * ratio}px system-ui, sans-serif`;
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
  let row = 0;
  for (const marker of state.markers) {
    if (marker.t < min || marker.t > max) continue;
    const x = u.valToPos(marker.t, "x", true);
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x, top + height);
    ctx.stroke();
    const text = marker.text.length > 40 ? `${marker.text.slice(0, 39)}…` : marker.text;
    // Markers close together take turns in three rows, each text on a
    // white ground that the lines do not hide.
    const y = top + (14 + 14 * (row++ % 3)) * ratio;
    const width = ctx.measureText(text).width;
    ctx.fillStyle = "rgba(255, 255, 255, 0.85)";
    ctx.fillRect(x + 2 * ratio, y - 11 * ratio, width + 4 * ratio, 14 * ratio);
    ctx.fillStyle = "#b35900";
    ctx.fillText(text, x + 4 * ratio, y);
  }
  ctx.restore();
}

function showMarkers() {
  const newest = state.markers[state.markers.length - 1];
  if (!newest) return;
  const output = $("marker-state");
  output.textContent = `${state.markers.length} marker${state.markers.length === 1 ? "" : "s"}; ` +
                       `newest at ${newest.t.toFixed(3)} s: ${newest.text}`;
  output.dataset.count = state.markers.length;
  output.dataset.newest = newest.t;
}

$("marker-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    await post("/api/marker", {text: $("marker-text").value});
    $("marker-text").value = "";
  } catch (error) {
    $("marker-state").textContent = error.message;
  }
});

function drawMarks(index, u) {
  drawRunMarkers(u);
  const each = state.plots[index];
  if (!each || !each.marks.length) return;
  const ctx = u.ctx;
  const {top, height} = u.bbox;
  ctx.save();
  ctx.setLineDash([4 * devicePixelRatio, 3 * devicePixelRatio]);
  ctx.lineWidth = devicePixelRatio;
  ctx.strokeStyle = "#000";
  ctx.fillStyle = "#000";
  ctx.font = `${12 * devicePixelRatio}px system-ui, sans-serif`;
  ctx.textAlign = "left";
  ctx.textBaseline = "alphabetic";
  each.marks.forEach((mark, i) => {
    const x = u.valToPos(mark.time, "x", true);
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x, top + height);
    ctx.stroke();
    ctx.fillText(i === 0 ? "A" : "B", x + 3 * devicePixelRatio, top + 12 * devicePixelRatio);
  });
  ctx.restore();
}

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
    if (!scaled(channel)) {
      const format = (v) => v == null ? "" : Number(v).toFixed(1);
      row.append(cell(channelLabel(channel)), cell(s[0] ?? ""), cell(s[1] ?? ""), cell(format(s[2])),
                 cell(format(s[3])));
      return row;
    }
    // In the channel's unit: the least and greatest swap with a negative
    // scale; the RMS from the raw mean and RMS (E[y²] of y = a·x + b).
    const info = channelInfo(channel);
    const ends = s[0] == null ? [null, null] : [physical(channel, s[0]), physical(channel, s[1])].sort((a, b) => a - b);
    const rms = s[3] == null ? null
        : Math.sqrt(Math.max(0, info.scale ** 2 * s[3] ** 2 + 2 * info.scale * info.offset * s[2] + info.offset ** 2));
    row.append(cell(channelLabel(channel)), cell(formatValue(channel, ends[0])), cell(formatValue(channel, ends[1])),
               cell(formatValue(channel, physical(channel, s[2]))), cell(formatValue(channel, rms)));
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

async function refreshSpectrum() {
  setTimeout(refreshSpectrum, 250);
  if (!$("spectrum-on").checked || state.paused || !state.cards.length) return;
  const card = encodeURIComponent($("spectrum-card").value || state.cards[0].identity);
  const channel = $("spectrum-channel").value;
  if (!/^\d+$/.test(channel) || Number(channel) >= channelCount()) {
    $("spectrum-peak").textContent = `channel: 0 to ${channelCount() - 1}`;
    return;
  }
  const response = await api(`/api/spectrum?card=${card}&channel=${channel}&window=${$("spectrum-window").value}`);
  if (!response.ok) return;
  const spectrum = await response.json();
  // Every bin at its own frequency; bin 0 (what is left of the mean) has
  // no place on a log axis. The tool finds the peak between the bins.
  const x = spectrum.db.map((_, k) => k * spectrum.binHertz).slice(1);
  const db = spectrum.db.slice(1);
  const peakHz = spectrum.peakHertz;
  $("spectrum-peak").textContent = spectrum.samples
      ? `peak ${peakHz.toFixed(2)} Hz at ${spectrum.peakDb.toFixed(1)} dB (${spectrum.samples} samples, ` +
        `a bin every ${spectrum.binHertz.toPrecision(3)} Hz)`
      : "not enough samples yet";
  $("spectrum-peak").dataset.peakHz = peakHz;
  state.spectrum.last = spectrum;
  if (!state.spectrum.plot) {
    state.spectrum.plot = new uPlot({
      width: sideWidth($("spectrum-plot"), 560), height: 240,
      series: [{label: "Hz", value: (u, v, _, idx) => idx == null ? state.spectrum.last.peakHertz.toFixed(2)
                                                                    : v == null ? "" : v.toPrecision(4)},
               {label: "dB", stroke: "#333", width: 1, points: {show: false},
                value: (u, v, _, idx) => idx == null ? state.spectrum.last.peakDb.toFixed(1)
                                                     : v == null ? "" : v.toFixed(1)}],
      // From the first bin to half the sample rate, not to the next decade.
      scales: {x: {time: false, distr: 3, range: (u, min, max) => [min, max]}},
      axes: [{label: "frequency (Hz), log scale"}, {label: "dB", size: 60}],
    }, [[], []], $("spectrum-plot"));
  }
  state.spectrum.plot.setData([x, db]);
  // Away from the cursor the legend reads the peak.
  if (state.spectrum.plot.cursor.idx == null) state.spectrum.plot.setLegend({idx: null});
}

let sensorPlot = null;

// How old the last reading is, counted on: a sensor that stopped answering
// shows as an old reading, not as a current one.
function showSensorAge() {
  if (state.sensorReadAt == null) return;
  const seconds = Math.max(0, (performance.now() - state.sensorReadAt) / 1000);
  $("sensor-age").textContent = `${state.sensorFailed ? "tried" : "read"} ${seconds.toFixed(0)} s ago`;
  $("sensor-age").dataset.seconds = seconds.toFixed(1);
}
setInterval(showSensorAge, 1000);
function takeSensor(reading, now) {
  const celsius = reading.values[0] / 100;
  const name = reading.name || "sensor";
  // A temperature sensor's first reading is in degrees Celsius.
  const unit = /°C/.test(reading.text || "") ? "°C" : "";
  state.sensorUnit = unit;
  // When it was read, on the page's clock: the tool says how long ago.
  state.sensorReadAt = performance.now() - Math.max(0, (now ?? reading.t) - reading.t) * 1000;
  state.sensorFailed = reading.result < 0;
  $("sensor-now").textContent = reading.result < 0
      ? `no reading (result ${reading.result})`
      : reading.text || `${name}: ${celsius.toFixed(2)} (values ${reading.values.join(", ")}; raw, scaled by 100)`;
  showSensorAge();
  if (reading.result < 0) return;
  state.sensor.push([reading.t, celsius]);
  if (state.sensor.length > 1800) state.sensor.shift();
  if (!sensorPlot) {
    sensorPlot = new uPlot({
      width: sideWidth($("sensor-plot"), 420), height: 200,
      series: [{label: "s", value: (u, v, _, idx) => legendValue(u, 0, v, idx, 0)},
               {label: unit ? `${name} (${unit})` : name, stroke: "#d62728", width: 1,
                value: (u, v, si, idx) => legendValue(u, si, v, idx, 2)}],
      scales: {x: {time: false}},
      axes: [{label: "seconds"}, {label: unit || "reading", size: 60}],
    }, [[], []], $("sensor-plot"));
  }
  sensorPlot.setData([state.sensor.map((r) => r[0]), state.sensor.map((r) => r[1])]);
  if (sensorPlot.cursor.idx == null) sensorPlot.setLegend({idx: null});
}

// ---- settings ----------------------------------------------------------

async function sendSettings() {
  try {
    const message = await post("/api/settings", {
      window: $("window").value,
      channels: $("channels").value,
      rate: $("rate").value,
      columns: (columnsSent = plotColumns()),
      trigger: $("trigger-mode").value,
      edge: $("trigger-edge").value,
      triggerChannel: $("trigger-channel").value,
      level: $("trigger-level").value,
      // A percentage on the page, a share of the window for the tool; an
      // empty field stays empty (and is refused), never 0.
      pre: $("trigger-pre").value.trim() === "" ? "" : Number($("trigger-pre").value) / 100,
    });
    state.settings = message.settings;
    applyRanges(message.ranges);
    $("settings-error").textContent = "";
    ensurePlots();
  } catch (error) {
    // Refused: the fields show again the settings in effect, and say why.
    $("settings-error").textContent = `${error.message}; kept the settings as they were`;
    if (state.settings) adoptSettings(state.settings);
  }
  keepSettings();
}

for (const id of ["window", "channels", "rate", "trigger-mode", "trigger-edge", "trigger-channel",
                  "trigger-level", "trigger-pre"]) {
  $(id).addEventListener("change", sendSettings);
}
// The value axis again from the data (or the fixed range), on a paused
// plot too: uPlot asks valueRange whenever its data is set.
function rescale() {
  const fixed = fixedRange();
  $("range-error").textContent = !$("autoscale").checked && !fixed
      ? "the range's \"from\" must be below its \"to\": autoscale until then" : "";
  for (const each of state.plots) each.plot.setData(each.plot.data, true);
}
for (const id of ["autoscale", "range-low", "range-high"]) $(id).addEventListener("change", rescale);
for (const id of ["layout", "show-card"]) $(id).addEventListener("change", arrangePlots);
$("lanes").addEventListener("change", () => {
  ensurePlots();
  sizeFitted = "";
  fitPlots();
  // The new plots draw what was kept, paused or not.
  for (const each of state.plots) each.dirty = true;
  if (state.paused) drawPlots(true);
});
document.addEventListener("keydown", (event) => {
  if (state.hoveredPlot == null || event.target.closest("input, select, textarea")) return;
  if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
    pan(state.hoveredPlot, event.key === "ArrowLeft" ? -0.25 : 0.25);
    event.preventDefault();
  }
});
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

// The recording formats as the tool offers them (whatever names it has),
// the choice kept.
function showFormats(formats) {
  if (!Array.isArray(formats) || !formats.length) return;
  const select = $("record-format");
  if (Array.from(select.options, (option) => option.value).join("\n") === formats.join("\n")) return;
  const chosen = select.value;
  select.replaceChildren(...formats.map((name) => {
    const option = document.createElement("option");
    option.value = name;
    option.textContent = name;
    return option;
  }));
  if (formats.includes(chosen)) select.value = chosen;
}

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

// The plot as an image that says what it is: the card and the span of
// samples and time above it, the channels shown with their colours below.
function exportPng(index) {
  const each = state.plots[index];
  const card = state.cards[index];
  const source = each.plot.ctx.canvas;
  const ratio = source.width / each.plot.width;
  const line = Math.round(20 * ratio);
  const canvas = document.createElement("canvas");
  canvas.width = source.width;
  canvas.height = source.height + 3 * line;
  const ctx = canvas.getContext("2d");
  ctx.fillStyle = "#fff";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.textBaseline = "middle";
  ctx.fillStyle = "#222";
  ctx.font = `bold ${Math.round(14 * ratio)}px system-ui, sans-serif`;
  ctx.fillText(`${card.identity}: ${card.manufacturer} ${card.product}`, 8 * ratio, line / 2);
  const rate = state.settings.rate;
  const how = state.paused ? "paused" : triggered() && each.capture ? "captured" : "live";
  const shown = onScreen(each);
  const {min, max} = each.plot.scales.x;
  const span = shown
      ? `samples ${shown.from} to ${shown.to - 1}, ${min.toFixed(4)} s to ${max.toFixed(4)} s ` +
        `of the run at ${rate} samples/s (${how}); exported ${new Date().toISOString()}`
      : "nothing shown yet";
  ctx.font = `${Math.round(12 * ratio)}px system-ui, sans-serif`;
  ctx.fillText(span, 8 * ratio, line * 1.5);
  ctx.drawImage(source, 0, 2 * line);
  let x = 8 * ratio;
  const y = 2 * line + source.height + line / 2;
  state.shown.forEach((shown, channel) => {
    if (!shown || channel >= channelCount()) return;
    ctx.fillStyle = colourOf(channel);
    ctx.fillRect(x, y - 5 * ratio, 10 * ratio, 10 * ratio);
    ctx.fillStyle = "#222";
    ctx.fillText(`ch ${channel}`, x + 14 * ratio, y);
    x += 14 * ratio + ctx.measureText(`ch ${channel}`).width + 14 * ratio;
  });
  const link = document.createElement("a");
  link.download = `vorlan-${card.identity.replace(/[^A-Za-z0-9._-]/g, "_")}.png`;
  link.href = canvas.toDataURL("image/png");
  link.click();
}

// The samples on screen (paused, captured or live) as the tool keeps them:
// exact values, not the plot's columns.
// The samples on screen: those drawn, within the span zoomed into.
function onScreen(each) {
  if (!each.shown) return null;
  const {min, max} = each.plot.scales.x;
  const zoomed = each.wholeX && (min !== each.wholeX[0] || max !== each.wholeX[1]);
  if (!zoomed) return each.shown;
  const first = min == null ? null : sampleAt(each, min);
  const last = max == null ? null : sampleAt(each, max);
  const from = Math.max(each.shown.from, first == null ? 0 : first);
  const to = Math.min(each.shown.to, last == null ? Infinity : last + 1);
  return to > from ? {from, to} : null;
}

async function exportCsv(index) {
  const each = state.plots[index];
  const card = state.cards[index];
  const shown = onScreen(each);
  if (!shown) {
    each.readout.textContent = "nothing shown yet";
    return;
  }
  const {from, to} = shown;
  const response = await api(`/api/window.csv?card=${encodeURIComponent(card.identity)}&from=${from}&to=${to}`);
  if (!response.ok) {
    const body = await response.json().catch(() => ({}));
    each.readout.textContent = `export: ${body.error || response.statusText}`;
    return;
  }
  const link = document.createElement("a");
  link.download = `vorlan-${card.identity.replace(/[^A-Za-z0-9._-]/g, "_")}-samples-${from}-${to}.csv`;
  link.href = URL.createObjectURL(await response.blob());
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// ---- connection --------------------------------------------------------

function connect() {
  const events = new EventSource(`/events?token=${encodeURIComponent(TOKEN)}`);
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

// ---- settings kept in the browser ----------------------------------------

// The fields a reload keeps (per panel address: the browser keeps them
// per origin, and each panel has its own port).
const KEPT_VALUES = ["window", "channels", "rate", "trigger-mode", "trigger-edge", "trigger-channel",
                     "trigger-level", "trigger-pre", "range-low", "range-high", "spectrum-channel",
                     "spectrum-window", "layout", "show-card"];
const KEPT_TICKS = ["autoscale", "spectrum-on", "lanes"];
const KEPT_KEY = "vorlan-view-settings";

function keepSettings() {
  const kept = {values: {}, ticks: {}, shown: state.shown};
  for (const id of KEPT_VALUES) kept.values[id] = $(id).value;
  for (const id of KEPT_TICKS) kept.ticks[id] = $(id).checked;
  try {
    localStorage.setItem(KEPT_KEY, JSON.stringify(kept));
  } catch (error) {
    // No storage (a private window may refuse it): nothing is kept.
  }
}

function restoreSettings() {
  let kept = null;
  try {
    kept = JSON.parse(localStorage.getItem(KEPT_KEY) || "null");
  } catch (error) {
    kept = null;
  }
  if (!kept || typeof kept !== "object") return;
  for (const id of KEPT_VALUES) {
    if (kept.values && typeof kept.values[id] === "string") $(id).value = kept.values[id];
  }
  // The cards' choice has its options only once the card list came.
  if (kept.values && typeof kept.values["show-card"] === "string") {
    $("show-card").dataset.kept = kept.values["show-card"];
  }
  for (const id of KEPT_TICKS) {
    if (kept.ticks && typeof kept.ticks[id] === "boolean") $(id).checked = kept.ticks[id];
  }
  if (Array.isArray(kept.shown)) state.shown = kept.shown.map((shown) => shown !== false);
}

for (const id of [...KEPT_VALUES, ...KEPT_TICKS]) $(id).addEventListener("change", keepSettings);
$("channel-toggles").addEventListener("change", keepSettings);

api("/api/state").then((r) => {
  if (!r.ok) throw new Error(r.status);
  return r.json();
}).then((message) => {
  // The tool's settings first, then what this browser kept, sent to the
  // tool (which checks them as any other).
  adoptSettings(message.settings);
  state.settings = message.settings;
  restoreSettings();
  showCards(message);
  sendSettings();
  connect();
  requestAnimationFrame(draw);
  refreshSpectrum();
}).catch((error) => {
  if (error.message !== "403") throw error;
  // A tab opened without the printed address has no token.
  $("connection").textContent = "no access: open the address vorlan view printed, with its token";
  $("connection").className = "state lost";
});