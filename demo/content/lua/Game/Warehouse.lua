-- The second scene: the warehouse, switched to directly from the main panel's button and
-- left again for the lobby with an asynchronous switch. Every scene switch destroys the
-- scene's objects, panels included; the host tells the scripts through Game.AfterSceneLoad
-- (before the load for a direct switch, after it for an asynchronous one with a finish
-- function) and the managers carry on.
local Player = require "Game.Player"
local LuaHelper = Corvane.LuaHelper

local Warehouse = {}

Game = Game or {}
Game.sceneLoads = 0

function Game.AfterSceneLoad()
  Game.sceneLoads = Game.sceneLoads + 1
  print(string.format("[scene] Game.AfterSceneLoad (%d)", Game.sceneLoads))
end

-- Runs inside a coroutine: to the warehouse, a look around, and back to the lobby.
-- Returns once the lobby's scene has loaded.
function Warehouse.Visit()
  local res = LuaHelper.GetResManager()
  local finished
  res:LoadSceneSync("Warehouse", nil, function(value) finished = value end)
  while finished == nil do
    WaitForFrames(1)
  end
  print(string.format("[scene] in the warehouse (cur_scene %s, finished with %d)", res.cur_scene,
                      finished))

  local view = Engine.SceneObject.Find("UIRoot/Warehouse")
  local back = view.transform:Find("Back").sceneObject
  local left = false
  view:AddComponent("LuaBehaviour"):AddClick(back:GetComponent("Button"), function() left = true end)
  Player.HoldFor("warehouse")
  Player.Await(function() return left end, back, "'Back to the lobby'")

  local reports, progress = 0, nil
  res:LoadSceneAsync("Lobby", function() reports = reports + 1 end, function(p) progress = p end)
  while progress == nil do
    WaitForFrames(1)
  end
  print(string.format("[scene] back in the lobby (cur_scene %s, %d progress reports, finished at %d%%)",
                      res.cur_scene, reports, math.floor(progress * 100 + 0.5)))
end

return Warehouse
