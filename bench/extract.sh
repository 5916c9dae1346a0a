#!/usr/bin/env bash
# Desktop first-run extraction against `cp -r` of the same package, in the same run.
#
#   bench/extract.sh [BUILD_DIR]     (default build/release; build it optimised)
#
# The package: the scripts of a small game built by corvane-pack plus 1,000 data files
# totalling 200 MiB, listed in its files.txt. Extraction time is a fresh start (empty
# per-install directory, the scripts ask for the full extraction) minus a start over a
# complete data directory (same boot and scripts, nothing to copy). Each figure is the
# median of several runs; dirty pages are written back (untimed) before every run, so
# each starts from the same state. Prints both throughputs and their ratio (goal >= 0.9).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
corvane=$build/apps/corvane
pack=$build/apps/corvane-pack
runs=${RUNS:-5}
[ -x "$corvane" ] && [ -x "$pack" ] || { echo "build corvane and corvane-pack in $build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/source/lua"
cat > "$work/source/lua/Main.lua" <<'LUA'
function Main()
  Corvane.LuaHelper.GetGameManager():CheckExtractResource(function(done, message, progress)
    if done then os.exit(progress == 1 and 0 or 1) end
  end)
end
LUA
"$pack" --source "$work/source" --out "$work/package" --content-version 1 >/dev/null
python3 - "$work/package" <<'PY'
import hashlib, os, random, sys
package = sys.argv[1]
rng = random.Random(1)
total, count = 200 * 1024 * 1024, 1000
# Sizes from 8 KiB up, scaled so that they add up to exactly 200 MiB.
weights = [rng.uniform(0.05, 1.95) for _ in range(count)]
sizes = [int(total * w / sum(weights)) for w in weights]
sizes[-1] += total - sum(sizes)
lines = []
for i, size in enumerate(sizes):
    name = "bundles/group%02d/asset_%04d.kelbund" % (i % 20, i)
    blob = rng.randbytes(size)
    os.makedirs(os.path.join(package, os.path.dirname(name)), exist_ok=True)
    with open(os.path.join(package, name), "wb") as f:
        f.write(blob)
    lines.append("%s|%s|%d\n" % (name, hashlib.md5(blob).hexdigest(), size))
with open(os.path.join(package, "files.txt"), "a") as f:
    f.writelines(lines)
PY
bytes=$(du -sb "$work/package" | cut -f1)
files=$(find "$work/package" -type f | wc -l)

. "$(dirname "${BASH_SOURCE[0]}")/support/timing.sh"
boot() { "$corvane" run --content-dir "$work/package" --persistent-dir "$1" --frames 100000; }

fresh=() complete=() copy=()
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/install" "$work/copy"; sync
  timed fresh boot "$work/install"
  sync
  timed complete boot "$work/install"
  sync
  timed copy cp -r "$work/package" "$work/copy"
done
cmp -s "$work/package/files.txt" "$work/install/corvane/files.txt" || { echo "extraction incomplete" >&2; exit 1; }

tf=$(median_of fresh)
tc=$(median_of complete)
tp=$(median_of copy)
te=$(calc "$tf - $tc")
mib=$(calc "$bytes / 1048576")
printf 'package: %d files, %.1f MiB; medians of %d runs\n' "$files" "$mib" "$runs"
printf 'extraction: %.3f s (fresh start %.3f s - complete start %.3f s) = %.0f MiB/s\n' \
  "$te" "$tf" "$tc" "$(calc "$mib / $te")"
printf 'cp -r:      %.3f s = %.0f MiB/s\n' "$tp" "$(calc "$mib / $tp")"
printf 'ratio (extraction throughput / cp -r throughput): %.2f (goal >= 0.9)\n' \
  "$(calc "$tp / $te")"
