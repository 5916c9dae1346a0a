-- A chat line in rich text: the courier's words with an underlined link in them, laid
-- out by CustomRichText on the strip "ChatLine" (bundle "prefabs/ui"). A click on any
-- piece of the link calls the line's link function.
local UiAssets = require "Game.UiAssets"
local ChatLine = {}
ChatLine.__index = ChatLine

local WHITE = Color.New(1, 1, 1, 1)
local NAME = Color.New(0.98, 0.82, 0.30, 1)
local LINK = Color.New(0.55, 0.80, 1, 1)
local SIZE = 18

local templateAsked = false

-- The line under `parent` from its strip template: `who` in the name colour, then each
-- part of `parts`, a string or { link = text } for the link; onLink() on a link click.
function ChatLine.New(parent, stripTemplate, who, parts, onLink)
  local strip = UiAssets.Copy(parent, stripTemplate)
  local holder = strip.transform:Find("Text")
  local self = setmetatable({ strip = strip, links = {} }, ChatLine)
  self.rich = CustomRichText.Create(holder.rect.width)
  local box = self.rich.Rect
  box.transform:SetParent(holder, false)
  box.anchorMin, box.anchorMax, box.pivot = Vector2.New(0, 0.5), Vector2.New(0, 0.5), Vector2.New(0, 0.5)
  box.anchoredPosition = Vector2.New(0, 0)
  self.rich:AddText(who .. ": ", NAME, SIZE)
  for _, part in ipairs(parts) do
    if type(part) == "table" then
      local text = part.link
      self.rich:AddText(text, LINK, SIZE, true, function()
        print(string.format("[chat] link clicked: %s", text))
        if onLink then onLink(text) end
      end)
      self.links[#self.links + 1] = text
    else
      self.rich:AddText(part, WHITE, SIZE)
    end
  end
  self.rich:DrawOrRefresh(false)
  print(string.format("[chat] %s's line laid out in %d pieces, %d wide", who,
                      box.transform.childCount, math.floor(self.rich.max_width + 0.5)))
  return self
end

-- Loads the strip and, once, the rich text's text template, then calls done(line).
function ChatLine.Open(parent, who, parts, onLink, done)
  -- The text template comes through the game's asset manager; without one the pieces
  -- are labels in the default font.
  if not templateAsked and Corvane.LuaHelper.GetResManager() ~= nil then
    templateAsked = true
    CustomRichText.Init()
  end
  UiAssets.Load({ "ChatLine" }, function(strip)
    local line = ChatLine.New(parent, strip, who, parts, onLink)
    if done then done(line) end
  end)
end

-- The first piece of the link `text` (its pieces are buttons), for a pointer to aim at.
function ChatLine:LinkPiece(text)
  local box = self.rich.Rect.transform
  for i = 0, box.childCount - 1 do
    local piece = box:GetChild(i).sceneObject
    local label = piece:GetComponent("TextLabel")
    if piece:GetComponent("Button") ~= nil and label ~= nil and text:find(label.text, 1, true) then
      return piece
    end
  end
end

return ChatLine
