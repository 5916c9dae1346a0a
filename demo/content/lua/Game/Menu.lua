-- The road menu as a tree view: "The road" opens onto its stops, "The courier" onto what
-- she carries; rows open as an accordion, and a click on a stop picks it. The menu is
-- the template "Menu" (a scroll view with the tree view control) with rows of the
-- template "MenuRow", both of the bundle "prefabs/ui".
local UiAssets = require "Game.UiAssets"
local Menu = {}
Menu.__index = Menu

-- The records of the tree: the road's stops below "The road" (ids 100 + day), and the
-- courier's bag below "The courier".
function Menu.Records(road)
  local records = {
    { name = "The road", parent_id = -1, self_id = 1 },
    { name = "The courier", parent_id = -1, self_id = 2 },
  }
  for day, stop in ipairs(road) do
    records[#records + 1] = { name = string.format("%d. %s", day, stop.name), parent_id = 1,
                              self_id = 100 + day, extra = stop.name }
  end
  records[#records + 1] = { name = "Letters", parent_id = 2, self_id = 201, extra = "letters" }
  records[#records + 1] = { name = "Coin purse", parent_id = 2, self_id = 202, extra = "purse",
                            red_point = 1 }
  return records
end

-- The menu under `parent`; onPick(extra, name) when a leaf is clicked.
function Menu.New(parent, menuTemplate, rowTemplate, road, onPick)
  local object = UiAssets.Copy(parent, menuTemplate)
  local self = setmetatable({ object = object }, Menu)
  self.tree = self.object:GetComponent("TreeViewControl")
  self.tree.Template = rowTemplate
  self.tree.TreeItems = object.transform:Find("Viewport/Rows")
  self.tree:InitData(Menu.Records(road))
  self.tree:GenerateTreeView()
  self.tree:CollapseAll()  -- rows come shown; the menu opens on its roots alone
  self.tree:RefreshTreeView()
  for _, row in ipairs(self.tree:GetAllRoots()) do
    self:Hook(row)
  end
  print(string.format("[menu] the road menu has %d rows", #self.tree.Data))
  self.onPick = onPick
  return self
end

-- Each row reports its record: a branch when it opens, a leaf on every click.
function Menu:Hook(row)
  local item = row:GetComponent("TreeViewItem")
  item:AddClickCB(function(record)
    if item:GetChildrenNumber() > 0 then
      print(string.format("[menu] '%s' opened", record.Name))
    else
      print(string.format("[menu] picked '%s'", record.Name))
      if self.onPick then self.onPick(record.Extra, record.Name) end
    end
  end)
  for i = 0, item:GetChildrenNumber() - 1 do
    self:Hook(item:GetChildrenByIndex(i).sceneObject)
  end
end

-- The row of record `id`, its label button ("TreeViewButton") and its arrow.
function Menu:Row(id)
  local row = self.tree:GetItemByID(id)
  return row, row.transform:Find("TreeViewButton").sceneObject, row.transform:Find("ContextButton").sceneObject
end

function Menu:SetShown(shown)
  self.object:SetActive(shown)
end

-- Loads the two templates and calls done(menu).
function Menu.Open(parent, road, onPick, done)
  UiAssets.Load({ "Menu", "MenuRow" }, function(menu, row)
    done(Menu.New(parent, menu, row, road, onPick))
  end)
end

return Menu
