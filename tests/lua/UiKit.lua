-- What the script-driven UI tests share: a screen canvas with hit tests and an event
-- system, images placed from a parent's corner, and clicks and drags through the input
-- helper, one frame per step. A test folder loads it with dofile("../UiKit.lua").
local M = {}
local E = Engine
local V = Vector2.New

-- The event system and one screen canvas with hit tests: the canvas's object and its
-- Canvas component.
function M.Canvas()
  E.SceneObject.Create("EventSystem"):AddComponent("EventSystem")
  local root = E.SceneObject.Create("Canvas")
  local canvas = root:AddComponent("Canvas")
  root:AddComponent("CanvasHitTester")
  return root, canvas
end

-- A w x h image at (x, y) from the parent's bottom-left corner: the object and its
-- rectangle.
function M.ui(name, parent, x, y, w, h)
  local o = E.SceneObject.Create(name, parent)
  local r = o:AddComponent("LayoutRect")
  r.anchorMin, r.anchorMax, r.pivot = V(0, 0), V(0, 0), V(0, 0)
  r.anchoredPosition, r.sizeDelta = V(x, y), V(w, h)
  o:AddComponent("Image")
  return o, r
end

function M.click(x, y)
  E.Input.Press(V(x, y)); WaitForFrames(1)
  E.Input.Release(V(x, y)); WaitForFrames(1)
end

-- Press at `from`, move to `to` in `steps` equal steps, release there.
function M.drag(from, to, steps)
  E.Input.Press(from); WaitForFrames(1)
  for i = 1, steps do
    E.Input.Move(V(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps))
    WaitForFrames(1)
  end
  E.Input.Release(to); WaitForFrames(1)
end

return M
