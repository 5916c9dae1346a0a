#!/usr/bin/env python3
"""Disk full during the first-run extraction: the run says so on stderr (the engine log
is off) and exits with a failure, the data directory is not marked complete, and the next
start (with room again) repairs it.

The child gets a file-size limit (RLIMIT_FSIZE, with SIGXFSZ ignored so a write past it
fails with EFBIG instead of killing the process): the script bundles fit, a large data
file of the package does not.
"""
import os
import resource
import shutil
import signal
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "boot_support"))
import package as pkg  # noqa: E402

LIMIT = 1 << 20  # bytes per file; the package holds files of 1.5 MB


def limited():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


def main():
    work = tempfile.mkdtemp(prefix="corvane-full-")
    try:
        package, names = pkg.build_package(work, data_files=60)
        install = os.path.join(work, "install")

        proc = pkg.start(package, install, preexec_fn=limited)
        out, err = proc.communicate(timeout=120)
        if "extracted" in out or "progress" not in out:
            pkg.fail("the limited run should start extracting and never finish:\n" + out[-2000:])
        said = ("corvane run: the start cannot complete: the content could not be extracted "
                "(extraction stopped: cannot copy")
        if proc.returncode == 0 or said not in err:
            pkg.fail("the failed run should say why on stderr and exit non-zero (status %d):\n%s"
                     % (proc.returncode, err[-4000:]))
        if os.path.exists(os.path.join(pkg.data_dir(install), "files.txt")):
            pkg.fail("the data directory is marked complete after a failed copy")

        proc = pkg.start(package, install)
        out, err = proc.communicate(timeout=120)
        if proc.returncode != 0 or "extracted" not in out:
            pkg.fail("the next start did not finish:\n%s\n%s" % (out[-2000:], err[-4000:]))
        found = pkg.problems(package, install, names)
        if found:
            pkg.fail("after the repair: %s" % found[:5])
        print("disk full: the limited run stopped and said why; the next start "
              "repaired all %d listed files" % len(names))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
