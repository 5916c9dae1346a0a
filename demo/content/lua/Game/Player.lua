-- Plays the part of the person at the screen. Each step the story waits for (a button to
-- press, a toggle to flip) is the player's to take; when nobody has acted within a moment
-- of game time, this driver clicks it through the engine's input queue, exactly as a
-- pointer would, so the story also plays where no one is watching.
local Player = {}

-- Game time the player gets before the driver acts, and after the driver's click before
-- the story gives up on it.
local PATIENCE = 1.5
local ARRIVAL = 2

-- The middle of an object's rectangle on the screen (a screen canvas's world units are
-- pixels from the lower left).
local function Centre(object)
  local c = object.transform:GetWorldCorners()
  return Vector2.New((c[1].x + c[3].x) / 2, (c[1].y + c[3].y) / 2)
end

function Player.Click(object, what)
  local at = Centre(object)
  print(string.format("[player] clicks %s", what))
  Engine.Input.Move(at)
  WaitForFrames(1)
  Engine.Input.Press(at)
  WaitForFrames(1)
  Engine.Input.Release(at)
  WaitForFrames(1)
end

-- Waits (inside a coroutine) until done() holds; clicks `object` for the player when it
-- has not happened within PATIENCE seconds. A click that never arrives ends the run: a
-- story that cannot go on must not hold the run for ever.
function Player.Await(done, object, what)
  local deadline = Time.time + PATIENCE
  local clicked = false
  while not done() do
    if Time.time >= deadline then
      if clicked then
        print(string.format("== the click on %s did not arrive; the story cannot go on", what))
        os.exit(1)
      end
      Player.Click(object, what)
      clicked, deadline = true, Time.time + ARRIVAL
    else
      WaitForFrames(1)
    end
  end
end

-- Stops the story here for good when the demo's launcher asks for a picture of this place
-- (CORVANE_DEMO_HOLD); the screenshot run ends once its frame is written.
function Player.HoldFor(place)
  if os.getenv("CORVANE_DEMO_HOLD") == place then
    print(string.format("== holding at %s from frame %d for the screenshot", place, Time.frameCount))
    while true do
      WaitForFrames(60)
    end
  end
end

return Player
