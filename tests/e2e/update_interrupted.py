#!/usr/bin/env python3
"""A hot update killed (SIGKILL) at many points is completed by the next start.

Release 1 (scripts plus 300 data files) is installed by a first start; release 2 changes
the scripts and 240 of the data files, drops 20 and adds 30, and is served by the HTTPS
patch server (tools/patch-server/serve). Each try starts from the installed release 1,
starts the update and kills the process: after a spread of download progress reports,
after a spread of installed files (the host logs each with --log; its log pipe is kept
small so the process is never far ahead of the reader), and after a spread of delays.
After each kill a data directory whose list is release 2's must hold every listed file
of release 2; the next start must end current, with the list equal to release 2's,
every listed file byte-identical to release 2, and nothing left in the staging directory.
"""
import fcntl
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree

RUN_TIMEOUT = 120  # seconds for one start to finish
F_SETPIPE_SZ = 1031

MAIN_LUA = r'''
function Main()
  Corvane.AppConst.PatchServer = os.getenv("CORVANE_TEST_PATCH_SERVER") or ""
  local gm = Corvane.LuaHelper.GetGameManager()
  gm:CheckExtractResource(function(done, message, progress)
    if not done then return end
    if progress < 1 then print("failed " .. message) os.exit(3) end
    if Corvane.AppConst.PatchServer == "" then print("extracted") os.exit(0) end
    gm:CheckUpdate(function(done, message, progress)
      print(string.format("update %s %.6f %s", tostring(done), progress, message))
      if message == "download_error" then os.exit(4) end
      if done and message == "检查完成" then print("current") os.exit(0) end
      if done then print("installed without a restart") os.exit(0) end
    end)
  end)
end
'''


def executables():
    build = os.environ["CORVANE_BUILD_DIR"]
    return os.path.join(build, "apps", "corvane"), os.path.join(build, "apps", "corvane-pack")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def build_release(work, name, rules, blobs, version):
    """corvane-pack of a small script tree, the data files added to it and its list."""
    _, pack = executables()
    source = os.path.join(work, name + "-source")
    out = os.path.join(work, name)
    os.makedirs(os.path.join(source, "lua", "Game"))
    with open(os.path.join(source, "lua", "Main.lua"), "w") as f:
        f.write(MAIN_LUA)
    with open(os.path.join(source, "lua", "Game", "Rules.lua"), "w") as f:
        f.write(rules)
    subprocess.run([pack, "--source", source, "--out", out, "--content-version", str(version)],
                   check=True, stdout=subprocess.DEVNULL)
    lines = []
    for path, blob in blobs:
        target = os.path.join(out, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(blob)
        lines.append("%s|%s|%d\n" % (path, hashlib.md5(blob).hexdigest(), len(blob)))
    with open(os.path.join(out, "files.txt"), "a") as f:
        f.writelines(lines)
    return out


def make_releases(work):
    rng = random.Random(13)
    sizes = [0, 1, 700, 4096, 30000, 120000]
    first = []
    for i in range(300):
        size = rng.choice(sizes) if i % 25 else 1500000
        first.append(("data/set%02d/blob_%03d.bin" % (i % 12, i), rng.randbytes(size)))
    second = []
    for i, (path, blob) in enumerate(first):
        if i % 15 == 7:
            continue  # dropped by release 2
        if i % 5 == 0:
            second.append((path, blob))  # unchanged
        else:
            second.append((path, rng.randbytes(len(blob) or 3)))
    for i in range(30):
        second.append(("data/new/added_%02d.bin" % i, rng.randbytes(rng.choice(sizes))))
    release1 = build_release(work, "release1", "return { coins = 3 }\n", first, 7)
    release2 = build_release(work, "release2", "return { coins = 5 }\n", second, 8)
    return release1, release2


def listed(release):
    with open(os.path.join(release, "files.txt")) as f:
        return [line.split("|")[0] for line in f.read().split("\n") if line]


def data_dir(install):
    return os.path.join(install, "corvane")


def start(package, install, server, log=False, stderr=None):
    corvane, _ = executables()
    env = dict(os.environ)
    env["CORVANE_TEST_PATCH_SERVER"] = server
    args = [corvane, "run", "--content-dir", package, "--persistent-dir", install,
            "--ca-file", CA_FILE, "--realtime", "--frames", "100000"]
    if log:
        args.append("--log")
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=stderr or subprocess.DEVNULL,
                            text=True, env=env)


def kill_after_reports(proc, reports):
    """Kills after that many download reports; True when killed before the run ended."""
    seen = 0
    for line in proc.stdout:
        if "正在下载文件" in line:
            seen += 1
            if seen >= reports:
                proc.send_signal(signal.SIGKILL)
                return True
        elif line.startswith("current") or line.startswith("installed"):
            return False
    return False


def kill_after_installs(proc, installs):
    """Kills after that many installed files were logged."""
    fcntl.fcntl(proc.stderr.fileno(), F_SETPIPE_SZ, 4096)
    seen = 0
    for line in proc.stderr:
        if "] install " in line:
            seen += 1
            if seen >= installs:
                proc.send_signal(signal.SIGKILL)
                return True
    return False


def same_bytes(a, b):
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def problems(release, install):
    """What keeps the data directory from holding release 2 exactly (empty: none)."""
    data = data_dir(install)
    found = []
    for name in listed(release) + ["files.txt"]:
        target = os.path.join(data, name)
        if not os.path.isfile(target):
            found.append("missing " + name)
        elif not same_bytes(os.path.join(release, name), target):
            found.append("differs " + name)
    for root, _, files in os.walk(os.path.join(data, "_temp")):
        found += ["staged " + os.path.relpath(os.path.join(root, n), data) for n in files]
    return found


def check_after_kill(release2, install, point):
    """A list of release 2 means the installation it ends is complete."""
    if same_bytes(os.path.join(release2, "files.txt"), os.path.join(data_dir(install), "files.txt")):
        found = [p for p in problems(release2, install) if not p.startswith("staged")]
        if found:
            fail("%s: release 2's list written while %s" % (point, found[:5]))


def installing(release1, release2, install):
    """Whether the kill left an installation half done: the old list, some new files."""
    data = data_dir(install)
    if not same_bytes(os.path.join(release1, "files.txt"), os.path.join(data, "files.txt")):
        return False
    new = [n for n in listed(release2) if not n.startswith("lua")
           and os.path.isfile(os.path.join(data, n))
           and same_bytes(os.path.join(release2, n), os.path.join(data, n))
           and not (os.path.isfile(os.path.join(release1, n))
                    and same_bytes(os.path.join(release1, n), os.path.join(data, n)))]
    return bool(new)


def staged_files(install):
    staging = os.path.join(data_dir(install), "_temp")
    return [n for root, _, files in os.walk(staging) for n in files
            if ".partial" not in os.path.relpath(root, staging).split(os.sep)]


def repair(package, release2, install, server, point):
    # Files still staged are content the start changes: the scripts restart and end
    # current. Only when the kill came after every file was in place (the list still
    # missing) is the list written with nothing to restart for.
    staged = staged_files(install)
    proc = start(package, install, server, stderr=subprocess.PIPE)
    out, err = proc.communicate(timeout=RUN_TIMEOUT)
    if proc.returncode != 0 or ("current" not in out and (staged or "installed without" not in out)):
        fail("%s: the next start ended with %s\n%s\n%s"
             % (point, proc.returncode, out[-2000:], err[-4000:]))
    found = problems(release2, install)
    if found:
        fail("%s: after the next start %s" % (point, found[:5]))


CA_FILE = ""


def main():
    global CA_FILE
    work = tempfile.mkdtemp(prefix="corvane-update-kill-")
    server = None
    try:
        package, release2 = make_releases(work)
        pristine = os.path.join(work, "pristine")
        install = os.path.join(work, "install")

        source = os.environ["CORVANE_SOURCE_DIR"]
        out = open(os.path.join(work, "serve.out"), "w+")
        server = subprocess.Popen(
            [os.path.join(source, "tools", "patch-server", "serve"), "--release", release2,
             "--work", os.path.join(work, "server")],
            stdout=out, stderr=subprocess.DEVNULL)
        url = None
        for _ in range(400):
            out.seek(0)
            fields = dict(line.split(None, 1) for line in out.read().splitlines() if " " in line)
            if "ca" in fields:
                url, CA_FILE = fields["url"].strip(), fields["ca"].strip()
                break
            time.sleep(0.05)
        if not url:
            fail("the patch server did not start")

        proc = start(package, pristine, "")
        text, _ = proc.communicate(timeout=RUN_TIMEOUT)
        if "extracted" not in text:
            fail("release 1 was not installed: " + text[-2000:])

        # How many download reports and installed files one whole update has.
        shutil.copytree(pristine, install)
        proc = start(package, install, url, log=True, stderr=subprocess.PIPE)
        text, err = proc.communicate(timeout=RUN_TIMEOUT)
        reports = text.count("正在下载文件")
        installs = err.count("] install ")
        if "current" not in text or reports < 2 or installs < 200:
            fail("the update did not run through: %d reports, %d installs\n%s"
                 % (reports, installs, text[-2000:]))
        began = time.monotonic()
        shutil.rmtree(install)
        shutil.copytree(pristine, install)
        proc = start(package, install, url)
        proc.communicate(timeout=RUN_TIMEOUT)
        whole = time.monotonic() - began

        points = [("report %d" % k, "report", k)
                  for k in sorted({1, 2} | set(range(1, reports + 1, max(1, reports // 10))))]
        points += [("install %d" % k, "install", k)
                   for k in sorted({1, installs // 2, installs - 5} |
                                   set(range(1, installs, max(1, installs // 8))))]
        points += [("after %.2f s" % (whole * f), "delay", whole * f)
                   for f in (0.1, 0.3, 0.5, 0.7, 0.9)]

        tried = killed = mid_install = repaired = 0
        for label, how, amount in points:
            shutil.rmtree(install, ignore_errors=True)
            shutil.copytree(pristine, install)
            if how == "report":
                proc = start(package, install, url)
                stopped = kill_after_reports(proc, amount)
            elif how == "install":
                proc = start(package, install, url, log=True, stderr=subprocess.PIPE)
                stopped = kill_after_installs(proc, amount)
            else:
                proc = start(package, install, url)
                time.sleep(amount)
                stopped = proc.poll() is None
            proc.kill()
            proc.communicate(timeout=RUN_TIMEOUT)
            tried += 1
            killed += stopped
            mid_install += installing(package, release2, install)
            check_after_kill(release2, install, label)
            repair(package, release2, install, url, label)
            repaired += 1
        print("kill test: %d kill points tried during an update of %d listed files (%d runs "
              "killed before they finished, %d in the middle of installation), %d repairs "
              "verified (every listed file byte-identical to release 2, its list, nothing "
              "staged)" % (tried, len(listed(release2)), killed, mid_install, repaired))
    finally:
        if server is not None:
            server.terminate()
            server.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
