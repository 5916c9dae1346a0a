-- What scripts see of the scene helpers: Corvane.VectorFunction's forms and errors, and
-- the DrawLines component's members.
local VF = Corvane.VectorFunction
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains

local function near(a, b) return math.abs(a - b) < 1e-5 end

function Main()
  check(near(VF.Distance(Vector3.New(0, 0, 0), Vector3.New(1, 2, 2)), 3), "Distance")

  -- MoveTowards keeps the form it was given: a Vector3 (z included) or a Vector2.
  local m3 = VF.MoveTowards(Vector3.New(0, 0, 0), Vector3.New(0, 0, 10), 4)
  check(getmetatable(m3) == getmetatable(Vector3.New(0, 0, 0)) and near(m3.z, 4),
        "MoveTowards of 3D vectors moves along z")
  local m2 = VF.MoveTowards(Vector2.New(0, 0), Vector2.New(6, 8), 5)
  check(getmetatable(m2) == getmetatable(Vector2.New(0, 0)) and near(m2.x, 3) and near(m2.y, 4),
        "MoveTowards of 2D vectors gives a Vector2")
  check(contains(errorOf(VF.MoveTowards, Vector3.New(0, 0, 0), 5),
                 "invalid arguments to method: Corvane.VectorFunction.MoveTowards"),
        "MoveTowards without a target")

  local r = VF.GetRandomVector2(2)
  check(near(math.sqrt(r.x * r.x + r.y * r.y), 2), "GetRandomVector2 has the length")
  check(VF.GetRectDis(Vector2.New(2, 1), Vector2.New(0, 0), Vector2.New(5, 0)) == 3, "GetRectDis")

  -- ConvexHull reorders the script's table in place and returns the hull as a new one.
  local points = { Vector3.New(1, 0, 1), Vector3.New(0, 0, 1), { x = 0.5, y = 0, z = 0.5 },
                   Vector3.New(1, 0, 0), Vector3.New(0, 0, 0) }
  local hull = VF.ConvexHull(points)
  check(#points == 5 and points[1].x == 0 and points[1].z == 0, "the input is sorted from the start")
  check(#hull == 4 and hull[2].x == 1 and hull[2].z == 0 and hull[4].x == 0 and hull[4].z == 1,
        "the hull is the square, counter-clockwise")
  check(hull ~= points, "the hull is a new table")
  check(contains(errorOf(VF.ConvexHull, { Vector3.New(1, 0, 1) }),
                 "ConvexHull needs at least two points, got 1"), "one point is an error")
  check(contains(errorOf(VF.ConvexHull, { Vector3.New(1, 0, 1), "x" }), "invalid arguments to method"),
        "a table holding other values is refused")
  check(VF.New() ~= nil, "scripts may construct it")

  -- DrawLines: a component scripts get from its object, not construct.
  check(DrawLines ~= nil and DrawLines.New == nil, "DrawLines is a global class without New")
  local route = Engine.SceneObject.Create("route")
  local lines = route:AddComponent("DrawLines")
  check(lines.width == 5 and lines.sub_len == 5 and lines.rect_size.x == 0 and lines.tex == nil,
        "DrawLines defaults")
  lines.rect_size = Vector2.New(20, 10)
  lines.width = 3
  check(lines.rect_size.y == 10 and lines.width == 3, "DrawLines properties are writable")
  check(contains(errorOf(lines.DrawLine, lines, Vector3.New(0, 0, 0), Vector2.New(1, 0)),
                 "DrawLines.DrawLine: there is no line template (tex)"), "a line needs a template")
  check(contains(errorOf(lines.DrawLine, lines, 1), "invalid arguments to method: DrawLines.DrawLine"),
        "DrawLine takes two points")
  lines:RemoveLine(3)
  lines:RemoveAll()
  lines:SetLinePercent(0, 0.5)
  check(lines:GetLineRect(0) == nil, "no line 0 yet")

  -- Placement read in compiled loops follows every change: the world position is read
  -- where the transform caches it only while that cache is current, and a layout
  -- rectangle (a kind of transform) answers the same way.
  local Create = Engine.SceneObject.Create
  local parentObject = Create("parent")
  local parent = parentObject.transform
  local child = Create("child", parentObject).transform
  local rect = Create("rect"):AddComponent("LayoutRect")
  local wrong
  for i = 1, 300 do
    parent.localPosition = Vector3.New(i, 0, 0)
    local before = child.position.x  -- stale after the parent moved: recomputed
    child.localPosition = Vector3.New(0, i % 7, 0)
    local p, again = child.position, child.position  -- the second read finds it current
    rect.localScale = Vector3.New(i, 1, 1)
    -- The rectangle's own values, set through its setters and other methods.
    rect.anchoredPosition = Vector2.New(i, -i)
    rect.pivot = Vector2.New(0, i % 2)
    rect:SetSizeAlong(0, i)
    local a, size = rect.anchoredPosition, rect.sizeDelta
    if before ~= i or p.x ~= i or p.y ~= i % 7 or again.y ~= p.y or
       child.localPosition.y ~= i % 7 or rect.localScale.x ~= i or a.x ~= i or a.y ~= -i or
       rect.pivot.y ~= i % 2 or size.x ~= i or size.y ~= 100 or rect.anchorMax.x ~= 0.5 then
      wrong = wrong or i
    end
  end
  check(wrong == nil, "placement read in a compiled loop is current (first wrong at " ..
        tostring(wrong) .. ")")

  T.finish("scene")
end
