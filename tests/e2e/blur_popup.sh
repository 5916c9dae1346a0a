#!/usr/bin/env bash
# The demo's UI pieces drawn offscreen: the script test tests/lua/demoui runs with a real
# renderer, so the popup's backdrop is the camera's blurred, quarter-size copy of the
# frame behind it rather than the plain one a run without drawing keeps.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true
dir="$CORVANE_SOURCE_DIR/tests/lua/demoui"
out=$(CORVANE_TEST_BLUR=1 "$CORVANE_BUILD_DIR/apps/corvane" lua "$dir" --frames 600 \
  --framework-root "$dir/Assets" --persistent-dir "$work/data" \
  --screenshot "$work/shot.png" --screenshot-frame 2 2>&1) || { echo "$out"; exit 1; }
grep -qF "[ui] the popup's backdrop is a blurred copy of the screen (320x180)" <<<"$out" \
  || { echo "FAIL: no blurred backdrop"; echo "$out"; exit 1; }
grep -qF "demoui: all checks passed" <<<"$out" || { echo "$out"; exit 1; }
echo "the popup's backdrop was blurred from the drawn frame"
