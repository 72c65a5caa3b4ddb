"""What the runs of a sanitized tool share: the sanitizers' settings, and
the reports the tool and its readers left.

Every sanitizer stops the process at its first report (halt_on_error; the
build adds -fno-sanitize-recover=all for UndefinedBehaviorSanitizer), so a
fault ends the run it happens in. AddressSanitizer, LeakSanitizer and
ThreadSanitizer write their reports into files of a folder of the run's own
(log_path: one file per process, readers included). GCC's
UndefinedBehaviorSanitizer beside AddressSanitizer writes to stderr whatever
log_path says, so the stderr of every run is searched too; the readers
share the tool's stderr."""
import os
import re

# The first line of a report, in any sanitizer's words.
_REPORT = re.compile(r"runtime error:|==\d+==ERROR: \w+Sanitizer|WARNING: ThreadSanitizer")

class Watch:
    """The sanitizers' settings for runs that write their reports into
    `folder`, and what they reported."""

    def __init__(self, folder):
        self.folder = os.path.join(folder, "sanitizer-reports")
        os.makedirs(self.folder, exist_ok=True)
        at = os.path.join(self.folder, "{}")
        self.env = {
            "ASAN_OPTIONS": f"halt_on_error=1:detect_leaks=1:log_path={at.format('asan')}",
            "UBSAN_OPTIONS": f"halt_on_error=1:print_stacktrace=1:log_path={at.format('ubsan')}",
            "TSAN_OPTIONS": f"halt_on_error=1:second_deadlock_stack=1:log_path={at.format('tsan')}",
        }

    def reports(self, *stderr_texts):
        """Every report so far: the files, then the reports in the texts
        given (each from its first line on)."""
        found = []
        for name in sorted(os.listdir(self.folder)):
            with open(os.path.join(self.folder, name), errors="replace") as report:
                found.append(f"{name}:\n{report.read()}")
        for text in stderr_texts:
            report = None
            for line in (text or "").splitlines():
                if _REPORT.search(line):
                    report = [line]
                    found.append(report)
                elif report is not None and len(report) < 40:
                    report.append(line)
        return [r if isinstance(r, str) else "\n".join(r) for r in found]

    def clear(self):
        for name in os.listdir(self.folder):
            os.remove(os.path.join(self.folder, name))
