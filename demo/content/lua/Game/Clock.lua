-- The day clock in the corner of the main panel: a record of the host's timer manager,
-- which calls TimerUpdate once a second of game time.
local Clock = {}
Clock.__index = Clock

local function Timers()
  return Engine.SceneObject.Find("GameManager"):GetComponent("TimerManager")
end

function Clock.Start(label)
  local clock = setmetatable({ label = label, ticks = 0 }, Clock)
  clock.info = Corvane.TimerInfo.New("DayClock", clock)
  Timers():AddTimerEvent(clock.info)
  return clock
end

function Clock:TimerUpdate()
  self.ticks = self.ticks + 1
  self.label.text = string.format("day %d:%02d", math.floor(self.ticks / 60), self.ticks % 60)
  if self.ticks == 1 then
    print("[timer] the day clock ticks once a second")
  end
end

-- Leaves the timer list at the end of its next tick; the label is not touched again.
function Clock:Stop()
  Timers():RemoveTimerEvent(self.info)
  self.TimerUpdate = function() end
end

return Clock
