#!/usr/bin/env bash
# The engine's own hot properties as a script loop uses them, through `corvane lua`, each
# against a loop reading and writing a Lua table field in the same run (JIT on; best of
# seven rounds of 2,000,000 iterations). Unlike bench_binding_scale, whose host object
# only stores the value, these include what the engine's getters and setters do
# (marking placements stale, bringing them up to date, converting rotations).
#
#   bench/host_properties.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
corvane=$build/apps/corvane
[ -x "$corvane" ] || { echo "build corvane in $build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/Main.lua" <<'LUA'
function Main()
  local Create = Engine.SceneObject.Create
  local t = Create("moved").transform
  local rect = Create("rect"):AddComponent("LayoutRect")
  local New2, New3 = Vector2.New, Vector3.New
  local n = 2000000
  local function time(f)
    local best = math.huge
    for _ = 1, 7 do
      local c0 = os.clock()
      f()
      best = math.min(best, os.clock() - c0)
    end
    return best / n * 1e9
  end
  local field = { x = 0 }
  local base = time(function() for i = 1, n do field.x = field.x + 1 end end)
  print(string.format("%-40s %7.1f ns", "table field read+write (baseline)", base))
  local rows = {
    { "Transform.childCount read", function()
      local s = 0 for i = 1, n do s = s + t.childCount end end },
    { "Transform.localPosition write", function()
      for i = 1, n do t.localPosition = New3(i, 0, 0) end end },
    { "Transform.localPosition read+write", function()
      for i = 1, n do local p = t.localPosition t.localPosition = New3(p.x + 1, p.y, p.z) end end },
    { "Transform.position read+write", function()
      for i = 1, n do local p = t.position t.position = New3(p.x + 1, p.y, p.z) end end },
    { "Transform.position += delta", function()
      local d = New3(1, 0, 0) for i = 1, n do t.position = t.position + d end end },
    { "Transform.eulerAngles read+write", function()
      for i = 1, n do
        local e = t.eulerAngles
        t.eulerAngles = New3(e.x, (e.y + 1) % 360, e.z)
      end
    end },
    { "LayoutRect.anchoredPosition read+write", function()
      for i = 1, n do local p = rect.anchoredPosition rect.anchoredPosition = New2(p.x + 1, p.y) end end },
  }
  for _, row in ipairs(rows) do
    local ns = time(row[2])
    print(string.format("%-40s %7.1f ns %7.1fx", row[1], ns, ns / base))
  end
  os.exit(0)
end
LUA
"$corvane" lua "$work" 2>&1 | grep -E " ns"
