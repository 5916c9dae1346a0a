#!/usr/bin/env python3
"""A first-run extraction killed (SIGKILL) at many points is repaired by the next start.

After every kill the data directory is either marked complete (files.txt present) with
every file exact, or not marked at all; the next start then finishes with every listed
file byte-identical to the package copy and nothing else left behind. Kills land after
the k-th progress report of the extraction the scripts run, at a spread of k, during the
boot (after a short delay, before the scripts run) and again during the repairing start.
"""
import os
import shutil
import signal
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "boot_support"))
import package as pkg  # noqa: E402

RUN_TIMEOUT = 120  # seconds for one start to finish


def run_and_kill(package, install, after_reports=None, after_seconds=None):
    """Starts a run and kills it after that many progress reports or seconds.

    Returns True when the run got killed before it finished extracting.
    """
    proc = pkg.start(package, install)
    killed = False
    if after_seconds is not None:
        time.sleep(after_seconds)
        killed = proc.poll() is None
        proc.send_signal(signal.SIGKILL)
    else:
        seen = 0
        for line in proc.stdout:
            if line.startswith("progress"):
                seen += 1
                if seen >= after_reports:
                    proc.send_signal(signal.SIGKILL)
                    killed = True
                    break
            elif line.startswith("extracted"):
                break
        if not killed:
            proc.kill()
    proc.communicate(timeout=RUN_TIMEOUT)
    return killed


def check_marked_only_when_complete(package, install, names, point):
    if os.path.exists(os.path.join(pkg.data_dir(install), "files.txt")):
        found = pkg.problems(package, install, names)
        if found:
            pkg.fail("%s: marked complete but %s" % (point, found[:5]))


def repair(package, install, names, point):
    proc = pkg.start(package, install)
    out, err = proc.communicate(timeout=RUN_TIMEOUT)
    if proc.returncode != 0 or "extracted" not in out:
        pkg.fail("%s: the repairing start ended with %s\n%s\n%s"
                 % (point, proc.returncode, out[-2000:], err[-4000:]))
    found = pkg.problems(package, install, names)
    if found:
        pkg.fail("%s: after the repair %s" % (point, found[:5]))


def main():
    work = tempfile.mkdtemp(prefix="corvane-kill-")
    try:
        package, names = pkg.build_package(work)
        install = os.path.join(work, "install")
        reports = sum(1 for n in names)  # one report per entry before its copy

        points = []
        points += [("boot after %.2fs" % s, None, s) for s in (0.05, 0.2, 0.4, 0.7)]
        step = max(1, reports // 36)
        points += [("report %d" % k, k, None) for k in range(1, reports + 1, step)]
        points += [("report %d" % reports, reports, None)]

        tried = repaired = interrupted = 0
        for label, k, seconds in points:
            shutil.rmtree(install, ignore_errors=True)
            killed = run_and_kill(package, install, after_reports=k, after_seconds=seconds)
            tried += 1
            interrupted += killed
            check_marked_only_when_complete(package, install, names, label)
            if killed and k is not None and k % 3 == 0:
                # Interrupt the repairing start too, then let the next one finish.
                run_and_kill(package, install, after_reports=max(1, k // 2))
                check_marked_only_when_complete(package, install, names, label + ", again")
            repair(package, install, names, label)
            repaired += 1
        print("kill test: %d kill points tried over %d listed files (%d runs killed before "
              "they finished), %d repairs verified (every file byte-identical, nothing stray)"
              % (tried, len(names), interrupted, repaired))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
