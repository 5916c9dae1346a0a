-- What scripts see of CustomRichText: Create, every AddText form, both AddRect forms,
-- DrawOrRefresh and the properties (Width read-only).
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains

local rich = CustomRichText.Create(100)
check(rich.Width == 100 and rich.mVertical and rich.MaxElement == 0, "Create measures W")
check(rich.Rect.sceneObject.name == "CustomRichText", "the box is the component's rectangle")
check(rich.warn == "警告！！锚点必须是一个点，不能展开", "the anchor warning text")
check(errorOf(function() rich.Width = 5 end) ~= nil, "Width is read-only")

local clicks = 0
rich:AddText("AA", Color.New(1, 0, 0, 1), 14, true, function() clicks = clicks + 1 end)
rich:AddText("AA", Color.New(0, 1, 0, 1), 14, false)
rich:AddText("AA", Color.New(0, 0, 1, 1), 14)
rich:AddText("AA", 14)
local icon = Engine.SceneObject.Create("icon")
icon:AddComponent("LayoutRect").sizeDelta = Vector2.New(30, 10)
rich:AddRect(icon)
local other = Engine.SceneObject.Create("other"):AddComponent("LayoutRect")
other.sizeDelta = Vector2.New(10, 30)
rich:AddRect(other)
rich:AddRect(Engine.SceneObject.Create("bare"))  -- no rectangle: logged, nothing added
check(contains(errorOf(function() rich:AddText(5) end), "invalid arguments to method: CustomRichText.AddText"),
      "an unknown AddText form is refused")

rich:DrawOrRefresh(false)
-- 4 texts of 20 and the 30-wide icon fill 110: the icon and the 10-wide rectangle wrap.
check(rich.transform.childCount == 6, "four pieces and two rectangles in the box")
check(rich:GetMaxWidth() == 80 and rich.max_width == 80, "max_width is the widest line's right edge")
check(rich.Rect.rect.height == 52, "the box grows to its two lines (22 and 30)")
rich.max_width = 500
check(rich:GetMaxWidth() == 500, "max_width is writable")

T.finish("richtext")
function Main() end
