-- The main panel: the courier's picture and purse, the route board with its stops and
-- the path drawn between them, the courier's chat line and the road menu it opens, the
-- day's buttons, the music toggle, the log of past deliveries and the day clock. The
-- panel is an object template of the bundle "prefabs/ui", opened through the panel
-- manager; the pieces it is filled with (stops, lines, the coin effect, the log's rows,
-- the chat line and the menu) come from the same bundle.
local Clock = require "Game.Clock"
local DeliveryLog = require "Game.DeliveryLog"
local ChatLine = require "Game.ChatLine"
local Menu = require "Game.Menu"
local LuaHelper = Corvane.LuaHelper
local V2, V3 = Vector2.New, Vector3.New

local MainView = {}
MainView.__index = MainView

local WALK_TIME = 0.5   -- seconds of game time from one stop to the next
local EFFECT_TIME = 0.4 -- how long a coin burst shows before it goes back to the pool

local function Find(panel, path, componentType)
  local t = panel.transform:Find(path)
  if t == nil then
    error("the main panel has no " .. path)
  end
  return componentType and t.sceneObject:GetComponent(componentType) or t.sceneObject
end

-- The UI root the panel manager finds by its tag (a screen canvas with the music's audio
-- source) and the event system that turns pointer input into clicks. Both belong to the
-- scene, so each scene brings its own.
local function WithRoot(res, go)
  if Engine.SceneObject.Find("UIRoot") ~= nil then
    return go()
  end
  res:LoadPrefab(Define.UIRoot, function(loaded)
    res:GetInstance(loaded[1]).name = "UIRoot"
    Engine.SceneObject.Create("EventSystem"):AddComponent("EventSystem")
    go()
  end)
end

-- The lobby's camera on its shake rig: the rig's "delivery" clip sends the camera shake
-- its start (an animation event), and the shake plays the rig's hit clip on the camera.
local function CameraRig(res)
  if Engine.SceneObject.Find("CameraRig") == nil then
    res:LoadPrefab(Define.CameraRig, function(loaded)
      res:GetInstance(loaded[1]).name = "CameraRig"
    end)
  end
end

-- Opens the panel under the UI root and calls done(view) once it is filled.
function MainView.Open(road, done)
  local res, panels = LuaHelper.GetResManager(), LuaHelper.GetPanelManager()
  CameraRig(res)
  WithRoot(res, function() res:LoadPrefab("ui", Define.Pieces, function(loaded)
    local pieces = {}
    for i, name in ipairs(Define.Pieces) do
      pieces[name] = loaded[i]
    end
    panels:CreatePanel(Define.PanelMain, function(panel)
      done(MainView.New(panel, pieces, road))
    end, true)
  end) end)
end

function MainView.New(panel, pieces, road)
  local self = setmetatable({ panel = panel, pieces = pieces, road = road }, MainView)
  self.res, self.panels = LuaHelper.GetResManager(), LuaHelper.GetPanelManager()
  self.behaviour = panel:GetComponent("LuaBehaviour")
  self.behaviour:SetSelf(self)
  self.purse = Find(panel, "Header/Purse/Amount", "TextLabel")
  self.portrait = Find(panel, "Header/PortraitFrame/Portrait", "Image")
  self.status = Find(panel, "Status", "TextLabel")
  self.route = Find(panel, "Route")
  self.lines = self.route:GetComponent("DrawLines")
  self.walker = Find(panel, "Route/Walker").transform
  self.log = DeliveryLog.Open(Find(panel, "History"))
  self.deliver = Find(panel, "Deliver", "Button")
  self.warehouse = Find(panel, "Warehouse", "Button")
  self.sound = Find(panel, "Sound", "Toggle")
  self.clock = Clock.Start(Find(panel, "Header/Clock", "TextLabel"))
  self:DrawRoute()
  self:BindSound()
  self:OpenChat()
  return self
end

-- The stops of the road as markers on the board and the path between them, drawn empty;
-- the path fills in as the courier walks it.
function MainView:DrawRoute()
  local from = Define.Depot
  self.legs = {}
  for day, stop in ipairs(self.road) do
    local leg = self.lines:DrawLine(V3(from[1], from[2], 0), V3(stop.at[1], stop.at[2], 0))
    self.lines:SetLinePercent(leg, 0)
    self.legs[day] = leg
    from = stop.at
  end
  local stops = Find(self.panel, "Route/Stops")
  self.markers = {}
  local function Marker(name, at)
    local rect = self.res:AddPrefabChild(stops, self.pieces.Stop)
    rect.anchoredPosition, rect.sizeDelta = V2(at[1], at[2]), V2(48, 48)
    rect.sceneObject.name = name
    rect:Find("Name").sceneObject:GetComponent("TextLabel").text = name
    return rect
  end
  Marker("the depot", Define.Depot).sceneObject:GetComponent("Image").color = Color.New(0.2, 0.5, 0.3, 1)
  for day, stop in ipairs(self.road) do
    self.markers[day] = Marker(stop.name, stop.at)
  end
  -- Stops and the courier above the path.
  stops.transform:SetAsLastSibling()
  self.walker:SetAsLastSibling()
  self.walker.anchoredPosition = V2(Define.Depot[1], Define.Depot[2])
  print(string.format("[ui] the route board shows %d stops joined by %d lines", #self.road + 1,
                      #self.legs))
end

-- The music toggle writes the stored preference and turns the UI root's music on or off.
function MainView:BindSound()
  self.sound.isOn = Corvane.LuaHelper.GetSoundManager():CanPlayBackSound()
  self.behaviour:AddToggleListen(self.sound, function(_, on)
    Engine.Preferences.SetInt("Corvane_BackSound", on and 1 or 0)
    SoundManager.BackgroundMusicCheck()
    print(string.format("[sound] music %s (playing: %s)", on and "on" or "off",
                        tostring(SoundManager.MusicPlaying())))
  end)
end

function MainView:ShowPurse(coins)
  self.purse.text = string.format("%d coins", coins)
  print(string.format("[ui] the purse shows '%s'", self.purse.text))
end

function MainView:ShowPortrait(sprite)
  self.portrait.sprite = sprite
  self.portrait.color = Color.New(1, 1, 1, 1)
  print("[ui] the courier's picture is on the main panel")
end

function MainView:Say(text)
  self.status.text = text
end

-- Binds the deliver button to start(); the player (or the driver) presses it.
function MainView:OnDeliver(start)
  self.behaviour:AddClick(self.deliver, function()
    self.behaviour:RemoveClick(self.deliver)  -- one round a day
    self.deliver.interactable = false
    start()
  end)
end

function MainView:OnWarehouse(visit)
  self.behaviour:AddClick(self.warehouse, visit)
end

-- The courier walks the leg to stop `day`, the path filling in behind; inside a coroutine.
function MainView:Walk(day)
  local leg, to = self.legs[day], self.road[day].at
  local from = self.walker.anchoredPosition
  local start = Time.time
  repeat
    WaitForFrames(1)
    local t = math.min(1, (Time.time - start) / WALK_TIME)
    self.lines:SetLinePercent(leg, t)
    self.walker.anchoredPosition = V2(from.x + (to[1] - from.x) * t, from.y + (to[2] - from.y) * t)
  until t >= 1
end

-- The courier is at stop `day`: a coin burst from the effect pool on its marker, a row in
-- the list of past deliveries, the purse.
function MainView:Arrive(day, stop, courier)

  local burst = self.panels:CreateEffect(self.markers[day], self.pieces.CoinBurst, true)
  local reused = burst == self.lastBurst
  self.lastBurst = burst
  print(string.format("[effect] a coin burst at %s (%s)", stop.name,
                      reused and "reused from the pool" or "new"))
  StartCoroutine(function()
    WaitForSeconds(EFFECT_TIME)
    self.panels:CollectEffect(burst)
  end)
  SoundManager.Coin(self.markers[day].position)
  self:ShakeCamera(day == 1)
  self:AddRow(day, stop)
  self:ShowPurse(courier.purse)
end

-- The coins landing shake the lobby's camera; `report` prints how far it went.
function MainView:ShakeCamera(report)
  local rig = Engine.SceneObject.Find("CameraRig")
  if rig == nil then
    return
  end
  rig:GetComponent("AnimationPlayer"):Play("delivery")
  if report then
    local camera = rig.transform:Find("Camera")
    StartCoroutine(function()
      local farthest = 0
      for _ = 1, 20 do  -- the shake lasts 0.3 s
        WaitForFrames(1)
        farthest = math.max(farthest, camera.localPosition:Magnitude())
      end
      print(string.format("[camera] the coins shook the camera by up to %.1f units", farthest))
    end)
  end
end

-- The day's round as it ended, for the panel opened again after it: every leg walked, the
-- courier at the last stop, a row per stop, the purse.
function MainView:ShowRound(courier)
  for day, stop in ipairs(self.road) do
    self.lines:SetLinePercent(self.legs[day], 1)
    self:AddRow(day, stop)
  end
  local last = self.road[#self.road].at
  self.walker.anchoredPosition = V2(last[1], last[2])
  self.deliver.interactable = false
  self:ShowPurse(courier.purse)
end

function MainView:AddRow(day, stop)
  self.log:Add(string.format("day %d  %s  %s", day, stop.name,
                             stop.coins == 0 and "no coins" or string.format("%+d", stop.coins)))
end

-- The courier's chat line along the top of the route board; its link opens and closes
-- the road menu, whose stops tell their story on the status line.
function MainView:OpenChat()
  ChatLine.Open(self.route, "Mira", { "Today's news goes out along ", { link = "the valley road" },
                                      ". Where to first?" },
                function() self:ToggleMenu() end, function(line) self.chat = line end)
end

function MainView:ToggleMenu()
  if self.menu ~= nil then
    self.menu:SetShown(not self.menu.object.activeSelf)
    return
  end
  Menu.Open(self.route, self.road, function(extra, name)
    for _, stop in ipairs(self.road) do
      if stop.name == extra then
        return self:Say(string.format("%s: %s.", stop.name, stop.note))
      end
    end
    self:Say(string.format("Mira checks her %s.", name:lower()))
  end, function(menu) self.menu = menu end)
end

-- The panel goes with its scene; its clock must not write to a destroyed label.
function MainView:OnDestroy()
  self.clock:Stop()
end

return MainView
