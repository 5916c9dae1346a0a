-- A scene switch started by a click on a script-driven view: the direct switch tells the
-- scripts first, replaces the scene inside the click (the view that was clicked goes
-- with it), and finishes with 100 one frame later; the asynchronous switch reports its
-- progress once per frame. The scene files are read loose from Assets/scenes, and the
-- script state lives on, as the managers survive every switch.
local T = dofile("../Checks.lua")
local check = T.check
local E = Engine
local V = Vector2.New

Corvane.AppConst.EidtorNotUseBundle = true
local rm = E.SceneObject.Find("GameManager"):AddComponent("ResourceManager")

E.SceneObject.Create("EventSystem"):AddComponent("EventSystem")
local root = E.SceneObject.Create("Canvas")
root:AddComponent("Canvas")
root:AddComponent("CanvasHitTester")
local view = E.SceneObject.Create("view", root)
local r = view:AddComponent("LayoutRect")
r.anchorMin, r.anchorMax, r.pivot = V(0, 0), V(0, 0), V(0, 0)
r.anchoredPosition, r.sizeDelta = V(0, 0), V(80, 80)
view:AddComponent("Image")
local button = view:AddComponent("Button")
local lb = view:AddComponent("LuaBehaviour")
local self = { name = "menu" }
lb:SetSelf(self)

local frame = 0
local log = {}
local function note(s) log[#log + 1] = s end
ViewBase = { OnDestroy = function(v) note("destroyed:" .. tostring(v and v.name)) end }
Game = { AfterSceneLoad = function()
  note("after:" .. tostring(E.SceneObject.Find("view") ~= nil) .. ":" .. rm.cur_scene)
end }
local finished = {}
lb:AddClick(button, function()
  rm:LoadSceneSync("Arena", function() note("progress") end,
                   function(v) finished[#finished + 1] = { frame = frame, v = v } end)
  note("click done, pit:" .. tostring(E.SceneObject.Find("Pit") ~= nil))
end, true)

function Main()
  StartCoroutine(function()
    StartCoroutine(function() while true do frame = frame + 1; WaitForFrames(1) end end)
    WaitForFrames(1)
    E.Input.Press(V(40, 40)); WaitForFrames(1)
    E.Input.Release(V(40, 40)); WaitForFrames(1)
    local switched = frame
    check(table.concat(log, ",") ==
          "after:true:appenter,destroyed:menu,click done, pit:true",
          "told first, then the view went with its scene inside the click: " ..
          table.concat(log, ","))
    check(rm.cur_scene == "Arena", "cur_scene after the direct switch")
    check(E.SceneObject.Find("view") == nil and E.SceneObject.Find("Pit") ~= nil,
          "the old scene is gone, the new one built")
    WaitForFrames(2)
    check(#finished == 1 and finished[1].v == 100, "finish once with 100")
    check(finished[1] and finished[1].frame == switched + 1, "one frame after the switch: " ..
          tostring(finished[1] and finished[1].frame) .. " vs " .. switched)

    -- The asynchronous switch: progress once per frame, then finish with 1.
    local progress = {}
    local done
    rm:LoadSceneAsync("Arena", function(p) progress[#progress + 1] = { frame = frame, p = p } end,
                      function(p) done = p end)
    for _ = 1, 10 do if done == nil then WaitForFrames(1) end end
    check(done == 1, "the asynchronous switch finishes with its progress: " .. tostring(done))
    check(#progress == 2 and progress[1].p == 0 and math.abs(progress[2].p - 0.9) < 1e-6
          and progress[2].frame == progress[1].frame + 1, "0 then 0.9, one frame apart")
    check(E.SceneObject.Find("Pit") ~= nil, "built again")
    T.finish("scenes")
  end)
end
