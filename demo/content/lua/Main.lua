-- Coin Courier, the demo game. The host runs Main once the script bundles are in the
-- data directory; Main asks the host to unpack the rest of the package, shows every
-- progress report, brings the content up to the patch server's release, plays one round
-- (a courier walking the road with coins), and greets the game server when one is
-- configured.
--
-- The demo's launcher names the patch server in CORVANE_DEMO_PATCH_SERVER. When the
-- update installs new files the host restarts the scripts, and Main runs again with the
-- new content; that second check finds nothing more to update.
require "Define"
require "Game.Sound"
local Story = require "Game.Story"
local Road = require "Game.Road"
local MainView = require "Game.MainView"
local Popup = require "Game.Popup"
local Warehouse = require "Game.Warehouse"
local Player = require "Game.Player"
local Echo = require "Net.Echo"
local Portrait = require "Game.Portrait"

local AppConst, Util, LuaHelper = Corvane.AppConst, Corvane.Util, Corvane.LuaHelper

local function Percent(progress)
  return string.format("%3d%%", math.floor(progress * 100 + 0.5))
end

-- What the data directory holds once the package is unpacked.
local function ShowInstalled()
  for _, name in ipairs({ "files.txt", "forla_version", "StreamingAssets", "prefabs/ui.kelbund",
                          "lua/Proto/demo.proto" }) do
    print(string.format("  %-22s %s", name, Util.IsFileInDataPath(name) and "installed" or "missing"))
  end
end

-- Runs start(k) and waits (inside a coroutine) until it calls k; returns k's arguments.
local function Wait(start)
  local result
  start(function(...) result = { ... } end)
  while result == nil do
    WaitForFrames(1)
  end
  return unpack(result)
end

local function Play()
  StartCoroutine(function()
    local view = Wait(function(k) MainView.Open(Road, k) end)
    if Wait(Portrait.Run) then
      view:ShowPortrait(Portrait.shown)
    end

    local started = false
    view:OnDeliver(function() started = true end)
    view:Say("Press the green button to set out on the road.")
    Player.Await(function() return started end, view.deliver.sceneObject, "'Deliver today's news'")
    local courier = Wait(function(k) Story.Play(view, k) end)
    local summary = string.format("%s delivered %d coins in %d stops", courier.name, courier.purse,
                                  #courier.visited)
    print("== " .. summary)
    view:Say(summary .. ".")
    Popup.Show(summary .. ". Well done!")

    -- The chat line's link opens the road menu (a tree view); the driver then opens the
    -- road and picks one of its stops at once, so the round keeps its length.
    Player.Await(function() return view.menu ~= nil end, view.chat:LinkPiece("the valley road"),
                 "the link in the chat line")
    local _, roadLabel = view.menu:Row(1)
    local bridge, bridgeLabel = view.menu:Row(103)
    Player.Click(roadLabel, "'The road' in the menu")
    if bridge.activeSelf then
      Player.Click(bridgeLabel, "the Toll Bridge in the menu")
    end

    for _, on in ipairs({ false, true }) do
      Player.Await(function() return view.sound.isOn == on end, view.sound.sceneObject,
                   "the music toggle")
    end
    Player.HoldFor("main")

    local visiting = false
    view:OnWarehouse(function() visiting = true end)
    Player.Await(function() return visiting end, view.warehouse.sceneObject, "'Visit the warehouse'")
    Warehouse.Visit()
    view = Wait(function(k) MainView.Open(Road, k) end)
    view:ShowRound(courier)
    if Portrait.shown then
      view:ShowPortrait(Portrait.shown)
    end
    view:Say(summary .. ".")

    local answered = Wait(Echo.Run)
    print(answered and "== the end: the game server heard the news"
                   or "== the end: played offline")
    os.exit(0)
  end)
end

-- Brings the content up to the patch server's release, then calls play, unless the
-- update restarts the scripts (the restarted Main takes over).
local function Update(play)
  local server = os.getenv("CORVANE_DEMO_PATCH_SERVER")
  if not AppConst.UpdateMode then
    print("update check: switched off (--update-mode NOT_UPDATE)")
    return play()
  end
  if server == nil or server == "" then
    print("update check: no patch server named (CORVANE_DEMO_PATCH_SERVER); playing the installed content")
    return play()
  end
  AppConst.PatchServer = server
  LuaHelper.GetGameManager():CheckUpdate(function(done, message, progress)
    print(string.format("[update %s] %s", Percent(progress), message))
    if message == "download_error" then
      print("== the patch server could not be reached; playing the installed content")
      play()
    elseif done then
      play()
    end
  end)
end

function Main()
  print("== Coin Courier")
  print("platform " .. AppConst.PlatformName .. ", channel '" .. AppConst.Channel .. "'")
  print("data directory " .. Util.DataPath)

  local reports = 0
  LuaHelper.GetGameManager():CheckExtractResource(function(done, message, progress)
    reports = reports + 1
    print(string.format("[unpack %s] %s", Percent(progress), message))
    if not done then
      return
    end
    if progress < 1 then
      print("== the package could not be unpacked; quit and start again")
      os.exit(1)
    end
    print(string.format("== unpacked after %d progress reports", reports))
    ShowInstalled()
    Update(Play)
  end)
end
