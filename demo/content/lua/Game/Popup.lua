-- The popup that closes a day's round: a second panel, created above the main panel and
-- brought to the top over a blurred copy of the screen, closed with its OK button.
local Player = require "Game.Player"
local BlurPopup = require "Game.BlurPopup"
local LuaHelper = Corvane.LuaHelper

local Popup = {}

-- Shows `message`; calls closed() once the popup is gone. Runs inside a coroutine.
function Popup.Show(message)
  local panels = LuaHelper.GetPanelManager()
  local popup
  panels:CreatePanel(Define.PanelPopup, function(panel) popup = panel end, true)
  while popup == nil do WaitForFrames(1) end

  panels:SetTop(popup.transform)
  BlurPopup.Behind(popup)
  popup.transform:Find("Box/Message").sceneObject:GetComponent("TextLabel").text = message
  local depth = popup:GetComponent("UIDepth")
  print(string.format("[ui] popup opened on top (order %d): %s", depth.order, message))

  local closed = false
  local ok = popup.transform:Find("Box/OK").sceneObject
  popup:GetComponent("LuaBehaviour"):AddClick(ok:GetComponent("Button"), function()
    panels:ClosePanel(popup.transform)
    closed = true
  end)
  Player.Await(function() return closed end, ok, "OK on the popup")
  WaitForFrames(1)  -- the panel goes at the end of the frame it was closed in
  print("[ui] popup closed")
end

return Popup
