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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_run import Panel, channel_value, check_stream, sample_of  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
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


def start_browser(window_size="1400,2200"):
    options = Options()
    options.binary_location = find_program(["chromium", "chromium-browser", "google-chrome"], "VORLAN_CHROMIUM")
    for argument in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     f"--window-size={window_size}", f"--user-data-dir={tempfile.mkdtemp(prefix='vorlan-chromium-')}"):
        options.add_argument(argument)
    # Chromium's own sandbox cannot start as root; a user keeps it.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(find_program(["chromedriver"], "VORLAN_CHROMEDRIVER"))
    return webdriver.Chrome(service=service, options=options)


def wait_for(driver, script, timeout=15, what="a condition"):
    return WebDriverWait(driver, timeout).until(lambda d: d.execute_script(script), message=what)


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


def main(tool, shots):
    os.makedirs(shots, exist_ok=True)
    record_dir = tempfile.mkdtemp(prefix="vorlan-panel-recordings-")
    panel = Panel(tool, "--record-dir", record_dir)
    driver = start_browser()
    try:
        driver.get(panel.url)
        wait_for(driver, "return window.vorlanPanel && window.vorlanPanel.frames > 5", what="the plot draws")
        row = first_card_row_text(driver)
        check("the page lists the simulated card", "Vorlan (simulated)" in row, row)
        check("a banner says the card is simulated",
              driver.find_element(By.ID, "simulated-banner").is_displayed())
        check("the address's token left the address bar", "token=" not in driver.current_url)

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
        driver.find_element(By.ID, "pause").click()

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
            element = driver.find_element(By.ID, field)
            element.clear()
            element.send_keys(value)
        driver.execute_script("document.getElementById('trigger-pre').dispatchEvent(new Event('change'))")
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
        Select(driver.find_element(By.ID, "trigger-mode")).select_by_value("off")
        driver.execute_script("document.getElementById('trigger-mode').dispatchEvent(new Event('change'))")

        # The spectrum of channel 3 (the 10 Hz sine).
        driver.find_element(By.ID, "spectrum-on").click()
        wait_for(driver, "return document.getElementById('spectrum-peak').dataset.peakHz !== undefined",
                 what="a spectrum")
        time.sleep(1)
        peak = float(driver.find_element(By.ID, "spectrum-peak").get_attribute("data-peak-hz"))
        check("the spectrum of channel 3 peaks at 10 Hz", abs(peak - 10) < 0.5, f"{peak} Hz")

        driver.find_element(By.ID, "sensor-on").click()
        time.sleep(2.5)
        driver.save_screenshot(os.path.join(shots, "panel.png"))
        for entry in driver.get_log("browser"):
            if entry["level"] == "SEVERE" and "favicon" not in entry["message"]:
                check("the page logs no error", False, entry["message"])
    finally:
        driver.quit()
        code = panel.stop()
    check("Ctrl-C ends the panel with exit code 130", code == 130)
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print(f"screenshots in {shots}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
