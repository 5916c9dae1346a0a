#!/usr/bin/env bash
# The demo game updates itself: release 1 in the package, release 2 (a changed script
# and a changed bundle) on the HTTPS patch server. The first start unpacks release 1,
# downloads and installs release 2, and the restarted scripts play the new road; a
# second start finds nothing to update.
. "$(dirname "${BASH_SOURCE[0]}")/demo_support/common.sh"

mkdir -p "$work/source2"
cp -r "$source/demo/content/." "$work/source2/"
cp -r "$source/demo/release2/." "$work/source2/"
"$build/apps/corvane-pack" --source "$work/source2" --out "$work/release2" \
  --content-version 2 >/dev/null

start_server patch ca "$source/tools/patch-server/serve" --release "$work/release2" \
  --work "$work/server"
CORVANE_DEMO_PATCH_SERVER=$(server_says patch url)
ca=$(server_says patch ca)
export CORVANE_DEMO_PATCH_SERVER

# Paced to the clock: the update waits 100 frames for the list.
run() {
  "$build/apps/corvane" run --content-dir "$work/package" --persistent-dir "$work/install" \
    --ca-file "$ca" --realtime --frames 20000
}

first=$(run)
expect "$first" "[update 100%] 检查更新中..."
expect "$first" "正在下载文件:"
# The restarted scripts run Main again and find release 2 in place.
[ "$(grep -c '^== Coin Courier' <<<"$first")" -eq 2 ] || { echo "FAIL: no restart"; echo "$first"; exit 1; }
expect "$first" "[update 100%] 检查完成"
# The last report of the first check went to the disposed script state: never heard.
if grep -qF "正在更新资源" <<<"$first"; then echo "FAIL: the disposed scripts were called"; exit 1; fi
expect "$first" "day 6: Mira reaches the Harbour"
expect "$first" "== the end"
cmp "$work/release2/files.txt" "$work/install/corvane/files.txt"
while IFS='|' read -r name md5 _; do
  cmp "$work/release2/$name" "$work/install/corvane/$name"
done <"$work/release2/files.txt"

second=$(run)
[ "$(grep -c '^== Coin Courier' <<<"$second")" -eq 1 ] || { echo "FAIL: restarted again"; exit 1; }
expect "$second" "[update 100%] 检查完成"
expect "$second" "day 6: Mira reaches the Harbour"
if grep -qF "正在下载文件" <<<"$second"; then echo "FAIL: the second start downloaded"; exit 1; fi
echo "demo: updated to release 2 and restarted; the second start found nothing to update"
