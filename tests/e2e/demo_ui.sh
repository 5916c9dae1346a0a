#!/usr/bin/env bash
# The demo's round is played on its main panel by the scripted player: the deliver button
# starts the walk, the path fills in leg by leg, each stop gives a coin burst from the
# effect pool, a shake of the lobby's camera and a row in the log of past deliveries, the
# purse label follows the coins, the day clock is a timer record, the popup opens on top
# (over a blurred copy of the screen where frames are drawn) and its OK closes it, the
# chat line's link opens the road menu where a stop is picked, and the music toggle turns
# the UI root's music off and on; the warehouse button switches to
# the second scene directly (the scripts told before the load, 100 a frame after it) and
# its back button returns asynchronously (told after the load), where the panel is opened
# again with the day's round. Two more starts stop at the main panel and in the warehouse
# and write screenshots of them, drawn offscreen.
. "$(dirname "${BASH_SOURCE[0]}")/demo_support/common.sh"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true

run() {
  local install=$1
  shift
  "$build/apps/corvane" run --content-dir "$work/package" --persistent-dir "$work/$install" \
    --builtin-dir "$source/demo/builtin" "$@"
}
# The lines in this order (other lines may come between).
in_order() {
  local text=$1
  shift
  for line in "$@"; do
    text=$(grep -F -A100000 -- "$line" <<<"$text") || fail "no line '$line' (in this order)" "$out"
    text=$(tail -n +2 <<<"$text")
  done
}

# With the engine's log on, so that a script error in a callback shows.
out=$(run play --frames 100000 --log 2>&1)
in_order "$out" \
  "[ui] the route board shows 6 stops joined by 5 lines" \
  "[timer] the day clock ticks once a second" \
  "[player] clicks 'Deliver today's news'" \
  "[ui] the purse shows '2 coins'" \
  "day 1: Mira reaches the Mill" \
  "[effect] a coin burst at the Mill (new)" \
  "[ui] the purse shows '5 coins'" \
  "[camera] the coins shook the camera by up to 8.4 units" \
  "[effect] a coin burst at Willow Ford (reused from the pool)" \
  "[ui] the purse shows '3 coins'" \
  "[ui] the purse shows '9 coins'" \
  "== Mira delivered 9 coins in 5 stops" \
  "[ui] no frame was drawn to blur; the popup keeps its plain backdrop" \
  "[ui] popup opened on top (order 100)" \
  "[player] clicks OK on the popup" \
  "[ui] popup closed" \
  "[chat] link clicked: the valley road" \
  "[menu] 'The road' opened" \
  "[menu] picked '3. the Toll Bridge'" \
  "[sound] music off (playing: false)" \
  "[sound] music on (playing: true)" \
  "[player] clicks 'Visit the warehouse'" \
  "[scene] Game.AfterSceneLoad (1)" \
  "[scene] in the warehouse (cur_scene Warehouse, finished with 100)" \
  "[player] clicks 'Back to the lobby'" \
  "[scene] Game.AfterSceneLoad (2)" \
  "[scene] back in the lobby (cur_scene Lobby, " \
  "[ui] the route board shows 6 stops joined by 5 lines" \
  "[ui] the purse shows '9 coins'" \
  "== the end: played offline"
reused=$(grep -cF "(reused from the pool)" <<<"$out" || true)
[ "$reused" -eq 4 ] || fail "$reused coin bursts came from the pool, not 4" "$out"
if grep -qE '^\[(error|warning)\]' <<<"$out"; then fail "errors or warnings in the run" "$out"; fi

# Headless frames are deterministic: the round is over long before frame 900, and the
# visit to the warehouse begins before frame 1000.
shoot() {
  local place=$1 frame=$2
  shift 2
  out=$(CORVANE_DEMO_HOLD=$place run "shot-$place" --screenshot "$work/$place.png" \
    --screenshot-frame "$frame")
  grep -qF "== holding at $place" <<<"$out" || fail "the story did not hold at $place" "$out"
  summary=$("$source/tests/e2e/demo_support/png_summary.py" "$work/$place.png" "$@")
  grep -qx "size 1280x720" <<<"$summary" || fail "$place: not a 1280x720 picture" "$summary"
  colours=$(awk '$1 == "colours" {print $2}' <<<"$summary")
  [ "$colours" -ge 12 ] || fail "$place: only $colours colours in the screenshot" "$summary"
}
share() { awk -v c="$1" '$1 == "share" && $2 == c {print $3}' <<<"$summary"; }
above() { awk -v v="$1" -v min="$2" 'BEGIN {exit !(v > min)}'; }

shoot main 900 232,217,179 204,92,46 61,79,112
grep -qF "[ui] the popup's backdrop is a blurred copy of the screen (320x180)" <<<"$out" \
  || fail "the popup's backdrop was not blurred from the drawn frame" "$out"
above "$(share 232,217,179)" 0.25 || fail "the route board is missing" "$summary"
above "$(share 204,92,46)" 0.003 || fail "the path between the stops is missing" "$summary"
above "$(share 61,79,112)" 0.05 || fail "the rows of past deliveries are missing" "$summary"

shoot warehouse 1000 51,36,26 140,102,66 61,107,184
above "$(share 51,36,26)" 0.4 || fail "the warehouse's wall is missing" "$summary"
above "$(share 140,102,66)" 0.02 || fail "the warehouse's shelves are missing" "$summary"
above "$(share 61,107,184)" 0.01 || fail "the back button is missing" "$summary"
echo "demo: the round played on the main panel and in the warehouse, and both screenshots show them"
