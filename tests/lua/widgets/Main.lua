-- What scripts see of the small widgets: Corvane.ConfForLua, AniEventHandler and
-- EffectDuration.
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains

local o = Engine.SceneObject.Create("conf")
local seen = {}
local conf = Corvane.ConfForLua.BindConf(o, function(name, value) seen[#seen + 1] = name .. "=" .. value end)
conf:AddDoubleValue("speed", 1.5)
check(contains(errorOf(function() conf:AddDoubleValue("speed", 2) end), '"speed" is already present'),
      "a duplicate name is an error")
conf:ChangeValue("jump", 4)
check(conf.m_varlist.speed == 1.5 and conf.m_varlist.jump == 4, "m_varlist reads as a table")
check(#seen == 1 and seen[1] == "jump=4", "ChangeValue reports to the function")

local ani = o:AddComponent("AniEventHandler")
local events = {}
ani:RegCallback(function(t) events[#events + 1] = t end)
ani:AniEventCallBack(5)
check(#events == 1 and events[1] == 5, "AniEventCallBack calls the function with the type")

local fx = o:AddComponent("EffectDuration")
check(fx.duration == 1, "the duration defaults to 1")
fx.duration = 2.5
check(fx.duration == 2.5, "the duration is writable")

local panel = Engine.SceneObject.Create("ShopPanel")
panel:AddComponent("LayoutRect")
local closer = panel:AddComponent("ClosePopupOnBg")
closer:SetEnable(false)
check(closer ~= nil, "ClosePopupOnBg is reachable and SetEnable callable")

T.finish("widgets")
function Main() end
