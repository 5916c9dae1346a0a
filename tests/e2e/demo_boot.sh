#!/usr/bin/env bash
# The demo game boots from an empty per-install directory: the package is unpacked with
# a line per progress report, the story runs to its end; a second start finds the data
# directory complete and unpacks nothing.
. "$(dirname "${BASH_SOURCE[0]}")/demo_support/common.sh"

run() {
  "$build/apps/corvane" run --content-dir "$work/package" --persistent-dir "$work/install" \
    --frames 100000
}

first=$(run)
# One report per listed file before its copy, then the closing one.
entries=$(grep -c . "$work/package/files.txt")
reports=$(grep -cF "] 正在解压资源，该过程不会消耗流量" <<<"$first" || true)
[ "$reports" -eq "$entries" ] || { echo "FAIL: $reports progress lines for $entries files"; exit 1; }
expect "$first" "[unpack 100%] 解压完成，正在检查更新"
expect "$first" "prefabs/ui.kelbund     installed"
expect "$first" "day 5: Mira reaches the Lobby"
expect "$first" "== the end"
cmp "$work/package/files.txt" "$work/install/corvane/files.txt"

second=$(run)
expect "$second" "[unpack 100%] 正在检查更新"
expect "$second" "== the end"
echo "demo: first start unpacked and played, second start found everything in place"
