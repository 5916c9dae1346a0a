-- The behaviour of script-driven views: clicks with long-press detection, pointer
-- bindings, widget events bound to script functions, and what happens when the view
-- goes away. Buttons are pressed, held and released through the input helper; game time
-- advances 1/60 s per frame.
local T = dofile("../Checks.lua")
local check = T.check
local E = Engine
local V = Vector2.New

local UI = dofile("../UiKit.lua")
local root = UI.Canvas()
local ui = UI.ui

local destroyed = {}
ViewBase = { OnDestroy = function(view) destroyed[#destroyed + 1] = view or "nil" end }

local function frames(n) for _ = 1, n do WaitForFrames(1) end end
local function press(x, y) E.Input.Press(V(x, y)); WaitForFrames(1) end
local function release(x, y) E.Input.Release(V(x, y)); WaitForFrames(1) end
local function click(x, y) press(x, y); release(x, y) end

-- A view with its behaviour and a row of buttons 100 px apart.
local view = ui("view", root, 0, 0, 1280, 300)
local lb = view:AddComponent("LuaBehaviour")
local function button(i)
  return ui("b" .. i, view, i * 100, 0, 80, 80):AddComponent("Button")
end

-- Frame numbers (counted by the test) at which a function was called.
local frame = 0
local function recorder()
  local calls = {}
  return calls, function(arg) calls[#calls + 1] = { frame = frame, arg = arg } end
end

function Main()
  StartCoroutine(function()
    StartCoroutine(function() while true do frame = frame + 1; WaitForFrames(1) end end)
    WaitForFrames(1)

    -- Clicks: the second AddClick replaces the first; the click receives the button.
    local b1 = button(1)
    local first, f1 = recorder()
    local second, f2 = recorder()
    lb:AddClick(b1, f1)
    local source = b1.sceneObject:GetComponent("AudioSource")
    check(source ~= nil and not source.playOnAwake and source.spatialBlend == 0.5
          and source.reverbZoneMix == 0, "AddClick gives the button a quiet audio source")
    lb:AddClick(b1, f2, true)
    click(140, 40)
    check(#first == 0 and #second == 1 and second[1].arg == b1, "one record, the second function")
    local quiet = button(9)
    lb:AddClick(quiet, f2, true)
    check(quiet.sceneObject:GetComponent("AudioSource") == nil, "no_sound adds no audio source")

    -- Long press at 0.5 s then every 0.2 s; the release after it is no click.
    local b2 = button(2)
    local clicks, onClick = recorder()
    local presses, onPress = recorder()
    lb:AddPress(b2, onPress, 0.5, 0.2)
    lb:AddClick(b2, onClick)
    press(240, 40)
    local pressed = frame
    frames(60)
    release(240, 40)
    check(#clicks == 0, "a long press is not a click")
    local d1 = presses[1] and presses[1].frame - pressed
    check(d1 == 30 or d1 == 31, "first long-press call at the first frame after 0.5 s: " .. tostring(d1))
    local spaced = #presses >= 3
    for i = 2, #presses do
      local d = presses[i].frame - presses[i - 1].frame
      spaced = spaced and (d == 12 or d == 13)
    end
    check(spaced and #presses <= 4, "further calls at the first frame after each 0.2 s: " .. #presses)
    check(presses[1] and presses[1].arg == b2, "the long-press function receives the button")

    -- A short press clicks; last_press_func_time is kept, so the next long press waits.
    click(240, 40)
    check(#clicks == 1, "a release before the delay is one click")

    -- Leaving the button cancels the press.
    local before = #presses
    press(240, 40)
    E.Input.Move(V(700, 250)); WaitForFrames(1)
    frames(40)
    release(700, 250)
    check(#clicks == 1 and #presses == before, "exit cancels: no click and no long press")

    -- The defaults fire once per press; a disabled behaviour fires no long press.
    local b3 = button(3)
    local once, onOnce = recorder()
    local c3, onC3 = recorder()
    lb:AddClick(b3, onC3)
    lb:AddPress(b3, onOnce, 1, -1)
    press(340, 40); frames(180); release(340, 40)
    check(#once == 1 and #c3 == 0, "defaults: one long-press call in 3 s, no click")
    lb.enabled = false
    press(340, 40); frames(90); release(340, 40)
    check(#once == 1 and #c3 == 1, "disabled: no long press, but the click still comes")
    lb.enabled = true

    -- A point binding after AddClick replaces the record's down handler.
    local b4 = button(4)
    local c4, onC4 = recorder()
    local downs, onDown = recorder()
    lb:AddClick(b4, onC4)
    lb:AddPress(b4, onC4, 0.1, -1)
    lb:AddPointDown(b4.sceneObject, onDown)
    press(450, 50); frames(20); release(450, 50)
    check(#c4 == 0, "after AddPointDown neither click nor long press fires")
    check(#downs == 1 and downs[1].arg.x == 450 and downs[1].arg.y == 50,
          "the point function receives the pointer position")
    -- Before AddClick, both stay.
    local b5 = button(5)
    local c5, onC5 = recorder()
    local d5, onD5 = recorder()
    lb:AddPointDown(b5.sceneObject, onD5)
    lb:AddClick(b5, onC5)
    click(540, 40)
    check(#c5 == 1 and #d5 == 1, "AddPointDown before AddClick keeps both")
    -- No function: the slot calls nothing any more.
    lb:AddPointDown(b5.sceneObject, nil)
    click(540, 40)
    check(#d5 == 1 and #c5 == 1, "AddPointDown without a function clears the slot")
    local ups, onUp = recorder()
    local exits, onExit = recorder()
    local enters, onEnter = recorder()
    local moves, onMove = recorder()
    lb:AddPointUp(b5.sceneObject, onUp)
    lb:AddPointExit(b5.sceneObject, onExit)
    lb:AddPointEnter(b5.sceneObject, onEnter)
    lb:AddPointMove(b5.sceneObject, onMove)
    E.Input.Move(V(700, 250)); WaitForFrames(1)
    E.Input.Move(V(530, 30)); WaitForFrames(1)
    press(530, 30)
    E.Input.Move(V(560, 30)); WaitForFrames(1)
    E.Input.Move(V(700, 250)); WaitForFrames(1)
    release(700, 250)
    -- Leaving after the earlier click, entering, dragging off and releasing.
    check(#enters == 1 and #exits == 2 and #ups == 1 and #moves >= 1,
          "enter, drag, exit and up reach their slots")

    -- Plain clicks: only the second AddButtonClick stays; RemoveClick drops it.
    local b6 = button(6)
    local p1, fp1 = recorder()
    local p2, fp2 = recorder()
    lb:AddButtonClick(b6, fp1)
    lb:AddButtonClick(b6, fp2)
    click(640, 40)
    check(#p1 == 0 and #p2 == 1 and p2[1].arg == b6, "two AddButtonClick: the second only")
    lb:RemoveClick(b6)
    lb:RemoveClick(b2)
    click(640, 40)
    click(240, 40)
    check(#p2 == 1 and #clicks == 1, "RemoveClick releases plain and record clicks")

    -- Widget events: slider and dropdown pass the value only.
    local slider = ui("slider", view, 700, 200, 200, 20):AddComponent("Slider")
    local sv, onSlider = recorder()
    lb:SliderAddValueListen(slider, function(...) onSlider(select("#", ...)) ; sv[#sv].v = ... end)
    slider.value = 0.25
    check(#sv == 1 and sv[1].arg == 1 and sv[1].v == 0.25, "slider: the value only")
    local dd = ui("dropdown", view, 1000, 200, 200, 30):AddComponent("Dropdown")
    lb:DropDownAddOption(dd, { "a", "b" })
    lb:DropDownAddOption(dd, {})
    check(#dd.options == 2, "an empty option list adds nothing")
    local dv = {}
    lb:DropDownAddListen(dd, function(...) dv[#dv + 1] = { select("#", ...), ... } end)
    dd.value = 1
    check(#dv == 1 and dv[1][1] == 1 and dv[1][2] == 1, "dropdown: the index only")

    local toggle = ui("toggle", view, 1100, 100, 40, 40):AddComponent("Toggle")
    local tv = {}
    lb:AddToggleListen(toggle, function(t, on) tv[#tv + 1] = { t, on } end)
    toggle.isOn = true
    check(#tv == 1 and tv[1][1] == toggle and tv[1][2] == true, "toggle: the toggle and its value")
    lb:ClearToggleListen(nil)
    lb:ClearToggleListen(toggle)
    toggle.isOn = false
    check(#tv == 1 and toggle.onValueChanged.listenerCount == 0, "ClearToggleListen removes")

    -- A long-press function that binds another button while the records are walked.
    local b7 = button(7)
    local late, onLate = recorder()
    lb:AddPress(b7, function() lb:AddPress(button(8), onLate, 0, 0) end, 0, -1)
    press(740, 40); frames(3); release(740, 40)
    check(#late == 0, "binding during the walk is safe")

    -- Destruction: "ViewBase" "OnDestroy" with nil when SetSelf was never called; a
    -- widget outside the view bound to it calls nothing afterwards.
    local outside = ui("outside", root, 0, 400, 100, 100):AddComponent("Button")
    local o, onO = recorder()
    local v2 = ui("view2", root, 600, 600, 10, 10)
    local lb2 = v2:AddComponent("LuaBehaviour")
    lb2:AddButtonClick(outside, onO)
    lb2:AddClick(outside, onO)
    click(50, 450)
    check(#o == 2, "bound from another view")
    E.SceneObject.Destroy(v2)
    WaitForFrames(1)
    check(#destroyed == 1 and destroyed[1] == "nil", "OnDestroy with nil without SetSelf")
    click(50, 450)
    check(#o == 2, "nothing of a destroyed view is called")

    local self = { name = "panel" }
    lb:SetSelf(self)
    E.SceneObject.Destroy(view)
    WaitForFrames(1)
    check(destroyed[2] == self, "OnDestroy with the view table")

    T.finish("behaviour")
  end)
end
