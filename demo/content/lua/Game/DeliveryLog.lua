-- The list of past deliveries as a recycled list: the rows are data, and only the cells
-- in view exist, copies of the template "LogRow" (bundle "prefabs/ui") refilled as the
-- list scrolls. The list sits on a scroll view the panel already has; the log adds the
-- recycling list and its script data source to that object.
local UiAssets = require "Game.UiAssets"
local DeliveryLog = {}
DeliveryLog.__index = DeliveryLog

local ROW_HEIGHT, ROW_GAP = 50, 6

-- The log on the scroll view of `scrollObject`. Rows may be added at once: the list
-- shows them once the row template has arrived and the list has started.
function DeliveryLog.Open(scrollObject)
  local self = setmetatable({ rows = {}, started = false }, DeliveryLog)
  self.scroll = scrollObject:GetComponent("ScrollView")
  if self.scroll == nil or self.scroll.content == nil then
    error("the delivery log needs a scroll view with a content rectangle")
  end
  self.list = scrollObject:GetComponent("RecyclingList") or scrollObject:AddComponent("RecyclingList")
  self.list.spacing = ROW_GAP
  self.helper = scrollObject:AddComponent("ScrollViewHelper")
  UiAssets.Load({ "LogRow" }, function(row)
    -- Cells are copies of one inactive model kept beside the content.
    self.model = UiAssets.Copy(scrollObject, row)
    self.model.name = "LogRowModel"
    self.model:SetActive(false)
    -- The helper became the list's source when it started, on the frame after it came.
    StartCoroutine(function()
      WaitForFrames(1)
      self.started = true
      self:Reload()
    end)
  end)
  return self
end

function DeliveryLog:Fill(i, cell)
  cell.transform:Find("Text").sceneObject:GetComponent("TextLabel").text = self.rows[i]
  cell.name = "row" .. i
end

-- Appends a row and brings the newest into view.
function DeliveryLog:Add(text)
  self.rows[#self.rows + 1] = text
  self:Reload()
end

function DeliveryLog:Reload()
  if not self.started then
    return
  end
  self.helper:InitData(function(i, cell) self:Fill(i, cell) end,
                       function() return self.model end,
                       function() return ROW_HEIGHT end, #self.rows)
  self.list:ReloadData(1)  -- scrolled to the end: the newest row in view
  local shown = self.list:VisibleDataIndexes()
  if #shown > 0 then
    print(string.format("[log] the delivery log shows rows %d..%d of %d (%d cells)", shown[1] + 1,
                        shown[#shown] + 1, #self.rows, #shown))
  end
end

-- The cells that exist now, by 1-based row.
function DeliveryLog:Cells()
  local out = {}
  for _, i in ipairs(self.list:VisibleDataIndexes()) do
    out[i + 1] = self.list:CellAt(i)
  end
  return out
end

return DeliveryLog
