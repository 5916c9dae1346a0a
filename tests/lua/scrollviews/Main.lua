-- The paged and recycled scroll views as scripts drive them: a recycling list fed by
-- ScrollViewHelper's script functions (1-based indexes), scrolled by a real drag;
-- PageView's pages and tab buttons; the wheel of GameChooseRotation.
local T = dofile("../Checks.lua")
local check, errorOf = T.check, T.errorOf
local E = Engine
local V = Vector2.New

local UI = dofile("../UiKit.lua")
local root = UI.Canvas()

local ui, click, drag = UI.ui, UI.click, UI.drag

-- A 300 x 200 vertical list at (100, 100): cells 40.6 high (cut to 40), 2 apart.
local view = ui("list", root, 100, 100, 300, 200)
view:AddComponent("RectMask")
local content = E.SceneObject.Create("content", view)
local contentRect = content:AddComponent("LayoutRect")
contentRect.anchorMin, contentRect.anchorMax, contentRect.pivot = V(0, 1), V(1, 1), V(0.5, 1)
contentRect.anchoredPosition, contentRect.sizeDelta = V(0, 0), V(0, 0)
local scroll = view:AddComponent("ScrollView")
scroll.content, scroll.horizontal, scroll.inertia = contentRect, false, false
scroll.movementType = E.ScrollView.Clamped
local list = view:AddComponent("RecyclingList")
list.spacing = 2
local helper = view:AddComponent("ScrollViewHelper")

local template = ui("cell", root, 0, 0, 300, 40)
template:AddComponent("ScrollItemView")
template:SetActive(false)

local heights, templates, updates = {}, {}, {}
local function height(i) heights[#heights + 1] = i; return 40.6 end
local function prefab(i)
  templates[#templates + 1] = i
  if i == 3 and failTemplate then error("no template for 3") end
  return template
end
local function update(i, cell) updates[#updates + 1] = i; cell.name = "row" .. i end
helper:InitData(update, prefab, height, 100)

local function shown()
  local out = {}
  for _, i in ipairs(list:VisibleDataIndexes()) do out[#out + 1] = i + 1 end
  return table.concat(out, ",")
end

-- Tabs: two buttons with a page each.
local b0 = ui("tab0", root, 600, 0, 100, 50):AddComponent("Button")
local b1 = ui("tab1", root, 750, 0, 100, 50):AddComponent("Button")
local p0 = E.SceneObject.Create("page0", root)
local p1 = E.SceneObject.Create("page1", root)
local tabs = E.SceneObject.Create("tabs", root):AddComponent("PageView")
tabs.m_Pages = { { btn = b0, page = p0 }, { btn = b1, page = p1 } }
tabs.m_index = 1

function Main()
  StartCoroutine(function()
    WaitForFrames(1)  -- started: the helper is the list's source, the tabs show page 1

    helper:ReloadData()
    check(#heights == 100 and heights[1] == 1 and heights[100] == 100,
          "the height function is asked for cells 1 to 100")
    check(list:CellStart(1) == 42 and helper:GetCellViewSize(list, 0) == 40,
          "cell sizes are whole numbers")
    check(helper:GetNumberOfCells(list) == 100, "the cell count is the total handed in")
    check(shown() == "1,2,3,4,5", "the cells in view: " .. shown())
    check(table.concat(updates, ",") == "1,2,3,4,5", "filled with 1-based indexes")
    check(list:CellAt(0).name == "row1" and templates[1] == 1, "the template function gets 1")

    -- Dragging the content up by 100 brings cells 6 to 8 in.
    drag(V(250, 150), V(250, 250), 5)
    check(shown() == "3,4,5,6,7,8", "after the drag: " .. shown())
    check(list:CellAt(7).name == "row8", "a cell that came in is filled for its index")

    helper:JumpToDataIndex(50)
    check(list:VisibleDataIndexes()[1] == 49, "JumpToDataIndex(50) puts cell 50 first")
    helper:JumpToDataIndex(1)
    check(contentRect.anchoredPosition.y == 0 and list:CellAt(0) ~= nil,
          "JumpToDataIndex(1) jumps to the first cell")

    -- No update function: cells come unfilled. A failing template function costs only
    -- its own cell.
    local before = #updates
    failTemplate = true
    helper:InitData(nil, prefab, height, 4)
    helper:ReloadData()
    check(#updates == before and list:CellAt(0) ~= nil, "cells without an update function")
    check(list:CellAt(2) == nil and list:CellAt(3) ~= nil, "a failing template skips its cell")
    helper:ClearAll()
    WaitForFrames(1)
    check(list:CellAt(0) == nil and content.transform.childCount == 0, "ClearAll removes every cell")

    -- A list handed over after the start is fed at once.
    local other = ui("other", root, 100, 400, 300, 100)
    local otherContent = E.SceneObject.Create("content", other):AddComponent("LayoutRect")
    otherContent.anchorMin, otherContent.anchorMax, otherContent.pivot = V(0, 1), V(1, 1), V(0.5, 1)
    otherContent.anchoredPosition, otherContent.sizeDelta = V(0, 0), V(0, 0)
    other:AddComponent("ScrollView").content = otherContent
    local otherList = other:AddComponent("RecyclingList")
    helper.scroller = otherList
    helper:InitData(update, prefab, height, 2)
    failTemplate = false
    helper:ReloadData()
    check(helper.scroller == otherList and otherList.numberOfCells == 2
          and otherList:CellAt(1).name == "row2", "a new scroller is fed by the helper")

    -- PageView from scripts.
    check(tabs.Index == 1 and p1.activeSelf and not p0.activeSelf and not b1.interactable,
          "the tabs start on page 1")
    check(tabs.m_Pages[1].btn == b0 and tabs.m_Pages[2].page == p1, "m_Pages reads back")
    check(errorOf(function() tabs.Index = 0 end) ~= nil, "Index is read-only")
    click(650, 25)
    WaitForFrames(2)  -- the switch comes a frame after the release
    check(tabs.Index == 0 and p0.activeSelf and not p1.activeSelf, "a click on tab 0 shows page 0")
    tabs:SetIndex(7)
    check(tabs.Index == 1, "SetIndex clamps to the last page")

    -- The wheel.
    local wheel = E.SceneObject.Create("wheel")
    for i = 1, 6 do E.SceneObject.Create("item" .. i, wheel) end
    local chooser = E.SceneObject.Create("chooser"):AddComponent("GameChooseRotation")
    chooser.obj = wheel
    check(chooser.obj == wheel and chooser.child_count == 12, "the wheel's fields")
    check(chooser:GetSingleAngle() == 60, "six items: 60 degrees apart")
    chooser:SetIndex(2)
    check(math.abs(chooser.angle - 120) < 1e-3, "SetIndex(2) turns the wheel to 120")
    chooser:SetChildCount(2.5)
    check(wheel.transform:GetChild(2).sceneObject.activeSelf
          and not wheel.transform:GetChild(3).sceneObject.activeSelf, "SetChildCount(2.5)")

    T.finish("scrollviews")
  end)
end
