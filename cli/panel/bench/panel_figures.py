"""Measures the panel's figures on simulated cards in real time (not a
test: it prints what it measured).

  - the CPU time of `vorlan view` (its readers included) over the wall
    time, against `vorlan record` of the same cards to /dev/null: the
    difference is the panel's own work beyond reading;
  - frames the page draws a second in headless Chromium, counted over the
    run;
  - the time from the newest block's arrival to the frame that draws it;
  - the bytes a second the page is sent (the update stream, as the page
    counts it);
  - the page's JavaScript heap and the tool's memory at the start and the
    end.

  - the page's own CPU: the time its main thread was busy (Chromium's
    TaskDuration) over the wall time.

usage: panel_figures.py VORLAN_TOOL CARDS SECONDS [COUNT [LAYOUT]]
COUNT: the positions per block of both runs (default, or 0: each command's own)
LAYOUT: the page's "cards" choice: auto (default), grid or stack"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from panel_run import Panel  # noqa: E402
from browser_test import start_browser  # noqa: E402


def cpu_seconds(pids):
    total = 0.0
    ticks = os.sysconf("SC_CLK_TCK")
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / ticks
        except OSError:
            pass
    return total


def family(pid):
    """The process and its children (the readers)."""
    found = [pid]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as file:
                    if int(file.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except OSError:
                pass
    return found


def resident_kb(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as file:
                for line in file:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def measure_record(tool, cards, seconds, env, count):
    slots = [a for s in range(cards) for a in ("--slot", str(s))]
    counted = ["--count", str(count)] if count else []
    process = subprocess.Popen([tool, "--simulated", "--quiet", "record", *slots, *counted, "--output", "/dev/null"],
                               env=env)
    time.sleep(3)  # the search pause
    pids = family(process.pid)
    start_cpu, start = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    pids = family(process.pid)
    used = cpu_seconds(pids) - start_cpu
    wall = time.monotonic() - start
    process.terminate()
    process.wait()
    return used / wall


def main(tool, cards, seconds, count=None, layout="auto"):
    env = dict(os.environ, VORLAN_SIMULATED_CARDS=str(cards), VORLAN_SIMULATED_CLOCK="real")
    record_share = measure_record(tool, cards, min(seconds, 60), env, count)
    counted = ["--count", str(count)] if count else []
    panel = Panel(tool, "--record-dir", tempfile.mkdtemp(), *counted,
                  env={"VORLAN_SIMULATED_CARDS": str(cards)})
    # A full-HD screen, as most users' are.
    driver = start_browser("1920,1080")
    try:
        driver.get(panel.url)
        time.sleep(2)
        # (A page without the choice has one layout: one plot below the other.)
        driver.execute_script("const f = document.getElementById('layout'); if (!f) return; f.value = arguments[0];"
                              "f.dispatchEvent(new Event('change'))", layout)
        time.sleep(2)
        driver.execute_cdp_cmd("Performance.enable", {})

        def busy():
            metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
            return next(m["value"] for m in metrics if m["name"] == "TaskDuration")
        busy_start = busy()
        pids = family(panel.process.pid)
        memory_start = resident_kb(pids)
        heap_start = driver.execute_script("return performance.memory.usedJSHeapSize")
        frames_start = driver.execute_script("return window.vorlanPanel.frames")
        draw_start = driver.execute_script("return window.vorlanPanel.drawMs")
        updates_start = driver.execute_script("return window.vorlanPanel.updates")
        cpu_start, start = cpu_seconds(pids), time.monotonic()
        bytes_start = driver.execute_script("return window.vorlanPanel.updateBytes")
        latencies, memory = [], []
        while time.monotonic() - start < seconds:
            time.sleep(1)
            latency = driver.execute_script("return window.vorlanPanel.lastLatencyMs")
            if latency is not None:
                latencies.append(latency)
            if len(latencies) % 60 == 0:
                memory.append((time.monotonic() - start, resident_kb(family(panel.process.pid)),
                               driver.execute_script("return performance.memory.usedJSHeapSize")))
        wall = time.monotonic() - start
        page_share = (busy() - busy_start) / wall
        pids = family(panel.process.pid)
        view_share = (cpu_seconds(pids) - cpu_start) / wall
        frames = driver.execute_script("return window.vorlanPanel.frames") - frames_start
        draw_ms = driver.execute_script("return window.vorlanPanel.drawMs") - draw_start
        updates = driver.execute_script("return window.vorlanPanel.updates") - updates_start
        plots_in_view = driver.execute_script(
            "return window.vorlanPanel.plots.filter((plot) => plot.visible).length")
        received = driver.execute_script("return window.vorlanPanel.updateBytes") - bytes_start
        heap_end = driver.execute_script("return performance.memory.usedJSHeapSize")
        memory_end = resident_kb(pids)
    finally:
        driver.quit()
        panel.stop()
    latencies.sort()
    print(f"{cards} simulated cards, {wall:.0f} s, a 1920 x 1080 window, cards laid out: {layout}")
    print(f"  CPU of vorlan record (readers included): {100 * record_share:.1f} % of one core")
    print(f"  CPU of vorlan view with a page open:     {100 * view_share:.1f} % of one core")
    print(f"  the panel's own work beyond reading:     {100 * (view_share - record_share):.1f} % of one core")
    print(f"  frames drawn: {frames / wall:.1f} a second, {plots_in_view} plots in view, "
          f"{draw_ms / max(frames, 1):.1f} ms of drawing a frame")
    print(f"  the page's main thread busy: {100 * page_share:.1f} % of one core")
    if latencies:
        print(f"  newest block to its frame: median {latencies[len(latencies) // 2]} ms, "
              f"most {latencies[-1]} ms")
    print(f"  update stream: {received / wall / 1024:.0f} KB a second, {updates / wall:.1f} updates a second")
    print(f"  JavaScript heap: {heap_start / 1e6:.1f} MB at the start, {heap_end / 1e6:.1f} MB at the end")
    print(f"  the tool's memory: {memory_start / 1024:.0f} MB at the start, {memory_end / 1024:.0f} MB at the end")
    for at, resident, heap in memory:
        print(f"    at {at:4.0f} s: the tool {resident / 1024:.0f} MB, JavaScript heap {heap / 1e6:.1f} MB")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]),
         int(sys.argv[4]) or None if len(sys.argv) > 4 else None,
         sys.argv[5] if len(sys.argv) > 5 else "auto")
