"""vorlan.exe's panel under wine, served to this machine's headless
Chromium over loopback: the page lists the simulated card and plots; a
recording from the page into a --record-dir with accented and CJK
characters keeps its accented and CJK name, and a Windows device name is
refused as a recording's name.

usage: wine_page_test.py VORLAN_EXE SCREENSHOT_FOLDER
(WINEPREFIX and the rest of wine's settings come from the environment)"""
import os
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_run import Panel  # noqa: E402
from run_events_test import Client  # noqa: E402
from browser_test import (  # noqa: E402
    check, colour_present, failures, first_card_row_text, start_browser, wait_for)

from selenium.webdriver.common.by import By  # noqa: E402


def recordings(exe):
    """A recording named outside ASCII in a folder named outside ASCII,
    and device names refused, through the page's API."""
    with tempfile.TemporaryDirectory() as work:
        folder = "Messdaten 日本 äöü"
        os.mkdir(os.path.join(work, folder))
        panel = Panel(exe, "--record-dir", folder, cwd=work, launcher=(os.environ.get("WINE", "wine"),))
        client = Client(panel)
        formats = []
        try:
            for device in ("CON", "nul.csv", "com1.csv", "LPT9.txt"):
                status, answer = client.json("POST", "/api/record/start",
                                             "name=" + urllib.parse.quote(device) + "&format=csv-wide")
                check(f"the recording name {device} is refused as a Windows device",
                      status != 200 and "for a device" in str(answer), f"{status} {answer}")
            name = "Messung äöü データ.csv"
            status, answer = client.json("POST", "/api/record/start",
                                         "name=" + urllib.parse.quote(name) + "&format=csv-wide")
            check(f"a recording named {name} starts", status == 200, f"{status} {answer}")
            check("the page shows the recording's name as given", name in str(answer), str(answer))
            # Until rows are there: the card is found after the search's pause.
            path = os.path.join(work, folder, name)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and (
                    not os.path.exists(path) or open(path, "rb").read().count(b"\n") < 3):
                time.sleep(0.2)
            status, answer = client.json("POST", "/api/record/stop")
            check("the recording stops", status == 200, f"{status} {answer}")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and client.json("GET", "/api/state")[1].get("recording"):
                time.sleep(0.1)
            # HDF5 from the page, where vorlan.exe has it.
            formats = client.json("GET", "/api/state")[1].get("formats", [])
            h5_name = "Messung äöü.h5"
            if "hdf5" in formats:
                status, answer = client.json("POST", "/api/record/start",
                                             "name=" + urllib.parse.quote(h5_name) + "&format=hdf5")
                check("an HDF5 recording from the page starts", status == 200, f"{status} {answer}")
                time.sleep(3)
                client.json("POST", "/api/record/stop")
                deadline = time.monotonic() + 10
                while time.monotonic() < deadline and client.json("GET", "/api/state")[1].get("recording"):
                    time.sleep(0.1)
        finally:
            panel.stop()
        written = sorted(os.listdir(os.path.join(work, folder)))
        rows = open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []
        expected = sorted([name, name + ".json"] + ([h5_name] if "hdf5" in formats else []))
        check(f"the files are {folder}/{name}, its description (and the HDF5 one), with rows",
              written == expected and len(rows) > 2, f"{written}, {len(rows)} rows")
        if "hdf5" in formats:
            try:
                import h5py
            except ImportError:
                return
            with h5py.File(os.path.join(work, folder, h5_name), "r", libver="latest", swmr=True) as f:
                blocks = f["cards/SIM-0001/blocks"].shape[0] if "cards/SIM-0001/blocks" in f else 0
            check("the page's HDF5 file, written by vorlan.exe, holds the card's blocks", blocks > 0,
                  f"{blocks} blocks")


def main(exe, shots):
    os.makedirs(shots, exist_ok=True)
    recordings(exe)
    panel = Panel(exe, launcher=(os.environ.get("WINE", "wine"),))
    driver = start_browser()
    try:
        driver.get(panel.url)
        wait_for(driver, "return window.vorlanPanel && window.vorlanPanel.frames > 5", timeout=60,
                 what="the plot draws")
        row = first_card_row_text(driver)
        check("the page served by vorlan.exe lists the simulated card", "Vorlan (simulated)" in row, row)
        time.sleep(2)
        shot = os.path.join(shots, "wine-plot.png")
        driver.find_element(By.CSS_SELECTOR, ".card-plot .plot").screenshot(shot)
        check("the plot shows channel 0's colour", colour_present(shot, "#1f77b4"))
        driver.save_screenshot(os.path.join(shots, "wine-panel.png"))
    finally:
        driver.quit()
        panel.stop()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
