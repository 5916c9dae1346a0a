-- A courier: a name, a purse that never goes below zero, and the stops visited.
local Functions = require "Common.Functions"

local Courier = {}
Courier.__index = Courier

function Courier.New(name, purse)
  return setmetatable({ name = name, purse = purse, visited = {} }, Courier)
end

-- Walks into `stop` and returns the line the story tells about it.
function Courier:Visit(stop)
  self.purse = Functions.Clamp(self.purse + stop.coins, 0, 999)
  self.visited[#self.visited + 1] = stop.name
  local change = stop.coins == 0 and "no coins" or string.format("%+d coins", stop.coins)
  return string.format("%s reaches %s: %s (%s), purse %d", self.name, stop.name, stop.note,
                       change, self.purse)
end

return Courier
