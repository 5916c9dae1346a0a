#!/usr/bin/env bash
# The demo on emulated Android with the built-in stand-in phone: the courier's picture is
# taken with the camera, uploaded to the loopback avatar server, downloaded back through
# the server's address record and shown; the server keeps the very bytes the camera gave.
set -euo pipefail
build=${CORVANE_BUILD_DIR:?}
source=${CORVANE_SOURCE_DIR:?}
work=$(mktemp -d)
avatar=
cleanup() {
  if [ -n "$avatar" ]; then kill "$avatar" 2>/dev/null || true; wait "$avatar" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/apps/corvane-pack" --source "$source/demo/content" --out "$work/package" \
  --content-version 1 >/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$build/tools/avatar-server" --port "$port" --root "$work/avatars" >"$work/avatar-out" 2>&1 &
avatar=$!
for _ in $(seq 200); do grep -q '^url ' "$work/avatar-out" 2>/dev/null && break; sleep 0.05; done
grep -q '^url ' "$work/avatar-out" || { echo "FAIL: the avatar server did not start"; cat "$work/avatar-out"; exit 1; }

out=$(CORVANE_DEMO_AVATAR_SERVER="http://127.0.0.1:$port" "$build/apps/corvane" run \
  --platform android --activity-config "$source/demo/phone/activity.json" \
  --content-dir "$work/package" --persistent-dir "$work/install" --realtime --frames 100000)
expect() {
  grep -qF -- "$1" <<<"$out" || { echo "FAIL: no line '$1' in:"; echo "$out"; exit 1; }
}
expect "== camera: a 64x64 picture"
expect "== uploaded to the avatar server as 'courier'"
expect "== downloaded back through the address record: 64x64, shown as the player picture"
expect "[ui] the courier's picture is on the main panel"
expect "== the end"
cmp "$source/demo/phone/camera.jpg" "$work/avatars/courier.jpg"
cmp "$source/demo/phone/camera.jpg" "$work/install/corvane/courier_remote.jpg"
echo "demo: the courier's picture went from the camera to the avatar server and back"
