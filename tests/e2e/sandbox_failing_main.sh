#!/usr/bin/env bash
# A sandbox run whose Main.lua fails ends with status 1 and the script's error on stderr,
# after tearing the world down like any other run: under the sanitizer build a leak
# (the schema pool, cjson's buffers, the script state) would end it with another status.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/load" "$work/main"
# A schema loaded and JSON encoded before the failure, so both hold memory.
cat > "$work/load/Main.lua" <<'LUA'
local cjson = require("cjson")
local pb = require("pb")
pb.loadproto('syntax = "proto3"; message Probe { int32 id = 1; }')
local text = cjson.encode({ list = { 1, 2, 3 }, name = string.rep("x", 4096) })
error("Main.lua fails while loading: " .. #text)
LUA
cat > "$work/main/Main.lua" <<'LUA'
local cjson, pb = require("cjson"), require("pb")
pb.loadproto('syntax = "proto3"; message Probe { int32 id = 1; }')
function Main()
  local text = cjson.encode({ name = string.rep("y", 4096) })
  error("Main fails: " .. #text)
end
LUA
for case in load main; do
  status=0
  "$CORVANE_BUILD_DIR/apps/corvane" lua "$work/$case" --frames 5 \
    --persistent-dir "$work/persistent" >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne 1 ]; then
    echo "sandbox with a failing Main.lua ($case): status $status, expected 1" >&2
    cat "$work/err" >&2
    exit 1
  fi
  if ! grep -q "fails" "$work/err"; then
    echo "sandbox with a failing Main.lua ($case): the script's error is not on stderr" >&2
    cat "$work/err" >&2
    exit 1
  fi
done
echo "failing Main.lua: status 1 with the error on stderr, the world torn down (both cases)"
