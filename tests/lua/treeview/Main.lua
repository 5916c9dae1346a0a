-- What scripts see of the tree view: records (constructed and parsed from tables),
-- InitData, the settings with their defaults and the item-click delegate.
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains

local d = TreeViewData.New("A", -1, 1, true, "x")
check(d.Name == "A" and d.ParentID == -1 and d.SelfID == 1 and d.RedPoint and d.Extra == "x",
      "the full constructor")
local empty = TreeViewData.New()
check(empty.Name == "" and empty.Extra == "" and not empty.RedPoint, "the default constructor")

local o = Engine.SceneObject.Create("tree")
o:AddComponent("LayoutRect")
local tree = o:AddComponent("TreeViewControl")
check(tree.VerticalItemSpace == 2 and tree.HorizontalItemSpace == 25 and tree.ItemWidth == 230
      and tree.ItemHeight == 35, "the defaults")

local r = tree:ParseLuaTable({ name = "B", parent_id = 1, self_id = 2, red_point = 0 })
check(r.Name == "B" and r.ParentID == 1 and r.SelfID == 2 and r.RedPoint and r.Extra == "",
      "a present red_point (even 0) is true; a missing extra is empty")
local viaMeta = setmetatable({ name = "C", parent_id = -1, self_id = 3 },
                             { __index = { extra = "meta", red_point = "1" } })
local m = tree:ParseLuaTable(viaMeta)
check(m.Extra == "meta" and m.RedPoint, "extra and red_point are read through the metatable")
check(contains(errorOf(function() tree:ParseLuaTable({ name = "x", self_id = 1 }) end),
               '"parent_id" is not a number'), "a missing id is an error naming the field")

tree:InitData({ { name = "A", parent_id = -1, self_id = 1 }, { name = "A1", parent_id = 1, self_id = 2 } })
check(#tree.Data == 2 and tree.Data[2].Name == "A1", "InitData replaces Data in order")
check(contains(errorOf(function() tree:InitData({ { name = "A", parent_id = -1, self_id = 1 }, 5 }) end),
               "element 2 is not a table"), "a non-table element is refused")
check(#tree.Data == 2, "a refused InitData keeps the old records")
tree.Data = { d }
check(#tree.Data == 1 and tree.Data[1] == d, "Data is writable with records")

local clicked = {}
tree.ClickItemEvent = function(row) clicked[#clicked + 1] = row end
check(tree.ClickItemEvent ~= nil, "the delegate reads back")
tree:ClickItem(o)
check(#clicked == 1 and clicked[1] == o, "ClickItem calls the script delegate with the row")

tree:GenerateTreeView()  -- no row template: logged, no rows
check(tree:GetFirstRoot() == nil and #tree:GetAllRoots() == 0, "no rows without a template")

T.finish("treeview")
function Main() end
