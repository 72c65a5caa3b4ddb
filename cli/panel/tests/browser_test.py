"""The panel in a real browser (headless Chromium through Selenium) against
the simulated card: what the page shows must be what the card sent.

usage: browser_test.py VORLAN_TOOL SCREENSHOT_FOLDER"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import time

# No compiled copy of the helpers left in the source tree.
sys.dont_write_bytecode = True

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_run import Panel, channel_value, check_stream, sample_of  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.common.exceptions import TimeoutException  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

failures = []


def check(what, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + what + (f" ({detail})" if detail and not condition else ""))
    if not condition:
        failures.append(what)
    return condition


def find_program(names, setting):
    if os.environ.get(setting):
        return os.environ[setting]
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise SystemExit(f"none of {', '.join(names)} is on PATH; set {setting}")


def start_browser(window_size="1400,2200", downloads=None):
    options = Options()
    options.binary_location = find_program(["chromium", "chromium-browser", "google-chrome"], "VORLAN_CHROMIUM")
    for argument in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--window-size={window_size}", f"--user-data-dir={tempfile.mkdtemp(prefix='vorlan-chromium-')}"):
        options.add_argument(argument)
    # Chromium's own sandbox cannot start as root; a user keeps it.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    if downloads:
        options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                  "download.prompt_for_download": False})
    service = Service(find_program(["chromedriver"], "VORLAN_CHROMEDRIVER"))
    return webdriver.Chrome(service=service, options=options)


def wait_for(driver, script, timeout=15, what="a condition"):
    return WebDriverWait(driver, timeout).until(lambda d: d.execute_script(script), message=what)


def came(driver, script, timeout=10):
    """Whether the condition came true in time (a check, not a step)."""
    try:
        return WebDriverWait(driver, timeout).until(lambda d: d.execute_script(script))
    except TimeoutException:
        return False


def first_card_row_text(driver):
    # The page rebuilds the card table each time the tool sends its card
    # list, so the row is read in one script: an element found first and
    # read afterwards may already be gone.
    return driver.execute_script(
        "const row = document.querySelector('#cards tbody tr'); return row ? row.innerText : '';")


def read_sample(driver, channel, sample):
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.vorlanReadSample(0, arguments[0], arguments[1]).then(done, () => done(null));",
        channel, sample)


def channel_values_at(driver, sample):
    readings = [read_sample(driver, c, sample) for c in range(8)]
    return None if any(r is None for r in readings) else [r["value"] for r in readings]


def colour_present(png_path, colour, tolerance=40):
    from PIL import Image
    target = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
    image = Image.open(png_path).convert("RGB")
    for pixel in image.getdata():
        if all(abs(pixel[i] - target[i]) <= tolerance for i in range(3)):
            return True
    return False


def set_field(driver, field, value):
    """Sets a field and lets the page see the change, as a user's leaving
    the field does (in one step: clearing the field first would be a
    change of its own)."""
    driver.execute_script("const field = document.getElementById(arguments[0]); field.value = arguments[1];"
                          "field.dispatchEvent(new Event('change'))", field, value)


def newest_time(driver):
    return driver.execute_script("const x = window.vorlanPanel.plots[0].plot.data[0]; return x[x.length - 1];")


def value_scale(driver):
    return driver.execute_script("const y = window.vorlanPanel.plots[0].plot.scales.y; return [y.min, y.max];")


def page_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def check_fixed_range(driver):
    """Autoscale off: the range the user set, and the plot keeps scrolling;
    autoscale on again: the data's range, still scrolling."""
    page_errors(driver)
    set_field(driver, "range-low", "-20000")
    set_field(driver, "range-high", "200000")
    driver.find_element(By.ID, "autoscale").click()
    time.sleep(0.3)
    before = newest_time(driver)
    time.sleep(1)
    check("with autoscale off the value axis is the range set", value_scale(driver) == [-20000, 200000],
          value_scale(driver))
    check("with autoscale off the plot keeps scrolling", newest_time(driver) > before + 0.5,
          f"{before} then {newest_time(driver)}")
    errors = page_errors(driver)
    check("unticking autoscale raises no error in the page", not errors, errors)
    driver.find_element(By.ID, "autoscale").click()
    time.sleep(0.3)
    before = newest_time(driver)
    time.sleep(1)
    low, high = value_scale(driver)
    check("autoscale ticked again: the value axis follows the data", -20000 < low <= 0 and 65535 <= high < 200000,
          f"{low} to {high}")
    check("autoscale ticked again: the plot keeps scrolling", newest_time(driver) > before + 0.5)
    errors = page_errors(driver)
    check("ticking autoscale again raises no error in the page", not errors, errors)


def check_spectrum(driver):
    """Channel 1 (the 2 Hz sine) over the 5 s window: every bin at its own
    frequency, and the peak read between the bins as 2.00 Hz."""
    set_field(driver, "spectrum-channel", "1")
    time.sleep(1.5)
    text = driver.find_element(By.ID, "spectrum-peak").text
    check("the 2 Hz sine's peak reads 2.00 Hz", text.startswith("peak 2.00 Hz"), text)
    spacing = driver.execute_script(
        "const s = window.vorlanPanel.spectrum; if (!s) return [0, 0, 0, 1]; const x = s.plot.data[0];"
        "return [x[1] - x[0], x[x.length - 1], s.last.binHertz, s.last.samples];")
    step, top, bin_hertz, samples = spacing
    check("the spectrum's points are its bins, a bin apart", abs(step - bin_hertz) < 1e-6
          and abs(bin_hertz - 3000 / samples) < 1e-6, spacing)
    check("the spectrum reaches half the sample rate", abs(top - 1500) < 1e-3, spacing)
    set_field(driver, "spectrum-channel", "3")


def export_csv(driver, downloads):
    """Clicks the first plot's CSV export; the rows it saved."""
    for name in os.listdir(downloads):
        os.remove(os.path.join(downloads, name))
    driver.find_element(By.CSS_SELECTOR, ".card-plot .plot-tools :nth-child(2)").click()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        names = [n for n in os.listdir(downloads) if n.endswith(".csv")]
        if names:
            time.sleep(0.2)
            with open(os.path.join(downloads, names[0]), newline="") as file:
                return list(csv.reader(file))
        time.sleep(0.1)
    return None


def check_two_cursors(driver, plot):
    """Two clicks on the paused plot set cursors A and B; their Δt and
    Δvalue are the card's, from the model."""
    box = plot.rect
    for offset in (-0.25, 0.25):
        ActionChains(driver).move_to_element_with_offset(plot, int(box["width"] * offset), 0).click().perform()
        time.sleep(0.4)
    marks = driver.execute_script("return Object.assign({}, document.querySelector('.marks-readout').dataset)")
    if not check("two clicks set cursors A and B", marks.get("b") not in (None, ""), marks):
        return
    a, b = int(marks["a"]), int(marks["b"])
    # On the run's clock: the two samples' times as the tool took them,
    # which the card's 3000 samples a second give within a block's jitter.
    check("Δt is the time between the two cursors' samples on the run's clock",
          abs(float(marks["dt"]) - (float(marks["tb"]) - float(marks["ta"]))) < 1e-9
          and abs(float(marks["dt"]) - (b - a) / 3000) < 0.02, marks)
    channel_a, channel_b = channel_values_at(driver, a), channel_values_at(driver, b)
    check("Δvalue is the difference of the card's values there",
          channel_a is not None and channel_b is not None and int(marks["dvalue"]) == channel_b[0] - channel_a[0],
          f"{marks}, {channel_a and channel_a[0]} and {channel_b and channel_b[0]}")


def x_scale(driver):
    return driver.execute_script("const x = window.vorlanPanel.plots[0].plot.scales.x; return [x.min, x.max];")


def check_zoom(driver, plot, downloads):
    """On the paused plot: a drag zooms into its span, a double click
    shows the whole window again."""
    whole = x_scale(driver)
    box = plot.rect
    ActionChains(driver).move_to_element_with_offset(plot, int(-box["width"] * 0.2), 0).click_and_hold() \
        .move_by_offset(int(box["width"] * 0.3), 0).release().perform()
    time.sleep(0.3)
    zoomed = x_scale(driver)
    check("dragging across the paused plot zooms into that span",
          whole[0] < zoomed[0] < zoomed[1] < whole[1] and (zoomed[1] - zoomed[0]) < 0.5 * (whole[1] - whole[0]),
          f"{whole} then {zoomed}")
    rows = export_csv(driver, downloads)
    check("zoomed, the CSV export is the span zoomed into",
          rows is not None and abs(float(rows[1][1]) - zoomed[0]) <= 1 / 3000 and abs(float(rows[-1][1]) - zoomed[1]) <= 1 / 3000,
          rows and f"{rows[1][1]} to {rows[-1][1]} for {zoomed}")
    ActionChains(driver).move_to_element(plot).double_click().perform()
    time.sleep(0.3)
    check("a double click shows the whole window again", x_scale(driver) == whole, f"{whole} then {x_scale(driver)}")


def check_png(driver, downloads):
    """The PNG export: the plot with the card and the span above it and
    the channels shown, in their colours, below it."""
    from PIL import Image
    for name in os.listdir(downloads):
        os.remove(os.path.join(downloads, name))
    driver.find_element(By.CSS_SELECTOR, ".card-plot .plot-tools :nth-child(1)").click()
    deadline = time.monotonic() + 10
    names = []
    while time.monotonic() < deadline and not names:
        names = [n for n in os.listdir(downloads) if n.endswith(".png")]
        time.sleep(0.1)
    if not check("the PNG export saves a file", bool(names)):
        return
    time.sleep(0.2)
    image = Image.open(os.path.join(downloads, names[0])).convert("RGB")
    canvas = driver.execute_script("const c = window.vorlanPanel.plots[0].plot.ctx.canvas; return [c.width, c.height]")
    width, height = image.size
    check("the PNG has room for a title and a legend beside the plot", width == canvas[0] and height > canvas[1] + 40,
          f"{image.size} for a plot of {canvas}")
    top = image.crop((0, 0, width, 40))
    check("the PNG has a title and the time span above the plot",
          sum(1 for p in top.getdata() if max(p) < 100) > 200)
    bottom = image.crop((0, height - 25, width, height))
    legend = set(bottom.getdata())
    for channel, colour in enumerate(["#1f77b4", "#d62728"]):
        target = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
        check(f"the PNG's legend shows channel {channel}'s colour", target in legend)


def shown_span(driver):
    """The first and the last time on the first plot, in seconds."""
    return driver.execute_script("const x = window.vorlanPanel.plots[0].plot.data[0]; return [x[0], x[x.length - 1]];")


def check_export_paused(driver, downloads):
    """Paused: the export is the window on screen, not the live one."""
    driver.find_element(By.ID, "pause").click()
    time.sleep(1.5)
    first, last = shown_span(driver)
    rows = export_csv(driver, downloads)
    if not check("the CSV export saves a file", rows is not None and len(rows) > 2):
        driver.find_element(By.ID, "pause").click()
        return
    times = (float(rows[1][1]), float(rows[-1][1]))
    column = 16 / 3000  # a column's width at most, in seconds
    check("paused, the CSV export is the window on screen",
          abs(times[0] - first) <= column and abs(times[1] - last) <= column,
          f"exported {times}, shown {first, last}")
    check_png(driver, downloads)
    samples = [int(r[0]) for r in rows[1:]]
    check("the exported samples follow each other", samples == list(range(samples[0], samples[0] + len(samples))))
    at = channel_values_at(driver, samples[len(samples) // 2])
    check("the exported values are the card's", at is not None and [int(v) for v in rows[1 + len(samples) // 2][2:]] == at,
          f"{rows[1 + len(samples) // 2]} vs {at}")
    driver.find_element(By.ID, "pause").click()


def check_settings_refused(driver):
    """A setting out of the tool's range is refused with its range, and
    the field shows again the setting in effect."""
    cases = (("trigger-pre", "150", "pre-trigger: 0 % to 100 %"),
             ("trigger-channel", "8", "trigger channel: 0 to 7 with 8 channels"),
             ("channels", "65", "channels (N): a whole number from 1 to 64"))
    for field, value, words in cases:
        before = driver.execute_script("return JSON.stringify(window.vorlanPanel.settings)")
        set_field(driver, field, value)
        time.sleep(0.5)
        message = driver.execute_script("const e = document.getElementById('settings-error');"
                                        "return e ? e.textContent : ''")
        check(f"{field} {value} is refused with its range", words in message, message)
        after = driver.execute_script("return JSON.stringify(window.vorlanPanel.settings)")
        check(f"{field} {value} changes no setting", before == after, f"{before} then {after}")
        shown = driver.find_element(By.ID, field).get_attribute("value")
        check(f"after {field} {value} the field shows the setting in effect", shown != value, shown)
    limits = driver.execute_script("const f = (id) => [document.getElementById(id).min, document.getElementById(id).max];"
                                   "return [f('trigger-pre'), f('trigger-channel'), f('channels')]")
    check("the fields' limits are the tool's ranges", limits == [["0", "100"], ["0", "7"], ["1", "64"]], limits)


def check_parameter_codes(driver):
    """The code as `vorlan param` reads it: decimal, or hex after 0x."""
    for text, code in (("10", "0x0a"), ("0x10", "0x10"), ("255", "0xff")):
        set_field(driver, "param-code", text)
        driver.execute_script("document.getElementById('param-result').textContent = '';"
                              "delete document.getElementById('param-result').dataset.result")
        driver.find_element(By.CSS_SELECTOR, "#param-form button").click()
        came(driver, "return document.getElementById('param-result').textContent.length > 3")
        result = driver.find_element(By.ID, "param-result").text
        check(f"parameter code {text} is sent as {code}", f"sent parameter code {code}" in result, result)
    set_field(driver, "param-code", "256")
    driver.find_element(By.CSS_SELECTOR, "#param-form button").click()
    came(driver, "return document.getElementById('param-result').textContent.length > 3")
    result = driver.find_element(By.ID, "param-result").text
    check("parameter code 256 is refused with the code's range", "0 to 255" in result, result)


def check_report_rate(tool):
    """The card table's reports/s: 1000 for the simulated card's 1000,
    from its first seconds on, and no more than that for the block its
    unplugging ends."""
    from run_events_test import Client
    panel = Panel(tool, env={"VORLAN_SIMULATED_FAULTS": "0:unplug@3+30"})
    try:
        client = Client(panel)
        rates = []
        while client.seconds() < 5.5:
            cards = client.cards()
            if cards and cards[0]["state"] in ("reading", "failing") and client.seconds() > 1:
                rates.append((cards[0]["state"], cards[0]["reportRate"]))
            time.sleep(0.1)
        reading = [rate for state, rate in rates if state == "reading"]
        check("reading, the rate is 1000 reports/s", reading and all(abs(r - 1000) <= 2 for r in reading),
              sorted(set(reading)))
        check("the unplugging's block shows no rate above the card's", all(r <= 1002 for _, r in rates),
              sorted(set(r for _, r in rates)))
    finally:
        panel.stop()


def layout(driver):
    return driver.execute_script(
        "const plot = document.querySelector('.card-plot .plot').getBoundingClientRect();"
        "return {width: innerWidth, height: innerHeight, scrollWidth: document.documentElement.scrollWidth,"
        " plotTop: plot.top, plotBottom: plot.bottom, canvas: window.vorlanPanel.plots[0].plot.width,"
        " room: document.getElementById('plots').clientWidth, columns: window.vorlanPanel.settings.columns}")


def check_kept_settings(driver):
    """The settings survive a reload: this browser keeps them and sends
    them to the tool again."""
    Select(driver.find_element(By.ID, "window")).select_by_value("10")
    driver.execute_script("document.getElementById('window').dispatchEvent(new Event('change'))")
    driver.find_element(By.CSS_SELECTOR, "#channel-toggles input[data-channel='2']").click()
    driver.find_element(By.ID, "autoscale").click()
    set_field(driver, "range-high", "70000")
    wait_for(driver, "return window.vorlanPanel.settings.window === 10", what="the 10 s window")
    driver.refresh()
    wait_for(driver, "return window.vorlanPanel && window.vorlanPanel.frames > 3", what="the plot draws again")
    time.sleep(0.5)
    kept = driver.execute_script(
        "return [document.getElementById('window').value,"
        " document.querySelector(\"#channel-toggles input[data-channel='2']\").checked,"
        " document.getElementById('autoscale').checked, document.getElementById('range-high').value,"
        " window.vorlanPanel.settings.window, window.vorlanPanel.plots[0].plot.series[3].show,"
        " window.vorlanPanel.plots[0].plot.scales.y.max]")
    check("after a reload the page keeps its settings (window, channels shown, range)",
          kept == ["10", False, False, "70000", 10, False, 70000], kept)
    driver.execute_script("localStorage.clear()")
    Select(driver.find_element(By.ID, "window")).select_by_value("5")
    driver.execute_script("document.getElementById('window').dispatchEvent(new Event('change'))")
    wait_for(driver, "return window.vorlanPanel.settings.window === 5", what="the 5 s window again")


def legend_values(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('.card-plot .u-legend .u-value')].map((e) => e.textContent)")


def check_layout(url, shots):
    """The page on a laptop's screen, in a window made narrower and wider,
    and on a phone."""
    driver = start_browser(window_size="1366,768")
    try:
        driver.get(url)
        wait_for(driver, "return window.vorlanPanel && window.vorlanPanel.frames > 3", what="the plot draws")
        time.sleep(0.5)
        at = layout(driver)
        check("at 1366 x 768 a plot is above the fold", 0 <= at["plotTop"] and at["plotBottom"] <= at["height"], at)
        check("at 1366 x 768 nothing overflows sideways", at["scrollWidth"] <= at["width"], at)
        driver.save_screenshot(os.path.join(shots, "laptop.png"))
        for width in (900, 1366):
            driver.set_window_size(width, 768)
            time.sleep(1.5)
            at = layout(driver)
            check(f"resized to {width} px the plot fills the page's width",
                  abs(at["canvas"] - (at["room"] - 24)) <= 2, at)
            check(f"resized to {width} px the tool reduces to the plot's columns",
                  abs(at["columns"] - at["canvas"]) <= 2, at)
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 485, "height": 900, "deviceScaleFactor": 1, "mobile": True})
        time.sleep(1.5)
        at = layout(driver)
        check("on a 485 px phone nothing overflows sideways", at["scrollWidth"] <= 485, at)
        driver.save_screenshot(os.path.join(shots, "phone.png"))
        errors = page_errors(driver)
        check("the page has a favicon and logs no error", not errors, errors)
        check_kept_settings(driver)
    finally:
        driver.quit()


def plot_gaps(driver, index):
    """The stretches of plot `index` where its line breaks for longer than
    half a second: [from, to] on its time axis."""
    return driver.execute_script(
        "const d = window.vorlanPanel.plots[arguments[0]].plot.data; const x = d[0], y = d[1];"
        "const gaps = []; let last = null;"
        "for (let i = 0; i < x.length; ++i) { if (y[i] == null) continue;"
        "  if (last != null && x[i] - last > 0.5) gaps.push([last, x[i]]); last = x[i]; }"
        "return gaps;", index)


def check_one_clock(tool, shots):
    """Two cards, the second silent from 2 s to 5 s: both plots' time axes
    are the run's (the same span), and the silence is a gap of its length
    in the second plot's line; a marker from the page shows on both."""
    panel = Panel(tool, env={"VORLAN_SIMULATED_CARDS": "2", "VORLAN_SIMULATED_FAULTS": "1:silent@2+3"})
    started = time.monotonic()
    driver = start_browser(window_size="1400,1100")
    try:
        driver.get(panel.url)
        wait_for(driver, "return window.vorlanPanel && window.vorlanPanel.plots.length === 2"
                         " && window.vorlanPanel.frames > 5", what="two plots")
        set_field(driver, "window", "10")
        driver.find_element(By.ID, "marker-add").click()
        came(driver, "return document.getElementById('marker-state').textContent.includes('needs a text')", 5)
        check("an empty marker is refused", "needs a text" in driver.find_element(By.ID, "marker-state").text,
              driver.find_element(By.ID, "marker-state").text)
        driver.execute_script("document.getElementById('marker-text').maxLength = 1000;"
                              "document.getElementById('marker-text').value = 'x'.repeat(201)")
        driver.find_element(By.ID, "marker-add").click()
        came(driver, "return document.getElementById('marker-state').textContent.includes('at most 200')", 5)
        check("a marker longer than 200 bytes is refused",
              "at most 200" in driver.find_element(By.ID, "marker-state").text)
        driver.execute_script("document.getElementById('marker-text').value = ''")
        driver.find_element(By.ID, "marker-text").send_keys("valve open")
        driver.find_element(By.ID, "marker-add").click()
        check("a marker from the page comes back from the run",
              came(driver, "return window.vorlanPanel.markers.some((m) => m.text === 'valve open')", 5))
        # The silence over and a few seconds after it in the 10 s window.
        time.sleep(max(0.0, 8.5 - (time.monotonic() - started)))
        driver.find_element(By.ID, "pause").click()
        time.sleep(0.3)
        scales = driver.execute_script(
            "return window.vorlanPanel.plots.map((e) => [e.plot.scales.x.min, e.plot.scales.x.max])")
        check("both cards' plots span the same time on the run's clock",
              abs(scales[0][0] - scales[1][0]) < 1e-6 and abs(scales[0][1] - scales[1][1]) < 1e-6, scales)
        newest = driver.execute_script(
            "return window.vorlanPanel.plots.map((e) => { const x = e.plot.data[0]; return x[x.length - 1]; })")
        check("both cards' newest samples are at the same time", abs(newest[0] - newest[1]) < 0.2, newest)
        gaps = [plot_gaps(driver, 0), plot_gaps(driver, 1)]
        check("the card that kept sending has no gap", not gaps[0], gaps[0])
        check("the silence (2 s to 5 s) is a gap of about 3 s in the other card's line",
              len(gaps[1]) == 1 and 2.5 < gaps[1][0][1] - gaps[1][0][0] < 3.6, gaps[1])
        marker = driver.execute_script("return window.vorlanPanel.markers.find((m) => m.text === 'valve open').t")
        check("the marker lies within both plots' span", all(low <= marker <= high for low, high in scales),
              f"{marker} in {scales}")
        driver.save_screenshot(os.path.join(shots, "one-clock.png"))
        errors = [e for e in page_errors(driver) if "status of 400" not in e]
        check("the page logs no error but the refused markers", not errors, errors)
    finally:
        driver.quit()
        panel.stop()


def check_many_cards(tool, shots):
    """16 cards at full HD: every plot is on the first screen, side by side,
    each with its card's state; 'show' picks one card at full width."""
    panel = Panel(tool, env={"VORLAN_SIMULATED_CARDS": "16", "VORLAN_SIMULATED_FAULTS": "3:silent@1+60"})
    driver = start_browser(window_size="1920,1080")
    try:
        driver.get(panel.url)
        wait_for(driver, "return window.vorlanPanel && window.vorlanPanel.plots.length === 16"
                         " && window.vorlanPanel.frames > 5", timeout=30, what="16 plots")
        came(driver, "return document.querySelectorAll('.card-state[data-state=silent]').length === 1", 10)
        at = driver.execute_script(
            "const boxes = [...document.querySelectorAll('.card-plot')].map((e) => e.getBoundingClientRect());"
            "return {bottom: Math.max(...boxes.map((b) => b.bottom)), lefts: new Set(boxes.map((b) => Math.round(b.left))).size,"
            " height: window.innerHeight, states: [...document.querySelectorAll('.card-state')].map((e) => e.dataset.state)}")
        check("16 cards' plots all fit the first screen at 1920 x 1080", at["bottom"] <= at["height"], at)
        check("they stand side by side", at["lefts"] >= 3, at)
        check("each plot shows its card's state; the silent one says so",
              at["states"].count("silent") == 1 and at["states"][3] == "silent", at["states"])
        driver.save_screenshot(os.path.join(shots, "sixteen-cards.png"))
        Select(driver.find_element(By.ID, "show-card")).select_by_value("SIM-0005")
        time.sleep(1)
        alone = driver.execute_script(
            "return [...document.querySelectorAll('.card-plot')].filter((e) => !e.hidden).map((e) =>"
            " [e.dataset.identity, e.querySelector('canvas').getBoundingClientRect().width]);")
        room = driver.execute_script("return document.getElementById('plots').clientWidth")
        check("'show' picks one card, at the page's width",
              len(alone) == 1 and alone[0][0] == "SIM-0005" and abs(alone[0][1] - (room - 24)) <= 2, (alone, room))
        errors = page_errors(driver)
        check("the overview logs no error", not errors, errors)
    finally:
        driver.quit()
        panel.stop()


LAYOUT = {"channels": [
    {"name": "inlet", "unit": "V", "scale": 0.0001526, "offset": -5},
    {"name": "outlet", "unit": "V", "scale": 0.0001526, "offset": -5},
    {"name": "pressure", "unit": "bar", "scale": 0.0002, "offset": 0},
    {"name": "flow", "unit": "l/min", "scale": 0.001, "offset": 0},
    {"name": "ramp16"}, {"name": "ramp32"}, {"name": "ramp64"}, {"name": "ramp128"}]}


def check_channel_layout(tool, shots):
    """view --layout FILE: the channels' names and units on the legend and
    the statistics, physical values on the plot, raw integers in the
    export; lanes each on its own scale; panning a paused plot."""
    import json
    folder = tempfile.mkdtemp(prefix="vorlan-panel-layout-")
    path = os.path.join(folder, "layout.json")
    with open(path, "w") as file:
        json.dump(LAYOUT, file)
    disagree = subprocess.run([tool, "--simulated", "view", "--no-browser", "--channels", "4", "--layout", path],
                              capture_output=True, text=True, timeout=30)
    check("--channels and a layout of another size are refused before serving",
          disagree.returncode == 2 and "disagree" in disagree.stderr, (disagree.returncode, disagree.stderr))
    panel = Panel(tool, "--layout", path)
    driver = start_browser(window_size="1400,1300")
    try:
        driver.get(panel.url)
        wait_for(driver, "return window.vorlanPanel && window.vorlanPanel.frames > 5"
                         " && document.querySelectorAll('#stats tbody tr').length === 8", what="the plot draws")
        labels = driver.execute_script("return window.vorlanPanel.plots[0].plot.series.slice(1).map((s) => s.label)")
        check("the legend names each channel with its unit", labels[:3] == ["inlet (V)", "outlet (V)", "pressure (bar)"]
              and labels[4] == "ramp16", labels)
        rows = driver.execute_script("return [...document.querySelectorAll('#stats tbody tr')].map((r) =>"
                                     " [...r.cells].map((c) => c.textContent))")
        low, high = float(rows[0][1]), float(rows[0][2])
        # The 1 Hz sine of 32768 ± 30000 counts, at 0.0001526 V a count, less 5 V.
        check("the statistics are in the channel's unit", rows[0][0] == "inlet (V)" and
              abs(low - (2768 * 0.0001526 - 5)) < 0.01 and abs(high - (62768 * 0.0001526 - 5)) < 0.01, rows[0])
        plotted = driver.execute_script("const y = window.vorlanPanel.plots[0].plot.data[1].filter((v) => v != null);"
                                        "return [Math.min(...y), Math.max(...y)]")
        check("the plot draws physical values", -5 < plotted[0] < plotted[1] < 5, plotted)
        csv_text = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch('/api/window.csv?card=SIM-0001', {headers: {'X-Vorlan-Token':"
            " sessionStorage.getItem('vorlan-panel-token-' + location.port)}})"
            ".then((r) => r.text()).then(done, () => done(''))")
        header, first = csv_text.split("\n")[0].split(","), csv_text.split("\n")[1].split(",")
        check("the export names the channels and says their values are raw",
              header[:4] == ["sample", "time_s", "inlet_raw", "outlet_raw"], header)
        check("the exported values are the card's integers", all(v.isdigit() for v in first[2:]), first)

        driver.find_element(By.ID, "lanes").click()
        wait_for(driver, "return window.vorlanPanel.plots[0].plot.series[1].scale === 'y0'"
                         " && window.vorlanPanel.frames > 0", what="lanes")
        time.sleep(1)
        bands = driver.execute_script(
            "const u = window.vorlanPanel.plots[0].plot; const out = [];"
            "for (let s = 1; s <= 8; ++s) { const y = u.data[s].filter((v) => v != null);"
            "  out.push([u.valToPos(Math.max(...y), u.series[s].scale), u.valToPos(Math.min(...y), u.series[s].scale)]); }"
            "return [out, u.bbox.height / devicePixelRatio];")
        lanes, height = bands
        check("in lanes each channel keeps to its own band, top to bottom",
              all(k * height / 8 - 1 <= top < bottom <= (k + 1) * height / 8 + 1 for k, (top, bottom) in enumerate(lanes)),
              bands)
        driver.find_element(By.ID, "pause").click()
        time.sleep(0.3)
        driver.execute_script("const e = window.vorlanPanel.plots[0]; const [a, b] = e.wholeX;"
                              "e.plot.setScale('x', {min: a + (b - a) / 2, max: b});")
        time.sleep(0.2)
        before = x_scale(driver)
        driver.find_element(By.CSS_SELECTOR, ".pan-earlier").click()
        time.sleep(0.2)
        after = x_scale(driver)
        span = before[1] - before[0]
        check("◀ pans a paused plot a quarter of its span earlier",
              abs((before[0] - after[0]) - span / 4) < 1e-6 and abs((after[1] - after[0]) - span) < 1e-6, (before, after))
        ActionChains(driver).move_to_element(driver.find_element(By.CSS_SELECTOR, ".card-plot .u-over")) \
            .send_keys(Keys.ARROW_RIGHT).perform()
        time.sleep(0.2)
        check("→ over the plot pans it back", abs(x_scale(driver)[0] - before[0]) < 1e-6, (before, x_scale(driver)))
        driver.save_screenshot(os.path.join(shots, "lanes.png"))
        errors = page_errors(driver)
        check("the layout and lanes log no error", not errors, errors)
    finally:
        driver.quit()
        panel.stop()


def main(tool, shots):
    os.makedirs(shots, exist_ok=True)
    record_dir = tempfile.mkdtemp(prefix="vorlan-panel-recordings-")
    panel = Panel(tool, "--record-dir", record_dir)
    downloads = tempfile.mkdtemp(prefix="vorlan-panel-downloads-")
    driver = start_browser(downloads=downloads)
    try:
        driver.get(panel.url)
        wait_for(driver, "return window.vorlanPanel && window.vorlanPanel.frames > 5", what="the plot draws")
        row = first_card_row_text(driver)
        check("the page lists the simulated card", "Vorlan (simulated)" in row, row)
        check("a banner says the card is simulated",
              driver.find_element(By.ID, "simulated-banner").is_displayed())
        check("the address's token left the address bar", "token=" not in driver.current_url)
        check("the token is in no cookie, which every server on the host would get",
              not driver.get_cookies())

        # The sensor's readings would take reports of their own; a marker
        # report must be the only hole.
        driver.find_element(By.ID, "sensor-on").click()
        time.sleep(2.5)
        plot = driver.find_element(By.CSS_SELECTOR, ".card-plot .plot")
        plot_png = os.path.join(shots, "plot.png")
        plot.screenshot(plot_png)
        for channel, colour in enumerate(["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e"]):
            check(f"the plot shows channel {channel}'s colour", colour_present(plot_png, colour))

        gaps = driver.execute_script(
            "return window.vorlanPanel.plots[0].columns.filter(c => c[1] === 1).map(c => c[0])")
        check("a marker report shows as a gap (a column marked and a break in the line)", len(gaps) >= 1,
              f"gap columns at samples {gaps}")
        nulls = driver.execute_script("return window.vorlanPanel.plots[0].plot.data[1].filter(v => v === null).length")
        check("the gap is drawn as a break, never as a value", nulls >= 1)
        check_fixed_range(driver)
        values = legend_values(driver)
        check("away from the cursor the legend shows the newest values, not --",
              len(values) == 9 and all(v not in ("", "--") for v in values), values)

        # The cursor over the paused plot (a running one moves under it): its
        # reading is the model's value there.
        driver.find_element(By.ID, "pause").click()
        time.sleep(0.3)
        box = plot.rect
        ActionChains(driver).move_to_element_with_offset(plot, int(box["width"] * 0.2), 0).perform()
        wait_for(driver, "return document.querySelector('.cursor-readout').dataset.value !== undefined",
                 what="the cursor reads a value")
        readout = driver.find_element(By.CSS_SELECTOR, ".cursor-readout")
        sample = int(readout.get_attribute("data-sample"))
        channel = int(readout.get_attribute("data-channel"))
        shown = int(readout.get_attribute("data-value"))
        values = channel_values_at(driver, sample)
        model_sample = sample_of(values) if values else None
        check("the cursor's sample is one of the card's samples (all eight channels are the model's)",
              model_sample is not None, f"values {values}")
        if model_sample is not None:
            check("the value under the cursor is the model's at that position",
                  shown == channel_value(channel, model_sample), f"{shown} at model sample {model_sample}")
            following = channel_values_at(driver, sample + 1)
            check("the next sample is the model's next (or the one after a marker)",
                  following is not None and sample_of(following) in (model_sample + 1, model_sample + 4))
        check("the cursor says the block and the position",
              readout.get_attribute("data-block") is not None and readout.get_attribute("data-position") is not None)
        check_two_cursors(driver, plot)
        check_zoom(driver, plot, downloads)
        driver.find_element(By.ID, "pause").click()
        check_export_paused(driver, downloads)

        # The parameter command from the page.
        driver.find_element(By.CSS_SELECTOR, "#param-form button").click()
        wait_for(driver, "return document.getElementById('param-result').dataset.result !== undefined",
                 what="the parameter command's result")
        result = driver.find_element(By.ID, "param-result")
        check("a parameter command sent from the page comes back with its code",
              result.get_attribute("data-result") == "5" and "sent parameter code 0x05" in result.text, result.text)
        driver.find_element(By.CSS_SELECTOR, "#raw-read-form button").click()
        wait_for(driver, "return document.getElementById('raw-read-values').textContent.length > 0",
                 what="the raw read's values")
        raw = driver.find_element(By.ID, "raw-read-values").text.split()
        check("a raw read shows 64 values", len(raw) == 64, f"{len(raw)} values")
        check_parameter_codes(driver)
        check_settings_refused(driver)
        # The refusals asked for above are the browser's only complaints.
        unexpected = [e for e in page_errors(driver) if "status of 400" not in e]
        check("the refused requests raise no other error in the page", not unexpected, unexpected)

        # A recording started and stopped from the page is record's format
        # and the model's stream.
        name = driver.find_element(By.ID, "record-name")
        name.clear()
        name.send_keys("from-the-page.csv")
        Select(driver.find_element(By.ID, "record-format")).select_by_value("csv-long")
        driver.find_element(By.ID, "record-start").click()
        time.sleep(3)
        state = driver.find_element(By.ID, "record-state").text
        check("the page shows the recording's size and duration", "KB" in state or "MB" in state, state)
        driver.find_element(By.ID, "record-stop").click()
        time.sleep(0.5)
        path = os.path.join(record_dir, "from-the-page.csv")
        with open(path, newline="") as file:
            rows = list(csv.reader(file))
        recorded = subprocess.run(
            [tool, "--simulated", "--quiet", "record", "--blocks", "1", "--format", "csv-long"],
            capture_output=True, text=True, env=dict(os.environ, VORLAN_SIMULATED_CLOCK="virtual"),
            check=True).stdout.splitlines()
        header = next(csv.reader([recorded[0]]))
        check("the recording has record's csv-long header", rows[0] == header, f"{rows[0]} vs {header}")
        check("every row of the recording is whole", all(len(r) == len(header) for r in rows[1:]))
        check("its rows are record's rows: the same card name", rows[1][6] == next(csv.reader([recorded[1]]))[6])
        stream = [int(r[4]) for r in rows[1:] if r[5] == "1"]
        try:
            frames = check_stream(stream)
            check(f"the recording passes the model check ({frames} frames)", frames > 1000)
        except AssertionError as error:
            check("the recording passes the model check", False, str(error))

        # A rising-edge trigger at 32768 on channel 0, no pre-trigger: the
        # window starts at the sine's upward crossing.
        Select(driver.find_element(By.ID, "trigger-mode")).select_by_value("normal")
        for field, value in (("trigger-pre", "0"), ("trigger-level", "32768"), ("trigger-channel", "0")):
            set_field(driver, field, value)
        wait_for(driver, "const s = document.getElementById('trigger-state').dataset;"
                         "return s.triggerSample && s.triggerSample !== '' && s.firstSample !== undefined"
                         " && window.vorlanPanel.settings.trigger.pre === 0", timeout=20,
                 what="a triggered capture")
        trigger_state = driver.find_element(By.ID, "trigger-state")
        trigger = int(trigger_state.get_attribute("data-trigger-sample"))
        first = int(trigger_state.get_attribute("data-first-sample"))
        check("the captured window starts at the trigger", first == trigger, f"{first} vs {trigger}")
        at = channel_values_at(driver, trigger)
        model_trigger = sample_of(at) if at else None
        check("the trigger is the sine's upward crossing of 32768 in the model",
              model_trigger is not None and channel_value(0, model_trigger - 1) < 32768 <= channel_value(0, model_trigger),
              f"model sample {model_trigger}")
        rows = export_csv(driver, downloads)
        check("captured, the CSV export is the capture: from its trigger, a window long",
              rows is not None and int(rows[1][0]) == trigger and len(rows) - 1 == 5 * 3000,
              rows and f"{rows[1][0]}, {len(rows) - 1} rows")
        Select(driver.find_element(By.ID, "trigger-mode")).select_by_value("off")
        driver.execute_script("document.getElementById('trigger-mode').dispatchEvent(new Event('change'))")

        # The spectrum of channel 3 (the 10 Hz sine).
        driver.find_element(By.ID, "spectrum-on").click()
        wait_for(driver, "return document.getElementById('spectrum-peak').dataset.peakHz !== undefined",
                 what="a spectrum")
        time.sleep(1)
        peak = float(driver.find_element(By.ID, "spectrum-peak").get_attribute("data-peak-hz"))
        check("the spectrum of channel 3 peaks at 10 Hz", abs(peak - 10) < 0.5, f"{peak} Hz")
        check_spectrum(driver)

        driver.find_element(By.ID, "sensor-on").click()
        time.sleep(2.5)
        came(driver, "return document.getElementById('sensor-now').textContent.includes('18B20')")
        reading = driver.execute_script("return [document.getElementById('sensor-now').textContent,"
                                        " document.getElementById('sensor-age').textContent]")
        check("the sensor's reading is in its unit", "°C" in reading[0], reading)
        values = driver.execute_script(
            "return [...document.querySelectorAll('#analysis .u-legend .u-value')].map((e) => e.textContent)")
        check("away from the cursor the spectrum's and the sensor's legends show values, not --",
              len(values) == 4 and all(v not in ("", "--") for v in values), values)
        check("the sensor's reading says how old it is",
              reading[1].startswith("read ") and reading[1].endswith(" s ago") and int(reading[1].split()[1]) <= 3,
              reading)
        driver.save_screenshot(os.path.join(shots, "panel.png"))
        for entry in driver.get_log("browser"):
            if entry["level"] == "SEVERE":
                check("the page logs no error", False, entry["message"])
        check_layout(panel.url, shots)
    finally:
        driver.quit()
        code = panel.stop()
    check("Ctrl-C ends the panel with exit code 130", code == 130)
    check_one_clock(tool, shots)
    check_many_cards(tool, shots)
    check_channel_layout(tool, shots)
    check_report_rate(tool)
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print(f"screenshots in {shots}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
