"""vorlan.exe's panel under wine, served to this machine's headless
Chromium over loopback: the page lists the simulated card and plots.

usage: wine_page_test.py VORLAN_EXE SCREENSHOT_FOLDER
(WINEPREFIX and the rest of wine's settings come from the environment)"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panel_run import Panel  # noqa: E402
from browser_test import (  # noqa: E402
    check, colour_present, failures, first_card_row_text, start_browser, wait_for)

from selenium.webdriver.common.by import By  # noqa: E402


def main(exe, shots):
    os.makedirs(shots, exist_ok=True)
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
