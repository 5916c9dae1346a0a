"""A first-run package for the extraction tests, and a way to run `corvane run` on it.

The package is built by corvane-pack from a small script tree (its Main.lua asks the host
to extract everything and prints one line per progress report), then a few hundred data
files of varied sizes are added to it and listed in its files.txt, so an extraction has
many points at which it can be interrupted.
"""
import hashlib
import os
import random
import shutil
import subprocess
import sys

MAIN_LUA = r'''
function Main()
  Corvane.LuaHelper.GetGameManager():CheckExtractResource(function(done, message, progress)
    if not done then
      print(string.format("progress %.6f", progress))
    elseif progress < 1 then
      print("failed " .. message)
      os.exit(3)
    else
      print("extracted " .. message)
      os.exit(0)
    end
  end)
end
'''


def env_paths():
    build = os.environ["CORVANE_BUILD_DIR"]
    return os.path.join(build, "apps", "corvane"), os.path.join(build, "apps", "corvane-pack")


def build_package(work, data_files=300, seed=5):
    """Builds work/package; returns (package dir, the listed names)."""
    corvane, pack = env_paths()
    source = os.path.join(work, "source")
    package = os.path.join(work, "package")
    shutil.rmtree(source, ignore_errors=True)
    shutil.rmtree(package, ignore_errors=True)
    os.makedirs(os.path.join(source, "lua", "Game"))
    with open(os.path.join(source, "lua", "Main.lua"), "w") as f:
        f.write(MAIN_LUA)
    with open(os.path.join(source, "lua", "Game", "Rules.lua"), "w") as f:
        f.write("return { coins = 3 }\n")
    subprocess.run([pack, "--source", source, "--out", package, "--content-version", "7"],
                   check=True, stdout=subprocess.DEVNULL)

    rng = random.Random(seed)
    lines = []
    for i in range(data_files):
        # Mostly small files, some large enough to span the one-frame pauses.
        size = rng.choice([0, 1, 700, 4096, 30000, 120000]) if i % 25 else 1500000
        name = "data/set%02d/blob_%03d.bin" % (i % 12, i)
        blob = rng.randbytes(size)
        path = os.path.join(package, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(blob)
        lines.append("%s|%s|%d\n" % (name, hashlib.md5(blob).hexdigest(), size))
    with open(os.path.join(package, "files.txt"), "a") as f:
        f.writelines(lines)
    return package, listed_names(package)


def listed_names(package):
    with open(os.path.join(package, "files.txt")) as f:
        return [line.split("|")[0] for line in f.read().split("\n") if line]


def start(package, install, extra=(), frames=20000, **popen):
    corvane, _ = env_paths()
    return subprocess.Popen(
        [corvane, "run", "--content-dir", package, "--persistent-dir", install,
         "--frames", str(frames), *extra],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **popen)


def data_dir(install):
    return os.path.join(install, "corvane")


def problems(package, install, names):
    """What keeps the data directory from being a complete, exact copy (empty: none)."""
    data = data_dir(install)
    found = []
    expected = set(names) | {"files.txt", "forla_version"}
    for name in sorted(set(names) | {"files.txt"}):
        target = os.path.join(data, name)
        if not os.path.isfile(target):
            found.append("missing " + name)
            continue
        with open(os.path.join(package, name), "rb") as a, open(target, "rb") as b:
            if a.read() != b.read():
                found.append("differs " + name)
    for root, _, files in os.walk(data):
        for n in files:
            rel = os.path.relpath(os.path.join(root, n), data)
            if rel not in expected:
                found.append("stray " + rel)
    return found


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)
