#!/usr/bin/env bash
# The demo on emulated Android with the built-in stand-in phone: the courier's picture is
# taken with the camera, uploaded to the loopback avatar server, downloaded back through
# the server's address record and shown; the server keeps the very bytes the camera gave.
. "$(dirname "${BASH_SOURCE[0]}")/demo_support/common.sh"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_server avatar url "$build/tools/avatar-server" --port "$port" --root "$work/avatars"

out=$(CORVANE_DEMO_AVATAR_SERVER="http://127.0.0.1:$port" "$build/apps/corvane" run \
  --platform android --activity-config "$source/demo/phone/activity.json" \
  --content-dir "$work/package" --persistent-dir "$work/install" --realtime --frames 100000)
expect "$out" "== camera: a 64x64 picture"
expect "$out" "== uploaded to the avatar server as 'courier'"
expect "$out" "== downloaded back through the address record: 64x64, shown as the player picture"
expect "$out" "[ui] the courier's picture is on the main panel"
expect "$out" "== the end"
cmp "$source/demo/phone/camera.jpg" "$work/avatars/courier.jpg"
cmp "$source/demo/phone/camera.jpg" "$work/install/corvane/courier_remote.jpg"
echo "demo: the courier's picture went from the camera to the avatar server and back"
