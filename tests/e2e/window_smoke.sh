#!/usr/bin/env bash
# A window run on a real X server (Xvfb, SDL's x11 driver): the window opens at the asked
# size, a click on its button and a key press reach the scripts through the X server and
# SDL's events, typed text arrives as text, text the game copies is on the desktop's
# clipboard for another program to paste and text another program copies is what the game
# reads from its clipboard, and closing the window as a window manager does ends the run
# with status 0.
set -euo pipefail
driver="$CORVANE_BUILD_DIR/tests/window-driver"
for tool in xvfb-run Xvfb xauth; do
  if ! command -v "$tool" >/dev/null; then
    echo "window smoke test skipped: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
if [ ! -x "$driver" ]; then
  echo "window smoke test skipped: tests/window-driver was not built (libxtst-dev missing)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game"
# A 320 x 240 window; the button covers x 100..220, y 80..160 from the bottom-left, so
# (160, 120) from the window's top-left hits it.
cat > "$work/game/Main.lua" <<'LUA'
local E, V = Engine, Vector2.New
E.SceneObject.Create("EventSystem"):AddComponent("EventSystem")
local root = E.SceneObject.Create("Canvas")
root:AddComponent("Canvas")
root:AddComponent("CanvasHitTester")
local o = E.SceneObject.Create("button", root)
local r = o:AddComponent("LayoutRect")
r.anchorMin, r.anchorMax, r.pivot = V(0, 0), V(0, 0), V(0, 0)
r.anchoredPosition, r.sizeDelta = V(100, 80), V(120, 80)
o:AddComponent("Image")
o:AddComponent("Button").onClick:AddListener(function()
  ClipBoard.CopyToClipboard("复制 from the game")
  print("clicked")
end)
function Main()
  StartCoroutine(function()
    WaitForFrames(2)
    local size = E.Screen.width .. "x" .. E.Screen.height
    print("ready " .. size)
    while true do
      if E.Input.GetKeyDown("space") then print("key space") end
      if E.Input.GetKeyDown("v") then print("pasted " .. ClipBoard.ReadFromClipborad()) end
      if E.Input.inputString ~= "" then print("text " .. E.Input.inputString) end
      WaitForFrames(1)
    end
  end)
end
LUA

cat > "$work/session.sh" <<'SESSION'
set -euo pipefail
work=$1 driver=$2 corvane=$3
: >"$work/out"
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true \
  "$corvane" lua "$work/game" --window --window-size 320x240 \
  --persistent-dir "$work/persistent" >"$work/out" 2>"$work/err" &
pid=$!
# Waits (at most 20 s) until the player printed a line starting with $1.
await() {
  for _ in $(seq 400); do
    grep -q "^$1" "$work/out" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "window smoke test: the player never printed '$1'" >&2
  cat "$work/out" "$work/err" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
}
await "ready"
"$driver" click Corvane 160 120
await "clicked"
"$driver" clipboard Corvane >"$work/pasted"
"$driver" key Corvane space
await "key space"
await "text  "
"$driver" copy Corvane "粘贴 from the desktop" >"$work/copied" &
copier=$!
for _ in $(seq 200); do grep -q copied "$work/copied" && break; sleep 0.05; done
"$driver" key Corvane v
await "pasted 粘贴 from the desktop"
wait "$copier"
"$driver" close Corvane
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then
  echo "window smoke test: closing the window ended the run with status $status" >&2
  cat "$work/err" >&2
  exit 1
fi
SESSION

xvfb-run -a -s "-screen 0 800x600x24" \
  bash "$work/session.sh" "$work" "$driver" "$CORVANE_BUILD_DIR/apps/corvane"
if [ "$(cat "$work/pasted")" != "复制 from the game" ]; then
  echo "window smoke test: the desktop clipboard holds '$(cat "$work/pasted")'" >&2
  exit 1
fi
if ! grep -qx "ready 320x240" "$work/out"; then
  echo "window smoke test: the screen is not the window's 320x240" >&2
  cat "$work/out" >&2
  exit 1
fi
echo "window run: opened at 320x240, click, key and text arrived, the clipboard went both ways with the desktop, closed with status 0"
