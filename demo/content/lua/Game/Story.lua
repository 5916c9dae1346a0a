-- One round of the game, told over frames: the courier walks from stop to stop (half a
-- second of game time each) and the view shows each leg and each arrival.
local Courier = require "Game.Courier"
local Road = require "Game.Road"
local Functions = require "Common.Functions"

local Story = {}

-- view:Walk(day) and view:Arrive(day, stop, courier) are called inside the round's
-- coroutine; onEnd(courier) when the road is done.
function Story.Play(view, onEnd)
  local courier = Courier.New("Mira", 2)
  print(string.format("== %s sets out with %d coins from frame %d", courier.name, courier.purse,
                      Time.frameCount))
  view:ShowPurse(courier.purse)
  StartCoroutine(function()
    for day, stop in ipairs(Road) do
      view:Walk(day)
      print(string.format("day %d: %s", day, courier:Visit(stop)))
      view:Arrive(day, stop, courier)
    end
    print("route: " .. Functions.Join(courier.visited, " -> "))
    onEnd(courier)
  end)
end

return Story
