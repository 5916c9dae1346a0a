-- One round of the game, told over frames: one stop every half second of game time.
local Courier = require "Game.Courier"
local Road = require "Game.Road"
local Functions = require "Common.Functions"

local Story = {}

function Story.Play(onEnd)
  local courier = Courier.New("Mira", 2)
  print(string.format("== %s sets out with %d coins from frame %d", courier.name, courier.purse,
                      Time.frameCount))
  StartCoroutine(function()
    for day, stop in ipairs(Road) do
      WaitForSeconds(0.5)
      print(string.format("day %d: %s", day, courier:Visit(stop)))
    end
    print("route: " .. Functions.Join(courier.visited, " -> "))
    onEnd(courier)
  end)
end

return Story
