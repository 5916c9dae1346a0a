-- The timer manager with script targets: ticks on game time, records appended during a
-- tick run in it, records marked during a tick leave the list at its end, a removal can
-- be taken back before the next tick, stopped records stay stopped, and a target without
-- TimerUpdate is an error that keeps the others running.
local T = dofile("../Checks.lua")
local check, errorOf = T.check, T.errorOf

local tm = Engine.SceneObject.Find("GameManager"):AddComponent("TimerManager")

local order = {}
local function target(name, extra)
  local t = { n = 0 }
  function t:TimerUpdate()
    self.n = self.n + 1
    order[#order + 1] = name
    if extra then extra(self) end
  end
  return t
end

local a = target("a")
local c = target("c")
local infoA = Corvane.TimerInfo.New("a", a)
local infoC = Corvane.TimerInfo.New("c", c)
local marked = false
local b = target("b", function()
  if not marked then
    marked = true
    tm:RemoveTimerEvent(infoA)  -- a already ran in this tick
    tm:AddTimerEvent(infoC)     -- runs in this same tick
  end
end)
local infoB = Corvane.TimerInfo.New("b", b)
local broken = Corvane.TimerInfo.New("broken", {})

local function frames(n) for _ = 1, n do WaitForEndOfFrame() end end

function Main()
  StartCoroutine(function()
    frames(2)  -- the manager's first frame started its one-second schedule
    check(tm.Interval == 1, "the start-up schedule is every second")
    tm:StopTimer()
    tm:AddTimerEvent(infoA)
    tm:AddTimerEvent(infoA)  -- no duplicates
    tm:AddTimerEvent(broken)
    tm:AddTimerEvent(infoB)
    order = {}
    tm:StartTimer(0.25)  -- runs now
    check(table.concat(order, ",") == "a,b,c", "one tick, the appended record in it: " .. table.concat(order, ","))
    check(infoA.tick == 1 and infoB.tick == 1 and infoC.tick == 1 and broken.tick == 0,
          "ticks counted; the broken record gives no tick")
    tm:RemoveTimerEvent(broken)

    order = {}
    frames(16)  -- past 0.25 s: the next tick
    check(table.concat(order, ",") == "b,c", "the marked record has left: " .. table.concat(order, ","))

    tm:AddTimerEvent(infoA)
    tm:RemoveTimerEvent(infoA)
    tm:ResumeTimerEvent(infoA)  -- taken back before the tick
    tm:StopTimerEvent(infoB)
    tm:ResumeTimerEvent(infoB)  -- does not clear stop
    order = {}
    frames(16)
    check(table.concat(order, ",") == "c,a", "resumed removal runs, stopped stays: " .. table.concat(order, ","))

    tm:StartTimer(0.25)  -- a second schedule beside the first
    order = {}
    frames(16)
    check(#order == 4, "two schedules, each ticking once per interval: " .. #order)
    tm:StopTimer()
    order = {}
    frames(40)
    check(#order == 0, "StopTimer cancels every schedule")
    check(errorOf(function() tm:AddTimerEvent(5) end) ~= nil, "a record is required")
    T.finish("timers")
  end)
end
