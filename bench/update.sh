#!/usr/bin/env bash
# A hot update of 1,000 files (100 MiB) over loopback HTTPS against
# `curl --parallel --parallel-max 51` fetching the same files from the same server, in
# the same run.
#
#   bench/update.sh [BUILD_DIR]     (default build/release; build it optimised)
#
# The patch server (tools/patch-server/serve: nginx, a throw-away CA) serves a release of
# the scripts of a small game plus 1,000 data files of 8 KiB and up totalling 100 MiB.
# Update time is a start over a data directory holding the extracted package (the update
# fetches, verifies and installs the 1,000 files, writes the list, restarts the scripts,
# and the restarted scripts find nothing more to update) minus a start over the updated
# directory (same boot and scripts, nothing to fetch). The frame loop is paced to the
# clock at 60 frames per second, as on a phone. Each figure is the median of several
# runs. Prints both times and their ratio (goal <= 1.2).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
corvane=$build/apps/corvane
pack=$build/apps/corvane-pack
runs=${RUNS:-5}
[ -x "$corvane" ] && [ -x "$pack" ] || { echo "build corvane and corvane-pack in $build first" >&2; exit 2; }

work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/source/lua"
cat > "$work/source/lua/Main.lua" <<'LUA'
function Main()
  local gm = Corvane.LuaHelper.GetGameManager()
  if os.getenv("BENCH_EXTRACT") then
    gm:CheckExtractResource(function(done, message, progress)
      if done then os.exit(progress == 1 and 0 or 1) end
    end)
    return
  end
  Corvane.AppConst.PatchServer = os.getenv("BENCH_PATCH_SERVER")
  gm:CheckUpdate(function(done, message, progress)
    if done then os.exit(0) end
    if message == "download_error" then os.exit(1) end
  end)
end
LUA
"$pack" --source "$work/source" --out "$work/package" --content-version 1 >/dev/null
# The release: the data files first (so the list differs from the installed one at its
# first line), then the package's own entries, content version 2.
python3 - "$work/package" "$work/release" <<'PY'
import hashlib, os, random, shutil, sys
package, release = sys.argv[1:3]
shutil.copytree(package, release)
rng = random.Random(1)
total, count = 100 * 1024 * 1024, 1000
weights = [rng.uniform(0.08, 1.92) for _ in range(count)]
sizes = [int(total * w / sum(weights)) for w in weights]
sizes[-1] += total - sum(sizes)
lines = []
for i, size in enumerate(sizes):
    name = "bundles/group%02d/asset_%04d.kelbund" % (i % 20, i)
    blob = rng.randbytes(size)
    os.makedirs(os.path.join(release, os.path.dirname(name)), exist_ok=True)
    with open(os.path.join(release, name), "wb") as f:
        f.write(blob)
    lines.append("%s|%s|%d" % (name, hashlib.md5(blob).hexdigest(), size))
with open(os.path.join(package, "files.txt")) as f:
    own = [l for l in f.read().split("\n") if l]
own[0] = "|".join(own[0].split("|")[:3])
lines[0] += "|2"
with open(os.path.join(release, "files.txt"), "w") as f:
    f.write("\n".join(lines + own) + "\n")
with open(os.path.join(release, "curl.cfg"), "w") as f:
    for line in lines:
        name = line.split("|")[0]
        f.write('url = "URL/%s"\noutput = "OUT/%s"\n' % (name, name))
PY

tools/patch-server/serve --release "$work/release" --work "$work/server" >"$work/serve.out" 2>"$work/serve.err" &
server=$!
for _ in $(seq 400); do grep -q '^ca ' "$work/serve.out" 2>/dev/null && break; sleep 0.05; done
url=$(awk '$1 == "url" {print $2}' "$work/serve.out")
ca=$(awk '$1 == "ca" {print $2}' "$work/serve.out")
[ -n "$url" ] || { cat "$work/serve.err" >&2; exit 1; }
export BENCH_PATCH_SERVER=$url
base="$url/patch_win"

. "$(dirname "${BASH_SOURCE[0]}")/support/timing.sh"
start() {
  "$corvane" run --content-dir "$work/package" --persistent-dir "$work/install" \
    --platform desktop --ca-file "$ca" --realtime --frames 100000
}

fresh=() complete=() fetch=()
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/install" "$work/curl"
  # The package's content extracted, as on a first run: both timed starts then boot the
  # same way (the scripts from the data directory, nothing to extract), and the update has
  # every data file to fetch.
  BENCH_EXTRACT=1 start
  sync
  timed fresh start
  timed complete start
  sed -e "s|URL|$base|" -e "s|OUT|$work/curl|" "$work/release/curl.cfg" >"$work/curl.cfg"
  sync
  timed fetch curl --no-progress-meter --fail --parallel --parallel-max 51 --create-dirs \
    --cacert "$ca" -K "$work/curl.cfg"
done
cmp -s "$work/release/files.txt" "$work/install/corvane/files.txt" || { echo "update incomplete" >&2; exit 1; }
diff -r -q "$work/release/bundles" "$work/install/corvane/bundles" >/dev/null || { echo "update differs" >&2; exit 1; }
diff -r -q "$work/release/bundles" "$work/curl/bundles" >/dev/null || { echo "curl differs" >&2; exit 1; }

tf=$(median_of fresh)
tc=$(median_of complete)
tp=$(median_of fetch)
tu=$(calc "$tf - $tc")
printf 'release: 1000 files, 100.0 MiB over loopback HTTPS; medians of %d runs\n' "$runs"
printf 'update: %.3f s (start with everything to fetch %.3f s - start with nothing %.3f s)\n' "$tu" "$tf" "$tc"
printf 'curl --parallel --parallel-max 51: %.3f s\n' "$tp"
printf 'ratio update / curl: %.2f (goal <= 1.2)\n' "$(calc "$tu / $tp")"
