-- What scripts see of tweens: makers on transforms, rectangles and coloured components,
-- chained settings, completion callbacks (plain and from Util.GenTweenCallback), the
-- tween operations every component carries, and their errors.
local T = dofile("../Checks.lua")
local check, errorOf, contains = T.check, T.errorOf, T.contains
local Ease, LoopType = Tweening.Ease, Tweening.LoopType

local mover = Engine.SceneObject.Create("mover").transform
local spinner = Engine.SceneObject.Create("spinner").transform
local panel = Engine.SceneObject.Create("panel"):AddComponent("LayoutRect")
local label = Engine.SceneObject.Create("label"):AddComponent("TextLabel")

local done = {}
local move = mover:TweenMove({ x = 60, y = 0, z = 0 }, 1):SetEase(Ease.Linear)
    :OnComplete(function() done.move = (done.move or 0) + 1 end)
check(move.duration == 1 and move.isPlaying and move.active, "a new tween plays")
check(mover:TweenScale(2, 2):SetEase("OutBack"):SetId("grow").id == "grow",
      "settings chain and a scale takes one number")
local cb = Corvane.Util.GenTweenCallback(function() done.spin = true end)
spinner:TweenLocalRotate({ x = 0, y = 0, z = 90 }, 0.5):SetLoops(2, LoopType.Yoyo):OnComplete(cb)
panel:TweenAnchorMove({ x = 30, y = 0 }, 0.5):SetDelay(0.25)
local fade = label:TweenFade(0, 2):SetEase(Ease.Linear):SetAutoKill(false)

-- Errors name what is wrong.
check(contains(errorOf(function() mover:TweenFade(0, 1) end),
               "TweenFade: the component Transform of 'mover' has no colour"), "fade needs a colour")
check(contains(errorOf(function() move:SetEase("Wobbly") end), "unknown ease 'Wobbly'"),
      "unknown ease names are refused")
check(contains(errorOf(function() mover:TweenMove({ x = 1, y = 0, z = 0 }, -1) end), "duration"),
      "a negative duration is refused")
check(errorOf(function() mover:TweenMove(1, 1) end) ==
      "invalid arguments to method: Engine.Transform.TweenMove", "a move takes a vector")

StartCoroutine(function()
  Yield()
  WaitForSeconds(0.5)
  check(math.abs(mover.position.x - 30) < 2, "half way after half the time: " .. mover.position.x)

  -- The operations every component carries answer how many tweens they changed.
  check(mover:TweenPause() == 2, "pause reaches the move and the scale")
  local x = mover.position.x
  WaitForSeconds(0.2)
  check(mover.position.x == x, "a paused tween holds")
  check(mover:TweenPlay() == 2, "play resumes both")
  check(label:TweenComplete() == 1 and label.color.a == 0 and fade.isComplete,
        "complete jumps to the end")
  check(label:TweenRewind() == 1 and label.color.a == 1, "rewind goes back to the start")
  check(label:TweenGoto(1) == 1 and math.abs(label.color.a - 0.5) < 1e-4,
        "goto moves to a time")
  check(label:TweenKill() == 1 and not fade.active and label:TweenPlay() == 0,
        "a killed tween is gone for the component")
  check(not fade:Restart(), "and its handle does nothing")

  WaitForSeconds(2)
  check(done.move == 1 and mover.position.x == 60, "the move completed once")
  check(done.spin == true and spinner.localEulerAngles.z == 0, "a yoyo returns; the callback ran")
  check(panel.anchoredPosition.x == 30, "the rectangle moved")
  check(Tweening.Tweens.activeCount == 0, "every tween has ended")
  check(mover:Equals(mover) and not mover:Equals(spinner), "components compare with Equals")

  -- A tween component plays its settings on its start hook.
  local bob = Engine.SceneObject.Create("bob")
  local tc = bob:AddComponent("TweenComponent")
  tc.kind, tc.to, tc.duration, tc.ease = "localMove", { 0, 8, 0 }, 0.2, Ease.Linear
  check(contains(errorOf(function() tc.kind = "wobble" end), "unknown tween kind 'wobble'"),
        "unknown kinds are refused")
  WaitForSeconds(0.5)
  check(bob.transform.localPosition.y == 8 and not tc.tween.active, "the component's tween ran")

  -- A completion callback may start the next tween.
  local chained = false
  mover:TweenLocalMove({ x = 0, y = 0, z = 0 }, 0.1):OnComplete(function()
    mover:TweenScale(1, 0.1):OnComplete(function() chained = true end)
  end)
  WaitForSeconds(0.4)
  check(chained and mover.localScale.x == 1, "a callback starts the next tween")
  T.finish("tween")
end)

function Main() end
